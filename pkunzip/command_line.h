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

// Parses, then runs; a wrong command line gets one line (or, with no
// archive at all, the usage text) and kBadCommandLine.
int run_command_line(int argc, const char* const* argv, FileSystem& file_system);

}  // namespace pkunzip
