// Installation: runtime libraries, the setup program, and the removal of the
// staged files, all working in the staging folder. Each of these runs
// commands, and so may stop the run (finish_and_exit) when the interpreter
// cannot be started.
#pragma once

// The phase: extracts and places the runtime libraries (when the set has
// their archive), extracts and runs the setup program, then removes the
// staged files (remove_staged_files). A setup program that cannot start is
// said so, and the staged files go without the end-of-installation prompt.
void install_product();

// Places one runtime library into the Windows and System folders, then
// deletes the extracted copy.
void install_runtime_library(const char* name);

// Copies one library from the staging folder into folder unless the folder
// has it already: an installed library is never replaced.
void place_library(const char* name, const char* folder);

// After the user confirms the end of the setup, deletes the run's own copies
// of the staged files and puts back the user's files of those names (started
// in the staging folder itself, only the setup program is the run's). A file
// that cannot be deleted is named, and tried again after a key, until Esc. A
// silent run waits instead until the programs it started have ended, and
// tries a held file again every 2 s for 2 minutes.
void remove_staged_files();
