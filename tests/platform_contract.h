// What the platform seam promises its callers, as a table of cases that run
// on both sides of it: against the fake machine in the host tests
// (platform_contract_test.cpp) and against platform_win32.cpp under Wine
// (wine/real_platform.cpp). A fault in the real code that the fake does not
// share, or a promise the fake keeps differently, shows up as a case that
// passes on one side only.
#pragma once

#include <string>
#include <vector>

// Prepares the machine a case runs on, in the ways the seam itself offers
// none of.
class ContractMachine {
public:
    virtual ~ContractMachine() = default;
    // A new empty folder for the case's files: absolute, without a
    // trailing backslash.
    virtual std::string scratch() = 0;
    virtual void put_file(const std::string& path, const std::string& content) = 0;
    // What the file holds; "<absent>" when there is none.
    virtual std::string content(const std::string& path) = 0;
    virtual void make_read_only(const std::string& path) = 0;
    // The same for a folder; true once it is read-only.
    virtual bool make_folder_read_only(const std::string& path) = 0;
    // A file of size zero bytes, made without writing them; false where the
    // machine cannot make one that large.
    virtual bool put_sized_file(const std::string& path, long long size) = 0;
    // Makes a drive letter ("Y:") a second name for folder, until unmapped.
    virtual bool map_letter(const std::string& letter, const std::string& folder) = 0;
    virtual void unmap_letter(const std::string& letter) = 0;
    // The full path of the program's own file, as it is known apart from
    // the seam.
    virtual std::string own_program() = 0;
    // The words the program was started with, argument 0 first, as known
    // apart from the seam; all of them plain ASCII.
    virtual std::vector<std::string> own_words() = 0;
    // Types a key ("x", "Esc", "Ctrl+C") now, before any wait; true once it
    // waits in the console's input.
    virtual bool type_ahead(const std::string& key) = 0;
    // The key the user presses once the next key wait has begun.
    virtual void press_at_next_wait(const std::string& key) = 0;
    // Raises Ctrl+C in the console, as the user pressing it outside a key
    // wait would.
    virtual bool send_ctrl_c() = 0;
    // Leaves the installation lock as a run that crashed leaves it: taken
    // and never let go by a holder that has ended. True once it is so.
    virtual bool abandon_installation_lock() = 0;
    // Another installer takes the lock and holds it until let_go_of_lock;
    // true once it holds it.
    virtual bool hold_lock_elsewhere() = 0;
    // Another program makes an object of the lock's name that is no mutex
    // (an event), until let_go_of_lock; true once it is there.
    virtual bool put_no_mutex_at_lock() = 0;
    virtual void let_go_of_lock() = 0;
    // True when another installer could take the lock now.
    virtual bool lock_is_free() = 0;
    // Gives the file another last-write time, as a program that writes it in
    // place does, and leaves its creation time; true once it reads so.
    virtual bool touch(const std::string& path) = 0;
    // The bytes free for this user on the drive that holds folder, as known
    // apart from the seam; -1 where the machine cannot tell.
    virtual long long free_bytes(const std::string& folder) = 0;
    // Holds the file open as another program would, sharing nothing, until
    // release_files; false when it cannot be opened.
    virtual bool hold_file(const std::string& path) = 0;
    virtual void release_files() = 0;
    // Lets a twentieth of a second pass.
    virtual void pause() = 0;
};

// A case's verdict: each promise it found broken, with its line.
struct ContractChecks {
    std::vector<std::string> broken;
    void expect(bool kept, const char* promise, int line);
};

#define CONTRACT_CHECK(checks, promise) (checks).expect((promise), #promise, __LINE__)

struct ContractCase {
    const char* name;
    void (*run)(ContractMachine& machine, ContractChecks& checks);
    // nullptr where the fake keeps the promise too; otherwise why only the
    // real machine can be held to it.
    const char* only_real;
};

// In the order they run: the interruption, which stays noted, comes last.
// The seam holds the lock once it has taken it, so the lock's cases that
// need it elsewhere come before the one where it is taken.
extern const std::vector<ContractCase> contract_cases;
