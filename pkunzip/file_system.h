// The extractor's one door to the machine: the archive it reads, the files
// and folders it makes, and the console. file_system_win32.cpp (wide-char
// Windows calls) and file_system_posix.cpp (the native build) implement it;
// tests wrap it to make chosen calls fail.
//
// Paths are UTF-8 with "/" between parts, relative to the current folder
// unless absolute, and at most kMaxPath bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_source.h"

namespace pkunzip {

constexpr std::size_t kMaxPath = 4096;

// The modification time an extracted file gets: the DOS date and time from
// the directory (local time), or UTC seconds where the archive has them.
struct FileTime {
    std::uint16_t dos_date;
    std::uint16_t dos_time;
    bool has_unix_time;
    std::int64_t unix_time;
};

enum class Created { yes, name_taken, failed };
enum class Variable { unset, read, too_long };
enum class Moved { yes, target_exists, failed };

class FileSystem {
public:
    // A command-line argument in UTF-8 (Windows passes them in the ANSI code
    // page). False when it needs more than size bytes with the terminator.
    virtual bool argument_to_utf8(const char* argument, char* utf8, std::size_t size) = 0;

    // A variable of the process environment, in UTF-8 into utf8: read, not
    // set at all, or too long for size bytes with the terminator.
    virtual Variable read_variable(const char* name, char* utf8, std::size_t size) = 0;

    // Opens the archive for reading until close_archive; nullptr when it
    // cannot be opened (absent, a folder, not allowed).
    virtual ByteSource* open_archive(const char* path) = 0;
    virtual void close_archive() = 0;

    // True when anything of that name exists: file, folder or other.
    virtual bool exists(const char* path) = 0;
    // True when path is a folder afterwards, made now or there before.
    virtual bool make_folder(const char* path) = 0;

    // Creates a new file, never one that exists (name_taken then); it is the
    // one open output file until close_file or remove_file.
    virtual Created create_file(const char* path) = 0;
    virtual bool write_file(const void* data, std::size_t length) = 0;
    // Sets the modification time and closes; false when either fails.
    virtual bool close_file(const FileTime& time) = 0;
    // Closes the output file if it is still open, then deletes path. The
    // extractor passes only names of files it has just created.
    virtual void remove_file(const char* path) = 0;

    // Gives from its final name to. An existing target is replaced only with
    // replace, and then in one step, so that it is never missing on the way.
    virtual Moved move_file(const char* from, const char* to, bool replace) = 0;

    // Writes one line of UTF-8 text (without its line end) to standard output.
    virtual void print(const char* line) = 0;

    // True once the user has asked the program to stop (Ctrl+C).
    virtual bool interrupted() = 0;

protected:
    ~FileSystem() = default;
};

// The implementation on the machine's own calls.
FileSystem& native_file_system();

// The whole command line, the program's name first, as Windows hands it to
// every program; nullptr where a shell has split it into words already.
const char* native_command_line();

}  // namespace pkunzip
