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
// screen (keys typed earlier are discarded), and tells which it was.
platform::Key wait_for_key();

// True for a file only: a folder of a set file's name is not that file.
bool file_exists(const char* path);

// Echoes the line in debug mode, then runs it through the command
// interpreter and returns its exit status. When the interpreter cannot be
// started the run stops there, with a message and the closing notice.
int run_command(const char* text);

// run_command, stop included, for one of the installer's own copy lines: only these see
// COPYCMD=/Y; every other command sees the user's own setting.
int run_copy_command(const char* text);

// Copies source to target (a folder or a full path) with the interpreter's
// copy, its output discarded unless in debug mode. Runs nothing when the
// target is the staging folder the run started in, when source and target
// are the same text, when the source is a folder, or when a path holds a
// character that quotes cannot protect on a command line. May stop the run
// like run_command.
void copy_to(const char* source, const char* target);

// Extracts the archive base + ".ZIP" into the current folder; may stop the
// run like run_command.
void extract_archive(const char* base);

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
