// The file-system seam on the Windows calls. Names go through the
// wide-character calls, so an entry's characters arrive as they are, whatever
// the ANSI code page. The only file that includes <windows.h>.
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "entry_name.h"
#include "file_system.h"

namespace pkunzip {

namespace {

volatile LONG g_interrupted = 0;

// Ctrl+C, Ctrl+Break and closing the console window: the extractor notices
// between two writes, removes its temporary file and ends. The default
// handler, reached after the wait, ends a program that is stuck.
BOOL WINAPI note_interruption(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        InterlockedExchange(&g_interrupted, 1);
        Sleep(5000);
    }
    return FALSE;
}

// A seam path as a Windows one: UTF-16, "\" between parts.
bool to_wide(const char* utf8, wchar_t* wide) {
    if (MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, static_cast<int>(kMaxPath)) == 0)
        return false;
    for (wchar_t* c = wide; *c != L'\0'; ++c)
        if (*c == L'/') *c = L'\\';
    return true;
}

bool absent(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// FILETIME counts 100 ns steps from 1601; Unix seconds count from 1970.
bool unix_to_file_time(std::int64_t seconds, FILETIME* time) {
    const std::int64_t kFrom1601 = 11644473600LL;
    if (seconds < -kFrom1601) return false;
    ULONGLONG ticks = static_cast<ULONGLONG>(seconds + kFrom1601) * 10000000ULL;
    time->dwLowDateTime = static_cast<DWORD>(ticks);
    time->dwHighDateTime = static_cast<DWORD>(ticks >> 32);
    return true;
}

// The DOS fields are local time, with the daylight saving of that date.
bool dos_to_file_time(std::uint16_t date, std::uint16_t time, FILETIME* result) {
    FILETIME local;
    SYSTEMTIME local_parts;
    SYSTEMTIME utc_parts;
    if (!DosDateTimeToFileTime(date, time, &local) || !FileTimeToSystemTime(&local, &local_parts))
        return false;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local_parts, &utc_parts))
        return LocalFileTimeToFileTime(&local, result) != 0;
    return SystemTimeToFileTime(&utc_parts, result) != 0;
}

class Win32Archive final : public ByteSource {
public:
    bool open(const wchar_t* path) {
        close();
        file_ = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        LARGE_INTEGER size;
        if (file_ == INVALID_HANDLE_VALUE || !GetFileSizeEx(file_, &size)) {
            close();
            return false;
        }
        size_ = static_cast<std::uint64_t>(size.QuadPart);
        return true;
    }

    void close() {
        if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        size_ = 0;
    }

    std::uint64_t size() override { return size_; }

    bool read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
        char* into = static_cast<char*>(buffer);
        while (length > 0) {
            OVERLAPPED at;
            std::memset(&at, 0, sizeof at);
            at.Offset = static_cast<DWORD>(offset);
            at.OffsetHigh = static_cast<DWORD>(offset >> 32);
            DWORD got = 0;
            if (!ReadFile(file_, into, static_cast<DWORD>(length), &got, &at) || got == 0)
                return false;
            into += got;
            offset += got;
            length -= got;
        }
        return true;
    }

private:
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::uint64_t size_ = 0;
};

