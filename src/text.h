// Text: formatting that never hands on a cut result, the quoting of a path
// for a command line and of a word for a program's, and printing. Nothing here touches the machine
// but standard output.
#pragma once

#include <cstddef>

#if defined(__GNUC__)
#define INSTALL_PRINTF(format_index, first_arg) \
    __attribute__((format(printf, format_index, first_arg)))
#else
#define INSTALL_PRINTF(format_index, first_arg)
#endif

// Prints a message on standard output.
void print(const char* format, ...) INSTALL_PRINTF(1, 2);

// Formats into buffer. False, with buffer empty, when the result would not
// fit: a cut path or command line must never be used.
bool format_text(char* buffer, std::size_t size, const char* format, ...) INSTALL_PRINTF(3, 4);

// format_text into the installer's command_text.
bool format_command(const char* format, ...) INSTALL_PRINTF(1, 2);

// Copies text into buffer; false, with buffer empty, when it does not fit.
bool copy_text(char* buffer, std::size_t size, const char* text);

// Upper-cases the letters a to z in place, as _strupr does in the C locale.
void upper_case(char* text);

// True when text holds %, " or a control character, which no quotes protect
// from the interpreter.
bool unquotable(const char* text);

// Writes path into buffer as one argument of a command line: in double
// quotes when it holds a space or a character the interpreter treats
// specially. False when it is unquotable or when the result does not fit.
// For the interpreter's own commands (copy), which take a backslash as it
// is everywhere.
bool quote_for_command(char* buffer, std::size_t size, const char* path);

// Writes word into buffer as one argument for a program, so that the
// program's own splitting of its command line (the run-time's rules, which
// CommandLineToArgvW shares) gives it back as it was: in double quotes when
// it is empty or holds a space, a tab or a character the interpreter treats
// specially; inside the quotes the backslashes right before the closing
// quote doubled, elsewhere each backslash as it is. False when it is
// unquotable or when the result does not fit.
bool quote_argument(char* buffer, std::size_t size, const char* word);
