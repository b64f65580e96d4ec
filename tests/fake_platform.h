// An in-memory Windows machine behind the platform seam, for the host tests
// and the fuzz targets. It keeps files under Windows naming rules (drive
// letters, backslashes, case ignored), carries out the effects the installer
// relies on for its three kinds of command line, and records every event in
// order.
#pragma once

#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

// Thrown by end_process so that a test gets control back.
struct ProcessEnded {
    int status;
};

// Thrown where the fake ends the process from outside, as a crash, a power
// cut or a killed task would.
struct ProcessKilled {};

// How a command line fails: its exit status, or an interpreter that cannot
// be started. Nothing happens, except that a copy that fills the disk leaves
// the first half of a new target behind.
struct CommandFailure {
    CommandFailure(int exit_status = 1, bool disk_full = false)
        : status(exit_status), fills_disk(disk_full) {}
    static CommandFailure no_interpreter() {
        CommandFailure failure;
        failure.interpreter_missing = true;
        return failure;
    }
    int status;
    bool fills_disk;
    bool interpreter_missing = false;
};

struct FakePlatform {
    // The machine.
    std::string current_folder = "C:\\";
    std::map<std::string, std::string> files;  // canonical path -> content
    // Canonical paths of read-only files and folders. A read-only folder
    // cannot be removed, and, as under Wine, where its Unix folder has no
    // write permission, nothing in it can be made, removed or moved.
    std::set<std::string> read_only;
    // Last-write times by canonical path; a file without one has time 0. A
    // copy or a move carries its source's time; any other write gives 0.
    // Nothing the installer does depends on them.
    std::map<std::string, long long> times;
    // The file numbers (the index on the volume) by canonical path. A new
    // file gets a fresh one, made from its path, its first content and how
    // many files of that path and content were made before it (see
    // number_for); a move keeps it, a copy over an existing file keeps the
    // target's, an extraction writes a new file.
    std::map<std::string, unsigned long long> numbers;
    std::map<std::string, int> made;  // by path and first content: how many files
    std::set<std::string>
        locked;  // held open by another program: not read, written, moved or deleted
    std::set<std::string> folders;  // canonical paths of folders made, empty or not
    // Canonical paths under which no folder can be made, as on a disk with
    // no room left for one more entry.
    std::set<std::string> folders_refused;
    std::map<std::string, std::string> aliases;  // spelling prefix -> what it names, e.g. Z: -> C:
    std::map<std::string, std::vector<std::string>> archives;  // archive file name -> its files
    // Entries (as in archives) whose data are damaged: the extractor leaves
    // them out and ends with status 1.
    std::set<std::string> damaged_entries;
    // Archives (upper-cased file names) cut short: status 2, nothing extracted.
    std::set<std::string> cut_archives;
    std::map<std::string, CommandFailure> failing_commands;  // by command line
    std::map<int, CommandFailure> failing_runs;  // by the command's number in the run, from 0
    std::map<std::string, std::string> environment;
    // The extractor is an older one that knows nothing of PKUNZIP_ONLY: it
    // writes every entry, and ends with 0 or 1 as before.
    bool extractor_ignores_only = false;
    std::string system_folder = "C:\\WINDOWS\\SYSTEM";
    bool system_folder_fails = false;
    bool folder_identity_fails =
        false;                 // same_folder cannot tell, as when a folder cannot be opened
    std::string program_file;  // the program's own path; empty when Windows cannot tell
    // The program's command line, word by word, argument 0 first, and the
    // numbers of the words that have no exact form in the ANSI code page,
    // which command_words gives as null pointers.
    std::vector<std::string> words;
    std::set<int> unconvertible_words;

    // The console. typed_ahead is its input: a key wait first discards
    // whatever keys wait there, then the next of keys, which the user presses
    // once the prompt is on screen, joins it ("Esc", "Ctrl+C" or any other
    // name; an ordinary key when none is left), and the wait takes the first
    // key there. An entry of several names ("Enter Enter") is one burst: the
    // first answers the wait, the others are typed ahead of the next.
    bool no_console = false;
    std::deque<std::string> keys;
    // Once keys has run out, this many waits get an ordinary key, and every
    // later one Esc: a user asked again and again gives up in the end.
    int patience = 20;
    std::vector<std::string> typed_ahead;
    // Keys the user types while a command line runs, by that line.
    std::map<std::string, std::vector<std::string>> typed_during;
    // Disks the user puts into drive A: before pressing the key of a wait,
    // by the wait's number in the run, from 0: the files of A:\ by name.
    std::map<int, std::map<std::string, std::string>> disk_at_wait;
    int waits = 0;