class Win32FileSystem final : public FileSystem {
public:
    bool argument_to_utf8(const char* argument, char* utf8, std::size_t size) override {
        wchar_t wide[kMaxPath];
        return MultiByteToWideChar(CP_ACP, 0, argument, -1, wide, static_cast<int>(kMaxPath)) !=
                   0 &&
               WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, static_cast<int>(size), nullptr,
                                   nullptr) != 0;
    }

    // Windows holds a value of up to 32767 UTF-16 units.
    Variable read_variable(const char* name, char* utf8, std::size_t size) override {
        static wchar_t value[32768];
        wchar_t wide_name[256];
        if (MultiByteToWideChar(CP_UTF8, 0, name, -1, wide_name, 256) == 0) return Variable::unset;
        SetLastError(ERROR_SUCCESS);
        DWORD length = GetEnvironmentVariableW(wide_name, value, 32768);
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return Variable::unset;
        if (length >= 32768) return Variable::too_long;
        if (length == 0) value[0] = L'\0';
        if (size == 0) return Variable::too_long;
        if (WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, static_cast<int>(size), nullptr,
                                nullptr) == 0) {
            return Variable::too_long;
        }
        return Variable::read;
    }

    ByteSource* open_archive(const char* path) override {
        wchar_t wide[kMaxPath];
        return to_wide(path, wide) && archive_.open(wide) ? &archive_ : nullptr;
    }

    void close_archive() override { archive_.close(); }

    bool exists(const char* path) override {
        wchar_t wide[kMaxPath];
        if (!to_wide(path, wide)) return true;
        // Whatever cannot be looked at counts as there, so it is left alone.
        return GetFileAttributesW(wide) != INVALID_FILE_ATTRIBUTES || !absent(GetLastError());
    }

    bool make_folder(const char* path) override {
        wchar_t wide[kMaxPath];
        if (!to_wide(path, wide)) return false;
        if (CreateDirectoryW(wide, nullptr)) return true;
        DWORD attributes = GetFileAttributesW(wide);
        return attributes != INVALID_FILE_ATTRIBUTES &&
               (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }

    Created create_file(const char* path) override {
        wchar_t wide[kMaxPath];
        if (!to_wide(path, wide)) return Created::failed;
        output_ = CreateFileW(wide, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
        if (output_ != INVALID_HANDLE_VALUE) return Created::yes;
        DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? Created::name_taken
                                                                           : Created::failed;
    }

    bool write_file(const void* data, std::size_t length) override {
        const char* from = static_cast<const char*>(data);
        while (length > 0) {
            DWORD written = 0;
            if (!WriteFile(output_, from, static_cast<DWORD>(length), &written, nullptr) ||
                written == 0)
                return false;
            from += written;
            length -= written;
        }
        return true;
    }

    bool close_file(const FileTime& time) override {
        FILETIME modified;
        bool known = time.has_unix_time ? unix_to_file_time(time.unix_time, &modified)
                                        : dos_to_file_time(time.dos_date, time.dos_time, &modified);
        bool timed = !known || SetFileTime(output_, nullptr, nullptr, &modified);
        bool closed = CloseHandle(output_) != 0;
        output_ = INVALID_HANDLE_VALUE;
        return timed && closed;
    }

    void remove_file(const char* path) override {
        if (output_ != INVALID_HANDLE_VALUE) CloseHandle(output_);
        output_ = INVALID_HANDLE_VALUE;
        wchar_t wide[kMaxPath];
        if (to_wide(path, wide)) DeleteFileW(wide);
    }

    Moved move_file(const char* from, const char* to, bool replace) override {
        wchar_t wide_from[kMaxPath];
        wchar_t wide_to[kMaxPath];
        if (!to_wide(from, wide_from) || !to_wide(to, wide_to)) return Moved::failed;
        if (MoveFileExW(wide_from, wide_to, replace ? MOVEFILE_REPLACE_EXISTING : 0))
            return Moved::yes;
        DWORD error = GetLastError();
        bool taken = error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS;
        return taken && !replace ? Moved::target_exists : Moved::failed;
    }

    // On a console the line goes in UTF-16, so every character shows; to a
    // file or pipe it goes in the console's code page, as text typed there would.
    void print(const char* line) override {
        static wchar_t wide[kMaxShownName + 512];
        static char bytes[3 * (kMaxShownName + 512)];
        int length = MultiByteToWideChar(CP_UTF8, 0, line, -1, wide, sizeof wide / sizeof *wide);
        if (length <= 0) return;
        HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
        DWORD mode;
        if (GetConsoleMode(out, &mode)) {
            DWORD written;
            std::fflush(stdout);
            WriteConsoleW(out, wide, static_cast<DWORD>(length - 1), &written, nullptr);
            WriteConsoleW(out, L"\r\n", 2, &written, nullptr);
            return;
        }
        UINT code_page = GetConsoleOutputCP();
        if (code_page == 0) code_page = GetOEMCP();
        if (WideCharToMultiByte(code_page, 0, wide, -1, bytes, sizeof bytes, nullptr, nullptr) == 0)
            return;
        std::fputs(bytes, stdout);
        std::fputc('\n', stdout);
    }

    bool interrupted() override { return g_interrupted != 0; }

private:
    Win32Archive archive_;
    HANDLE output_ = INVALID_HANDLE_VALUE;
};

Win32FileSystem g_file_system;
bool g_handler_set = false;

}  // namespace

const char* native_command_line() { return GetCommandLineA(); }

FileSystem& native_file_system() {
    if (!g_handler_set) g_handler_set = SetConsoleCtrlHandler(note_interruption, TRUE) != 0;
    return g_file_system;
}

}  // namespace pkunzip
