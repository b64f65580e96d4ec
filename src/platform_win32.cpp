// The platform seam on the real Windows calls. The only file that includes
// <windows.h>.
#include <conio.h>
#include <direct.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "platform.h"

namespace platform {

// Text is converted a piece at a time, in fixed buffers whatever its length.
// A UTF-8 byte gives at most one UTF-16 unit, and a UTF-16 unit at most four
// bytes in any code page.
constexpr int piece_bytes = 256;

// The length of the next piece of text: at most piece_bytes, cut between two
// UTF-8 sequences (which are at most four bytes long).
static int piece_length(const char* text) {
    int length = 0;
    while (length < piece_bytes && text[length] != '\0') ++length;
    for (int back = 0; back < 3 && length > 0 && (text[length] & 0xC0) == 0x80; ++back) --length;
    return length;
}

static void write_to_console(HANDLE console, const char* piece, int length) {
    wchar_t wide[piece_bytes];
    int count = MultiByteToWideChar(CP_UTF8, 0, piece, length, wide, piece_bytes);
    // The same line ends that the run-time's text mode has always written.
    wchar_t lines[2 * piece_bytes];
    int used = 0;
    for (int i = 0; i < count; ++i) {
        if (wide[i] == L'\n') lines[used++] = L'\r';
        lines[used++] = wide[i];
    }
    DWORD written;
    WriteConsoleW(console, lines, used, &written, nullptr);
}

static void write_in_code_page(UINT code_page, const char* piece, int length) {
    wchar_t wide[piece_bytes];
    int count = MultiByteToWideChar(CP_UTF8, 0, piece, length, wide, piece_bytes);
    char bytes[4 * piece_bytes];
    int size =
        WideCharToMultiByte(code_page, 0, wide, count, bytes, sizeof bytes, nullptr, nullptr);
    // A code page Windows cannot convert to still gets the text, as it is.
    if (size > 0) {
        std::fwrite(bytes, 1, size, stdout);
    } else {
        std::fwrite(piece, 1, length, stdout);
    }
}

// The program's texts are UTF-8: the contact settings may carry accented
// letters. A console is given UTF-16, which it shows right whatever its code
// page; a file or pipe gets the bytes of the console's code page, like the
// output of the commands run beside it.
void write_text(const char* text) {
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode;
    bool console = GetConsoleMode(output, &mode) != 0;
    UINT code_page = GetConsoleOutputCP();
    if (code_page == 0) code_page = GetOEMCP();  // no console at all
    while (*text != '\0') {
        int length = piece_length(text);
        if (console) {
            write_to_console(output, text, length);
        } else {
            write_in_code_page(code_page, text, length);
        }
        text += length;
    }
    std::fflush(stdout);
}

// CONIN$ is the console's input even when standard input is redirected.
// INVALID_HANDLE_VALUE without a console.
static HANDLE open_console_input() {
    return CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                       nullptr, OPEN_EXISTING, 0, nullptr);
}

// Wine's console in a terminal reads what is typed there only from the
// first time a program waits on its input, and then for good: keys typed
// before that stay in the terminal, where no flush reaches them. A wait at
// the start makes them, and every key typed later, console input that a key
// wait can discard; it lasts until the first of them has come in, or a
// moment. Windows takes keys in at once anyway.
static void take_in_typed_keys() {
    HANDLE input = open_console_input();
    if (input == INVALID_HANDLE_VALUE) return;
    WaitForSingleObject(input, 300);
    CloseHandle(input);
}

// Keys typed before a prompt appeared (a double Enter, a word typed after
// INSTALL, keys pressed while a command ran) wait in the console's input
// buffer and would answer prompts nobody has read yet. False without a
// console.
static bool discard_typed_keys() {
    HANDLE input = open_console_input();
    if (input == INVALID_HANDLE_VALUE) return false;
    FlushConsoleInputBuffer(input);
    CloseHandle(input);
    return true;
}

// _getch reads the console input itself, so a redirected standard input
// does not answer it. For the wait it switches the console to raw mode: no
// echo, no Enter needed, Ctrl+C is an ordinary key. Shift, Ctrl or Alt alone
// and key releases do not count. A function or cursor key gives two codes;
// the second is read here too, or it would answer the next wait at once.
Key read_key() {
    if (!discard_typed_keys()) return Key::none;
    int code = _getch();
    if (code == 0 || code == 0xE0) {
        _getch();
        return Key::other;
    }
    if (code == 27) return Key::escape;
    return code == 3 ? Key::ctrl_c : Key::other;
}

// msvcrt.dll's own splitting of the command line, the one main's argv comes
// from, but in UTF-16 and before any conversion. Its header is not public.
struct StartupInformation {
    int new_mode;
};
extern "C" int __cdecl __wgetmainargs(int* count, wchar_t*** words, wchar_t*** environment,
                                      int expand_wildcards, StartupInformation* information);

