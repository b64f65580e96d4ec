/*
 * Drives the installer's gathering phase against a fake machine: restoring renamed or numbered
 * substitutes of set files, staging the set into C:\, taking it from floppies, recording the start
 * folder and finding the Windows folders. Each test seeds the fake with files, folders, read-only
 * marks or failing command lines, then calls one phase function. It compares the fake's ordered
 * event list, and often its whole file map, with what that phase must do. The fixture starts every
 * test in D:\DIST, so relative names in expected events resolve there. Table tests print and name
 * each row by its label.
 */
#include "gathering.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"

namespace {

// Started in D:\DIST.
class GatheringTest : public FakeMachineTest {
protected:
    // The crash-point test calls this again mid-test, so that each point begins from the same
    // fresh state with the start folder set once more.
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.current_folder = "D:\\DIST";
    }
};

// One row for restore_substitutes: the folder before, the command lines made to fail, the exact
// events, and the whole folder after. A stray temporary, or a substitute wrongly kept or wrongly
// deleted, fails the row.
struct RestoreCase {
    const char* label;
    std::map<std::string, std::string> files;  // in D:\DIST, name -> content
    // Keyed by the exact command line, as the events show it after "run: ". Rows give a failure
    // either as an exit status alone or as a pair. The disk-full and cut-copy rows set the pair's
    // second member.
    std::map<std::string, CommandFailure> failing_commands;
    Events expected;
    std::map<std::string, std::string> files_after;  // the whole folder afterwards
};

// Lets GoogleTest print a failing row by its short label instead of dumping its maps.
void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.label; }

class RestoreSubstitutesTest : public GatheringTest,
                               public ::testing::WithParamInterface<RestoreCase> {};

