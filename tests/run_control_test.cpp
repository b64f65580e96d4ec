#include "run_control.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "fake_machine_test.h"
#include "gathering.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "run_end.h"
#include "text.h"

namespace {

using RunControlTest = FakeMachineTest;

struct CommandLineCase {
    const char* label;
    std::vector<std::string> arguments;
    bool debug_mode;
    bool started_from_floppy;
};

void PrintTo(const CommandLineCase& c, std::ostream* os) { *os << c.label; }

using CommandLineTest = FakeMachineTableTest<CommandLineCase>;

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
        CommandLineCase{
            "DebugPrefixOfLongArgument", {"INSTALL", "-DEBUG" + very_long}, false, false},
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

using OptionWordsTest = FakeMachineTableTest<OptionCase>;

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
                                           OptionCase{
                                               {"INSTALL", "-NOFX", "NOD"}, true, true, true}));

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

int finisher_runs = 0;

// A clean-up that stops the run itself, twice over.
void finisher_that_stops() {
    ++finisher_runs;
    print("clean-up\n");
    if (finisher_runs < 3) finish_and_exit();
}

// A stop during the clean-up goes straight to the notice: the clean-up
// never starts again inside itself.
TEST_F(RunControlTest, StopDuringTheCleanUpGoesStraightToTheNotice) {
    finisher_runs = 0;
    set_run_finisher(finisher_that_stops);
    EXPECT_TRUE(ends_process([] { finish_and_exit(); }));
    EXPECT_EQ(1, finisher_runs);
    EXPECT_EQ(notice_after("clean-up\n"), fake.events);
}

// The run sequence registers its own clean-up: a stop puts the user's
// files back even where nothing else registered one.
TEST_F(RunControlTest, WholeRunRegistersItsCleanUp) {
    set_run_finisher(nullptr);
    fake.current_folder = "D:\\DIST";
    fake.add_file("D:\\DIST\\PKUNZIP.EXE", "original PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ(concat({record_made({"PKUNZIP.EXE"}, false),
                      {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE")},
                      stopped_with(missing_file_message("Kelmoran.ZIP", "D:\\DIST"), written_names,
                                   {"PKUNZIP.EXE"}, {"PKUNZIP.EXE"})}),
              fake.events);
    EXPECT_EQ("user's PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
}