// The longest command line Windows takes is 32767 UTF-16 units: it holds at
// most that many words, each of at most three bytes a unit in any ANSI code
// page (UTF-8 among them), with its terminator.
constexpr int most_units = 32768;
static char word_bytes[3 * most_units + most_units];
static char* word_list[most_units + 1];
static wchar_t converted_back[most_units];

// word in the ANSI code page into buffer; the bytes used with the
// terminator, 0 when the word has no exact form there or does not fit. A
// code page without a character puts a look-alike in its place unless told
// not to (WC_NO_BEST_FIT_CHARS), and then its default character, which says
// so; UTF-8 takes neither flag, and Windows puts U+FFFD in place of half a
// surrogate pair. Converting back must give the word again in any case.
static int in_code_page(const wchar_t* word, char* buffer, int size) {
    UINT code_page = GetACP();
    bool utf8 = code_page == CP_UTF8;
    BOOL defaulted = FALSE;
    int used = WideCharToMultiByte(code_page, utf8 ? 0 : WC_NO_BEST_FIT_CHARS, word, -1, buffer,
                                   size, nullptr, utf8 ? nullptr : &defaulted);
    if (used == 0 || defaulted) return 0;
    int units = MultiByteToWideChar(code_page, 0, buffer, used, converted_back, most_units);
    if (units == 0 || std::wcscmp(converted_back, word) != 0) return 0;
    return used;
}

char** command_words(int* count) {
    int given = 0;
    wchar_t** wide = nullptr;
    wchar_t** environment = nullptr;
    StartupInformation information = {0};
    __wgetmainargs(&given, &wide, &environment, 0, &information);
    if (wide == nullptr || given < 0) given = 0;
    if (given > most_units) given = most_units;
    int free_from = 0;
    for (int i = 0; i < given; ++i) {
        int used = in_code_page(wide[i], word_bytes + free_from,
                                static_cast<int>(sizeof word_bytes) - free_from);
        word_list[i] = used > 0 ? word_bytes + free_from : nullptr;
        free_from += used;
    }
    word_list[given] = nullptr;
    *count = given;
    return word_list;
}

