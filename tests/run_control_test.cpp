#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gathering.h"
#include "run_control.h"
#include "test_support.h"

namespace {

class RunControlTest : public ::testing::Test {
protected:
    void SetUp() override { reset_fake(); }
};

struct CommandLineCase {
    const char* label;
    std::vector<std::string> arguments;
    bool debug_mode;
    bool started_from_floppy;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.label; }

class CommandLineTest : public ::testing::TestWithParam<CommandLineCase> {
protected:
    void SetUp() override { reset_fake(); }
};

TEST_P(CommandLineTest, SetsFlags) {
    const CommandLineCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    std::vector<char*> argv = argument_vector(arguments);
    installer.debug_mode = !c.debug_mode;  // stale values must be overwritten
    installer.started_from_floppy = !c.started_from_floppy;

    read_command_line(static_cast<int>(c.arguments.size()), argv.data());

    EXPECT_EQ(c.debug_mode, installer.debug_mode);
    EXPECT_EQ(c.started_from_floppy, installer.started_from_floppy);
}

const std::string very_long(10000, 'x');

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLineTest,
    ::testing::Values(
        CommandLineCase{"NoArguments", {"D:\\DIST\\INSTALL.EXE"}, false, false},
        CommandLineCase{"FloppyLowerCase", {"a:\\install.exe"}, false, true},
        CommandLineCase{"FloppyWithoutExtension", {"A:\\INSTALL"}, false, true},
        CommandLineCase{"FloppySubfolder", {"A:\\SETUP\\INSTALL.EXE"}, false, false},
        CommandLineCase{"OtherDrive", {"B:\\INSTALL"}, false, false},
        CommandLineCase{"RelativeName", {"INSTALL"}, false, false},
        CommandLineCase{"DebugAmongOthers", {"INSTALL", "x", "-debug", "y"}, true, false},
        CommandLineCase{"DebugMixedCaseTwice", {"A:\\INSTALL", "-Debug", "-DEBUG"}, true, true},
        CommandLineCase{"DebugWithSuffix", {"INSTALL", "-DEBUGX"}, false, false},
        CommandLineCase{"DebugWithSlash", {"INSTALL", "/DEBUG"}, false, false},
        CommandLineCase{"DebugWithoutDash", {"INSTALL", "DEBUG"}, false, false},
        CommandLineCase{"DebugPrefixOfLongArgument", {"INSTALL", "-DEBUG" + very_long}, false, false},
        CommandLineCase{"VeryLongArgument", {"INSTALL", very_long, "-debug"}, true, false},
        CommandLineCase{"VeryLongProgramPath", {"A:\\" + very_long}, false, false},
        CommandLineCase{"FloppyNameAfterLongPath", {very_long + "A:\\INSTALL"}, false, false}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return info.param.label; });

TEST_F(RunControlTest, UpperCasesProgramNameInPlace) {
    std::string program = "a:\\install.exe";
    char* argv[] = {program.data(), nullptr};
    read_command_line(1, argv);
    EXPECT_STREQ("A:\\INSTALL.EXE", installer.program_name);
    EXPECT_EQ("A:\\INSTALL.EXE", std::string(program.c_str()));
}

TEST_F(RunControlTest, ProgramPathTooLongToKeepLeavesNameEmpty) {
    std::string program = "C:\\" + std::string(program_name_size, 'a');
    char* argv[] = {program.data(), nullptr};
    read_command_line(1, argv);
    EXPECT_STREQ("", installer.program_name);
}

struct OptionCase {
    std::vector<std::string> arguments;
    bool option_d, option_e, option_f;  // once gathering has begun
};

void PrintTo(const OptionCase& c, std::ostream* os) {
    for (const std::string& argument : c.arguments) *os << argument << ' ';
}

class OptionWordsTest : public ::testing::TestWithParam<OptionCase> {
protected:
    void SetUp() override { reset_fake(); }
};

// -NOD also switches off what -NOE does, and -NOE what -NOF does.
TEST_P(OptionWordsTest, CascadeAtStartOfGathering) {
    const OptionCase& c = GetParam();
    std::vector<std::string> arguments = c.arguments;
    read_command_line(static_cast<int>(arguments.size()), argument_vector(arguments).data());
    EXPECT_TRUE(ends_process([] { gather_files(); }));  // the fake folder holds no set
    EXPECT_EQ(c.option_d, installer.option_d);
    EXPECT_EQ(c.option_e, installer.option_e);
    EXPECT_EQ(c.option_f, installer.option_f);
}

INSTANTIATE_TEST_SUITE_P(Words, OptionWordsTest,
                         ::testing::Values(OptionCase{{"INSTALL"}, true, true, true},
                                           OptionCase{{"INSTALL", "-nod"}, false, false, false},
                                           OptionCase{{"INSTALL", "-NOE"}, true, false, false},
                                           OptionCase{{"INSTALL", "-NoF"}, true, true, false},
                                           OptionCase{{"INSTALL", "-NOFX", "NOD"}, true, true, true}));

TEST_F(RunControlTest, ClosingNoticeWaitsForKeyAndExitsWithTwo) {
    int status = -1;
    try {
        finish_and_exit();
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }
    EXPECT_EQ(2, status);
    EXPECT_EQ(closing_notice(true), fake.events);
}

TEST_F(RunControlTest, ClosingNoticeFromFloppyEndsAtOnce) {
    installer.started_from_floppy = true;
    EXPECT_TRUE(ends_process([] { finish_and_exit(); }));
    EXPECT_EQ(closing_notice(false), fake.events);
}