// The whole installation, started in D:\DIST with no options.
TEST_F(RunControlTest, TypicalFolderRun) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.environment["COPYCMD"] = "/-Y";  // the user's own setting must not make copies ask

    EXPECT_EQ(2, run_installer_with({"D:\\DIST\\INSTALL.EXE"}));

    Events staging = {
        "run: copy PKUNZIP.EXE C:\\ > nul",
        own_copy_noted("PKUNZIP.EXE"),
        "run: copy Kelmoran.ZIP C:\\ > nul",
        own_copy_noted("Kelmoran.ZIP"),
        "run: copy PKUNZIP.EXE C:\\ > nul",
        "run: copy Kelmoran.ZIP C:\\ > nul",
        "run: copy Sarvento.ZIP C:\\ > nul",
        own_copy_noted("Sarvento.ZIP"),
        "run: copy Tobrix.ZIP C:\\ > nul",
        own_copy_noted("Tobrix.ZIP"),
        "cd: C:\\",
    };
    EXPECT_EQ(concat({record_made({}, false),
                      staging,
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                       "run: C:\\Kelmoran"},
                      staged_file_removal(),
                      record_closed({}, {}),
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
}

// The pieces of a floppy run: disk 1 copied, disk 2 asked for (again after
// a key with disk 1 still in), disk 2 copied and the move into C:\.
const Events disk_one_copies = {
    "print: \nAttendere la copia dei file\n   ... copia file PKUNZIP.EXE  ...\n",
    "run: copy A:\\PKUNZIP.EXE C:\\ > nul",
    own_copy_noted("PKUNZIP.EXE"),
    "print:    ... copia file Kelmoran.ZIP ...\n",
    "run: copy A:\\Kelmoran.ZIP C:\\ > nul",
    own_copy_noted("Kelmoran.ZIP"),
    "print:    ... copia file Sarvento.ZIP...\n",
    "run: copy A:\\Sarvento.ZIP C:\\ > nul",
    own_copy_noted("Sarvento.ZIP"),
};
const Events prompt_for_disk_two = {std::string("print: ") + second_disk_prompt};
const Events asked_again = {std::string("print: ") + wrong_disk_message + second_disk_prompt};
const Events disk_two_copy = {"print:    ... copia file Tobrix.ZIP   ...\n",
                              "run: copy A:\\Tobrix.ZIP C:\\ > nul", own_copy_noted("Tobrix.ZIP"),
                              "cd: C:\\", "cd: C:\\"};
// The intake of a run with disk 2 in at the first asking.
const Events floppy_intake_events =
    concat({disk_one_copies, prompt_for_disk_two, {"key"}, disk_two_copy});
const Events setup_run = {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                          "run: C:\\Kelmoran"};

TEST_F(RunControlTest, FloppyRun) {
    fake.current_folder = "A:\\";
    add_distribution_set("A:\\");

    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL", "x"}));

    // The staged set goes as in a folder run, after the same prompt; the
    // notice then ends the run at once.
    EXPECT_EQ(concat({record_made({}, false), floppy_intake_events,
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"), setup_run,
                      staged_file_removal(), record_closed({}, {}), closing_notice(false)}),
              fake.events);
    EXPECT_STREQ("C:\\", installer.start_folder);
    for (std::string name : {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",
                             "Tobrix.ZIP", "INSTALL.SALVATI"}) {
        EXPECT_FALSE(fake.has_file("C:\\" + name) || fake.has_folder("C:\\" + name)) << name;
    }
}

// Started in the root of C: in any spelling, the set is already where it is
// needed: nothing is staged and, above all, the set is not removed. The
// user's own files of the names the run writes there (the setup program
// and the libraries, which the set does not hold) are set aside and come
// back.
struct RootSpelling {
    const char* label;
    const char* folder;
    bool identity_fails;  // then only the spelling can tell
};

void PrintTo(const RootSpelling& c, std::ostream* os) { *os << c.label; }

using StartInRootOfCTest = FakeMachineTableTest<RootSpelling>;

TEST_P(StartInRootOfCTest, StagesNothingAndRemovesOnlyTheRunsOwn) {
    fake.aliases["Z:"] = "C:";  // a subst drive
    fake.current_folder = GetParam().folder;
    fake.folder_identity_fails = GetParam().identity_fails;
    add_distribution_set("C:\\");
    fake.add_file("C:\\Kelmoran.EXE", "user's Kelmoran.EXE");
    fake.add_file("C:\\OLEPRO32.DLL", "user's OLEPRO32.DLL");

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events prompt = staged_file_removal();
    prompt.resize(2);
    Events libraries =
        inserted_after(library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                       "rmdir: " + mark_of("OLEPRO32.DLL"), put_back_event("OLEPRO32.DLL"));
    Events expected = concat(
        {record_made({"Kelmoran.EXE", "OLEPRO32.DLL"}, true),
         {"cd: C:\\"},
         libraries,
         {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"), "run: C:\\Kelmoran"},
         prompt,
         noted_copy_removed("C:\\Kelmoran.EXE"),
         {put_back_event("Kelmoran.EXE")},
         record_closed({}, {}),
         closing_notice(true)});
    EXPECT_EQ(expected, fake.events);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_EQ(std::string("original ") + name, fake.content(std::string("C:\\") + name));
    }
    for (const char* name : {"Kelmoran.EXE", "OLEPRO32.DLL"}) {
        EXPECT_EQ(std::string("user's ") + name, fake.content(std::string("C:\\") + name));
    }
}

std::string root_spelling_name(const ::testing::TestParamInfo<RootSpelling>& info) {
    return info.param.label;
}

INSTANTIATE_TEST_SUITE_P(Spellings, StartInRootOfCTest,
                         ::testing::Values(RootSpelling{"Plain", "C:\\", false},
                                           RootSpelling{"LowerCase", "c:\\", false},
                                           RootSpelling{"Slash", "C:/", false},
                                           RootSpelling{"SubstDrive", "Z:\\", false},
                                           RootSpelling{"LongForm", "\\\\?\\C:\\", false}),
                         root_spelling_name);

// Where the folder's identity cannot be read, the spelling decides, in
// either letter case and with either separator; C:\ spelled plainly needs
// no identity at all.
INSTANTIATE_TEST_SUITE_P(SpellingsWithoutIdentity, StartInRootOfCTest,
                         ::testing::Values(RootSpelling{"Plain", "C:\\", true},
                                           RootSpelling{"LowerCase", "c:\\", true},
                                           RootSpelling{"Slash", "C:/", true},
                                           RootSpelling{"LowerCaseSlash", "c:/", true}),
                         root_spelling_name);

// Started in the root of C:, the set lies there under its real names: the
// substitute names and the temporaries of their restoring are the user's
// own files, and stay untouched, as in a floppy run. The run does exactly
// what it does without them, whichever of the set's files is missing.
struct SubstitutesInRootCase {
    const char* label;
    std::vector<std::string> arguments;
    std::vector<std::string> left_out;  // of the set in the root of C:
    std::vector<std::string> users_files;
};

void PrintTo(const SubstitutesInRootCase& c, std::ostream* os) { *os << c.label; }

using SubstitutesInRootTest = FakeMachineTableTest<SubstitutesInRootCase>;

TEST_P(SubstitutesInRootTest, AreTheUsersAndStay) {
    const SubstitutesInRootCase& c = GetParam();
    auto prepare = [&c]() {
        fake.current_folder = "C:\\";
        add_distribution_set("C:\\");
        for (const std::string& name : c.left_out) fake.files.erase(fake.canonical("C:\\" + name));
    };
    prepare();
    int plain_status = run_installer_with(c.arguments);
    Events plain = fake.events;

    reset_fake();
    prepare();
    for (const std::string& name : c.users_files) fake.add_file("C:\\" + name, "user's " + name);
    EXPECT_EQ(plain_status, run_installer_with(c.arguments));
    EXPECT_EQ(plain, fake.events);
    for (const std::string& name : c.users_files) {
        EXPECT_EQ("user's " + name, fake.content("C:\\" + name)) << name;
    }
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        bool in_set = std::find(c.left_out.begin(), c.left_out.end(), name) == c.left_out.end();
        EXPECT_EQ(in_set ? std::string("original ") + name : "<absent>",
                  fake.content(std::string("C:\\") + name));
    }
}

const std::vector<std::string> every_substitute = {"PKUNZIP.ZIP",
                                                   "PKUNZIP.WWW",
                                                   "PKUNZIP1.EXE",
                                                   "PKUNZIP.EXE1",
                                                   "Kelmoran1.ZIP",
                                                   "Kelmoran.ZIP1",
                                                   "Tobrix1.ZIP",
                                                   "Tobrix.ZIP1",
                                                   "Sarvento1.ZIP",
                                                   "PKUNZIP.EXE.incompleto",
                                                   "Kelmoran.ZIP.incompleto",
                                                   "Tobrix.ZIP.incompleto"};

