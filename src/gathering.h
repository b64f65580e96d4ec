// Gathering: brings the distribution set into the staging folder, from the
// two floppy disks or from the folder the installer was started in.
// Each of these runs commands, and so may stop the run (finish_and_exit)
// when the interpreter cannot be started.
#pragma once

// The phase: may also stop the run for a missing file or a user's file
// that cannot be moved aside.
void gather_files();

// Copies the set from A:\ into the staging folder and moves there; asks
// for disk 2 until it is in the drive. Stops the run when disk 1 lacks a
// file the run needs, or when the user gives up at the disk-2 prompt.
void floppy_intake();

// When the current folder holds no extractor, under any of its names, and
// the program's own folder does, moves there: the set lies beside the
// program, whatever folder it was started in.
void move_beside_program();

// Records the current folder as the start folder, and whether it is the
// root of drive C: itself.
void record_start_folder();

// Puts back files that travelled under substitute names.
void restore_substitutes();

// Puts back name from NAME1.EXT or NAME.EXT1 when name itself is absent.
void restore_numbered_copy(const char* name);

// Stops the run (finish_and_exit) with a message when name is missing, else
// stages it.
void require_file(const char* name);

// Asks Windows for the System folder and derives the Windows folder from
// it. Runs nothing.
void locate_system_folders();
