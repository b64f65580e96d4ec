// What the extractor's file-system seam (file_system.h) promises, as a table
// of cases that run on both of its implementations: file_system_posix.cpp in
// the host tests (file_system_contract_test.cpp) and file_system_win32.cpp
// under Wine (wine/real_file_system.cpp). The cases reach files through the
// seam alone, except where only a look from outside can tell.
#pragma once

#include <string>
#include <vector>

#include "file_system.h"

// What the seam itself cannot show about the machine it runs on.
class FileSystemMachine {
public:
    virtual ~FileSystemMachine() = default;
    // A new empty folder for the case's files, as the seam names it:
    // absolute, "/" between parts, no trailing "/".
    virtual std::string scratch() = 0;
    // The names in folder, in UTF-8 as the machine's own listing spells
    // them, sorted: what another program would see.
    virtual std::vector<std::string> names(const std::string& folder) = 0;
    // The file's modification time in UTC seconds from 1970; -1 when it
    // cannot be read.
    virtual long long modified(const std::string& path) = 0;
    // Sets a variable of this process's environment, in UTF-8; null removes it.
    virtual void set_variable(const char* name, const char* value) = 0;
};

// A case's verdict: each promise it found broken, with its line.
struct FileSystemChecks {
    std::vector<std::string> broken;
    void expect(bool kept, const char* promise, int line);
};

#define FILE_SYSTEM_CHECK(checks, promise) (checks).expect((promise), #promise, __LINE__)

struct FileSystemCase {
    const char* name;
    void (*run)(pkunzip::FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks);
    // nullptr where both implementations keep the promise; otherwise why
    // only the Windows one is held to it.
    const char* only_windows;
};

extern const std::vector<FileSystemCase> file_system_cases;
