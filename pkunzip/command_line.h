// The command line: PKUNZIP [options] archive, options in any case and in
// any place, several letters after one "-" allowed.
#pragma once

#include "extractor.h"
#include "file_system.h"

namespace pkunzip {

enum class CommandLineError { none, no_archive, unknown_option, second_archive, two_modes };

struct CommandLine {
    Options options;
    CommandLineError error = CommandLineError::none;
    const char* offending = nullptr;  // the argument at fault
};

CommandLine parse_command_line(int argc, const char* const* argv);

// Splits a whole Windows command line into its words, the program's name
// first: words part at spaces and tabs, and a pair of double quotes keeps
// spaces in a word, the quotes dropped. A backslash is always itself: no
// Windows name holds a double quote, so "C:\Folder\" is that folder, where
// the C run-time's rule would read \" as a quote and run on into the next
// words. words gets pointers into storage, which holds strlen(line) + 1
// bytes and may be line itself; gives the count, at most max_words (the
// rest is dropped).
int split_command_line(const char* line, char* storage, const char** words, int max_words);

// Splits, then runs as run_command_line. The line is at most what Windows
// holds, 32,767 characters.
int run_whole_command_line(const char* line, FileSystem& file_system);

// Parses, then runs; a wrong command line gets one line (or, with no
// archive at all, the usage text) and kBadCommandLine.
int run_command_line(int argc, const char* const* argv, FileSystem& file_system);

}  // namespace pkunzip
