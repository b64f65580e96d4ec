// The user's own files in the staging folder: the files of the names that
// the run writes there are moved out of its way before its first write, and
// come back once the run's copy of that name is gone. Below the phases; it
// runs no command.
#pragma once

// Moves the user's own files of the names that the run writes into the
// staging folder out of its way, to names that nothing of the run uses.
// Stops the run (finish_and_exit) when one cannot be moved.
void set_aside_users_files();

// Puts back every file set aside, wherever its name is free again. Never
// runs a command and never stops the run: the stop itself calls it.
void put_back_users_files();

// Deletes a file that the run itself staged or extracted into the staging
// folder (path in full, e.g. C:\PKUNZIP.EXE), then puts back the user's file
// of that name.
void remove_own_copy(const char* path);
