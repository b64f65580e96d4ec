// Holds a file open with no sharing at all, as another program might.
//
//   HOLD_OPEN FILE        until its standard input ends: "held" on standard
//                         output says the file is taken.
//   HOLD_OPEN FILE UNTIL  until the file UNTIL appears (two minutes at most),
//                         then lets go and deletes UNTIL, which says so.
//   HOLD_OPEN             as a setup program that leaves something running:
//                         starts a detached copy of itself holding the file
//                         that HOLD_OPEN_FILE names until HOLD_OPEN_UNTIL
//                         appears, and ends once the copy holds it. The copy
//                         runs from HOLD_OPEN_UNTIL.EXE, so that its own
//                         program is no file the installer staged.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

static HANDLE hold(const char* path) {
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

static bool exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

static int hold_until_input_ends(const char* path) {
    HANDLE file = hold(path);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("not held: error %lu\n", static_cast<unsigned long>(GetLastError()));
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    char byte;
    DWORD count;
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    while (ReadFile(input, &byte, 1, &count, nullptr) && count > 0) {
    }
    CloseHandle(file);
    return 0;
}

static int hold_until_file_appears(const char* path, const char* until) {
    // The program that started this one looks in now and then to see
    // whether it holds the file yet.
    HANDLE file = hold(path);
    for (int tick = 0; tick < 100 && file == INVALID_HANDLE_VALUE; ++tick) {
        Sleep(100);
        file = hold(path);
    }
    if (file == INVALID_HANDLE_VALUE) return 1;
    for (int tick = 0; tick < 1200 && !exists(until); ++tick) Sleep(100);
    CloseHandle(file);
    DeleteFileA(until);
    return 0;
}

// Ends once the file can no longer be opened without sharing: the copy
// holds it, or ten seconds passed.
static int start_holder() {
    const char* path = std::getenv("HOLD_OPEN_FILE");
    const char* until = std::getenv("HOLD_OPEN_UNTIL");
    if (path == nullptr || until == nullptr) {
        std::fprintf(stderr, "hold_open: HOLD_OPEN_FILE and HOLD_OPEN_UNTIL must be set\n");
        return 2;
    }
    char own[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, own, sizeof own);
    std::string copy = std::string(until) + ".EXE";
    if (length == 0 || length >= sizeof own || !CopyFileA(own, copy.c_str(), FALSE)) return 1;
    std::string line = "HOLD_OPEN \"" + std::string(path) + "\" \"" + until + "\"";
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessA(copy.c_str(), &line[0], nullptr, nullptr, FALSE,
                        DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup,
                        &process)) {
        return 1;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    for (int tick = 0; tick < 100; ++tick) {
        HANDLE file = hold(path);
        if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) return 0;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        Sleep(100);
    }
    return 1;
}

int main(int argc, char** argv) {
    if (argc == 1) return start_holder();
    if (argc == 2) return hold_until_input_ends(argv[1]);
    if (argc == 3) return hold_until_file_appears(argv[1], argv[2]);
    std::fprintf(stderr, "usage: hold_open [FILE [UNTIL]]\n");
    return 2;
}
