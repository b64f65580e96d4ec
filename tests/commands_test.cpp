/*
 * Tests the command-running operations against a fake machine that records each print, run and
 * delete as an event string, with tests grouped by the operation they drive. Table-driven tests
 * pass a source, a target and the installer's flags to copy_to and compare the exact events.
 * Further tables give copy_whole a ten-byte source, an optional file already at the target and a
 * failure scripted for the exact copy line, then check both the result and what is left at
 * C:\X.DLL. Single tests check three things: the PKUNZIP_ONLY setting that extract_archive applies
 * for one line, the statuses that run_command passes on, and the plain text helpers.
 */
#include "commands.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "text.h"

namespace {

using OperationsTest = FakeMachineTest;

// One row of the copy_to table: both flags are set on installer before the call, and expected is
// the exact list of events, empty where the copy is skipped or refused.
struct CopyCase {
    const char* label;
    bool debug_mode;
    bool start_in_staging_folder;
    std::string source;
    std::string target;
    Events expected;
};

// Lets gtest name a failing row by its label rather than dumping its fields.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

using CopyToTest = FakeMachineTableTest<CopyCase>;

TEST_P(CopyToTest, RunsExactLine) {
    const CopyCase& c = GetParam();
    installer.debug_mode = c.debug_mode;
    installer.start_in_staging_folder = c.start_in_staging_folder;
    // As the rows show, debug mode prints the line and runs it without "> nul" so that its output
    // shows, while the quiet mode adds "> nul".
    copy_to(c.source.c_str(), c.target.c_str());
    EXPECT_EQ(c.expected, fake.events);
}

// Three hundred letters plus the prefix make a target too long for the line the run builds, so
// LineTooLongIsNotRun expects no event at all.
const std::string long_folder = "C:\\" + std::string(300, 'w');

// Each row's label becomes its test name, so labels must be unique and hold only letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Lines, CopyToTest,
    ::testing::Values(
        CopyCase{"Quiet",
                 false,
                 false,
                 "A:\\PKUNZIP.EXE",
                 "C:\\",
                 {"run: copy A:\\PKUNZIP.EXE C:\\ > nul"}},
        CopyCase{"DebugEchoesAndShowsOutput",
                 true,
                 false,
                 "A:\\PKUNZIP.EXE",
                 "C:\\",
                 {"print: copy A:\\PKUNZIP.EXE C:\\ \n", "run: copy A:\\PKUNZIP.EXE C:\\ "}},
        CopyCase{"IntoStagingFolderStartedThere", false, true, "PKUNZIP.EXE", "C:\\", {}},
        CopyCase{"IntoStagingFolderStartedThereDebug", true, true, "PKUNZIP.EXE", "C:\\", {}},
        CopyCase{"FullPathFromStagingFolder",
                 false,
                 true,
                 "C:\\VB40032.DLL",
                 "C:\\WINDOWS\\SYSTEM\\VB40032.DLL",
                 {"run: copy C:\\VB40032.DLL C:\\WINDOWS\\SYSTEM\\VB40032.DLL > nul"}},
        CopyCase{"SourceIsTarget", false, false, "C:\\X.DLL", "C:\\X.DLL", {}},
        CopyCase{"TargetWithSpaceIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\Program Files\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\Program Files\\X.DLL\" > nul"}},
        CopyCase{"TargetWithAmpersandIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\A&B\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\A&B\\X.DLL\" > nul"}},
        CopyCase{"TargetWithRedirectionIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\W>(1)\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\W>(1)\\X.DLL\" > nul"}},
        // The interpreter splits arguments at these as at a space.
        CopyCase{"TargetWithCommaIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\WIN,NT\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\WIN,NT\\X.DLL\" > nul"}},
        CopyCase{"TargetWithSemicolonIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\WIN;NT\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\WIN;NT\\X.DLL\" > nul"}},
        CopyCase{"TargetWithEqualsIsQuoted",
                 false,
                 false,
                 "C:\\X.DLL",
                 "C:\\WIN=NT\\X.DLL",
                 {"run: copy C:\\X.DLL \"C:\\WIN=NT\\X.DLL\" > nul"}},
        CopyCase{"SourceWithCommaIsQuoted",
                 false,
                 false,
                 "D:\\A,B\\X.DLL",
                 "C:\\",
                 {"run: copy \"D:\\A,B\\X.DLL\" C:\\ > nul"}},
        // No Windows name holds a tab; unquoted it would split the argument.
        CopyCase{"TargetWithTabIsRefused", false, false, "C:\\X.DLL", "C:\\WIN\tNT\\X.DLL", {}},
        CopyCase{"TargetWithPercentIsRefused", false, false, "C:\\X.DLL", "C:\\%PATH%\\X.DLL", {}},
        CopyCase{
            "TargetWithQuoteIsRefused", false, false, "C:\\X.DLL", "C:\\A\" & del x\\X.DLL", {}},
        CopyCase{
            "TargetWithLineFeedIsRefused", false, false, "C:\\X.DLL", "C:\\A\ndel x\\X.DLL", {}},
        CopyCase{"LineTooLongIsNotRun", false, false, "C:\\X.DLL", long_folder + "\\X.DLL", {}}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return info.param.label; });

