// The recovery record: the user's own files in the staging folder, kept
// safe across the run and across a run that was cut short. Below the phases;
// it runs no command.
//
// The record is the folder C:\INSTALL.SALVATI. In it, for a name NAME that
// is_record_name allows:
// - NAME, the user's own file C:\NAME, moved there out of the run's way;
// - NAME.copia, a folder, the mark: the run may write C:\NAME;
// - NAME.copia\SIZE.VOLUME.INDEX, an empty folder, the identity: the size,
//   the volume's serial number and the file index (in hexadecimal) of the
//   run's copy C:\NAME, made once the run has written it whole;
// - NAME.utente, an empty folder: C:\NAME is the user's, whatever the mark;
// - INSTALL.REGISTRO, an empty folder, the record's sign.
// The rules that keep every file of the user's:
// 1. The record is made before the run's first write into the staging
//    folder and removed after its last clean-up, so its presence alone says
//    that a run did not finish. The sign is made first and removed last: a
//    folder of the record's name is the record only by its sign. Without
//    it, an empty one is removed, and one holding anything is someone
//    else's, left untouched.
// 2. A user's file is moved into the record before the mark of its name is
//    made, and moving never replaces: it can only come back onto a free name.
// 3. A file at a marked name is the run's own only when the run can show
//    that it wrote it: the file has the mark's identity, or this process
//    began writing that name and has not yet noted it (a stop right after
//    the command). Only then is C:\NAME deleted. A rename keeps the file's
//    number, any other file has another, and a new time changes nothing.
// 4. Any other file at a marked name is the user's, or may be: it stays.
//    NAME.utente is made first, so that a run ended meanwhile goes on from
//    that decision; the user's older file goes beside it, to the first free
//    name of NAME.precedente, NAME.precedente2, ... NAME.precedente99; then
//    the identity, the mark and NAME.utente go, and one line tells where
//    each of the two files now is, or that nobody can tell whose the newer
//    one is. Where no name is free, the older file stays in the record and
//    the line says which name to free.
// 5. The mark goes before the user's file comes back; a name taken since
//    gets the older file beside it, as in rule 4.
// 6. A clean-up reads the record's entries, never more than a bound, and
//    changes only what a run makes, in the shapes above. Anything else (a
//    mark that is a file or holds more than one empty identity, a name no
//    run uses, more entries than the bound) is someone else's: never
//    deleted nor moved, named in one line that says what to do, and the
//    record stays until it is gone. A mark not as a run makes it tells
//    nothing: C:\NAME stays, as in rule 4. The record's own folders lose
//    their read-only attribute before they go; nothing else's is touched.
// 7. The libraries' temporaries in the Windows and System folders
//    (NAME.DLL.incompleto) are proven the same way: the entry
//    NAME.DLL.incompleto1 (the Windows folder) or NAME.DLL.incompleto2 (the
//    System folder) is made before the copy and holds the temporary's
//    identity once it is whole. The entry is made only while the name is
//    free, so a temporary under a bare entry is a copy cut short, the run's;
//    one that does not match the entry's identity, or has no entry, is
//    someone else's, or may be: it stays.
#pragma once

#include <cstddef>

extern const char record_folder[];

// What stands at C:\INSTALL.SALVATI: nothing, the record of an earlier run
// (known by its sign; an empty folder without it is removed and counts as
// one), or someone else's folder of that name, which the run must not touch.
enum class RecordFound { none, record, foreign };
RecordFound find_record();

// Makes the record and moves the user's own files of the names that the run
// writes into the staging folder (and of the programs the interpreter would
// run in place of the run's own, as PATHEXT finds them) into it, marking
// each name the run may write. Stops the run (finish_and_exit) when the
// record cannot be made, a file cannot be moved, or PATHEXT lists before
// .EXE an extension that no record name can hold.
void set_aside_users_files();

// Said by a writer just before the command that writes path (in full, e.g.
// C:\PKUNZIP.EXE): a clean-up of this process that comes before
// note_own_copy (a stop right after the command) notes it first (rule 3).
void expect_own_copy(const char* path);

// Records in its mark what identifies the run's copy at path, which the run
// has just written whole. A name without a mark (the set in a start from
// C:\ itself) is passed over.
void note_own_copy(const char* path);

// Deletes the run's own copy at path, then puts back the user's file of that
// name. True when no copy of the run's stands there any more (also when the
// name is not the run's, or the file there has become the user's: see rule
// 4 above). A set from a CD arrives read-only.
bool remove_own_copy(const char* path);

// The clean-up of a run, this one's or an earlier one's: deletes the run's
// own copies and temporaries that are still there, puts every user's file
// back wherever its name is free, and removes the record once it is empty.
// True when nothing is left to do. It runs no command, waits for no key and
// never stops the run: the stop itself calls it. Each line it says (a file
// kept, an entry that is not the record's) is said once in a process.
bool put_back_users_files();

// The run's finisher, which the run sequence registers (set_run_finisher):
// put_back_users_files, and where files are left in the record, the lines
// that say so (that the next run completes the record, only where it can),
// and a failed run.
void clean_up_at_end();

// Said before the copy of a library to its temporary (a path that
// library_paths gives for the Windows or the System folder): the entry that
// makes the temporary the run's own. False when it cannot be made; the copy
// must then not run.
bool begin_temporary(const char* temporary);

// Once the copy to the temporary is whole: its identity, in the entry.
void note_temporary(const char* temporary);

// Once the temporary has its library's name, or is gone: the entry goes, and
// a temporary of the run's still there with it.
void end_temporary(const char* temporary);

// The temporary that a copy into target goes to first.
bool temporary_for(char* buffer, std::size_t size, const char* target);

// The library name in folder, and the temporary that its copy goes to first,
// which the clean-up removes. False when either does not fit.
bool library_paths(char (&target)[80], char (&temporary)[96], const char* folder, const char* name);
