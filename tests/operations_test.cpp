#include "operations.h"

#include <gtest/gtest.h>

#include <string>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"

namespace {

using OperationsTest = FakeMachineTest;

struct CopyCase {
    const char* label;
    bool debug_mode;
    bool start_in_staging_folder;
    std::string source;
    std::string target;
    Events expected;
};

void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.label; }

using CopyToTest = FakeMachineTableTest<CopyCase>;

TEST_P(CopyToTest, RunsExactLine) {
    const CopyCase& c = GetParam();
    installer.debug_mode = c.debug_mode;
    installer.start_in_staging_folder = c.start_in_staging_folder;
    copy_to(c.source.c_str(), c.target.c_str());
    EXPECT_EQ(c.expected, fake.events);
}

const std::string long_folder = "C:\\" + std::string(300, 'w');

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

TEST_F(OperationsTest, ExtractArchiveRunsOneLine) {
    extract_archive("C:\\Tobrix");
    installer.debug_mode = true;
    extract_archive("C:\\Kelmoran");
    EXPECT_EQ((Events{"run: PKUNZIP -D -O C:\\Tobrix", "print: PKUNZIP -D -O C:\\Kelmoran\n",
                      "run: PKUNZIP -D -O C:\\Kelmoran"}),
              fake.events);
}

TEST_F(OperationsTest, RunCommandReturnsInterpreterStatus) {
    fake.failing_commands["C:\\Kelmoran"] = 3;
    EXPECT_EQ(3, run_command("C:\\Kelmoran"));
    EXPECT_EQ(0, run_command("ver"));
}

TEST_F(OperationsTest, FormatTextRefusesWhatDoesNotFit) {
    char buffer[8];
    EXPECT_TRUE(format_text(buffer, sizeof buffer, "%s", "1234567"));
    EXPECT_STREQ("1234567", buffer);
    EXPECT_FALSE(format_text(buffer, sizeof buffer, "%s", "12345678"));
    EXPECT_STREQ("", buffer);
}

TEST_F(OperationsTest, UpperCaseTouchesOnlyLetters) {
    char text[] = "a:\\Setup-1\\install.exe";
    upper_case(text);
    EXPECT_STREQ("A:\\SETUP-1\\INSTALL.EXE", text);
}

}  // namespace
