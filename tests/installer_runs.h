// Whole runs of the installer on the fake machine, and the pieces of event
// lists that many runs share.
#pragma once

#include <string>
#include <vector>

using Events = std::vector<std::string>;

// Runs the whole installer with these arguments (argument 0 first) on the
// fake machine and returns its exit status; -1 when it returned instead.
int run_installer_with(std::vector<std::string> arguments);

// Calls a phase that may end the process; true when it did.
template <typename Phase>
bool ends_process(Phase phase);

// The closing notice, with or without its key prompt and wait, and the exit.
Events closing_notice(bool with_key_wait);

// A message printed right before the closing notice, with which it shares one
// print event, then the rest of the notice.
Events notice_after(const std::string& message, bool with_key_wait = true);

// The messages of the stops, as printed.
extern const char interpreter_missing_message[];
extern const char setup_missing_message[];
std::string cannot_move_message(const std::string& path);
// What the stop for a missing required file prints before the notice:
// the file, and the folder where it was looked for.
std::string missing_file_message(const std::string& name, const std::string& folder);

// The prompt for disk 2, as printed each time it is asked.
extern const char second_disk_prompt[];
// Said when the key was pressed with disk 2 not in the drive.
extern const char wrong_disk_message[];
// Said when the user gives up at the disk-2 prompt.
extern const char given_up_message[];
// Said when the set lacks one of the two files a run can do without.
extern const char product_archive_missing_message[];
extern const char runtime_archive_missing_message[];

// The removal of one of the run's own copies: its read-only attribute
// cleared, then the file deleted.
Events own_copy_removed(const std::string& path);

// events with added inserted right after the first event equal to after.
Events inserted_after(Events events, const std::string& after, const std::string& added);

// Puts the four files of the distribution set into folder and tells the
// fake what the archives hold. With a System folder for the libraries.
void add_distribution_set(const std::string& folder);

// The extraction of the runtime-library archive and the placing of the
// four libraries into folders that have none of them, each library deleted
// from C:\ once placed.
Events library_events(const std::string& windows_folder, const std::string& system_folder);

// The end-of-installation prompt, its key wait and the five deletions, each
// after clearing the file's read-only attribute.
Events staged_file_removal();

// An argument vector for main, ending in a null pointer; it points into
// arguments, which must outlive it.
std::vector<char*> argument_vector(std::vector<std::string>& arguments);

Events concat(std::initializer_list<Events> parts);

#include "fake_platform.h"

template <typename Phase>
bool ends_process(Phase phase) {
    try {
        phase();
    } catch (const ProcessEnded&) {
        return true;
    }
    return false;
}