INSTANTIATE_TEST_SUITE_P(
    Sets, SubstitutesInRootTest,
    ::testing::Values(
        SubstitutesInRootCase{"WholeSet", {"INSTALL"}, {}, every_substitute},
        SubstitutesInRootCase{"WholeSetSilent", {"INSTALL", "/S"}, {}, every_substitute},
        SubstitutesInRootCase{
            "ArchiveOfTheUsersBesideTheExtractor", {"INSTALL", "/S"}, {}, {"PKUNZIP.ZIP"}},
        SubstitutesInRootCase{
            "NoExtractor", {"INSTALL"}, {"PKUNZIP.EXE"}, {"PKUNZIP.ZIP", "PKUNZIP1.EXE"}},
        SubstitutesInRootCase{"NoExtractorSilent",
                              {"INSTALL", "/S"},
                              {"PKUNZIP.EXE"},
                              {"PKUNZIP.WWW", "PKUNZIP.EXE1", "PKUNZIP.EXE.incompleto"}},
        SubstitutesInRootCase{"NoSetupArchive", {"INSTALL"}, {"Kelmoran.ZIP"}, every_substitute},
        SubstitutesInRootCase{"NoRuntimeLibraryArchive",
                              {"INSTALL"},
                              {"Tobrix.ZIP"},
                              {"Tobrix1.ZIP", "Tobrix.ZIP1", "Tobrix.ZIP.incompleto"}},
        SubstitutesInRootCase{
            "NoRuntimeLibraryArchiveSilent", {"INSTALL", "/S"}, {"Tobrix.ZIP"}, {"Tobrix1.ZIP"}}),
    [](const ::testing::TestParamInfo<SubstitutesInRootCase>& info) { return info.param.label; });

TEST_F(RunControlTest, StartInFolderOfCIsNotTheRoot) {
    fake.current_folder = "C:\\DIST";
    add_distribution_set("C:\\DIST");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ("run: copy PKUNZIP.EXE C:\\ > nul", fake.events.at(record_made({}, false).size()));
    EXPECT_NE(fake.events.end(),
              std::find(fake.events.begin(), fake.events.end(), "delete: C:\\PKUNZIP.EXE"));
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

const Events staging_from_dist = {
    "run: copy PKUNZIP.EXE C:\\ > nul",  own_copy_noted("PKUNZIP.EXE"),
    "run: copy Kelmoran.ZIP C:\\ > nul", own_copy_noted("Kelmoran.ZIP"),
    "run: copy PKUNZIP.EXE C:\\ > nul",  "run: copy Kelmoran.ZIP C:\\ > nul",
    "run: copy Sarvento.ZIP C:\\ > nul", own_copy_noted("Sarvento.ZIP"),
    "run: copy Tobrix.ZIP C:\\ > nul",   own_copy_noted("Tobrix.ZIP"),
};

std::string moved_back(const std::string& name) { return put_back_event(name); }

// The user's own files in C:\ of the names the run uses there, through whole
// runs: moved aside before the first write into C:\, and back once the
// run's copy of that name is gone.
struct UsersFilesCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string set_folder;  // also the folder started in
    std::vector<std::string> set_files;
    std::vector<std::string> users_files;  // in C:\, each holding "user's NAME"
    Events expected;
    std::map<std::string, std::string> after;  // path -> content afterwards
};

void PrintTo(const UsersFilesCase& c, std::ostream* os) { *os << c.label; }

using UsersFilesTest = FakeMachineTableTest<UsersFilesCase>;

TEST_P(UsersFilesTest, SurviveTheRun) {
    const UsersFilesCase& c = GetParam();
    add_distribution_set(c.set_folder);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        if (std::find(c.set_files.begin(), c.set_files.end(), name) == c.set_files.end()) {
            fake.files.erase(fake.canonical(c.set_folder + "\\" + name));
        }
    }
    for (const std::string& name : c.users_files) fake.add_file("C:\\" + name, "user's " + name);
    fake.current_folder = c.set_folder;

    EXPECT_EQ(2, run_installer_with(c.arguments));

    EXPECT_EQ(c.expected, fake.events);
    for (const auto& [path, content] : c.after) EXPECT_EQ(content, fake.content(path)) << path;
}

const std::vector<std::string> whole_set = {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",
                                            "Tobrix.ZIP"};

Events with_put_back(Events events, const std::string& name) {
    return inserted_after(events, "rmdir: " + mark_of(name), moved_back(name));
}

const std::vector<std::string> libraries = {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL",
                                            "VB40032.DLL"};

