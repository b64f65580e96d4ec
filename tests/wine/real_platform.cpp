// Holds platform_win32.cpp, the seam the product links, to the promises
// that the fake keeps in the host tests: the same cases
// (tests/platform_contract.cpp) on a real machine. Never shipped.
//
//   REAL_PLATFORM FOLDER OWN_PATH [CASE ...]
//
// FOLDER is an empty folder for the cases' files, OWN_PATH this program's
// own path as the caller started it; the cases named run, or all of them.
// It runs in a console, its standard output redirected to a file that
// real_platform.py reads and answers: "> type KEY" where it waits for KEY
// to be typed, "> press KEY" just before a key wait that KEY is to answer,
// "> map Y: FOLDER" and "> unmap Y:" where it waits for a drive letter to
// come or go, "> read-only FOLDER" where it waits for a folder to become
// read-only, "> free FOLDER" where it waits for FOLDER\FREE.TXT to tell
// the bytes free there. Then, as case_report.h says, the table's cases, a
// line "ok    CASE" or "FAIL  CASE: promise" per case run, and at the end
// "all N cases passed" or "K of N cases failed", the exit status 0 or 1.
#include <direct.h>
#include <windows.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../platform_contract.h"
#include "case_report.h"
#include "platform.h"

namespace {

class RealMachine : public ContractMachine {
public:
    explicit RealMachine(std::string folder) : root(std::move(folder)) {}

    std::string scratch() override {
        std::string folder = root + "\\" + std::to_string(++made);
        _mkdir(folder.c_str());
        return folder;
    }
    void put_file(const std::string& path, const std::string& content) override {
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return;
        std::fwrite(content.data(), 1, content.size(), file);
        std::fclose(file);
    }
    std::string content(const std::string& path) override {
        std::FILE* file = std::fopen(path.c_str(), "rb");
        if (file == nullptr) return "<absent>";
        std::string bytes;
        char piece[4096];
        std::size_t length;
        while ((length = std::fread(piece, 1, sizeof piece, file)) > 0) bytes.append(piece, length);
        std::fclose(file);
        return bytes;
    }
    void make_read_only(const std::string& path) override {
        SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_READONLY);
    }
    // Wine keeps no read-only attribute that is set on a folder; it shows
    // one for a folder whose Unix folder has no write permission, which the
    // runner takes away.
    bool make_folder_read_only(const std::string& path) override {
        DWORD attributes = GetFileAttributesA(path.c_str());
        SetFileAttributesA(path.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
        if (read_only(path)) return true;
        say("> read-only " + path);
        for (int i = 0; i < 300 && !read_only(path); ++i) Sleep(100);
        return read_only(path);
    }
    // Set by its end alone, the file takes no room where the disk keeps
    // holes.
    bool put_sized_file(const std::string& path, long long size) override {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        LARGE_INTEGER end;
        end.QuadPart = size;
        bool sized = SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
        CloseHandle(file);
        return sized;
    }
    // Wine's DefineDosDeviceA names no drive that file calls reach; the
    // runner links the letter in the prefix's dosdevices instead.
    bool map_letter(const std::string& letter, const std::string& folder) override {
        say("> map " + letter + " " + folder);
        return wait_for_folder(letter + "\\", true);
    }
    void unmap_letter(const std::string& letter) override {
        say("> unmap " + letter);
        wait_for_folder(letter + "\\", false);
    }
    std::string own_program() override { return own; }
    std::vector<std::string> own_words() override { return words; }
    bool type_ahead(const std::string& key) override {
        say("> type " + key);
        return key_waits_in_input();
    }
    void press_at_next_wait(const std::string& key) override { say("> press " + key); }
    // In a console of this program's own: the event reaches every process
    // of the console, and the interpreter that started this one would end.
    // (Wine cannot raise Ctrl+Break.)
    bool send_ctrl_c() override {
        FreeConsole();
        return AllocConsole() != 0 && GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0) != 0;
    }
    void pause() override { Sleep(50); }
    // A handle of this process's own, shared with nothing, stands for
    // another program's: sharing is judged by handle.
    bool hold_file(const std::string& path) override {
        HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        held.push_back(file);
        return true;
    }
    void release_files() override {
        for (HANDLE file : held) CloseHandle(file);
        held.clear();
    }
    // A thread of this program takes the lock and ends holding it.
    bool abandon_installation_lock() override {
        HANDLE thread = CreateThread(nullptr, 0, take_lock_and_end, nullptr, 0, nullptr);
        if (thread == nullptr) return false;
        bool ended = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended && lock_taken_by_thread;
    }
    // A mutex is owned by a thread: one of this program's own, which takes
    // it by the name that the whole machine shares, stands for another
    // installer, whatever session it runs in.
    bool hold_lock_elsewhere() override {
        if (holder != nullptr) return false;
        taken_by_holder = false;
        holding = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        let_go = CreateEventA(nullptr, TRUE, FALSE, nullptr);
        holder = CreateThread(nullptr, 0, hold_lock_until_let_go, this, 0, nullptr);
        if (holder == nullptr) return false;
        WaitForSingleObject(holding, 30000);
        return taken_by_holder;
    }
    bool put_no_mutex_at_lock() override {
        no_mutex = CreateEventA(nullptr, TRUE, FALSE, machine_lock);
        return no_mutex != nullptr && GetLastError() != ERROR_ALREADY_EXISTS;
    }
    void let_go_of_lock() override {
        if (no_mutex != nullptr) CloseHandle(no_mutex);
        no_mutex = nullptr;
        if (holder == nullptr) return;
        SetEvent(let_go);
        WaitForSingleObject(holder, 30000);
        for (HANDLE handle : {holder, holding, let_go}) CloseHandle(handle);
        holder = nullptr;
    }
    // Asked in a thread of its own: the thread that owns a mutex may take it
    // again.
    bool lock_is_free() override {
        HANDLE thread = CreateThread(nullptr, 0, take_lock_and_let_go, nullptr, 0, nullptr);
        if (thread == nullptr) return false;
        bool ended = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
        CloseHandle(thread);
        return ended && lock_free;
    }
    // An hour before it was last written.
    bool touch(const std::string& path) override {
        HANDLE file =
            CreateFileA(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        FILETIME written;
        bool read = GetFileTime(file, nullptr, nullptr, &written) != 0;
        ULARGE_INTEGER ticks;
        ticks.LowPart = written.dwLowDateTime;
        ticks.HighPart = written.dwHighDateTime;
        ticks.QuadPart -= 36000000000ULL;
        FILETIME earlier;
        earlier.dwLowDateTime = ticks.LowPart;
        earlier.dwHighDateTime = ticks.HighPart;
        bool set = read && SetFileTime(file, nullptr, nullptr, &earlier) != 0;
        CloseHandle(file);
        WIN32_FILE_ATTRIBUTE_DATA data;
        return set && GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data) != 0 &&
               CompareFileTime(&data.ftLastWriteTime, &earlier) == 0;
    }
    // The runner writes what Linux says is free on the file system of the
    // folder into FOLDER\FREE.TXT.
    long long free_bytes(const std::string& folder) override {
        std::string answer = folder + "\\FREE.TXT";
        say("> free " + folder);
        for (int i = 0; i < 300 && GetFileAttributesA(answer.c_str()) == INVALID_FILE_ATTRIBUTES;
             ++i)
            Sleep(100);
        std::string text = content(answer);
        return text == "<absent>" || text.empty() ? -1 : std::atoll(text.c_str());
    }

