// The only door to the operating system. Everything the installer does to the
// machine goes through these calls, so that the host tests can put an
// in-memory machine behind them (tests/fake_platform.cpp) while the product
// links the real one (platform_win32.cpp).
#pragma once

#include <cstddef>

namespace platform {

// Writes text to standard output and flushes it, so that messages and the
// output of the commands reach the screen (or a pipe) in the order made.
void write_text(const char* text);

// Which key ended a wait: Esc (giving up at the disk-2 prompt), Ctrl+C
// (which a wait reads as a key, not as an interruption), any other key, or
// none: there is no console, so nobody can answer.
enum class Key { other, escape, ctrl_c, none };

// Discards every key typed before the call, so that only a key pressed once
// the prompt is on screen answers it, then waits for one key press on the
// console; see platform_win32.cpp for which keys count. Returns Key::none at
// once without a console.
Key read_key();

// The program's command line as Windows holds it, in UTF-16, split into
// words by the run-time's rules, argument 0 first, each word converted to
// the ANSI code page, which every other call here and the interpreter read.
// A word with a character that code page has no exact form for is a null
// pointer: converted, Windows would put a look-alike in its place (a best
// fit), even a quote or a backslash that splits the words differently.
// count is set to the number of words. They may be changed in place and
// last until the process ends.
char** command_words(int* count);

// The full path of the program's own file, as Windows loaded it. False, with
// buffer empty, when it is unknown or needs more than size characters.
bool program_path(char* buffer, std::size_t size);

// From now on Ctrl+C, Ctrl+Break and the closing of the console window no
// longer end the process at once: they are noted for interrupted(). While a
// command runs it gets the event too; the installer waits for it to end.
// The console also takes in every key typed from now on, so that read_key
// can discard it.
void watch_interruptions();

// True once one of those events has arrived.
bool interrupted();

// True when a file, never a folder, of that name exists (relative to the
// current folder unless absolute).
bool is_file(const char* path);

// True when a folder of that name exists.
bool is_folder(const char* path);

// Renames a file, never a folder, and never onto an existing name. False
// when nothing was moved.
bool move_file(const char* from, const char* to);

// The size of a file in bytes; -1 when there is no such file.
long long file_size(const char* path);

// What tells a file from every other one on the machine: the volume's serial
// number and the file's index on it, however its path is spelt. A rename
// keeps both, and so does a new last-write time; a new file gets another
// index, even with the same name, size and time, and so does a copy onto a
// new name, while a copy over an existing file writes into that file and
// keeps its number. On a file system whose indexes a new file may take over
// (FAT), the number holds the file's creation time too. Read without opening
// the file's contents. False for a folder, or when there is no such file or
// Windows cannot tell.
struct FileNumber {
    unsigned long long volume;
    unsigned long long index;
};
bool file_number(const char* path, FileNumber& number);

// The bytes free for this user on the drive that holds folder (which must
// exist); -1 when Windows cannot tell.
long long free_space(const char* folder);

// Makes a folder. False when none was made (the name is taken, or no room).
bool make_folder(const char* path);

// One entry of a folder: its name (not its path), and whether it is a
// folder or a file.
struct FolderEntry {
    char name[64];
    bool is_folder;
};

// Lists the entries of folder, without "." and "..", into entries, at most
// capacity of them, and their number into count. True when that is all of
// them; false when the folder cannot be read, holds more than capacity, or
// holds an entry whose name does not fit in FolderEntry::name (that one is
// not listed): then "none" is never told where some may be.
bool list_folder(const char* folder, FolderEntry* entries, int capacity, int& count);

// Removes a folder if it is empty. False when it is still there.
bool remove_folder(const char* path);

// Clears a file's read-only attribute, so that it can be deleted.
void clear_read_only(const char* path);

// True when a file or folder of that name has the read-only attribute.
bool is_read_only(const char* path);

// Clears a folder's read-only attribute, so that it, and under Wine what is
// in it, can be removed. A file of that name is left as it is.
void clear_folder_read_only(const char* path);

// Runs a command line through the command interpreter and waits for it.
// False when the interpreter could not be started; otherwise true, with the
// interpreter's exit status in status, whatever it is (-1 included: a
// command may end so itself).
bool run(const char* command_line, int& status);

// True when another program holds the file so that it cannot be opened as a
// copy opens it: for reading (a source), or for writing with writing (a
// target). Opens a handle and closes it again, reading and writing nothing.
// False for a file that opens, for a missing one, and for one refused for
// another reason (a read-only file opened for writing).
bool held_by_another_program(const char* path, bool writing);

// Deletes a file; an absent file is passed over.
void remove_file(const char* path);

// Changes the current folder; a folder that does not exist is passed over.
void change_folder(const char* path);

// Copies the current folder's path into buffer. False, with buffer empty,
// when the path needs more than size characters with its terminator.
bool current_folder(char* buffer, std::size_t size);

// GetSystemDirectoryA: the number of characters written without the
// terminator, or the size needed when size is too small, or 0 on failure.
unsigned system_folder(char* buffer, unsigned size);

// True when both paths name one and the same existing folder, whatever the
// spelling (letter case, separators, another drive letter mapped onto it).
bool same_folder(const char* first, const char* second);

// Copies a variable of the process environment into buffer. False, with
// buffer empty, when it is unset or empty or needs more than size characters.
bool read_environment(const char* name, char* buffer, std::size_t size);

// Sets a variable in the process environment, which commands inherit; a null
// value removes it.
void set_environment(const char* name, const char* value);

// Takes the named kernel mutex that one installation holds on the whole
// machine, until the process ends (Windows releases it then, crash or not).
// False when another process holds it, or it is there but cannot be opened.
bool hold_installation_lock();

// Puts the process into a new job object, so that every program started
// from now on, through the interpreter too, belongs to it with its own
// children. False when Windows refuses (a job of a deployment tool that
// allows no other); then nothing is watched.
bool watch_started_programs();

// How many programs of that job, besides this process, are still running;
// -1 when there is no job to ask.
int started_programs_running();

// Sleeps for that many milliseconds.
void pause(unsigned milliseconds);

// Ends the process with the given exit status.
[[noreturn]] void end_process(int status);

}  // namespace platform
