// The platform seam on the real Windows calls. The only file that includes
// <windows.h>.
#include "platform.h"

#include <conio.h>
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

void write_text(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

// _getch reads the console input itself (CONIN$), so a redirected standard
// input does not answer it. For the wait it switches the console to raw
// mode: no echo, no Enter needed, Ctrl+C is an ordinary key. Shift, Ctrl or
// Alt alone and key releases do not count. A function or cursor key gives
// two codes; the second is kept and ends the next wait at once. Without a
// console it returns at once.
void read_key() { _getch(); }

bool exists(const char* path) { return _access(path, 0) == 0; }

int run(const char* command_line) {
    // Output still held for standard output must come before the command's.
    std::fflush(stdout);
    return std::system(command_line);
}

void remove_file(const char* path) { _unlink(path); }

void change_folder(const char* path) { _chdir(path); }

bool current_folder(char* buffer, std::size_t size) {
    if (_getcwd(buffer, static_cast<int>(size)) != nullptr) return true;
    buffer[0] = '\0';
    return false;
}

unsigned system_folder(char* buffer, unsigned size) { return GetSystemDirectoryA(buffer, size); }

// A folder's identity is its volume serial number and file index; a handle
// on a folder needs FILE_FLAG_BACKUP_SEMANTICS.
static bool folder_identity(const char* path, BY_HANDLE_FILE_INFORMATION* identity) {
    HANDLE folder = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE) return false;
    bool known = GetFileInformationByHandle(folder, identity) != 0 &&
                 (identity->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    CloseHandle(folder);
    return known;
}

bool same_folder(const char* first, const char* second) {
    BY_HANDLE_FILE_INFORMATION one;
    BY_HANDLE_FILE_INFORMATION other;
    return folder_identity(first, &one) && folder_identity(second, &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber &&
           one.nFileIndexHigh == other.nFileIndexHigh && one.nFileIndexLow == other.nFileIndexLow;
}

void set_environment(const char* name, const char* value) {
    // _putenv keeps the run-time's copy and the process environment, which
    // the interpreter inherits, in step.
    char assignment[256];
    std::snprintf(assignment, sizeof assignment, "%s=%s", name, value);
    _putenv(assignment);
}

void end_process(int status) { std::exit(status); }

}  // namespace platform