// A copy is accepted only once its target holds the whole source, whatever
// the interpreter's exit status says; a cut file it made goes, a file that
// was there before stays.
struct CopyWholeCase {
    const char* label;
    std::string target;
    std::string there_before;  // at C:\X.DLL; empty: nothing
    CommandFailure failure;    // status 0 and no cut file: the copy works
    // accepted is what copy_whole must return; left is the content expected at C:\X.DLL
    // afterwards, "<absent>" in the rows where no file may remain.
    bool accepted;
    std::string left;  // at C:\X.DLL
    Events expected;
};

void PrintTo(const CopyWholeCase& c, std::ostream* os) { *os << c.label; }

using CopyWholeTest = FakeMachineTableTest<CopyWholeCase>;

TEST_P(CopyWholeTest, AcceptsOnlyAWholeCopy) {
    const CopyWholeCase& c = GetParam();
    // Ten bytes, so a target holding exactly "0123456789" is a whole copy, while "other" never is.
    fake.add_file("D:\\DIST\\X.DLL", "0123456789");
    if (!c.there_before.empty()) fake.add_file("C:\\X.DLL", c.there_before);
    // A failure is scripted only for rows that need one, keyed by the exact line copy_whole
    // builds, " > nul" included; other rows let the fake copy normally.
    if (c.failure.status != 0 || c.failure.fills_disk) {
        fake.failing_commands["copy D:\\DIST\\X.DLL " + c.target + " > nul"] = c.failure;
    }

    // RefusedOntoAWholeCopy, for example, gets status 1 but finds the target already equal to the
    // source, so it is accepted with no delete; StatusZeroOntoAnotherFile gets status 0 with a
    // filled disk, and the file there before is neither accepted nor deleted.
    EXPECT_EQ(c.accepted, copy_whole("D:\\DIST\\X.DLL", c.target.c_str()));

    EXPECT_EQ(c.left, fake.content("C:\\X.DLL"));
    EXPECT_EQ(c.expected, fake.events);
}

const std::string copy_into_c = "run: copy D:\\DIST\\X.DLL C:\\ > nul";

INSTANTIATE_TEST_SUITE_P(
    Copies, CopyWholeTest,
    ::testing::Values(
        CopyWholeCase{"Whole", "C:\\", "", {0}, true, "0123456789", {copy_into_c}},
        CopyWholeCase{"WholeOntoAFileName",
                      "C:\\X.DLL",
                      "",
                      {0},
                      true,
                      "0123456789",
                      {"run: copy D:\\DIST\\X.DLL C:\\X.DLL > nul"}},
        CopyWholeCase{"CutWithStatusOne",
                      "C:\\",
                      "",
                      {1, true},
                      false,
                      "<absent>",
                      {copy_into_c, "delete: C:\\X.DLL"}},
        // The interpreter does not always say that the disk filled up.
        CopyWholeCase{"CutWithStatusZero",
                      "C:\\",
                      "",
                      {0, true},
                      false,
                      "<absent>",
                      {copy_into_c, "delete: C:\\X.DLL"}},
        CopyWholeCase{
            "RefusedOntoAWholeCopy", "C:\\", "0123456789", {1}, true, "0123456789", {copy_into_c}},
        CopyWholeCase{
            "RefusedOntoAnotherFile", "C:\\", "other", {1}, false, "other", {copy_into_c}},
        CopyWholeCase{"StatusZeroOntoAnotherFile",
                      "C:\\",
                      "other",
                      {0, true},
                      false,
                      "other",
                      {copy_into_c}}),
    [](const ::testing::TestParamInfo<CopyWholeCase>& info) { return info.param.label; });

