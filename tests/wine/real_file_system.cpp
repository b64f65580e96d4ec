// Holds file_system_win32.cpp, the seam PKUNZIP.EXE links, to the promises
// that the host tests hold file_system_posix.cpp to: the same cases
// (tests/pkunzip/file_system_contract.cpp) on Windows. Never shipped.
//
//   REAL_FILE_SYSTEM FOLDER [CASE ...]
//
// FOLDER is an empty folder for the cases' files; the cases named run, or
// all of them. A line "ok    CASE" or "FAIL  CASE: promise" per case, then
// "all N cases passed" or "K of N cases failed", the exit status 0 or 1.
#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <string>
#include <vector>

#include "../pkunzip/file_system_contract.h"
#include "case_report.h"
#include "file_system.h"

namespace {

// A seam path as Windows takes it, apart from the seam's own conversion.
std::wstring wide(const std::string& utf8) {
    wchar_t buffer[pkunzip::kMaxPath];
    if (MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, buffer, pkunzip::kMaxPath) == 0)
        return L"";
    std::wstring path = buffer;
    std::replace(path.begin(), path.end(), L'/', L'\\');
    return path;
}

std::string utf8(const wchar_t* text) {
    char buffer[3 * MAX_PATH + 1];
    if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr) == 0)
        return "<unconvertible>";
    return buffer;
}

class WindowsMachine : public FileSystemMachine {
public:
    explicit WindowsMachine(std::string root) : root_(std::move(root)) {}

    std::string scratch() override {
        std::string folder = root_ + "/" + std::to_string(++made_);
        CreateDirectoryW(wide(folder).c_str(), nullptr);
        return folder;
    }
    std::vector<std::string> names(const std::string& folder) override {
        std::vector<std::string> found;
        WIN32_FIND_DATAW item;
        HANDLE listing = FindFirstFileW((wide(folder) + L"\\*").c_str(), &item);
        if (listing == INVALID_HANDLE_VALUE) return found;
        do {
            if (std::wcscmp(item.cFileName, L".") != 0 && std::wcscmp(item.cFileName, L"..") != 0)
                found.push_back(utf8(item.cFileName));
        } while (FindNextFileW(listing, &item));
        FindClose(listing);
        std::sort(found.begin(), found.end());
        return found;
    }
    // FILETIME counts 100 ns steps from 1601.
    long long modified(const std::string& path) override {
        WIN32_FILE_ATTRIBUTE_DATA data;
        if (!GetFileAttributesExW(wide(path).c_str(), GetFileExInfoStandard, &data)) return -1;
        ULONGLONG ticks = (static_cast<ULONGLONG>(data.ftLastWriteTime.dwHighDateTime) << 32) |
                          data.ftLastWriteTime.dwLowDateTime;
        return static_cast<long long>(ticks / 10000000ULL) - 11644473600LL;
    }
    void set_variable(const char* name, const char* value) override {
        SetEnvironmentVariableW(wide(name).c_str(),
                                value != nullptr ? wide(value).c_str() : nullptr);
    }

private:
    std::string root_;
    int made_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        say("usage: REAL_FILE_SYSTEM FOLDER [CASE ...]");
        return 2;
    }
    std::string root = argv[1];
    std::replace(root.begin(), root.end(), '\\', '/');
    WindowsMachine machine(root);
    return run_cases(
        file_system_cases, argv + 2, argc - 2,
        [&machine](const FileSystemCase& c) {
            FileSystemChecks checks;
            c.run(pkunzip::native_file_system(), machine, checks);
            return checks.broken;
        },
        [](const FileSystemCase& c) {
            return c.only_windows != nullptr ? std::string("not POSIX: ") + c.only_windows
                                             : std::string();
        });
}
