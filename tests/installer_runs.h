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

// The removal of one of the run's own copies (C:\NAME): its read-only
// attribute cleared, the file deleted, then its mark in the record removed.
Events own_copy_removed(const std::string& path);

// The identity of the run's copy C:\NAME in its mark,
// NAME.copia\SIZE.VOLUME.INDEX: of the latest file made at C:\NAME with
// that content (the first, before any), or, without content, with the
// content of the run's usual copy of that name (the set's "original NAME",
// the setup archive's Kelmoran.EXE, the runtime-library archive's
// libraries).
std::string identity_of(const std::string& name);
std::string identity_of(const std::string& name, const std::string& content);
// The content of the run's usual copy of that name.
std::string usual_content(const std::string& name);
// The identity made, right after the copy was written whole.
std::string own_copy_noted(const std::string& name);

// The same removal of a copy whose identity the run noted: its identity
// goes right before its mark.
Events noted_copy_removed(const std::string& path);

// The recovery record: C:\INSTALL.SALVATI, the user's file NAME in it, and
// the mark NAME.copia of each name that the run writes.
extern const char record_folder_path[];
// The record's sign, made right after it and removed right before it.
extern const char record_sign_path[];
std::string in_record(const std::string& name);
std::string mark_of(const std::string& name);
std::string set_aside_event(const std::string& name);
std::string put_back_event(const std::string& name);

// The record made, the user's files of these names (e.g. PKUNZIP.EXE) moved
// into it and each name the run writes marked; started in C:\ itself, the
// set's four files are neither.
Events record_made(const std::vector<std::string>& users_files, bool start_in_staging_folder);

// The end of the clean-up: the run's copies of deleted removed, the marks
// still there removed (each with its identity first, for the deleted
// ones), the user's files of back put back, each in the order of the names,
// then the record's sign and the record removed.
Events record_closed(const std::vector<std::string>& marked, const std::vector<std::string>& back,
                     const std::vector<std::string>& deleted = {});
// The same where the marks of noted, and only those, hold an identity.
Events record_closed_noted(const std::vector<std::string>& marked,
                           const std::vector<std::string>& back,
                           const std::vector<std::string>& deleted,
                           const std::vector<std::string>& noted);

// The nine names the run writes into C:\, each marked while the run runs.
extern const std::vector<std::string> written_names;

// A stop: its message, the clean-up's end (record_closed), the notice.
Events stopped_with(const std::string& message, const std::vector<std::string>& marked,
                    const std::vector<std::string>& back,
                    const std::vector<std::string>& deleted = {}, bool with_key_wait = true);

// SIZE.VOLUME.INDEX of the file that the run made at path with content.
std::string identity_text(const std::string& path, const std::string& content);

// The record's entry for the temporary of library's copy into folder:
// NAME.DLL.incompleto2 for the System folder, NAME.DLL.incompleto1 else.
std::string temporary_entry(const std::string& library, const std::string& folder);

// One library placed into folder: the temporary's entry in the record, the
// copy to the temporary, its identity, the move, and the entry taken apart.
Events library_placed(const std::string& library, const std::string& folder);
// The same with the copy line's event as given, of a library of content.
Events library_placed_by(const std::string& copy_line, const std::string& library,
                         const std::string& folder, const std::string& content);

// events with added inserted right after the first event equal to after.
Events inserted_after(Events events, const std::string& after, const std::string& added);

// Puts the four files of the distribution set into folder and tells the
// fake what the archives hold. With a System folder for the libraries.
void add_distribution_set(const std::string& folder);

// The extraction of the runtime-library archive and the placing of the
// four libraries into folders that have none of them, each library deleted
// from C:\ once placed.
Events library_events(const std::string& windows_folder, const std::string& system_folder);

// The end-of-installation prompt, its key wait and the five removals, each
// with its identity but those of unnoted (never written, e.g. Kelmoran.EXE).
Events staged_file_removal(const std::vector<std::string>& unnoted = {});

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