bool program_path(char* buffer, std::size_t size) {
    // A path that does not fit comes back cut, with the full size returned.
    DWORD length = GetModuleFileNameA(nullptr, buffer, static_cast<DWORD>(size));
    if (length == 0 || length >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

static volatile LONG interruption = 0;

static BOOL WINAPI on_console_event(DWORD event) {
    InterlockedExchange(&interruption, 1);
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) return TRUE;
    // Closing the window, logging off, shutting down: Windows ends the
    // process when this returns, or after about five seconds. Until then the
    // main thread may finish its clean-up; what it cannot, the record keeps.
    Sleep(4500);
    return TRUE;
}

void watch_interruptions() {
    SetConsoleCtrlHandler(on_console_event, TRUE);
    take_in_typed_keys();
}

bool interrupted() { return InterlockedCompareExchange(&interruption, 0, 0) != 0; }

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

// The attributes of a file, never a folder. False when there is no such file.
static bool file_data(const char* path, WIN32_FILE_ATTRIBUTE_DATA* data) {
    return GetFileAttributesExA(path, GetFileExInfoStandard, data) != 0 &&
           (data->dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

long long file_size(const char* path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!file_data(path, &data)) return -1;
    return (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// NTFS and ReFS never give a file's index to another file (the index holds
// a count of the reuses of its place). FAT's index is the place of the
// file's entry in its folder, which a new file of the same name may take at
// once; there a file's creation time, which a new file gets anew and which
// neither a copy over it nor a touch of its last-write time changes, tells
// the two apart. A volume that cannot be asked counts as such. The volume
// is found from the full path, so that one file has one number however its
// path is spelt, relative to the current folder too.
static bool numbers_may_be_reused(const char* path) {
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path, sizeof full, full, nullptr);
    if (length == 0 || length >= sizeof full) return true;
    char root[MAX_PATH];
    if (!GetVolumePathNameA(full, root, sizeof root)) return true;
    char system_name[MAX_PATH + 1];
    if (!GetVolumeInformationA(root, nullptr, 0, nullptr, nullptr, nullptr, system_name,
                               sizeof system_name)) {
        return true;
    }
    return lstrcmpiA(system_name, "NTFS") != 0 && lstrcmpiA(system_name, "ReFS") != 0;
}

// A handle with no access rights reads a file's metadata only, whatever the
// file's sharing; without FILE_FLAG_BACKUP_SEMANTICS no folder opens.
bool file_number(const char* path, FileNumber& number) {
    HANDLE file = CreateFileA(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    bool known = GetFileInformationByHandle(file, &information) != 0 &&
                 (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    CloseHandle(file);
    if (!known) return false;
    number.volume = information.dwVolumeSerialNumber;
    number.index = (static_cast<unsigned long long>(information.nFileIndexHigh) << 32) |
                   information.nFileIndexLow;
    if (numbers_may_be_reused(path)) {
        FILETIME created = information.ftCreationTime;
        number.index ^=
            (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    }
    return true;
}

long long free_space(const char* folder) {
    ULARGE_INTEGER free_for_caller;
    if (!GetDiskFreeSpaceExA(folder, &free_for_caller, nullptr, nullptr)) return -1;
    return static_cast<long long>(free_for_caller.QuadPart);
}

bool make_folder(const char* path) { return CreateDirectoryA(path, nullptr) != 0; }

bool list_folder(const char* folder, FolderEntry* entries, int capacity, int& count) {
    count = 0;
    char pattern[MAX_PATH];
    int length = std::snprintf(pattern, sizeof pattern, "%s\\*", folder);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof pattern) return false;
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA(pattern, &found);
    // Only a folder that holds nothing at all, not even the dots (a root),
    // finds nothing; anything else that fails is a folder not read.
    if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
    bool whole = true;
    do {
        const char* name = found.cFileName;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (count == capacity || std::strlen(name) >= sizeof entries[0].name) {
            whole = false;
            // More than fit: nothing further can change the answer.
            if (count == capacity) break;
            continue;
        }
        std::strcpy(entries[count].name, name);
        entries[count].is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        ++count;
    } while (FindNextFileA(search, &found) != 0);
    if (whole && GetLastError() != ERROR_NO_MORE_FILES) whole = false;
    FindClose(search);
    return whole;
}

// Wine removes a folder only when its handle closes, and says that it did
// even where that then fails (its parent cannot be written, as for a Unix
// folder made immutable): only a folder that is gone counts.
bool remove_folder(const char* path) {
    return RemoveDirectoryA(path) != 0 && GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES;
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

bool is_read_only(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

void clear_folder_read_only(const char* path) {
    DWORD attributes = GetFileAttributesA(path);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0) {
        return;
    }
    SetFileAttributesA(path, attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

bool run(const char* command_line, int& status) {
    // Output still held for standard output must come before the command's.
    std::fflush(stdout);
    // system gives -1 both when it cannot start the interpreter and when the
    // command itself ended with -1 (errno does not tell them apart). An
    // interpreter that can run "exit 0" did start.
    status = std::system(command_line);
    return status != -1 || std::system("exit 0") == 0;
}

// The interpreter's copy opens its source for reading and its target for
// writing, sharing reading and deletion; a program that holds the file in a
// way that allows neither makes the open fail with a sharing or lock
// violation.
bool held_by_another_program(const char* path, bool writing) {
    HANDLE file = CreateFileA(path, writing ? GENERIC_WRITE : GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    DWORD error = GetLastError();
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION;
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

// One name for the whole machine, not one per session: the record folder,
// the staged names in C:\ and the Windows and System folders are the same
// for every user logged on and for every set made with this installer. The
// program runs elevated, as its manifest asks, and may make names in
// Global\. The handle stays open until the process ends. An object of that
// name that cannot be opened (someone else's, or not a mutex) counts as
// held: going on could take a live record for one left by a crash.
bool hold_installation_lock() {
    HANDLE lock = CreateMutexA(nullptr, FALSE, "Global\\INSTALL.SALVATI");
    if (lock == nullptr) return false;
    // Abandoned: its holder ended without releasing it, a crash; its record,
    // if any, is then an earlier run's, and this run completes it.
    DWORD taken = WaitForSingleObject(lock, 0);
    return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
}

// The job has no limits: a program started in it may start others, and
// nothing is ended when the installer ends.
static HANDLE started_programs = nullptr;

bool watch_started_programs() {
    HANDLE job = CreateJobObjectA(nullptr, nullptr);
    if (job == nullptr) return false;
    if (AssignProcessToJobObject(job, GetCurrentProcess()) == 0) {
        CloseHandle(job);
        return false;
    }
    started_programs = job;
    return true;
}

int started_programs_running() {
    if (started_programs == nullptr) return -1;
    JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting;
    if (QueryInformationJobObject(started_programs, JobObjectBasicAccountingInformation,
                                  &accounting, sizeof accounting, nullptr) == 0) {
        return -1;
    }
    // This process is one of them.
    return accounting.ActiveProcesses > 0 ? static_cast<int>(accounting.ActiveProcesses) - 1 : 0;
}

void pause(unsigned milliseconds) { Sleep(milliseconds); }

void end_process(int status) { std::exit(status); }

}  // namespace platform
