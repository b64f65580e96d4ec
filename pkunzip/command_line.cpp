#include "command_line.h"

#include <cstring>

#include "messages.h"

namespace pkunzip {

namespace {

void print_with(FileSystem& file_system, const char* text, const char* argument) {
    char line[256];
    std::size_t length = std::strlen(text);
    std::memcpy(line, text, length);
    std::size_t room = sizeof line - length - 1;
    std::size_t shown = std::strlen(argument) < room ? std::strlen(argument) : room;
    std::memcpy(line + length, argument, shown);
    line[length + shown] = '\0';
    file_system.print(line);
}

}  // namespace

CommandLine parse_command_line(int argc, const char* const* argv) {
    CommandLine result;
    Options& options = result.options;
    bool listing = false;
    bool testing = false;
    for (int i = 1; i < argc && result.error == CommandLineError::none; ++i) {
        const char* argument = argv[i];
        if (argument[0] != '-') {
            if (options.archive != nullptr) {
                result.error = CommandLineError::second_archive;
                result.offending = argument;
            } else {
                options.archive = argument;
            }
            continue;
        }
        if (argument[1] == '\0') result.error = CommandLineError::unknown_option;
        for (const char* letter = argument + 1; *letter != '\0'; ++letter) {
            switch (*letter) {
                case 'D':
                case 'd':
                    options.recreate_folders = true;
                    break;
                case 'O':
                case 'o':
                    options.overwrite = true;
                    break;
                case 'L':
                case 'l':
                    listing = true;
                    break;
                case 'T':
                case 't':
                    testing = true;
                    break;
                default:
                    result.error = CommandLineError::unknown_option;
                    break;
            }
        }
        if (result.error != CommandLineError::none) result.offending = argument;
    }
    if (result.error != CommandLineError::none) return result;
    if (listing && testing) {
        result.error = CommandLineError::two_modes;
    } else if (options.archive == nullptr) {
        result.error = CommandLineError::no_archive;
    }
    options.mode = listing ? Mode::list : testing ? Mode::test : Mode::extract;
    return result;
}

int split_command_line(const char* line, char* storage, const char** words, int max_words) {
    int count = 0;
    char* out = storage;
    const char* at = line;
    while (true) {
        while (*at == ' ' || *at == '\t') ++at;
        if (*at == '\0' || count == max_words) break;
        words[count++] = out;
        bool quoted = false;
        for (; *at != '\0' && (quoted || (*at != ' ' && *at != '\t')); ++at) {
            if (*at == '"')
                quoted = !quoted;
            else
                *out++ = *at;
        }
        // Past the space first: split in place, the terminator may land on it.
        if (*at != '\0') ++at;
        *out++ = '\0';
    }
    return count;
}

int run_whole_command_line(const char* line, FileSystem& file_system) {
    // Windows holds 32,767 UTF-16 units, two bytes at most each in the ANSI
    // code page; at most one word in two bytes.
    static char storage[65536];
    static const char* words[32768];
    std::size_t length = std::strlen(line);
    if (length >= sizeof storage) length = sizeof storage - 1;
    std::memcpy(storage, line, length);
    storage[length] = '\0';
    int count = split_command_line(storage, storage, words, 32768);
    return run_command_line(count, words, file_system);
}

int run_command_line(int argc, const char* const* argv, FileSystem& file_system) {
    CommandLine command_line = parse_command_line(argc, argv);
    switch (command_line.error) {
        case CommandLineError::none:
            return run(command_line.options, file_system);
        case CommandLineError::no_archive:
            for (const char* line : kUsage) file_system.print(line);
            break;
        case CommandLineError::unknown_option:
            print_with(file_system, kUnknownOption, command_line.offending);
            break;
        case CommandLineError::second_archive:
            print_with(file_system, kSecondArchive, command_line.offending);
            break;
        case CommandLineError::two_modes:
            file_system.print(kTwoModes);
            break;
    }
    return kBadCommandLine;
}

}  // namespace pkunzip
