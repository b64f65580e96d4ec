// The command runner and the copies: what the phases do to the machine
// through the command interpreter. Every command line goes through
// run_command, which stops the run (finish_and_exit) when the interpreter
// cannot be started; so may every call below that runs a command.
#pragma once

// True for a file only: a folder of a set file's name is not that file.
bool file_exists(const char* path);

// Echoes the line in debug mode, then runs it through the command
// interpreter and returns its exit status. When the interpreter cannot be
// started the run stops there, with a message and the closing notice; when
// a console event arrived while it ran, it stops with stop_interrupted.
int run_command(const char* text);

// run_command, stop included, for one of the installer's own copy lines: only these see
// COPYCMD=/Y; every other command sees the user's own setting.
int run_copy_command(const char* text);

// Copies source to target (a folder or a full path) with the interpreter's
// copy, its output discarded unless in debug mode. Runs nothing when the
// target is the staging folder the run started in, when source and target
// are the same text, when the source is a folder, or when a path holds a
// character that quotes cannot protect on a command line. May stop the run
// like run_command. Returns the copy's status, or copy_not_run.
constexpr int copy_not_run = -2;
int copy_to(const char* source, const char* target);

// copy_to, then the check that the copy is whole: when the source is a
// file, the copy must end with status 0 and leave the target (target itself,
// or the source's name in it when target ends in a backslash) with the
// source's size. A target that was not there before and is not whole is
// removed. False when the copy is not whole; true also when nothing ran.
bool copy_whole(const char* source, const char* target);

// True for the exit statuses the interpreter gives, in place of a program's
// own, when it could not start the program at all (see commands.cpp).
bool could_not_start(int status);

// Extracts the archive base + ".ZIP" into the current folder. The extractor
// is told through the variable PKUNZIP_ONLY, set for this one command line,
// the names it may write (separated by ';'): an archive of the set writes
// nothing else. May stop the run like run_command, and with a message when
// the interpreter could not start the extractor. Returns the extractor's
// exit status.
int extract_archive(const char* base, const char* only);

// The set's extractor's status for an entry whose data could not be written
// (a full disk).
constexpr int extraction_write_failed = 4;
// Its status for an archive whose entries not named in PKUNZIP_ONLY were
// left out, everything else extracted. An older extractor that knows
// nothing of the variable writes them and ends with 0.
constexpr int extraction_left_out = 5;