// The whole installation, started in D:\DIST with no options.
TEST_F(RunControlTest, TypicalFolderRun) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.environment["COPYCMD"] = "/-Y";  // the user's own setting must not make copies ask

    EXPECT_EQ(2, run_installer_with({"D:\\DIST\\INSTALL.EXE"}));

    Events staging = {
        "set: COPYCMD=/Y",
        "run: copy PKUNZIP.EXE C:\\ > nul",
        "run: copy Kelmoran.ZIP C:\\ > nul",
        "run: copy PKUNZIP.EXE C:\\ > nul",
        "run: copy Kelmoran.ZIP C:\\ > nul",
        "run: copy Sarvento.ZIP C:\\ > nul",
        "run: copy Tobrix.ZIP C:\\ > nul",
        "cd: C:\\",
    };
    EXPECT_EQ(concat({staging, library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      {"run: PKUNZIP -D -O C:\\Kelmoran", "run: C:\\Kelmoran"}, staged_file_removal(),
                      closing_notice(true)}),
              fake.events);

    for (const char* library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        EXPECT_TRUE(fake.has_file(std::string("C:\\WINDOWS\\") + library)) << library;
        EXPECT_TRUE(fake.has_file(std::string("C:\\WINDOWS\\SYSTEM\\") + library)) << library;
        EXPECT_FALSE(fake.has_file(std::string("C:\\") + library)) << library;
    }
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_EQ(std::string("original ") + name, fake.content(std::string("D:\\DIST\\") + name));
        EXPECT_FALSE(fake.has_file(std::string("C:\\") + name)) << name;
    }
    EXPECT_TRUE(fake.has_file("C:\\SETUP.LST"));  // the setup program's other files stay
}

TEST_F(RunControlTest, FloppyRun) {
    fake.current_folder = "A:\\";
    add_distribution_set("A:\\");

    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL", "x"}));

    Events intake = {
        "set: COPYCMD=/Y",
        "print: \nAttendere la copia dei file\n   ... copia file PKUNZIP.EXE  ...\n",
        "run: copy A:\\PKUNZIP.EXE C:\\ > nul",
        "print:    ... copia file Kelmoran.ZIP ...\n",
        "run: copy A:\\Kelmoran.ZIP C:\\ > nul",
        "print:    ... copia file Sarvento.ZIP...\n",
        "run: copy A:\\Sarvento.ZIP C:\\ > nul",
        "print: \nInserire il dischetto numero 2\nPremere un tasto quando pronti\n",
        "key",
        "print:    ... copia file Tobrix.ZIP   ...\n",
        "run: copy A:\\Tobrix.ZIP C:\\ > nul",
        "cd: C:\\",
        "cd: C:\\",
    };
    Events setup = {"run: PKUNZIP -D -O C:\\Kelmoran", "run: C:\\Kelmoran"};
    EXPECT_EQ(concat({intake, library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"), setup,
                      closing_notice(false)}),
              fake.events);
    EXPECT_STREQ("C:\\", installer.start_folder);
    EXPECT_TRUE(fake.has_file("C:\\Sarvento.ZIP"));  // the installed set stays in C:\ .
}

// Started in the root of C: in any spelling, the set is already where it is
// needed: nothing is staged and, above all, nothing is removed.
class StartInRootOfCTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override { reset_fake(); }
};

TEST_P(StartInRootOfCTest, StagesAndRemovesNothing) {
    fake.aliases["Z:"] = "C:";  // a subst drive
    fake.current_folder = GetParam();
    add_distribution_set("C:\\");

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events expected = concat({{"set: COPYCMD=/Y", "cd: C:\\"},
                              library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                              {"run: PKUNZIP -D -O C:\\Kelmoran", "run: C:\\Kelmoran"},
                              closing_notice(true)});
    EXPECT_EQ(expected, fake.events);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_EQ(std::string("original ") + name, fake.content(std::string("C:\\") + name));
    }
}

INSTANTIATE_TEST_SUITE_P(Spellings, StartInRootOfCTest,
                         ::testing::Values("C:\\", "c:\\", "C:/", "Z:\\", "\\\\?\\C:\\"));

TEST_F(RunControlTest, StartInRootOfCSpelledPlainlyNeedsNoIdentity) {
    fake.folder_identity_fails = true;
    add_distribution_set("C:\\");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_TRUE(fake.has_file(std::string("C:\\") + name)) << name;
    }
}

TEST_F(RunControlTest, StartInFolderOfCIsNotTheRoot) {
    fake.current_folder = "C:\\DIST";
    add_distribution_set("C:\\DIST");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ("run: copy PKUNZIP.EXE C:\\ > nul", fake.events.at(1));
    EXPECT_EQ("delete: C:\\PKUNZIP.EXE", fake.events.at(fake.events.size() - 8));
    EXPECT_TRUE(fake.has_file("C:\\DIST\\PKUNZIP.EXE"));
}

// A start folder too long to record leaves start_folder empty; the staged
// copies are still removed, and the user's own files are not.
TEST_F(RunControlTest, StartFolderTooLongToRecord) {
    std::string deep = "D:\\" + std::string(90, 'd');
    fake.current_folder = deep;
    add_distribution_set(deep);
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_STREQ("", installer.start_folder);
    EXPECT_FALSE(fake.has_file("C:\\Tobrix.ZIP"));
    EXPECT_TRUE(fake.has_file(deep + "\\Tobrix.ZIP"));
}

}  // namespace
