#include "command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "file_system_doubles.h"

namespace pkunzip {
namespace {

struct ParseCase {
    std::vector<const char*> arguments;  // after the program name
    CommandLineError error;
    Mode mode;
    bool recreate_folders;
    bool overwrite;
    const char* archive;
};

TEST(CommandLineTest, ParsesOptionsInAnyCaseAndPlace) {
    const ParseCase cases[] = {
        {{"-D", "-O", "C:\\Tobrix"},
         CommandLineError::none,
         Mode::extract,
         true,
         true,
         "C:\\Tobrix"},
        {{"-d", "-o", "x.zip"}, CommandLineError::none, Mode::extract, true, true, "x.zip"},
        {{"x"}, CommandLineError::none, Mode::extract, false, false, "x"},
        {{"x", "-o"}, CommandLineError::none, Mode::extract, false, true, "x"},
        {{"-Do", "x"}, CommandLineError::none, Mode::extract, true, true, "x"},
        {{"-l", "x"}, CommandLineError::none, Mode::list, false, false, "x"},
        {{"-T", "x"}, CommandLineError::none, Mode::test, false, false, "x"},
        {{"-t", "-d", "x"}, CommandLineError::none, Mode::test, true, false, "x"},
        {{}, CommandLineError::no_archive, Mode::extract, false, false, nullptr},
        {{"-d", "-o"}, CommandLineError::no_archive, Mode::extract, true, true, nullptr},
        {{"-x", "a"}, CommandLineError::unknown_option, Mode::extract, false, false, nullptr},
        {{"-dx", "a"}, CommandLineError::unknown_option, Mode::extract, true, false, nullptr},
        {{"-", "a"}, CommandLineError::unknown_option, Mode::extract, false, false, nullptr},
        {{"--", "a"}, CommandLineError::unknown_option, Mode::extract, false, false, nullptr},
        {{"a", "b"}, CommandLineError::second_archive, Mode::extract, false, false, "a"},
        {{"-l", "-t", "a"}, CommandLineError::two_modes, Mode::extract, false, false, "a"},
    };
    for (const ParseCase& c : cases) {
        std::vector<const char*> argv = {"PKUNZIP"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        CommandLine parsed = parse_command_line(static_cast<int>(argv.size()), argv.data());
        std::string shown;
        for (const char* argument : c.arguments) shown += std::string(argument) + " ";
        EXPECT_EQ(c.error, parsed.error) << shown;
        if (c.error == CommandLineError::none) {
            EXPECT_EQ(c.mode, parsed.options.mode) << shown;
            EXPECT_EQ(c.recreate_folders, parsed.options.recreate_folders) << shown;
            EXPECT_EQ(c.overwrite, parsed.options.overwrite) << shown;
            EXPECT_STREQ(c.archive, parsed.options.archive) << shown;
        }
    }
}

struct RunCase {
    std::vector<const char*> arguments;
    std::vector<std::string> lines;
};

TEST(CommandLineTest, AWrongCommandLineGetsOneLineAndStatusThree) {
    const RunCase cases[] = {
        {{"-X", "archive"}, {"Opzione sconosciuta (PKUNZIP senza argomenti le elenca): -X"}},
        {{"archive", "other"}, {"Un solo archivio per volta; di troppo: other"}},
        {{"-L", "-T", "archive"}, {"Le opzioni -L e -T non vanno insieme."}},
        {{},
         {"Uso: PKUNZIP [opzioni] archivio[.ZIP]",
          "Estrae i file dell'archivio nella cartella corrente.",
          "  -D  ricrea le cartelle salvate nell'archivio",
          "  -O  sovrascrive i file esistenti senza chiedere",
          "  -L  elenca il contenuto: nome, dimensione, data, metodo",
          "  -T  verifica l'archivio (ogni CRC) senza scrivere nulla"}},
    };
    for (const RunCase& c : cases) {
        test::FaultyFileSystem file_system;
        std::vector<const char*> argv = {"PKUNZIP"};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        EXPECT_EQ(kBadCommandLine,
                  run_command_line(static_cast<int>(argv.size()), argv.data(), file_system));
        EXPECT_EQ(c.lines, file_system.lines);
    }
}

TEST(CommandLineTest, AnOverlongArgumentIsCutInTheMessage) {
    test::FaultyFileSystem file_system;
    std::string option = "-" + std::string(5000, 'x');
    const char* argv[] = {"PKUNZIP", option.c_str(), "archive"};
    EXPECT_EQ(kBadCommandLine, run_command_line(3, argv, file_system));
    ASSERT_EQ(1u, file_system.lines.size());
    EXPECT_EQ(255u, file_system.lines[0].size());
}

TEST(CommandLineTest, AnOverlongArchiveNameIsRefused) {
    test::FaultyFileSystem file_system;
    std::string name(kMaxPath + 10, 'a');
    const char* argv[] = {"PKUNZIP", name.c_str()};
    EXPECT_EQ(kArchiveUnusable, run_command_line(2, argv, file_system));
    EXPECT_EQ((std::vector<std::string>{"Nome dell'archivio troppo lungo."}), file_system.lines);
}

}  // namespace
}  // namespace pkunzip
