#include "command_line.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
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

// One row of command_lines.txt.
struct TableRow {
    int status;
    std::string words;   // joined by "|"
    std::string effect;  // what it does, or its first line
    std::string line;    // after "PKUNZIP "
};

std::vector<TableRow> read_table() {
    std::ifstream file(PKUNZIP_COMMAND_LINES);
    EXPECT_TRUE(file.good()) << PKUNZIP_COMMAND_LINES;
    std::vector<TableRow> rows;
    std::string text;
    while (std::getline(file, text)) {
        if (text.empty() || text[0] == '#') continue;
        std::vector<std::string> columns;
        std::size_t start = 0;
        for (std::size_t tab; (tab = text.find('\t', start)) != std::string::npos; start = tab + 1)
            columns.push_back(text.substr(start, tab - start));
        columns.push_back(text.substr(start));
        EXPECT_EQ(4u, columns.size()) << text;
        if (columns.size() != 4) continue;
        rows.push_back({std::stoi(columns[0]), columns[1], columns[2], columns[3]});
    }
    return rows;
}

std::vector<std::string> split(const std::string& line) {
    std::string storage(line.size() + 1, '#');
    std::vector<const char*> words(line.size() + 1);
    int count =
        split_command_line(line.c_str(), &storage[0], words.data(), static_cast<int>(words.size()));
    return std::vector<std::string>(words.begin(), words.begin() + count);
}

// The one table of command lines, here on the native build: each line split
// into the words of its row, and those words parsed to what the row says;
// the Wine suites run the same rows through the Windows programs.
TEST(CommandLineTest, TheTableOfCommandLines) {
    std::vector<TableRow> rows = read_table();
    EXPECT_FALSE(rows.empty());
    for (const TableRow& row : rows) {
        std::vector<std::string> words = split("PKUNZIP " + row.line);
        ASSERT_FALSE(words.empty()) << row.line;
        EXPECT_EQ("PKUNZIP", words[0]) << row.line;
        std::string joined;
        for (std::size_t i = 1; i < words.size(); ++i) joined += (i > 1 ? "|" : "") + words[i];
        EXPECT_EQ(row.words, joined) << row.line;

        std::vector<const char*> argv;
        for (const std::string& word : words) argv.push_back(word.c_str());
        CommandLine parsed = parse_command_line(static_cast<int>(argv.size()), argv.data());
        if (row.status == 0) {
            EXPECT_EQ(CommandLineError::none, parsed.error) << row.line;
            std::istringstream effect(row.effect);
            std::string mode;
            effect >> mode;
            Mode expected = mode == "list"   ? Mode::list
                            : mode == "test" ? Mode::test
                                             : Mode::extract;
            EXPECT_TRUE(mode == "extract" || mode == "list" || mode == "test") << row.effect;
            EXPECT_EQ(expected, parsed.options.mode) << row.line;
            std::string flags((std::istreambuf_iterator<char>(effect)),
                              std::istreambuf_iterator<char>());
            EXPECT_EQ(flags.find('D') != std::string::npos, parsed.options.recreate_folders)
                << row.line;
            EXPECT_EQ(flags.find('O') != std::string::npos, parsed.options.overwrite) << row.line;
        } else {
            EXPECT_EQ(3, row.status) << row.line;
            test::FaultyFileSystem file_system;
            EXPECT_EQ(kBadCommandLine,
                      run_whole_command_line(("PKUNZIP " + row.line).c_str(), file_system))
                << row.line;
            ASSERT_FALSE(file_system.lines.empty()) << row.line;
            EXPECT_EQ(row.effect, file_system.lines[0]) << row.line;
        }
    }
}

// The program's own name is a word like the others, quoted where it holds
// a space; at most max_words words are taken.
TEST(CommandLineTest, SplitsTheProgramsNameAndStopsAtTheLastWord) {
    EXPECT_EQ((std::vector<std::string>{"C:\\Due parole\\PKUNZIP.EXE", "-d", "ARC"}),
              split("\"C:\\Due parole\\PKUNZIP.EXE\" -d ARC"));
    EXPECT_EQ((std::vector<std::string>{"PKUNZIP"}), split("PKUNZIP"));
    EXPECT_EQ(std::vector<std::string>(), split(""));
    EXPECT_EQ(std::vector<std::string>(), split(" \t "));
    const char* words[2];
    char storage[32];
    EXPECT_EQ(2, split_command_line("PKUNZIP -d ARC", storage, words, 2));
    EXPECT_STREQ("-d", words[1]);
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