// Only the extractor's line sees PKUNZIP_ONLY, with the names it is given:
// the user's own value, or its absence, is back right after it.
TEST_F(OperationsTest, ExtractArchiveRunsOneLineWithItsNames) {
    // With PKUNZIP_ONLY unset beforehand, it must be absent afterwards, not left set to an empty
    // value.
    extract_archive("C:\\Tobrix", "A.DLL;B.DLL");
    EXPECT_EQ(0u, fake.environment.count("PKUNZIP_ONLY"));
    fake.environment["PKUNZIP_ONLY"] = "the user's";
    // Debug mode adds a print event before each later line, which is why the first extraction has
    // none.
    installer.debug_mode = true;
    extract_archive("C:\\Kelmoran", "Kelmoran.EXE");
    run_command("C:\\Kelmoran");
    EXPECT_EQ(
        (Events{"run: PKUNZIP -D -O C:\\Tobrix", "print: PKUNZIP -D -O C:\\Kelmoran\n",
                "run: PKUNZIP -D -O C:\\Kelmoran", "print: C:\\Kelmoran\n", "run: C:\\Kelmoran"}),
        fake.events);
    // only_setting_seen keeps, for each line run, the PKUNZIP_ONLY value the fake saw; the third
    // line, run outside extract_archive, already sees the user's value back.
    EXPECT_EQ((std::vector<std::string>{"PKUNZIP -D -O C:\\Tobrix | PKUNZIP_ONLY=A.DLL;B.DLL",
                                        "PKUNZIP -D -O C:\\Kelmoran | PKUNZIP_ONLY=Kelmoran.EXE",
                                        "C:\\Kelmoran | PKUNZIP_ONLY=the user's"}),
              fake.only_setting_seen);
    EXPECT_EQ("the user's", fake.environment["PKUNZIP_ONLY"]);
}

// A command's own status passes, -1 too: only an interpreter that did not
// start stops the run.
TEST_F(OperationsTest, RunCommandReturnsInterpreterStatus) {
    // A bare int sets only the status of the scripted failure for that line.
    fake.failing_commands["C:\\Kelmoran"] = 3;
    fake.failing_commands["exit -1"] = -1;
    EXPECT_EQ(3, run_command("C:\\Kelmoran"));
    // A status of -1 comes back as the command's own, not as an interpreter that failed to start.
    EXPECT_EQ(-1, run_command("exit -1"));
    // A line with no scripted failure returns 0.
    EXPECT_EQ(0, run_command("ver"));
}

TEST_F(OperationsTest, FormatTextRefusesWhatDoesNotFit) {
    char buffer[8];
    // Eight bytes hold seven characters and the terminator; the eighth character would need a
    // ninth byte, so the next call fails and empties the buffer.
    EXPECT_TRUE(format_text(buffer, sizeof buffer, "%s", "1234567"));
    EXPECT_STREQ("1234567", buffer);
    EXPECT_FALSE(format_text(buffer, sizeof buffer, "%s", "12345678"));
    EXPECT_STREQ("", buffer);
}

TEST_F(OperationsTest, UpperCaseTouchesOnlyLetters) {
    // The colon, backslashes, hyphen and digit must come out unchanged; only a to z change.
    char text[] = "a:\\Setup-1\\install.exe";
    upper_case(text);
    EXPECT_STREQ("A:\\SETUP-1\\INSTALL.EXE", text);
}

}  // namespace
