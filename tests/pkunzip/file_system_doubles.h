// A scratch folder for each test, the native file system wrapped so that a
// test can make chosen calls fail and read every printed line, and an
// archive held in memory.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "byte_source.h"
#include "file_system.h"

namespace test {

// Every file below a folder, by relative path with "/"; a folder shows as
// its path with a trailing "/" and an empty content.
using Files = std::map<std::string, std::string>;

// A fresh folder, made the current one for the test's lifetime, then removed.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

Files list_files(const std::string& folder);
void write_file(const std::string& path, const std::string& content);
void make_folder(const std::string& path);  // one that exists already is fine

// The native file system, passed through unless a fault is asked for.
class FaultyFileSystem final : public pkunzip::FileSystem {
public:
    int write_fails_at = -1;     // the write_file call, counting from 0, that fails
    int close_fails_at = -1;     // the close_file call, counting from 0, that fails
    std::string move_fails_for;  // the target whose move fails
    int interrupted_after_writes = -1;
    // The write_file call, counting from 0, before which the process gets
    // this signal, as from the terminal; the native seam's handler sees it.
    int signal_at_write = -1;
    int signal_number = 0;
    bool hides_existing_files = false;  // exists() says no: as if made meanwhile
    // The environment the extractor sees: only these variables, whatever
    // the test process has.
    std::map<std::string, std::string> variables;
    std::vector<std::string> lines;    // everything printed
    std::vector<std::string> created;  // every file it was asked to create
    int writes = 0;
    std::size_t bytes_written = 0;
    int closes = 0;

    bool argument_to_utf8(const char* argument, char* utf8, std::size_t size) override;
    pkunzip::Variable read_variable(const char* name, char* utf8, std::size_t size) override;
    pkunzip::ByteSource* open_archive(const char* path) override;
    void close_archive() override;
    bool exists(const char* path) override;
    bool make_folder(const char* path) override;
    pkunzip::Created create_file(const char* path) override;
    bool write_file(const void* data, std::size_t length) override;
    bool close_file(const pkunzip::FileTime& time) override;
    void remove_file(const char* path) override;
    pkunzip::Moved move_file(const char* from, const char* to, bool replace) override;
    void print(const char* line) override;
    bool interrupted() override;

private:
    pkunzip::FileSystem& real_ = pkunzip::native_file_system();
};

class MemorySource final : public pkunzip::ByteSource {
public:
    explicit MemorySource(std::string bytes) : bytes_(std::move(bytes)) {}
    // The read_at call, counting from 0, from which every read fails, after
    // spoiling the buffer as a read cut short does.
    int fails_from_read = -1;
    int reads = 0;
    std::uint64_t size() override { return bytes_.size(); }
    bool read_at(std::uint64_t offset, void* buffer, std::size_t length) override;

private:
    std::string bytes_;
};

}  // namespace test