    std::string own;
    std::vector<std::string> words;  // main's, which are the same for plain ASCII

private:
    static bool read_only(const std::string& path) {
        DWORD attributes = GetFileAttributesA(path.c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
    }

    // Waits, half a minute at most, for the folder to be there, or gone.
    static bool wait_for_folder(const std::string& path, bool there) {
        for (int i = 0; i < 300; ++i) {
            DWORD attributes = GetFileAttributesA(path.c_str());
            bool found = attributes != INVALID_FILE_ATTRIBUTES &&
                         (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
            if (found == there) return true;
            Sleep(100);
        }
        return false;
    }

    // Waits, half a minute at most, for a key press to come into the
    // console's input, where it stays.
    static bool key_waits_in_input() {
        HANDLE input =
            CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (input == INVALID_HANDLE_VALUE) return false;
        bool waiting = false;
        for (int i = 0; i < 300 && !waiting; ++i) {
            WaitForSingleObject(input, 100);
            INPUT_RECORD records[64];
            DWORD count = 0;
            if (PeekConsoleInputA(input, records, 64, &count) == 0) break;
            for (DWORD k = 0; k < count; ++k) {
                if (records[k].EventType == KEY_EVENT && records[k].Event.KeyEvent.bKeyDown) {
                    waiting = true;
                }
            }
        }
        CloseHandle(input);
        return waiting;
    }

    static DWORD WINAPI take_lock_and_end(void*) {
        lock_taken_by_thread = platform::hold_installation_lock();
        return 0;
    }

    static bool take(HANDLE lock) {
        DWORD taken = WaitForSingleObject(lock, 0);
        return taken == WAIT_OBJECT_0 || taken == WAIT_ABANDONED;
    }

    static DWORD WINAPI hold_lock_until_let_go(void* parameter) {
        RealMachine& machine = *static_cast<RealMachine*>(parameter);
        HANDLE lock = CreateMutexA(nullptr, FALSE, machine_lock);
        machine.taken_by_holder = lock != nullptr && take(lock);
        SetEvent(machine.holding);
        WaitForSingleObject(machine.let_go, 30000);
        if (machine.taken_by_holder) ReleaseMutex(lock);
        if (lock != nullptr) CloseHandle(lock);
        return 0;
    }

    static DWORD WINAPI take_lock_and_let_go(void*) {
        HANDLE lock = CreateMutexA(nullptr, FALSE, machine_lock);
        lock_free = lock != nullptr && take(lock);
        if (lock_free) ReleaseMutex(lock);
        if (lock != nullptr) CloseHandle(lock);
        return 0;
    }

    // The lock's name as every installer on the machine knows it, written
    // here apart from the seam.
    static constexpr const char* machine_lock = "Global\\INSTALL.SALVATI";
    static bool lock_taken_by_thread;
    static bool lock_free;
    HANDLE holder = nullptr;
    HANDLE holding = nullptr;
    HANDLE let_go = nullptr;
    HANDLE no_mutex = nullptr;
    bool taken_by_holder = false;
    std::vector<HANDLE> held;
    std::string root;
    int made = 0;
};

bool RealMachine::lock_taken_by_thread = false;
bool RealMachine::lock_free = false;

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        say("usage: REAL_PLATFORM FOLDER OWN_PATH [CASE ...]");
        return 2;
    }
    RealMachine machine(argv[1]);
    machine.own = argv[2];
    machine.words.assign(argv, argv + argc);
    return run_cases(
        contract_cases, argv + 3, argc - 3,
        [&machine](const ContractCase& c) {
            ContractChecks checks;
            c.run(machine, checks);
            return checks.broken;
        },
        [](const ContractCase& c) {
            return c.only_real != nullptr ? std::string("not the fake: ") + c.only_real
                                          : std::string();
        });
}