INSTANTIATE_TEST_SUITE_P(
    Runs, UsersFilesTest,
    ::testing::Values(
        UsersFilesCase{
            "FolderRun",
            {"INSTALL"},
            "D:\\DIST",
            whole_set,
            {"PKUNZIP.EXE", "Kelmoran.EXE", "MSVCRT40.DLL"},
            with_put_back(
                with_put_back(
                    with_put_back(
                        concat({record_made({"PKUNZIP.EXE", "Kelmoran.EXE", "MSVCRT40.DLL"}, false),
                                staging_from_dist,
                                {"cd: C:\\"},
                                library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                setup_run,
                                staged_file_removal(),
                                record_closed({}, {}),
                                closing_notice(true)}),
                        "MSVCRT40.DLL"),
                    "PKUNZIP.EXE"),
                "Kelmoran.EXE"),
            {{"C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE"},
             {"C:\\Kelmoran.EXE", "user's Kelmoran.EXE"},
             {"C:\\MSVCRT40.DLL", "user's MSVCRT40.DLL"},
             {"C:\\WINDOWS\\MSVCRT40.DLL", "from TOBRIX.ZIP"}}},
        // Someone else's C:\Tobrix.ZIP is not taken for the set's.
        UsersFilesCase{
            "ForeignArchiveWithSetLackingIt",
            {"INSTALL"},
            "D:\\DIST",
            {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP"},
            {"Tobrix.ZIP"},
            with_put_back(
                concat({record_made({"Tobrix.ZIP"}, false),
                        {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE"),
                         "run: copy Kelmoran.ZIP C:\\ > nul", own_copy_noted("Kelmoran.ZIP"),
                         "run: copy PKUNZIP.EXE C:\\ > nul", "run: copy Kelmoran.ZIP C:\\ > nul",
                         "run: copy Sarvento.ZIP C:\\ > nul", own_copy_noted("Sarvento.ZIP"),
                         std::string("print: ") + runtime_archive_missing_message, "cd: C:\\"},
                        setup_run,
                        staged_file_removal({"Tobrix.ZIP"}),
                        record_closed(libraries, {}),
                        closing_notice(true)}),
                "Tobrix.ZIP"),
            {{"C:\\Tobrix.ZIP", "user's Tobrix.ZIP"},
             {"C:\\WINDOWS\\MSVCRT40.DLL", "<absent>"},
             {"C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL", "<absent>"}}},
        // From the floppy too the staged set goes after the prompt, and the
        // user's files come back; a library's name is free again once its
        // copy is placed.
        UsersFilesCase{
            "FloppyRun",
            {"A:\\INSTALL"},
            "A:\\",
            whole_set,
            {"PKUNZIP.EXE", "VB40032.DLL"},
            concat({record_made({"PKUNZIP.EXE", "VB40032.DLL"}, false), floppy_intake_events,
                    with_put_back(library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                  "VB40032.DLL"),
                    setup_run, with_put_back(staged_file_removal(), "PKUNZIP.EXE"),
                    record_closed({}, {}), closing_notice(false)}),
            {{"C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE"},
             {"C:\\INSTALL.SALVATI\\PKUNZIP.EXE", "<absent>"},
             {"C:\\Sarvento.ZIP", "<absent>"},
             {"C:\\VB40032.DLL", "user's VB40032.DLL"}}},
        // A stop removes what was staged, and the user's files come back.
        UsersFilesCase{
            "MissingFileStop",
            {"INSTALL"},
            "D:\\DIST",
            {"PKUNZIP.EXE"},
            {"PKUNZIP.EXE", "Kelmoran.ZIP"},
            concat({record_made({"PKUNZIP.EXE", "Kelmoran.ZIP"}, false),
                    {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE")},
                    stopped_with(missing_file_message("Kelmoran.ZIP", "D:\\DIST"), written_names,
                                 {"PKUNZIP.EXE", "Kelmoran.ZIP"}, {"PKUNZIP.EXE"})}),
            {{"C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE"},
             {"C:\\Kelmoran.ZIP", "user's Kelmoran.ZIP"}}}),
    [](const ::testing::TestParamInfo<UsersFilesCase>& info) { return info.param.label; });

// Only the installer's own copy lines see COPYCMD=/Y; the extractor and the
// setup program see the user's environment, which is whole again afterwards.
struct CopySettingCase {
    const char* label;
    std::optional<std::string> users_setting;
};

void PrintTo(const CopySettingCase& c, std::ostream* os) { *os << c.label; }

using CopySettingTest = FakeMachineTableTest<CopySettingCase>;

TEST_P(CopySettingTest, OnlyCopyLinesSeeTheInstallersSetting) {
    const CopySettingCase& c = GetParam();
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.files.erase(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
    fake.files[fake.canonical("D:\\DIST\\PKUNZIP.WWW")] =
        fake.files[fake.canonical("D:\\DIST\\PKUNZIP.EXE")];
    fake.files.erase(fake.canonical("D:\\DIST\\PKUNZIP.EXE"));
    if (c.users_setting) fake.environment["COPYCMD"] = *c.users_setting;

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    std::string users = c.users_setting ? "COPYCMD=" + *c.users_setting : "COPYCMD unset";
    Events expected = {
        "copy PKUNZIP.WWW PKUNZIP.EXE | COPYCMD=/Y", "copy PKUNZIP.EXE C:\\ > nul | COPYCMD=/Y",
        "copy Kelmoran.ZIP C:\\ > nul | COPYCMD=/Y", "copy PKUNZIP.EXE C:\\ > nul | COPYCMD=/Y",
        "copy Kelmoran.ZIP C:\\ > nul | COPYCMD=/Y", "copy Tobrix.ZIP C:\\ > nul | COPYCMD=/Y",
        "PKUNZIP -D -O C:\\Tobrix | " + users,
    };
    for (std::string library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        expected.push_back("copy C:\\" + library + " C:\\WINDOWS\\" + library +
                           ".incompleto > nul | COPYCMD=/Y");
        expected.push_back("copy C:\\" + library + " C:\\WINDOWS\\SYSTEM\\" + library +
                           ".incompleto > nul | COPYCMD=/Y");
    }
    expected.push_back("PKUNZIP -D -O C:\\Kelmoran | " + users);
    expected.push_back("C:\\Kelmoran | " + users);
    EXPECT_EQ(expected, fake.copy_setting_seen);
    std::map<std::string, std::string> environment;
    if (c.users_setting) environment["COPYCMD"] = *c.users_setting;
    EXPECT_EQ(environment, fake.environment);
}

INSTANTIATE_TEST_SUITE_P(Settings, CopySettingTest,
                         ::testing::Values(CopySettingCase{"UsersOwn", "/-Y"},
                                           CopySettingCase{"Unset", std::nullopt},
                                           CopySettingCase{"Long", std::string(5000, 'y')}),
                         [](const ::testing::TestParamInfo<CopySettingCase>& info) {
                             return info.param.label;
                         });

// Without the command interpreter (COMSPEC naming a missing program) no
// command runs at all: the first one stops the run instead of an
// installation that only looks done.
struct NotStartedCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string set_folder;
    std::string failing;  // the command that cannot be started
    Events expected;
};

void PrintTo(const NotStartedCase& c, std::ostream* os) { *os << c.label; }

using InterpreterNotStartedTest = FakeMachineTableTest<NotStartedCase>;

TEST_P(InterpreterNotStartedTest, StopsWithMessageAndNotice) {
    const NotStartedCase& c = GetParam();
    fake.current_folder = c.set_folder;
    add_distribution_set(c.set_folder);
    fake.add_file("C:\\Sarvento.ZIP", "user's");
    fake.failing_commands[c.failing] = CommandFailure::no_interpreter();

    EXPECT_EQ(2, run_installer_with(c.arguments));

    EXPECT_EQ(c.expected, fake.events);
    EXPECT_EQ(0u, fake.environment.count("COPYCMD"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InterpreterNotStartedTest,
    ::testing::Values(
        NotStartedCase{
            "FirstStagingCopy",
            {"INSTALL"},
            "D:\\DIST",
            "copy PKUNZIP.EXE C:\\ > nul",
            concat({record_made({"Sarvento.ZIP"}, false),
                    {"run: copy PKUNZIP.EXE C:\\ > nul"},
                    stopped_with(interpreter_missing_message, written_names, {"Sarvento.ZIP"})})},
        NotStartedCase{
            "FloppyCopy",
            {"A:\\INSTALL"},
            "A:\\",
            "copy A:\\PKUNZIP.EXE C:\\ > nul",
            concat({record_made({"Sarvento.ZIP"}, false),
                    {"print: \nAttendere la copia dei file\n   ... copia file PKUNZIP.EXE  ...\n",
                     "run: copy A:\\PKUNZIP.EXE C:\\ > nul"},
                    stopped_with(interpreter_missing_message, written_names, {"Sarvento.ZIP"}, {},
                                 false)})},
        // Later in the run: what was staged goes, and the user's file that
        // the staged copy stood in for comes back.
        NotStartedCase{
            "Extractor",
            {"INSTALL"},
            "D:\\DIST",
            "PKUNZIP -D -O C:\\Tobrix",
            concat({record_made({"Sarvento.ZIP"}, false),
                    staging_from_dist,
                    {"cd: C:\\", "run: PKUNZIP -D -O C:\\Tobrix"},
                    stopped_with(interpreter_missing_message, written_names, {"Sarvento.ZIP"},
                                 {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"})})}),
    [](const ::testing::TestParamInfo<NotStartedCase>& info) { return info.param.label; });

TEST_F(RunControlTest, SetupArchiveWithoutSetupProgramEndsWithMessage) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.archives["KELMORAN.ZIP"] = {};

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events removal = staged_file_removal({"Kelmoran.EXE"});
    removal.erase(removal.begin(), removal.begin() + 2);  // no prompt, no key wait
    EXPECT_EQ(
        concat({record_made({}, false),
                staging_from_dist,
                {"cd: C:\\"},
                library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                {"run: PKUNZIP -D -O C:\\Kelmoran", std::string("print: ") + setup_missing_message},
                removal,
                record_closed({}, {}),
                closing_notice(true)}),
        fake.events);
}

// A set copied from a CD: its staged copies are read-only, and still go.
TEST_F(RunControlTest, ReadOnlySetLeavesNothingInRootOfC) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    for (const std::string& name : whole_set)
        fake.read_only.insert(fake.canonical("D:\\DIST\\" + name));

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(concat({record_made({}, false),
                      staging_from_dist,
                      {"cd: C:\\"},
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      setup_run,
                      staged_file_removal(),
                      record_closed({}, {}),
                      closing_notice(true)}),
              fake.events);
    for (const std::string& name : whole_set) {
        EXPECT_FALSE(fake.has_file("C:\\" + name)) << name;
        EXPECT_EQ(1u, fake.read_only.count(fake.canonical("D:\\DIST\\" + name))) << name;
    }
}

// Where neither the folder's identity nor its spelling tells that the start
// is the root of C:, the restored set is moved aside like any user's file
// there, and the run stops for want of it instead of deleting it at the end.
TEST_F(RunControlTest, UnrecognisedStartInRootOfCLosesNothing) {
    fake.aliases["Z:"] = "C:";
    fake.current_folder = "Z:\\";
    fake.folder_identity_fails = true;
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran1.ZIP", "Tobrix.ZIP"}) {
        fake.add_file(std::string("C:\\") + name, std::string("user's ") + name);
    }

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    const std::vector<std::string> restored_set = {"PKUNZIP.EXE", "Kelmoran.ZIP", "Tobrix.ZIP"};
    EXPECT_EQ(concat({{"run: copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto",
                       "move: Kelmoran.ZIP.incompleto -> Kelmoran.ZIP", "delete: Kelmoran1.ZIP"},
                      record_made(restored_set, false),
                      stopped_with(missing_file_message("PKUNZIP.EXE", "Z:\\"), written_names,
                                   restored_set)}),
              fake.events);
    EXPECT_EQ("user's PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
    EXPECT_EQ("user's Kelmoran1.ZIP", fake.content("C:\\Kelmoran.ZIP"));
    EXPECT_EQ("user's Tobrix.ZIP", fake.content("C:\\Tobrix.ZIP"));
}

// How customers start the installer and answer it.

// A floppy run from the copy of Tobrix.ZIP to its end: the staged set
// removed after the end-of-installation prompt, then the record.
Events floppy_run_after_disk_two() {
    return concat({disk_two_copy, library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"), setup_run,
                   staged_file_removal(), record_closed({}, {}), closing_notice(false)});
}

// The record of a run without the user's files in C:\, made before the
// first write there.
const Events record_of_run = record_made({}, false);

// A folder run in the folder the set lies in, from its record on.
Events folder_run() {
    return concat({record_of_run,
                   staging_from_dist,
                   {"cd: C:\\"},
                   library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                   setup_run,
                   staged_file_removal(),
                   record_closed({}, {}),
                   closing_notice(true)});
}

// Disk 1 given up at the disk-2 prompt: its three copies gone, the marks of
// the names not yet written removed, the notice without a key wait.
Events floppy_given_up() {
    return concat({noted_copy_removed("C:\\PKUNZIP.EXE"), noted_copy_removed("C:\\Kelmoran.ZIP"),
                   noted_copy_removed("C:\\Sarvento.ZIP"),
                   stopped_with(given_up_message,
                                {"Kelmoran.EXE", "Tobrix.ZIP", "MSVCRT40.DLL", "OLEPRO32.DLL",
                                 "STKIT432.DLL", "VB40032.DLL"},
                                {}, {}, false)});
}

// Disk 1 started in any way: the program's own file is A:\INSTALL.EXE
// whatever argument 0 says.
struct ModulePathCase {
    const char* label;
    std::string argument_0;
    std::string program_file;  // empty: Windows cannot tell
    bool floppy;
};

void PrintTo(const ModulePathCase& c, std::ostream* os) { *os << c.label; }

using ModulePathTest = FakeMachineTableTest<ModulePathCase>;

TEST_P(ModulePathTest, FloppyCaseFromTheProgramsOwnFile) {
    const ModulePathCase& c = GetParam();
    fake.current_folder = "A:\\";
    add_distribution_set("A:\\");
    fake.program_file = c.program_file;

    EXPECT_EQ(2, run_installer_with({c.argument_0}));

    Events expected = c.floppy ? concat({record_of_run,
                                         disk_one_copies,
                                         prompt_for_disk_two,
                                         {"key"},
                                         floppy_run_after_disk_two()})
                               : folder_run();
    EXPECT_EQ(expected, fake.events);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, ModulePathTest,
    ::testing::Values(ModulePathCase{"TypedInsideA", "INSTALL", "A:\\INSTALL.EXE", true},
                      ModulePathCase{"DriveRelative", "A:INSTALL", "A:\\INSTALL.EXE", true},
                      ModulePathCase{"ExplorerLowerCase", "a:\\install.exe", "a:\\install.exe",
                                     true},
                      // Argument 0 says nothing here: the program's own path decides.
                      ModulePathCase{"TypedInsideALowerCase", "INSTALL", "a:\\install.exe", true},
                      ModulePathCase{"FloppyArgumentWithoutOwnPath", "A:\\INSTALL", "", true},
                      ModulePathCase{"FloppyArgumentWithExtension", "A:\\INSTALL.EXE", "", true},
                      ModulePathCase{"SubfolderOfA", "INSTALL", "A:\\SETUP\\INSTALL.EXE", false},
                      ModulePathCase{"OtherDrive", "INSTALL", "B:\\INSTALL.EXE", false},
                      ModulePathCase{"OtherName", "SETUP", "A:\\SETUP.EXE", false}),
    [](const ::testing::TestParamInfo<ModulePathCase>& info) { return info.param.label; });

// Disk 2 is asked for until A:\Tobrix.ZIP is there, or the user gives up.
class DiskTwoTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.current_folder = "A:\\";
        add_distribution_set("A:\\");
        fake.files.erase(fake.canonical("A:\\Tobrix.ZIP"));  // disk 1 alone
    }
    const std::map<std::string, std::string> disk_two = {{"Tobrix.ZIP", "original Tobrix.ZIP"}};
};

TEST_F(DiskTwoTest, InsertedAtThePrompt) {
    fake.disk_at_wait[0] = disk_two;
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    EXPECT_EQ(concat({record_of_run,
                      disk_one_copies,
                      prompt_for_disk_two,
                      {"key"},
                      floppy_run_after_disk_two()}),
              fake.events);
}

TEST_F(DiskTwoTest, AskedAgainWhileDiskOneIsIn) {
    fake.disk_at_wait[2] = disk_two;
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    EXPECT_EQ(concat({record_of_run,
                      disk_one_copies,
                      prompt_for_disk_two,
                      {"key"},
                      asked_again,
                      {"key"},
                      asked_again,
                      {"key"},
                      floppy_run_after_disk_two()}),
              fake.events);
}

// Giving up puts the machine back as the user had it: the copies from disk
// 1 go, the user's own files of those names come back, then the notice.
TEST_F(DiskTwoTest, GivenUpWithEsc) {
    fake.add_file("C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE");
    fake.keys = {"x", "Esc"};

    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));

    EXPECT_EQ(concat({record_made({"PKUNZIP.EXE"}, false),
                      disk_one_copies,
                      prompt_for_disk_two,
                      {"key"},
                      asked_again,
                      {"key: Esc"},
                      inserted_after(floppy_given_up(), own_copy_removed("C:\\PKUNZIP.EXE").back(),
                                     moved_back("PKUNZIP.EXE"))}),
              fake.events);
    std::map<std::string, std::string> left_in_c;
    for (const auto& [path, content] : fake.files) {
        if (path.rfind("C:\\", 0) == 0 && path.rfind("C:\\WINDOWS\\", 0) != 0) {
            left_in_c[path] = content;
        }
    }
    EXPECT_EQ((std::map<std::string, std::string>{{"C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE"}}),
              left_in_c);
}

TEST_F(DiskTwoTest, EscGivesUpEvenWithDiskTwoIn) {
    fake.disk_at_wait[0] = disk_two;
    fake.keys = {"Esc"};
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    EXPECT_EQ(
        concat(
            {record_of_run, disk_one_copies, prompt_for_disk_two, {"key: Esc"}, floppy_given_up()}),
        fake.events);
}

// Without a console nobody can change the disk: asked once, the run gives
// up unless disk 2 is in already.
TEST_F(DiskTwoTest, WithoutConsoleAskedOnce) {
    fake.no_console = true;
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    EXPECT_EQ(concat({record_of_run,
                      disk_one_copies,
                      prompt_for_disk_two,
                      {"key: none"},
                      floppy_given_up()}),
              fake.events);
}

TEST_F(DiskTwoTest, WithoutConsoleGoesOnWhenDiskTwoIsIn) {
    fake.no_console = true;
    fake.add_file("A:\\Tobrix.ZIP", "original Tobrix.ZIP");
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    // The end-of-installation wait has no console to wait on either.
    Events rest = floppy_run_after_disk_two();
    *std::find(rest.begin(), rest.end(), "key") = "key: none";
    EXPECT_EQ(concat({record_of_run, disk_one_copies, prompt_for_disk_two, {"key: none"}, rest}),
              fake.events);
}

// A copy from the floppy that fails is not seen: disk 1 must hold what the
// run needs before anything is copied.
struct DiskOneCase {
    const char* missing;
};

void PrintTo(const DiskOneCase& c, std::ostream* os) { *os << c.missing; }

using DiskOneTest = FakeMachineTableTest<DiskOneCase>;

TEST_P(DiskOneTest, LackingRequiredFileStopsBeforeAnyCopy) {
    fake.current_folder = "A:\\";
    add_distribution_set("A:\\");
    fake.files.erase(fake.canonical(std::string("A:\\") + GetParam().missing));

    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));

    EXPECT_EQ(concat({record_of_run, stopped_with(missing_file_message(GetParam().missing, "A:\\"),
                                                  written_names, {}, {}, false)}),
              fake.events);
}

INSTANTIATE_TEST_SUITE_P(Files, DiskOneTest,
                         ::testing::Values(DiskOneCase{"PKUNZIP.EXE"}, DiskOneCase{"Kelmoran.ZIP"}),
                         [](const ::testing::TestParamInfo<DiskOneCase>& info) {
                             return std::string(info.param.missing).substr(0, 7);
                         });

// Keys typed before a prompt appeared answer nothing: "a b Enter" typed
// after INSTALL, a double Enter, keys pressed while the setup program ran.
TEST_F(RunControlTest, TypeAheadIsDiscardedBeforeEveryFolderRunWait) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.typed_ahead = {"a", "b", "Enter"};
    fake.typed_during["C:\\Kelmoran"] = {"Enter"};
    fake.keys = {"Enter Enter", "x"};

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events removal = staged_file_removal();
    removal.insert(removal.begin() + 1, "discard typed keys: a b Enter Enter");
    Events notice = closing_notice(true);
    notice.insert(notice.begin() + 1, "discard typed keys: Enter");
    EXPECT_EQ(concat({record_of_run,
                      staging_from_dist,
                      {"cd: C:\\"},
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      setup_run,
                      removal,
                      record_closed({}, {}),
                      notice}),
              fake.events);
}

// A double Enter on A:\INSTALL no longer passes the disk-2 prompt by.
TEST_F(DiskTwoTest, DoubleEnterBeforeThePromptIsDiscarded) {
    fake.typed_during["copy A:\\Sarvento.ZIP C:\\ > nul"] = {"Enter", "Enter"};
    fake.disk_at_wait[1] = disk_two;
    EXPECT_EQ(2, run_installer_with({"A:\\INSTALL"}));
    EXPECT_EQ(concat({record_of_run,
                      disk_one_copies,
                      prompt_for_disk_two,
                      {"discard typed keys: Enter Enter"},
                      {"key"},
                      asked_again,
                      {"key"},
                      floppy_run_after_disk_two()}),
              fake.events);
}

// Started from another folder, the set is found beside the program.
struct BesideProgramCase {
    const char* label;
    std::string current_folder;
    std::string program_file;
    std::vector<std::string> files;  // full paths
    Events expected;
};

void PrintTo(const BesideProgramCase& c, std::ostream* os) { *os << c.label; }

using BesideProgramTest = FakeMachineTableTest<BesideProgramCase>;

TEST_P(BesideProgramTest, SetFoundBesideTheProgram) {
    const BesideProgramCase& c = GetParam();
    add_distribution_set("D:\\DIST");
    fake.files.clear();
    fake.add_file("C:\\USERS\\MARIO\\NOTE.TXT");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");
    for (const std::string& path : c.files) {
        fake.add_file(path, "original " + path.substr(path.rfind('\\') + 1));
    }
    fake.current_folder = c.current_folder;
    fake.program_file = c.program_file;

    EXPECT_EQ(2, run_installer_with({"D:\\DIST\\INSTALL"}));

    EXPECT_EQ(c.expected, fake.events);
}

// The extractor restored from PKUNZIP.WWW: its copy in C:\ is of that
// file's bytes, and so is its identity.
Events restored_from_www(Events events) {
    for (std::string& event : events) {
        std::size_t at = event.find(identity_of("PKUNZIP.EXE"));
        if (at != std::string::npos) {
            event.replace(at, identity_of("PKUNZIP.EXE").size(),
                          identity_of("PKUNZIP.EXE", "original PKUNZIP.WWW"));
        }
    }
    return events;
}

const std::vector<std::string> set_in_dist = {"D:\\DIST\\PKUNZIP.EXE", "D:\\DIST\\Kelmoran.ZIP",
                                              "D:\\DIST\\Sarvento.ZIP", "D:\\DIST\\Tobrix.ZIP"};

INSTANTIATE_TEST_SUITE_P(
    Starts, BesideProgramTest,
    ::testing::Values(
        BesideProgramCase{"TypedInUsersFolder", "C:\\USERS\\MARIO", "D:\\DIST\\INSTALL.EXE",
                          set_in_dist, concat({{"cd: D:\\DIST"}, folder_run()})},
        // "Run as administrator" starts a program in the System folder.
        BesideProgramCase{"RunAsAdministrator", "C:\\WINDOWS\\SYSTEM", "D:\\DIST\\INSTALL.EXE",
                          set_in_dist, concat({{"cd: D:\\DIST"}, folder_run()})},
        BesideProgramCase{
            "ProgramInRootOfDrive",
            "C:\\USERS\\MARIO",
            "D:\\INSTALL.EXE",
            {"D:\\PKUNZIP.EXE", "D:\\Kelmoran.ZIP", "D:\\Sarvento.ZIP", "D:\\Tobrix.ZIP"},
            concat({{"cd: D:\\"}, folder_run()})},
        BesideProgramCase{
            "NeitherHoldsTheSet",
            "C:\\USERS\\MARIO",
            "D:\\DIST\\INSTALL.EXE",
            {},
            concat({record_of_run,
                    stopped_with(missing_file_message("PKUNZIP.EXE", "C:\\USERS\\MARIO"),
                                 written_names, {})})},
        // A substitute for the extractor is the set's: the run stays.
        BesideProgramCase{
            "SubstituteInCurrentFolder", "C:\\USERS\\MARIO", "D:\\DIST\\INSTALL.EXE",
            concat({set_in_dist, {"C:\\USERS\\MARIO\\PKUNZIP.WWW"}}),
            restored_from_www(
                concat({{"run: copy PKUNZIP.WWW PKUNZIP.EXE", "delete: PKUNZIP.WWW"},
                        record_of_run,
                        {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE")},
                        stopped_with(missing_file_message("Kelmoran.ZIP", "C:\\USERS\\MARIO"),
                                     written_names, {}, {"PKUNZIP.EXE"})}))},
        BesideProgramCase{
            "ProgramPathUnknown", "C:\\USERS\\MARIO", "", set_in_dist,
            concat({record_of_run,
                    stopped_with(missing_file_message("PKUNZIP.EXE", "C:\\USERS\\MARIO"),
                                 written_names, {})})}),
    [](const ::testing::TestParamInfo<BesideProgramCase>& info) { return info.param.label; });

// The interpreter does not accept a UNC current folder and works in the
// Windows folder instead: from a UNC start folder every copy line names
// its source, and a restore its target, in full.
struct UncCase {
    const char* label;
    std::string folder;
    std::string argument;  // the folder as a copy line gives it
};

void PrintTo(const UncCase& c, std::ostream* os) { *os << c.label; }

using UncStartFolderTest = FakeMachineTableTest<UncCase>;

TEST_P(UncStartFolderTest, CopyLinesNameTheirSourceInFull) {
    const UncCase& c = GetParam();
    fake.current_folder = c.folder;
    add_distribution_set(c.folder);
    fake.files.erase(fake.canonical(c.folder + "\\PKUNZIP.EXE"));
    fake.add_file(c.folder + "\\PKUNZIP.WWW", "original PKUNZIP.EXE");

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    auto in_full = [&c](const std::string& name) {
        std::string path = c.folder + "\\" + name;
        return c.argument.front() == '"' ? "\"" + path + "\"" : path;
    };
    Events staging;
    std::set<std::string> staged;
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "PKUNZIP.EXE", "Kelmoran.ZIP",
                             "Sarvento.ZIP", "Tobrix.ZIP"}) {
        staging.push_back("run: copy " + in_full(name) + " C:\\ > nul");
        // Staged again, a copy keeps the identity noted the first time.
        if (staged.insert(name).second) staging.push_back(own_copy_noted(name));
    }
    EXPECT_EQ(concat({{"run: copy " + in_full("PKUNZIP.WWW") + " " + in_full("PKUNZIP.EXE"),
                       "delete: PKUNZIP.WWW"},
                      record_of_run,
                      staging,
                      {"cd: C:\\"},
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      setup_run,
                      staged_file_removal(),
                      record_closed({}, {}),
                      closing_notice(true)}),
              fake.events);
    EXPECT_STREQ(c.folder.c_str(), installer.start_folder);
    EXPECT_EQ("original PKUNZIP.EXE", fake.content(c.folder + "\\PKUNZIP.EXE"));
    for (const char* library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        EXPECT_TRUE(fake.has_file(std::string("C:\\WINDOWS\\SYSTEM\\") + library)) << library;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Folders, UncStartFolderTest,
    ::testing::Values(UncCase{"Plain", "\\\\SERVER\\SHARE\\DIST", "\\\\SERVER\\SHARE\\DIST"},
                      UncCase{"WithSpace", "\\\\SERVER\\SHARE\\MY DIST",
                              "\"\\\\SERVER\\SHARE\\MY DIST\""}),
    [](const ::testing::TestParamInfo<UncCase>& info) { return info.param.label; });

// INSTALL /?, byte for byte; the Wine suite holds the real console's output
// to the same file.
std::string usage_text() {
    std::ifstream file(INSTALL_USAGE_FILE, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Asked for help in any of the usual ways, the program says what it does
// and ends before it touches anything.
using HelpTest = FakeMachineTableTest<std::vector<std::string>>;

TEST_P(HelpTest, ShowsUsageAndTouchesNothing) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    fake.add_file("C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE");
    std::map<std::string, std::string> before = fake.files;

    EXPECT_EQ(2, run_installer_with(GetParam()));

    EXPECT_EQ((Events{"print: " + usage_text(), "exit: 2"}), fake.events);
    EXPECT_EQ(before, fake.files);
}

INSTANTIATE_TEST_SUITE_P(Words, HelpTest,
                         ::testing::Values(std::vector<std::string>{"INSTALL", "/?"},
                                           std::vector<std::string>{"INSTALL", "-?"},
                                           std::vector<std::string>{"INSTALL", "/h"},
                                           std::vector<std::string>{"INSTALL", "/H"},
                                           std::vector<std::string>{"INSTALL", "-h"},
                                           std::vector<std::string>{"INSTALL", "-help"},
                                           std::vector<std::string>{"INSTALL", "-HeLp"},
                                           std::vector<std::string>{"A:\\INSTALL", "-debug", "/?"},
                                           std::vector<std::string>{"INSTALL", "x", "-H", "y"}));

// Any other word is passed over, as before: the run goes on.
TEST_F(RunControlTest, OtherWordsAreNoHelp) {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    EXPECT_EQ(2, run_installer_with({"INSTALL", "--help", "/help", "-helpme", "?", "h"}));
    EXPECT_EQ(folder_run(), fake.events);
}

}  // namespace
