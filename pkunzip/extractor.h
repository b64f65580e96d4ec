// Extracting, testing and listing a whole archive. Every entry's data pass
// through one checking reader, and a file reaches its real name only after
// its size and CRC-32 have matched the directory.
#pragma once

#include "file_system.h"

namespace pkunzip {

enum class Mode { extract, list, test };

struct Options {
    Mode mode = Mode::extract;
    bool recreate_folders = false;  // -D: the folders stored in the archive
    bool overwrite = false;         // -O: replace existing files
    const char* archive = nullptr;  // as given on the command line
    // The names, separated by ';', that entries may land at, as PKUNZIP_ONLY
    // gives them (a program that runs the extractor sets it); null where it
    // is not set, and every entry may be written.
    const char* only = nullptr;
};

// The exit statuses.
enum ExitStatus {
    kAllDone = 0,           // every entry extracted, tested or listed
    kSomeEntryNotDone = 1,  // some entry kept, refused, failed, or the run interrupted
    kArchiveUnusable = 2,   // archive missing, unreadable, or its directory damaged
    kBadCommandLine = 3,
    // Some entry's data could not be written (a write or the closing of its
    // file failed, as on a full disk); the other entries as for 1. Told
    // apart from 1 so that a program running the extractor, which cannot
    // read its lines, can say that the disk is full.
    kWriteFailed = 4,
    // Entries whose landing name PKUNZIP_ONLY does not list were left out,
    // and everything else was extracted; so that a program running the
    // extractor can tell that the archive held more than it expected.
    kNotAllowedLeftOut = 5,
};

// Opens the archive named by options and runs the mode on it, with the
// names PKUNZIP_ONLY lists, when it is set. A name without the ".ZIP"
// extension is tried with it first, then as it is.
int run(const Options& options, FileSystem& file_system);

// The same on an archive already open; shown_name names it in messages.
int process_archive(ByteSource& archive, const char* shown_name, const Options& options,
                    FileSystem& file_system);

}  // namespace pkunzip
