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

bool is_file(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool is_folder(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// MoveFileA without MOVEFILE_REPLACE_EXISTING fails when the new name is
// taken, by a file or a folder.
bool move_file(const char* from, const char* to) {
    return is_file(from) && MoveFileA(from, to) != 0;
}

void clear_read_only(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return;
    }
    // No attribute at all is spelt FILE_ATTRIBUTE_NORMAL.
    attributes &= ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY);
    SetFileAttributesA(path, attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL);
}

int run(const char* command_line) {
    // Output still held for standard output must come before the command's.
    std::fflush(stdout);
    // system gives -1 both when it cannot start the interpreter and when the
    // command itself ended with -1 (errno does not tell them apart). An
    // interpreter that can run "exit 0" did start.
    int status = std::system(command_line);
    if (status == -1 && std::system("exit 0") == 0) return 1;
    return status;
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

bool read_environment(const char* name, char* buffer, std::size_t size) {
    DWORD length = GetEnvironmentVariableA(name, buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

void set_environment(const char* name, const char* value) {
    // _putenv keeps the run-time's copy and the process environment, which
    // the interpreter inherits, in step; "NAME=" removes the variable. A
    // value may be as long as Windows allows one (32767 characters).
    static char assignment[32 + 32768];
    int length = std::snprintf(assignment, sizeof assignment, "%s=%s", name, value ? value : "");
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof assignment) return;
    _putenv(assignment);
}

void end_process(int status) { std::exit(status); }

}  // namespace platform
