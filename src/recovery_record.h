// The recovery record: the user's own files in the staging folder, kept
// safe across the run and across a run that was cut short. Below the phases;
// it runs no command.
//
// The record is the folder C:\INSTALL.SALVATI. In it:
// - NAME, the user's own file C:\NAME, moved there out of the run's way;
// - NAME.copia, an empty folder, the mark: C:\NAME may be the run's copy;
// - NAME.copia\SIZE.TIME, the identity: the size and last-write time (in
//   hexadecimal) of the run's copy C:\NAME, made once the copy is whole;
// - NAME.utente, an empty folder: C:\NAME is the user's, whatever the mark;
// - INSTALL.REGISTRO, an empty folder, the record's sign.
// The rules that keep every file of the user's:
// 1. The record is made before the run's first write into the staging
//    folder and removed after its last clean-up, so its presence alone says
//    that a run did not finish. The sign is made first and removed last: it
//    tells the record from a folder of the same name. A record of an earlier
//    build, without the sign, is known by its entries.
// 2. A user's file is moved into the record before the mark of its name is
//    made, and moving never replaces: it can only come back onto a free name.
// 3. C:\NAME is deleted only while its mark is there and, where the mark
//    holds an identity, only while C:\NAME still has that size and time. A
//    mark without one (a run ended between its write and the identity, or
//    an earlier build's record) is trusted.
// 4. A C:\NAME that no longer matches its identity is the user's: it stays.
//    NAME.utente is made first, so that the mark, taken apart next, is never
//    left bare; the user's older file goes beside it, to the first free name
//    of NAME.precedente, NAME.precedente2, ... NAME.precedente99; then the
//    identity, the mark and NAME.utente go, and one line tells where each of
//    the two files now is. Where no name is free, the older file and
//    NAME.utente stay in the record, the clean-up says that files are left
//    there, and every later clean-up tries again.
// 5. The mark goes before the user's file comes back: the file at C:\NAME is
//    then the user's again, and no later clean-up may delete it.
// The libraries' temporaries in the Windows and System folders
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

// Records in its mark what identifies the run's copy at path (in full,
// e.g. C:\PKUNZIP.EXE), which the run has just written whole. A name
// without a mark (the set in a start from C:\ itself) is passed over.
void note_own_copy(const char* path);

// True when path (in full, e.g. C:\PKUNZIP.EXE) is marked as the run's own.
bool is_own_name(const char* path);

// Deletes the run's own copy at path, then puts back the user's file of that
// name. True when no copy of the run's stands there any more (also when the
// name is not the run's, or the file there has become the user's: see rule
// 4 above). A set from a CD arrives read-only.
bool remove_own_copy(const char* path);

// The clean-up of a run, this one's or an earlier one's: deletes the run's
// own copies and temporaries that are still there, puts every user's file
// back wherever its name is free, and removes the record once it is empty.
// True when nothing is left to do. It runs no command, waits for no key and
// never stops the run: the stop itself calls it.
bool put_back_users_files();

// The run's finisher, which the run sequence registers (set_run_finisher):
// put_back_users_files, and where files are left in the record, the lines
// that say so, and a failed run.
void clean_up_at_end();

// The temporary that a copy into target goes to first.
bool temporary_for(char* buffer, std::size_t size, const char* target);

// The library name in folder, and the temporary that its copy goes to first,
// which the clean-up removes. False when either does not fit.
bool library_paths(char (&target)[80], char (&temporary)[96], const char* folder, const char* name);
