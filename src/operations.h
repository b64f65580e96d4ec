// Console, file and command operations: what the phases do to the machine,
// above the platform seam. Every command line goes through run_command,
// which stops the run (finish_and_exit) when the interpreter cannot be
// started; so may every call below that runs a command.
#pragma once

#include <cstddef>

#include "platform.h"

// The root of drive C:, where the distribution set is gathered and installed.
extern const char staging_folder[];

#if defined(__GNUC__)
#define INSTALL_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define INSTALL_PRINTF(format_index, first_arg)
#endif

// Prints a message on standard output.
void print(const char* format, ...) INSTALL_PRINTF(1, 2);

// Waits for one key press on the console, made once the prompt is on
// screen (keys typed earlier are discarded), and tells which it was. Ctrl+C
// there, or a console event that came before, stops the run
// (stop_interrupted).
platform::Key wait_for_key();

// The stop after Ctrl+C, Ctrl+Break or the closing of the window: a message,
// then finish_and_exit.
[[noreturn]] void stop_interrupted();

// The stop after a copy of source that did not come out whole: a message
// that names the file and the folder and the likely cause (a full disk only
// where the folder's drive has less room than the source's size), then
// finish_and_exit.
[[noreturn]] void stop_for_failed_copy(const char* source, const char* folder);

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

// Extracts the archive base + ".ZIP" into the current folder; may stop the
// run like run_command. Returns the extractor's exit status.
int extract_archive(const char* base);

// The set's extractor's status for an entry whose data could not be written
// (a full disk).
constexpr int extraction_write_failed = 4;

// Formats into buffer. False, with buffer empty, when the result would not
// fit: a cut path or command line must never be used.
bool format_text(char* buffer, std::size_t size, const char* format, ...) INSTALL_PRINTF(3, 4);

// format_text into the installer's command_text.
bool format_command(const char* format, ...) INSTALL_PRINTF(1, 2);

// Copies text into buffer; false, with buffer empty, when it does not fit.
bool copy_text(char* buffer, std::size_t size, const char* text);

// Upper-cases the letters a to z in place, as _strupr does in the C locale.
void upper_case(char* text);

// Writes path into buffer as one argument of a command line: in double
// quotes when it holds a space or a character the interpreter treats
// specially. False when it holds %, " or a control character (which quotes
// cannot protect) or when the result does not fit.
bool quote_for_command(char* buffer, std::size_t size, const char* path);
