// A stand-in for the command interpreter, named by COMSPEC, that ends the
// program which started it at a chosen command line, as a crash or a power
// cut would: no clean-up of that program runs.
//
// Started as the interpreter is, "STOP_AT_LINE.EXE /c LINE", it appends LINE
// to the file that STOP_AT_LINE_LOG names, one line each, and hands it to the
// real cmd.exe, whose exit status it gives back. At the line whose number
// (from 1) STOP_AT_LINE gives, it ends the program that started it instead,
// with exit status 77, as STOP_AT_LINE_HOW says:
// - "before": before the line runs at all;
// - "midway": the line is "copy SOURCE TARGET ...", and the first half of
//   SOURCE is written to TARGET first, as a copy ended in the middle leaves.
// Every other line waits STOP_AT_LINE_PAUSE milliseconds (none if unset)
// before it is handed on: a slow disk, for keys typed while commands run.
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

constexpr UINT ended_status = 77;

std::wstring variable(const wchar_t* name) {
    wchar_t value[1024];
    DWORD length = GetEnvironmentVariableW(name, value, 1024);
    return length == 0 || length >= 1024 ? std::wstring() : std::wstring(value, length);
}

// What follows the program's name and "/c " on the command line, as the
// run-time's system() puts it there.
bool command_line_after_c(std::wstring* line) {
    const wchar_t* text = GetCommandLineW();
    if (*text == L'"') {
        text = std::wcschr(text + 1, L'"');
        if (text == nullptr) return false;
        ++text;
    } else {
        while (*text != L'\0' && *text != L' ' && *text != L'\t') ++text;
    }
    while (*text == L' ' || *text == L'\t') ++text;
    if ((text[0] != L'/' && text[0] != L'-') || (text[1] != L'c' && text[1] != L'C')) return false;
    text += 2;
    if (*text == L' ') ++text;
    *line = text;
    return true;
}

// Appends the line and gives its number: the count of lines in the log.
int log_line(const std::wstring& log, const std::wstring& line) {
    FILE* file = _wfopen(log.c_str(), L"ab+");
    if (file == nullptr) return -1;
    int length = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::vector<char> bytes(length > 0 ? length : 1);
    WideCharToMultiByte(CP_UTF8, 0, line.c_str(), -1, bytes.data(), length, nullptr, nullptr);
    std::fprintf(file, "%s\r\n", bytes.data());
    std::fflush(file);
    std::rewind(file);
    int count = 0;
    for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
        if (c == '\n') ++count;
    }
    std::fclose(file);
    return count;
}

std::vector<std::wstring> words(const std::wstring& line) {
    std::vector<std::wstring> found;
    std::wstring word;
    for (wchar_t c : line + L" ") {
        if (c == L' ' || c == L'\t') {
            if (!word.empty()) found.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return found;
}

// The first half of the source, under the target's name.
bool write_half(const std::wstring& line) {
    std::vector<std::wstring> parts = words(line);
    if (parts.size() < 3 || _wcsicmp(parts[0].c_str(), L"copy") != 0) return false;
    FILE* source = _wfopen(parts[1].c_str(), L"rb");
    if (source == nullptr) return false;
    std::vector<char> data;
    for (int c = std::fgetc(source); c != EOF; c = std::fgetc(source)) {
        data.push_back(static_cast<char>(c));
    }
    std::fclose(source);
    FILE* target = _wfopen(parts[2].c_str(), L"wb");
    if (target == nullptr) return false;
    std::fwrite(data.data(), 1, data.size() / 2, target);
    std::fclose(target);
    return true;
}

DWORD parent_id() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    DWORD parent = 0;
    for (BOOL more = Process32FirstW(snapshot, &entry); more;
         more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == GetCurrentProcessId()) parent = entry.th32ParentProcessID;
    }
    CloseHandle(snapshot);
    return parent;
}

bool end_parent() {
    HANDLE parent = OpenProcess(PROCESS_TERMINATE, FALSE, parent_id());
    if (parent == nullptr) return false;
    bool ended = TerminateProcess(parent, ended_status) != 0;
    if (ended) WaitForSingleObject(parent, 10000);
    CloseHandle(parent);
    return ended;
}

// The real interpreter runs the line, and the programs it starts see it as
// COMSPEC: only the lines of the program that started this one count.
int hand_on(const std::wstring& line) {
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 1;
    std::wstring interpreter = std::wstring(system) + L"\\cmd.exe";
    SetEnvironmentVariableW(L"COMSPEC", interpreter.c_str());
    std::wstring command = L"\"" + interpreter + L"\" /c " + line;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(interpreter.c_str(), &command[0], nullptr, nullptr, TRUE, 0, nullptr,
                        nullptr, &startup, &process)) {
        return 1;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 1;
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main() {
    std::wstring line;
    std::wstring log = variable(L"STOP_AT_LINE_LOG");
    if (!command_line_after_c(&line) || log.empty()) {
        std::fprintf(stderr, "usage: STOP_AT_LINE_LOG=FILE stop_at_line /c LINE\n");
        return 2;
    }
    int number = log_line(log, line);
    if (number < 0 || number != _wtoi(variable(L"STOP_AT_LINE").c_str())) {
        Sleep(static_cast<DWORD>(_wtoi(variable(L"STOP_AT_LINE_PAUSE").c_str())));
        return hand_on(line);
    }
    if (variable(L"STOP_AT_LINE_HOW") == L"midway" && !write_half(line)) {
        std::fprintf(stderr, "stop_at_line: no copy to cut short\n");
    }
    if (!end_parent()) {
        std::fprintf(stderr, "stop_at_line: the program that started it was not ended\n");
        return 1;
    }
    return 1;
}
