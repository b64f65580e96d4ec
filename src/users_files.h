// The user's own files in the staging folder, kept safe across the run and
// across a run that was cut short. Below the phases; it runs no command.
//
// The recovery record is the folder C:\INSTALL.SALVATI. It is made before
// the run's first write into the staging folder and removed after its last
// clean-up, so its presence alone says that a run did not finish. In it:
// - NAME, the user's own file C:\NAME, moved there out of the run's way;
// - NAME.copia, an empty folder: from its making until its removal,
//   C:\NAME, if there, is the run's own copy and may be deleted;
// - INSTALL.REGISTRO, an empty folder, the record's sign: made first and
//   removed last, it tells the record from a folder of the same name.
// Moving never replaces, so the user's file can only come back onto a free
// name. The libraries' temporaries in the Windows and System folders
// (NAME.DLL.incompleto) belong to the record too.
#pragma once

#include <cstddef>

extern const char record_folder[];

// What stands at C:\INSTALL.SALVATI: nothing, the record of an earlier run
// (known by its sign, or by one of its entries when an earlier build made
// it), or someone else's folder of that name, which the run must not touch.
enum class RecordFound { none, record, foreign };
RecordFound find_record();

// Makes the record and moves the user's own files of the names that the run
// writes into the staging folder (and of the names the interpreter would run
// before the setup program) into it, marking each name the run may write.
// Stops the run (finish_and_exit) when the record cannot be made or a file
// cannot be moved.
void set_aside_users_files();

// True when path (in full, e.g. C:\PKUNZIP.EXE) is marked as the run's own.
bool is_own_name(const char* path);

// Deletes the run's own copy at path, then puts back the user's file of that
// name. True when no copy of the run's stands there any more (also when the
// name is not the run's). A set from a CD arrives read-only.
bool remove_own_copy(const char* path);

// The clean-up of a run, this one's or an earlier one's: deletes the run's
// own copies and temporaries that are still there, puts every user's file
// back wherever its name is free, and removes the record once it is empty.
// True when nothing is left to do. It runs no command, waits for no key and
// never stops the run: the stop itself calls it.
bool put_back_users_files();

// The temporary that a library copy into target goes to first.
bool temporary_for(char* buffer, std::size_t size, const char* target);