// Lays out the row's folder and failures, restores, then checks both the steps taken and every
// file left, so a leftover .incompleto temporary shows up even when the events match.
TEST_P(RestoreSubstitutesTest, PutsBackNamesInCurrentFolder) {
    const RestoreCase& c = GetParam();
    // A name holding a backslash, as in FolderIsNoSubstitute, makes a folder of its first part
    // with a file inside.
    for (const auto& [name, content] : c.files) fake.add_file("D:\\DIST\\" + name, content);
    fake.failing_commands = c.failing_commands;

    restore_substitutes();

    EXPECT_EQ(c.expected, fake.events);
    // Keys go through canonical because the fake's own keys do: made absolute against the current
    // folder and upper-cased. So PKUNZIP.EXE is expected as D:\DIST\PKUNZIP.EXE in capitals, and
    // Kelmoran.ZIP as D:\DIST\KELMORAN.ZIP.
    std::map<std::string, std::string> expected_files;
    for (const auto& [name, content] : c.files_after)
        expected_files[fake.canonical(name)] = content;
    EXPECT_EQ(expected_files, fake.files);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RestoreSubstitutesTest,
    ::testing::Values(
        RestoreCase{"WwwForm",
                    {{"PKUNZIP.WWW", "www"}},
                    {},
                    {"run: copy PKUNZIP.WWW PKUNZIP.EXE", "delete: PKUNZIP.WWW"},
                    {{"PKUNZIP.EXE", "www"}}},
        // The later form wins; the earlier, whose copy no longer stands, is
        // not destroyed.
        RestoreCase{"WwwBeatsZipBeatsExisting",
                    {{"PKUNZIP.EXE", "exe"}, {"PKUNZIP.ZIP", "zip"}, {"PKUNZIP.WWW", "www"}},
                    {},
                    {"run: copy PKUNZIP.ZIP PKUNZIP.EXE", "run: copy PKUNZIP.WWW PKUNZIP.EXE",
                     "delete: PKUNZIP.WWW"},
                    {{"PKUNZIP.EXE", "www"}, {"PKUNZIP.ZIP", "zip"}}},
        // A later form that fails leaves the earlier form's copy cut or
        // replaced: it goes, and the earlier form stays for the next run.
        RestoreCase{"WwwFailingAfterZipKeepsZip",
                    {{"PKUNZIP.ZIP", "zip"}, {"PKUNZIP.WWW", "www"}},
                    {{"copy PKUNZIP.WWW PKUNZIP.EXE", {1, false}}},
                    {"run: copy PKUNZIP.ZIP PKUNZIP.EXE", "run: copy PKUNZIP.WWW PKUNZIP.EXE",
                     "delete: PKUNZIP.EXE"},
                    {{"PKUNZIP.ZIP", "zip"}, {"PKUNZIP.WWW", "www"}}},
        // Once one numbered form stands, the other is left as it is.
        RestoreCase{"BothNumberedFormsFirstStandsSecondStays",
                    {{"Kelmoran1.ZIP", "first"}, {"Kelmoran.ZIP1", "second"}},
                    {},
                    {"run: copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto",
                     "move: Kelmoran.ZIP.incompleto -> Kelmoran.ZIP", "delete: Kelmoran1.ZIP"},
                    {{"Kelmoran.ZIP", "first"}, {"Kelmoran.ZIP1", "second"}}},
        RestoreCase{
            "FirstNumberedFormFailingSecondIsTried",
            {{"Kelmoran1.ZIP", "first"}, {"Kelmoran.ZIP1", "second"}},
            {{"copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto", {1, true}}},
            {"run: copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto", "delete: Kelmoran.ZIP.incompleto",
             "run: copy Kelmoran.ZIP1 Kelmoran.ZIP.incompleto",
             "move: Kelmoran.ZIP.incompleto -> Kelmoran.ZIP", "delete: Kelmoran.ZIP1"},
            {{"Kelmoran.ZIP", "second"}, {"Kelmoran1.ZIP", "first"}}},
        RestoreCase{"NumberedFormBesideRealFileStays",
                    {{"Kelmoran.ZIP", "real"},
                     {"Kelmoran1.ZIP", "old"},
                     {"PKUNZIP.EXE1", "x"},
                     {"PKUNZIP.EXE", "exe"}},
                    {},
                    {},
                    {{"Kelmoran.ZIP", "real"},
                     {"Kelmoran1.ZIP", "old"},
                     {"PKUNZIP.EXE1", "x"},
                     {"PKUNZIP.EXE", "exe"}}},
        RestoreCase{"NumberedFormsOfAllThree",
                    {{"PKUNZIP1.EXE", "p"}, {"Kelmoran.ZIP1", "k"}, {"Tobrix1.ZIP", "t"}},
                    {},
                    {"run: copy PKUNZIP1.EXE PKUNZIP.EXE.incompleto",
                     "move: PKUNZIP.EXE.incompleto -> PKUNZIP.EXE", "delete: PKUNZIP1.EXE",
                     "run: copy Kelmoran.ZIP1 Kelmoran.ZIP.incompleto",
                     "move: Kelmoran.ZIP.incompleto -> Kelmoran.ZIP", "delete: Kelmoran.ZIP1",
                     "run: copy Tobrix1.ZIP Tobrix.ZIP.incompleto",
                     "move: Tobrix.ZIP.incompleto -> Tobrix.ZIP", "delete: Tobrix1.ZIP"},
                    {{"PKUNZIP.EXE", "p"}, {"Kelmoran.ZIP", "k"}, {"Tobrix.ZIP", "t"}}},
        RestoreCase{
            "SarventoIsNotRestored", {{"Sarvento1.ZIP", "s"}}, {}, {}, {{"Sarvento1.ZIP", "s"}}},
        // The substitute may be the only copy the user has: a failed copy keeps it.
        RestoreCase{
            "FailedCopyKeepsSubstitute",
            {{"PKUNZIP.WWW", "www"}, {"Tobrix1.ZIP", "t"}},
            {{"copy PKUNZIP.WWW PKUNZIP.EXE", 1}, {"copy Tobrix1.ZIP Tobrix.ZIP.incompleto", 1}},
            {"run: copy Tobrix1.ZIP Tobrix.ZIP.incompleto", "run: copy PKUNZIP.WWW PKUNZIP.EXE"},
            {{"PKUNZIP.WWW", "www"}, {"Tobrix1.ZIP", "t"}}},
        RestoreCase{"CopyReportingSuccessWithoutResultKeepsSubstitute",
                    {{"Kelmoran1.ZIP", "k"}},
                    {{"copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto", 0}},
                    {"run: copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto"},
                    {{"Kelmoran1.ZIP", "k"}}},
        // A full disk leaves a cut file, which would pass for the extractor.
        RestoreCase{"DiskFullRemovesTheCutTarget",
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix.ZIP1", "tobrix"}},
                    {{"copy PKUNZIP.WWW PKUNZIP.EXE", {1, true}},
                     {"copy Tobrix.ZIP1 Tobrix.ZIP.incompleto", {1, true}}},
                    {"run: copy Tobrix.ZIP1 Tobrix.ZIP.incompleto", "delete: Tobrix.ZIP.incompleto",
                     "run: copy PKUNZIP.WWW PKUNZIP.EXE", "delete: PKUNZIP.EXE"},
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix.ZIP1", "tobrix"}}},
        // A copy that cuts its file and still exits with 0 is no better.
        RestoreCase{"CutCopyReportingSuccessRemovesTheCutTarget",
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix.ZIP1", "tobrix"}},
                    {{"copy PKUNZIP.WWW PKUNZIP.EXE", {0, true}},
                     {"copy Tobrix.ZIP1 Tobrix.ZIP.incompleto", {0, true}}},
                    {"run: copy Tobrix.ZIP1 Tobrix.ZIP.incompleto", "delete: Tobrix.ZIP.incompleto",
                     "run: copy PKUNZIP.WWW PKUNZIP.EXE", "delete: PKUNZIP.EXE"},
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix.ZIP1", "tobrix"}}},
        RestoreCase{"DiskFullOverExistingTargetKeepsIt",
                    {{"PKUNZIP.EXE", "exe"}, {"PKUNZIP.ZIP", "zip"}},
                    {{"copy PKUNZIP.ZIP PKUNZIP.EXE", {1, true}}},
                    {"run: copy PKUNZIP.ZIP PKUNZIP.EXE"},
                    {{"PKUNZIP.EXE", "exe"}, {"PKUNZIP.ZIP", "zip"}}},
        // A folder of one of these names is not that file.
        RestoreCase{"FolderIsNoSubstitute",
                    {{"PKUNZIP.WWW\\README", "r"}, {"Tobrix1.ZIP\\README", "t"}},
                    {},
                    {},
                    {{"PKUNZIP.WWW\\README", "r"}, {"Tobrix1.ZIP\\README", "t"}}},
        // A folder of the real name: the copy would land inside it, and no
        // run would ever take it out again.
        RestoreCase{"FolderOfTheRealNameGetsNothing",
                    {{"Tobrix.ZIP\\README", "r"},
                     {"Tobrix1.ZIP", "t"},
                     {"PKUNZIP.EXE\\README", "p"},
                     {"PKUNZIP.WWW", "w"}},
                    {},
                    {},
                    {{"Tobrix.ZIP\\README", "r"},
                     {"Tobrix1.ZIP", "t"},
                     {"PKUNZIP.EXE\\README", "p"},
                     {"PKUNZIP.WWW", "w"}}},
        // What a copy ended by a crash left is copied over, never taken for the file.
        RestoreCase{"TemporaryOfAnEndedRunIsCopiedOver",
                    {{"Kelmoran1.ZIP", "whole"}, {"Kelmoran.ZIP.incompleto", "half of: wh"}},
                    {},
                    {"clear read-only: Kelmoran.ZIP.incompleto", "delete: Kelmoran.ZIP.incompleto",
                     "run: copy Kelmoran1.ZIP Kelmoran.ZIP.incompleto",
                     "move: Kelmoran.ZIP.incompleto -> Kelmoran.ZIP", "delete: Kelmoran1.ZIP"},
                    {{"Kelmoran.ZIP", "whole"}}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.label; });

// Ended from outside at every platform call of the restoring in turn, then
// restored again: each name stands whole from its numbered form, wherever
// the first restoring stopped; nothing cut passes for it.
TEST_F(GatheringTest, RestoringEndedAtAnyPointIsCompletedByTheNext) {
    // Numbered forms of the extractor and of the setup archive, each restored through its own
    // temporary.
    const std::map<std::string, std::string> forms = {{"PKUNZIP1.EXE", "extractor"},
                                                      {"Kelmoran.ZIP1", "setup archive"}};
    // The folder an uninterrupted restoring leaves, in the fake's canonical keys: the real names
    // only, with no form and no temporary.
    const std::map<std::string, std::string> restored = {
        {"D:\\DIST\\PKUNZIP.EXE", "extractor"}, {"D:\\DIST\\KELMORAN.ZIP", "setup archive"}};
    auto add_forms = [&] {
        for (const auto& [name, content] : forms) fake.add_file("D:\\DIST\\" + name, content);
    };
    // A full run first, both to check the baseline and to count its platform calls; the ASSERT
    // stops the test before the loop if even that fails.
    add_forms();
    restore_substitutes();
    ASSERT_EQ(restored, fake.files);
    // Each call number from 1 to this count is one place to end the run. With 12 calls, twelve
    // interrupted runs are tried, each followed by a complete one.
    long long calls = fake.calls;
    for (long long point = 1; point <= calls; ++point) {
        // Restarts the fixture so the previous point's files and events do not carry over; the
        // forms are then laid out again.
        SetUp();
        add_forms();
        // The fake ends the restoring with ProcessKilled at this call. The value goes back to 0
        // before the second restoring, which must run to its end.
        fake.end_at_call = point;
        EXPECT_THROW(restore_substitutes(), ProcessKilled) << point;
        fake.end_at_call = 0;
        restore_substitutes();
        // The numbered form may outlive its restoring, when the run ended
        // between the move and its deletion.
        std::map<std::string, std::string> real_names = fake.files;
        // Only the numbered forms are dropped before comparing. A leftover temporary, or a cut
        // file under a real name, still fails the point.
        for (const auto& form : forms) real_names.erase(fake.canonical("D:\\DIST\\" + form.first));
        // The point is streamed into the message so a failure names the call at which the run was
        // ended.
        EXPECT_EQ(restored, real_names) << "ended at call " << point;
    }
}

// A read-only form gives a read-only copy: the temporary that a run
// stopped midway left cannot be copied over, and goes first.
TEST_F(GatheringTest, ReadOnlyTemporaryOfAStoppedRunGoesFirst) {
    // A form and a temporary from a stopped run. The temporary's content equals the form's, yet it
    // must still not be moved as it stands.
    fake.add_file("D:\\DIST\\Tobrix1.ZIP", "tobrix");
    fake.add_file("D:\\DIST\\Tobrix.ZIP.incompleto", "tobrix");
    // The read_only set is keyed by canonical paths, so they are written here already upper-cased.
    fake.read_only = {"D:\\DIST\\TOBRIX1.ZIP", "D:\\DIST\\TOBRIX.ZIP.INCOMPLETO"};
    restore_substitutes();
    // The temporary loses its attribute first, since a read-only file cannot be deleted. Only then
    // is it copied over afresh and moved onto the real name.
    EXPECT_EQ(Events({"clear read-only: Tobrix.ZIP.incompleto", "delete: Tobrix.ZIP.incompleto",
                      "run: copy Tobrix1.ZIP Tobrix.ZIP.incompleto",
                      "move: Tobrix.ZIP.incompleto -> Tobrix.ZIP", "delete: Tobrix1.ZIP"}),
              fake.events);
    EXPECT_EQ("tobrix", fake.content("D:\\DIST\\Tobrix.ZIP"));
    EXPECT_FALSE(fake.has_file("D:\\DIST\\Tobrix.ZIP.incompleto"));
}

// C: fills up while PKUNZIP.ZIP is copied over the set's own PKUNZIP.EXE:
// the cut extractor goes, PKUNZIP.ZIP stays for the next run.
TEST_F(GatheringTest, RestoringCutOverAnExistingFileRemovesIt) {
    // The run starts in C:\DIST because the fake limits room on C: alone.
    fake.current_folder = "C:\\DIST";
    fake.add_file("C:\\DIST\\PKUNZIP.EXE", "exe");
    fake.add_file("C:\\DIST\\PKUNZIP.ZIP", "the whole extractor");
    // Four bytes of room against the 19 bytes of "the whole extractor": the copy runs out midway
    // and leaves a cut target.
    fake.room_on_c = 4;
    restore_substitutes();
    // The cut file is deleted even though a file of that name was there before, since it no longer
    // holds the old content. DiskFullOverExistingTargetKeepsIt differs because there the failing
    // command leaves the old file untouched.
    EXPECT_EQ(Events({"run: copy PKUNZIP.ZIP PKUNZIP.EXE", "disk full: C:\\DIST\\PKUNZIP.EXE",
                      "delete: PKUNZIP.EXE"}),
              fake.events);
    EXPECT_FALSE(fake.has_file("C:\\DIST\\PKUNZIP.EXE"));
    EXPECT_EQ("the whole extractor", fake.content("C:\\DIST\\PKUNZIP.ZIP"));
}

// One stop for a missing required file: which set files are present, what the run does before
// stopping, and the name the message gives.
struct MissingCase {
    std::vector<std::string> present;
    Events expected_before_message;
    const char* missing;
};

void PrintTo(const MissingCase& c, std::ostream* os) {
    *os << "missing " << c.missing << " among " << c.present.size() << " files";
}

class RequiredFileTest : public GatheringTest, public ::testing::WithParamInterface<MissingCase> {};

// Runs the whole installer with INSTALL as its only argument. This stop makes it end with status
// 2.
TEST_P(RequiredFileTest, StopsWithMessageAndNotice) {
    const MissingCase& c = GetParam();
    for (const std::string& name : c.present)
        fake.add_file("D:\\DIST\\" + name, "original " + name);

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    // The record is made first, then whatever staging happened, then the stop. A stop that comes
    // after a staged copy lists that copy among the files it deletes, which in these rows can only
    // be the extractor. In row three the extractor is staged and noted, Kelmoran.ZIP is missing,
    // and the stop deletes the staged extractor.
    EXPECT_EQ(concat({record_made({}, false), c.expected_before_message,
                      stopped_with(missing_file_message(c.missing, "D:\\DIST"), written_names, {},
                                   c.expected_before_message.empty()
                                       ? std::vector<std::string>{}
                                       : std::vector<std::string>{"PKUNZIP.EXE"})}),
              fake.events);
}

// The extractor is checked first, so its absence stops the run even with every other file present.
// The product archive is optional and does not prevent the stop for the missing setup archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredFileTest,
    ::testing::Values(
        MissingCase{{}, {}, "PKUNZIP.EXE"},
        MissingCase{{"Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}, {}, "PKUNZIP.EXE"},
        MissingCase{{"PKUNZIP.EXE", "Sarvento.ZIP"},
                    {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE")},
                    "Kelmoran.ZIP"}));

// A folder of a set file's name is not that file: "copy Sarvento.ZIP C:\\"
// would copy the files inside it into the root of C:.
struct FolderCase {
    const char* label;
    std::vector<std::string> files;  // in D:\DIST; "X\\Y" makes a folder X
    // The test prepends the record's making, so rows hold only what follows it.
    Events expected;
};

// Prints the row by its label.
void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.label; }

class FolderOfSetNameTest : public GatheringTest,
                            public ::testing::WithParamInterface<FolderCase> {};

TEST_P(FolderOfSetNameTest, IsNeitherStagedNorRequired) {
    const FolderCase& c = GetParam();
    fake.add_file("C:\\AUTOEXEC.BAT", "user's");
    for (const std::string& name : c.files) fake.add_file("D:\\DIST\\" + name, "original " + name);

    // Wrapped in ends_process because the required-file rows stop the run.
    ends_process([] { gather_files(); });

    EXPECT_EQ(concat({record_made({}, false), c.expected}), fake.events);
    // The user's file must come through every row untouched.
    EXPECT_EQ("user's", fake.content("C:\\AUTOEXEC.BAT"));
}

const Events required_staged = {
    "run: copy PKUNZIP.EXE C:\\ > nul",  own_copy_noted("PKUNZIP.EXE"),
    "run: copy Kelmoran.ZIP C:\\ > nul", own_copy_noted("Kelmoran.ZIP"),
    "run: copy PKUNZIP.EXE C:\\ > nul",  "run: copy Kelmoran.ZIP C:\\ > nul"};

// The stop; a PKUNZIP.EXE staged before it goes again.
Events stop_for_missing(const char* name, const std::vector<std::string>& deleted = {}) {
    // deleted defaults to empty, for a stop that comes before anything was staged.
    return stopped_with(missing_file_message(name, "D:\\DIST"), written_names, {}, deleted);
}

// A folder with an optional archive's name counts as that archive missing. The product archive's
// message is printed, and in the first row the runtime archive is still staged after it. A folder
// with a required name stops the run like a missing file, and removes the extractor once it has
// been staged.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderOfSetNameTest,
    ::testing::Values(
        FolderCase{"Sarvento",
                   {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP\\AUTOEXEC.BAT", "Tobrix.ZIP"},
                   concat({required_staged,
                           {std::string("print: ") + product_archive_missing_message,
                            "run: copy Tobrix.ZIP C:\\ > nul", own_copy_noted("Tobrix.ZIP")}})},
        FolderCase{"Tobrix",
                   {"PKUNZIP.EXE", "Kelmoran.ZIP", "Tobrix.ZIP\\AUTOEXEC.BAT"},
                   concat({required_staged,
                           {std::string("print: ") + product_archive_missing_message +
                            runtime_archive_missing_message}})},
        FolderCase{"PkunzipIsMissing",
                   {"PKUNZIP.EXE\\AUTOEXEC.BAT", "Kelmoran.ZIP"},
                   stop_for_missing("PKUNZIP.EXE")},
        FolderCase{"KelmoranIsMissing",
                   {"PKUNZIP.EXE", "Kelmoran.ZIP\\AUTOEXEC.BAT"},
                   concat({{"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE")},
                           stop_for_missing("Kelmoran.ZIP", {"PKUNZIP.EXE"})})}),
    [](const ::testing::TestParamInfo<FolderCase>& info) { return info.param.label; });

// Intake from A: announces each file and copies it into C:\. The product archive, a folder here,
// gets its announcement, the second-disk prompt and a key wait, but is never copied. The run then
// moves to C:\.
TEST_F(GatheringTest, FloppyFolderIsNotCopied) {
    fake.add_file("C:\\AUTOEXEC.BAT", "user's");
    for (const char* name : {"A:\\PKUNZIP.EXE", "A:\\Kelmoran.ZIP", "A:\\Tobrix.ZIP"}) {
        fake.add_file(name, std::string("original ") + (name + 3));
    }
    fake.add_file("A:\\Sarvento.ZIP\\AUTOEXEC.BAT", "from the disk");
    floppy_intake();
    EXPECT_EQ(
        (Events{"print: \nAttendere la copia dei file\n   ... copia file PKUNZIP.EXE  ...\n",
                "run: copy A:\\PKUNZIP.EXE C:\\ > nul",
                "print:    ... copia file Kelmoran.ZIP ...\n",
                "run: copy A:\\Kelmoran.ZIP C:\\ > nul",
                std::string("print:    ... copia file Sarvento.ZIP...\n") + second_disk_prompt,
                "key", "print:    ... copia file Tobrix.ZIP   ...\n",
                "run: copy A:\\Tobrix.ZIP C:\\ > nul", "cd: C:\\"}),
        fake.events);
    // The folder's AUTOEXEC.BAT never reaches the root of C:.
    EXPECT_EQ("user's", fake.content("C:\\AUTOEXEC.BAT"));
}

// start_folder holds 80 characters and its terminator: a folder of 80 is
// recorded, one of 81 leaves it empty.
struct LimitCase {
    std::size_t length;
    bool recorded;
};

void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.length << " characters"; }

class StartFolderLimitTest : public GatheringTest,
                             public ::testing::WithParamInterface<LimitCase> {};

// Builds a start folder of exactly the row's length and checks whether the record keeps it whole
// or leaves it empty.
TEST_P(StartFolderLimitTest, KeepsAtMostEightyCharacters) {
    const LimitCase& c = GetParam();
    // "D:\" is 3 characters, so the d's make up the rest: 81 gives 78 of them.
    std::string folder = "D:\\" + std::string(c.length - 3, 'd');
    fake.current_folder = folder;
    record_start_folder();
    // A folder that does not fit leaves the record empty rather than cut short.
    EXPECT_EQ(c.recorded ? folder : "", installer.start_folder);
    // No row expects these D: folders to count as a start in the staging folder.
    EXPECT_FALSE(installer.start_in_staging_folder);
}

// 79 and 80 characters fit the buffer; 81 does not.
INSTANTIATE_TEST_SUITE_P(Lengths, StartFolderLimitTest,
                         ::testing::Values(LimitCase{79, true}, LimitCase{80, true},
                                           LimitCase{81, false}));

// Sarvento1.ZIP is a numbered form of the product archive, and such forms are never restored (see
// SarventoIsNotRestored). Both optional archives are therefore reported missing together, in one
// print.
TEST_F(GatheringTest, OptionalFilesAbsentAreNotStaged) {
    fake.add_file("D:\\DIST\\PKUNZIP.EXE", "original PKUNZIP.EXE");
    fake.add_file("D:\\DIST\\Kelmoran.ZIP", "original Kelmoran.ZIP");
    // Added with no content given.
    fake.add_file("D:\\DIST\\Sarvento1.ZIP");
    gather_files();
    EXPECT_EQ(concat({record_made({}, false),
                      {"run: copy PKUNZIP.EXE C:\\ > nul", own_copy_noted("PKUNZIP.EXE"),
                       "run: copy Kelmoran.ZIP C:\\ > nul", own_copy_noted("Kelmoran.ZIP"),
                       "run: copy PKUNZIP.EXE C:\\ > nul", "run: copy Kelmoran.ZIP C:\\ > nul",
                       std::string("print: ") + product_archive_missing_message +
                           runtime_archive_missing_message}}),
              fake.events);
    // The start folder is recorded as the run found it.
    EXPECT_STREQ("D:\\DIST", installer.start_folder);
}

// Only the set's four files are staged: the run's other names (the setup
// program, a library, the name in the way) beside them stay where they are.
TEST_F(GatheringTest, OnlyTheSetsFilesAreStaged) {
    // Lays out the set's four files in D:\DIST.
    add_distribution_set("D:\\DIST");
    // Other names the run uses, placed where a careless gathering might pick them up too.
    for (const char* name : {"Kelmoran.EXE", "VB40032.DLL", "Kelmoran.COM"}) {
        fake.add_file(std::string("D:\\DIST\\") + name, "in the start folder");
    }
    gather_files();
    // Required files are staged first, then the two optional archives, each noted once.
    EXPECT_EQ(concat({record_made({}, false),
                      required_staged,
                      {"run: copy Sarvento.ZIP C:\\ > nul", own_copy_noted("Sarvento.ZIP"),
                       "run: copy Tobrix.ZIP C:\\ > nul", own_copy_noted("Tobrix.ZIP")}}),
              fake.events);
}

// In debug mode every command line is printed before it runs, and copy lines lose their "> nul" so
// their output shows; the trailing space is where the redirection stood. The .WWW form is restored
// before the record is made. The closing print adds the two Windows folders.
TEST_F(GatheringTest, DebugEchoesCommandsAndPrintsFolders) {
    installer.debug_mode = true;
    // The extractor exists only as its .WWW form, which is restored before staging.
    fake.add_file("D:\\DIST\\PKUNZIP.WWW", "original PKUNZIP.EXE");
    fake.add_file("D:\\DIST\\Kelmoran.ZIP", "original Kelmoran.ZIP");
    gather_files();
    EXPECT_EQ(
        concat({{"print: copy PKUNZIP.WWW PKUNZIP.EXE\n", "run: copy PKUNZIP.WWW PKUNZIP.EXE",
                 "delete: PKUNZIP.WWW"},
                record_made({}, false),
                {"print: copy PKUNZIP.EXE C:\\ \n", "run: copy PKUNZIP.EXE C:\\ ",
                 own_copy_noted("PKUNZIP.EXE"), "print: copy Kelmoran.ZIP C:\\ \n",
                 "run: copy Kelmoran.ZIP C:\\ ", own_copy_noted("Kelmoran.ZIP"),
                 "print: copy PKUNZIP.EXE C:\\ \n", "run: copy PKUNZIP.EXE C:\\ ",
                 "print: copy Kelmoran.ZIP C:\\ \n", "run: copy Kelmoran.ZIP C:\\ ",
                 std::string("print: ") + product_archive_missing_message +
                     runtime_archive_missing_message +
                     "DirWindows       C:\\WINDOWS\nDirWindowsSystem C:\\WINDOWS\\SYSTEM\n"}}),
        fake.events);
}

struct SystemFolderCase {
    // A reported value of "fail" makes the fake's call fail instead of reporting a folder.
    std::string reported;  // what Windows gives; "fail" when the call fails
    std::string system_folder;
    std::string windows_folder;
};

// Prints the row by what Windows reported.
void PrintTo(const SystemFolderCase& c, std::ostream* os) { *os << c.reported; }

using LocateSystemFoldersTest = FakeMachineTableTest<SystemFolderCase>;

// The Windows folder is the reported System folder cut at its last backslash, keeping the reported
// case.
TEST_P(LocateSystemFoldersTest, DerivesWindowsFolder) {
    const SystemFolderCase& c = GetParam();
    fake.system_folder = c.reported;
    fake.system_folder_fails = c.reported == "fail";
    // A leftover value proves that failing rows clear the Windows folder rather than leave it as
    // it was.
    std::strcpy(installer.windows_folder, "stale");
    locate_system_folders();
    EXPECT_EQ(c.system_folder, installer.system_folder);
    EXPECT_EQ(c.windows_folder, installer.windows_folder);
}

// 3 + 67 + 9 ("\SYSTEM32") = 79 characters. Its Windows folder, the part before the last
// backslash, is the first 70.
const std::string folder_79 = "C:\\" + std::string(67, 'w') + "\\SYSTEM32";
// One more w makes 80 characters, which the rows expect to be refused.
const std::string folder_80 = "C:\\" + std::string(68, 'w') + "\\SYSTEM32";

// A folder of 80 characters, one with no backslash to cut at, or a failed call all leave both
// folders empty.
INSTANTIATE_TEST_SUITE_P(
    Cases, LocateSystemFoldersTest,
    ::testing::Values(SystemFolderCase{"C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS"},
                      SystemFolderCase{"D:\\WIN\\SYSTEM32", "D:\\WIN\\SYSTEM32", "D:\\WIN"},
                      SystemFolderCase{"C:\\WINNT\\system32", "C:\\WINNT\\system32", "C:\\WINNT"},
                      SystemFolderCase{folder_79, folder_79, folder_79.substr(0, 70)},
                      SystemFolderCase{folder_80, "", ""}, SystemFolderCase{"SYSTEM", "", ""},
                      SystemFolderCase{"fail", "", ""}));

}  // namespace
