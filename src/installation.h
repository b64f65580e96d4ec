// Installation: runtime libraries, the setup program, and the removal of the
// staged files, all working in the staging folder.
#pragma once

void install_product();

// Moves the user's own files of the names that the run writes into the
// staging folder out of its way, to names that nothing of the run uses.
// Stops the run when one cannot be moved.
void set_aside_users_files();

// Puts back every file set aside, wherever its name is free again.
void put_back_users_files();

// Places one runtime library into the Windows and System folders, then
// deletes the extracted copy.
void install_runtime_library(const char* name);

// Copies one library from the staging folder into folder unless the folder
// has it already: an installed library is never replaced.
void place_library(const char* name, const char* folder);

// After the user confirms the end of the setup, deletes what was staged and
// puts back the user's files of those names, unless the run started in the
// staging folder itself.
void remove_staged_files();