    // A command after which a file has new content and time, written
    // meanwhile by the setup program or by the user.
    struct Write {
        std::string path;
        std::string content;
        long long time;
    };
    std::map<std::string, Write> writes_after;  // by command line
    // A command that leaves a program running that holds this file open.
    std::map<std::string, std::string> holds_after;  // command line -> path
    // At the key of that number, from 1, the programs holding files open
    // end: nothing is locked any more. 0: never.
    int release_at_key = 0;
    int keys_read = 0;
    // The console's control event (Ctrl+C, the window closed) arrives while
    // the command of that number in the run is running, from 0.
    std::set<int> control_event_at_run;
    bool control_event = false;  // arrived, for interrupted()
    // The process is ended from outside at the platform call of that number,
    // from 1, before it takes effect; a copy it ends has written the first
    // half of a new target. 0: never.
    long long end_at_call = 0;
    long long calls = 0;
    // The machine's installation lock, a named mutex. Another installer
    // holds it; one that ends without letting go leaves it abandoned, and the
    // next taker gets it (lock_holder_ends). This process holds it once it
    // took it. The name may be taken by an object that is no mutex.
    bool lock_held_elsewhere = false;
    bool lock_abandoned = false;
    bool lock_taken = false;
    bool lock_name_no_mutex = false;
    void lock_holder_ends();
    // Windows refuses to put the installer into a job of its own (a job it
    // is already in allows none).
    bool job_refused = false;
    bool in_job = false;
    // Programs a command line leaves running in the installer's job, by
    // that line; and how many run now.
    std::map<std::string, int> leaves_running;
    int programs_running = 0;
    // At the pause of that number, from 1, the programs left running end
    // and no file is held open any more. 0: never.
    int release_at_pause = 0;
    int pauses = 0;
    // The console's control event arrives during the pauses of these
    // numbers, from 1: while the run waits by itself, between its tries.
    std::set<int> control_event_at_pause;
    // Free bytes on drive C:; -1: no limit. A copy or an extraction that
    // writes a file there takes room for what the file grows by, a deletion
    // gives the file's room back. A copy that does not fit leaves a prefix of
    // the file that fills the room (never of the whole file's size) and fails
    // with status 1; an extracted file that does not fit is not written, and the
    // extractor ends with status 4.
    long long room_on_c = -1;
    // What free_space gives for a drive without a limit.
    static constexpr long long unlimited_room = 1LL << 40;
    // What free_space tells of a drive, by its letter ('C', 'D'), whatever
    // the room: -1 where Windows cannot tell, or the free bytes of a drive
    // whose room the fake does not keep (a test makes its copies fail).
    std::map<char, long long> free_space_told;

    // The record: "print: ..." (consecutive texts joined), "run: ...",
    // "delete: ...", "move: FROM -> TO", "clear read-only: ...",
    // "clear folder read-only: ...", "cd: ...",
    // "mkdir: ...", "rmdir: ...", "key" (an ordinary key), "key: Esc",
    // "key: Ctrl+C", "key: none" (no console), "lock held elsewhere",
    // "job joined", "job refused", "pause: N ms", "discard typed keys: ...",
    // "control event", "exit: N", "killed", "disk full: PATH" where a write
    // did not fit in room_on_c, and "asks: ..." where the interpreter's copy
    // would stop on a question.
    std::vector<std::string> events;
    // For each command line run, "LINE | COPYCMD=VALUE" or "LINE | COPYCMD unset".
    std::vector<std::string> copy_setting_seen;
    // For each command line run, "LINE | PKUNZIP_ONLY=VALUE" or "LINE | PKUNZIP_ONLY unset".
    std::vector<std::string> only_setting_seen;
    // The sources of copy lines that found no file: the interpreter said
    // "File not found.", in English, to the customer.
    std::vector<std::string> not_found;
    // The files (canonical paths) that extractions left out.
    std::vector<std::string> left_out;
    // The program files (canonical paths) that command lines naming a
    // program without extension started (C:\Kelmoran, and PKUNZIP in the
    // current folder): the first of NAME.COM, NAME.EXE, NAME.BAT, NAME.CMD
    // that is there, or in the order of PATHEXT in environment where set.
    std::vector<std::string> started;

    // A new file, or a new file in place of one, with time 0 and a fresh
    // number.
    void add_file(const std::string& path, const std::string& content = "");
    // The number of the generation'th file (from 0) made at path with that
    // first content; the volume's serial number of a path's drive.
    static unsigned long long number_for(const std::string& path, const std::string& content,
                                         int generation);
    static unsigned long long volume_of(const std::string& path);
    // How many files were made at path with that first content.
    int made_count(const std::string& path, const std::string& content) const;
    void set_time(const std::string& path, long long time);
    bool has_file(const std::string& path) const;
    bool has_folder(const std::string& path) const;
    std::string content(const std::string& path) const;
    // Upper-cased, absolute, backslashes only, aliases resolved.
    std::string canonical(const std::string& path) const;
};

extern FakePlatform fake;

// What a copy that fills the disk leaves of content.
std::string half_written(const std::string& content);

// A new machine and a new installer state.
void reset_fake();
