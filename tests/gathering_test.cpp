#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "gathering.h"
#include "run_control.h"
#include "test_support.h"

namespace {

// Started in D:\DIST.
class GatheringTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_fake();
        fake.current_folder = "D:\\DIST";
        fake.environment["COPYCMD"] = "/Y";
    }
};

struct RestoreCase {
    const char* label;
    std::map<std::string, std::string> files;  // in D:\DIST, name -> content
    std::map<std::string, int> failing_commands;
    Events expected;
    std::map<std::string, std::string> files_after;  // the whole folder afterwards
};

void PrintTo(const RestoreCase& c, std::ostream* os) { *os << c.label; }

class RestoreSubstitutesTest : public GatheringTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(RestoreSubstitutesTest, PutsBackNamesInCurrentFolder) {
    const RestoreCase& c = GetParam();
    for (const auto& [name, content] : c.files) fake.add_file("D:\\DIST\\" + name, content);
    fake.failing_commands = c.failing_commands;

    restore_substitutes();

    EXPECT_EQ(c.expected, fake.events);
    std::map<std::string, std::string> expected_files;
    for (const auto& [name, content] : c.files_after) expected_files[fake.canonical(name)] = content;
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
        RestoreCase{"WwwBeatsZipBeatsExisting",
                    {{"PKUNZIP.EXE", "exe"}, {"PKUNZIP.ZIP", "zip"}, {"PKUNZIP.WWW", "www"}},
                    {},
                    {"run: copy PKUNZIP.ZIP PKUNZIP.EXE", "delete: PKUNZIP.ZIP",
                     "run: copy PKUNZIP.WWW PKUNZIP.EXE", "delete: PKUNZIP.WWW"},
                    {{"PKUNZIP.EXE", "www"}}},
        RestoreCase{"BothNumberedFormsSecondWins",
                    {{"Kelmoran1.ZIP", "first"}, {"Kelmoran.ZIP1", "second"}},
                    {},
                    {"run: copy Kelmoran1.ZIP Kelmoran.ZIP", "delete: Kelmoran1.ZIP",
                     "run: copy Kelmoran.ZIP1 Kelmoran.ZIP", "delete: Kelmoran.ZIP1"},
                    {{"Kelmoran.ZIP", "second"}}},
        RestoreCase{"NumberedFormBesideRealFileStays",
                    {{"Kelmoran.ZIP", "real"}, {"Kelmoran1.ZIP", "old"}, {"PKUNZIP.EXE1", "x"},
                     {"PKUNZIP.EXE", "exe"}},
                    {},
                    {},
                    {{"Kelmoran.ZIP", "real"}, {"Kelmoran1.ZIP", "old"}, {"PKUNZIP.EXE1", "x"},
                     {"PKUNZIP.EXE", "exe"}}},
        RestoreCase{"NumberedFormsOfAllThree",
                    {{"PKUNZIP1.EXE", "p"}, {"Kelmoran.ZIP1", "k"}, {"Tobrix1.ZIP", "t"}},
                    {},
                    {"run: copy PKUNZIP1.EXE PKUNZIP.EXE", "delete: PKUNZIP1.EXE",
                     "run: copy Kelmoran.ZIP1 Kelmoran.ZIP", "delete: Kelmoran.ZIP1",
                     "run: copy Tobrix1.ZIP Tobrix.ZIP", "delete: Tobrix1.ZIP"},
                    {{"PKUNZIP.EXE", "p"}, {"Kelmoran.ZIP", "k"}, {"Tobrix.ZIP", "t"}}},
        RestoreCase{"SarventoIsNotRestored", {{"Sarvento1.ZIP", "s"}}, {}, {}, {{"Sarvento1.ZIP", "s"}}},
        // The substitute may be the only copy the user has: a failed copy keeps it.
        RestoreCase{"FailedCopyKeepsSubstitute",
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix1.ZIP", "t"}},
                    {{"copy PKUNZIP.WWW PKUNZIP.EXE", 1}, {"copy Tobrix1.ZIP Tobrix.ZIP", 1}},
                    {"run: copy Tobrix1.ZIP Tobrix.ZIP", "run: copy PKUNZIP.WWW PKUNZIP.EXE"},
                    {{"PKUNZIP.WWW", "www"}, {"Tobrix1.ZIP", "t"}}},
        RestoreCase{"CopyReportingSuccessWithoutResultKeepsSubstitute",
                    {{"Kelmoran1.ZIP", "k"}},
                    {{"copy Kelmoran1.ZIP Kelmoran.ZIP", 0}},
                    {"run: copy Kelmoran1.ZIP Kelmoran.ZIP"},
                    {{"Kelmoran1.ZIP", "k"}}}),
    [](const ::testing::TestParamInfo<RestoreCase>& info) { return info.param.label; });

// What the stop prints before the closing notice, with which it shares one
// print event.
std::string missing_file_message(const char* name) {
    return std::string("\n\n\n                            ATTENZIONE\n"
                       "Tutti i file di installazione devono essere posti nella stessa cartella.\n"
                       "L'installazione non puo' proseguire perche' manca il file\n"
                       "                            ") +
           name + "\n";
}

struct MissingCase {
    std::vector<std::string> present;
    Events expected_before_message;
    const char* missing;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << "missing " << c.missing; }

class RequiredFileTest : public GatheringTest, public ::testing::WithParamInterface<MissingCase> {};

TEST_P(RequiredFileTest, StopsWithMessageAndNotice) {
    const MissingCase& c = GetParam();
    for (const std::string& name : c.present) fake.add_file("D:\\DIST\\" + name);

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events notice = closing_notice(true);
    notice[0] = "print: " + missing_file_message(c.missing) + notice[0].substr(std::strlen("print: "));
    EXPECT_EQ(concat({{"set: COPYCMD=/Y"}, c.expected_before_message, notice}), fake.events);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequiredFileTest,
    ::testing::Values(MissingCase{{}, {}, "PKUNZIP.EXE"},
                      MissingCase{{"Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}, {}, "PKUNZIP.EXE"},
                      MissingCase{{"PKUNZIP.EXE", "Sarvento.ZIP"},
                                  {"run: copy PKUNZIP.EXE C:\\ > nul"},
                                  "Kelmoran.ZIP"}));

TEST_F(GatheringTest, OptionalFilesAbsentAreNotStaged) {
    fake.add_file("D:\\DIST\\PKUNZIP.EXE");
    fake.add_file("D:\\DIST\\Kelmoran.ZIP");
    fake.add_file("D:\\DIST\\Sarvento1.ZIP");
    gather_files();
    EXPECT_EQ((Events{"run: copy PKUNZIP.EXE C:\\ > nul", "run: copy Kelmoran.ZIP C:\\ > nul",
                      "run: copy PKUNZIP.EXE C:\\ > nul", "run: copy Kelmoran.ZIP C:\\ > nul"}),
              fake.events);
    EXPECT_STREQ("D:\\DIST", installer.start_folder);
}

TEST_F(GatheringTest, DebugEchoesCommandsAndPrintsFolders) {
    installer.debug_mode = true;
    fake.add_file("D:\\DIST\\PKUNZIP.WWW");
    fake.add_file("D:\\DIST\\Kelmoran.ZIP");
    gather_files();
    EXPECT_EQ((Events{"print: copy PKUNZIP.WWW PKUNZIP.EXE\n",
                      "run: copy PKUNZIP.WWW PKUNZIP.EXE",
                      "delete: PKUNZIP.WWW",
                      "print: copy PKUNZIP.EXE C:\\ \n",
                      "run: copy PKUNZIP.EXE C:\\ ",
                      "print: copy Kelmoran.ZIP C:\\ \n",
                      "run: copy Kelmoran.ZIP C:\\ ",
                      "print: copy PKUNZIP.EXE C:\\ \n",
                      "run: copy PKUNZIP.EXE C:\\ ",
                      "print: copy Kelmoran.ZIP C:\\ \n",
                      "run: copy Kelmoran.ZIP C:\\ ",
                      "print: DirWindows       C:\\WINDOWS\nDirWindowsSystem C:\\WINDOWS\\SYSTEM\n"}),
              fake.events);
}

struct FolderCase {
    std::string reported;  // what Windows gives; "fail" when the call fails
    std::string system_folder;
    std::string windows_folder;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.reported; }

class LocateSystemFoldersTest : public ::testing::TestWithParam<FolderCase> {
protected:
    void SetUp() override { reset_fake(); }
};

TEST_P(LocateSystemFoldersTest, DerivesWindowsFolder) {
    const FolderCase& c = GetParam();
    fake.system_folder = c.reported;
    fake.system_folder_fails = c.reported == "fail";
    std::strcpy(installer.windows_folder, "stale");
    locate_system_folders();
    EXPECT_EQ(c.system_folder, installer.system_folder);
    EXPECT_EQ(c.windows_folder, installer.windows_folder);
}

const std::string folder_79 = "C:\\" + std::string(67, 'w') + "\\SYSTEM32";
const std::string folder_80 = "C:\\" + std::string(68, 'w') + "\\SYSTEM32";

INSTANTIATE_TEST_SUITE_P(
    Cases, LocateSystemFoldersTest,
    ::testing::Values(FolderCase{"C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS\\SYSTEM", "C:\\WINDOWS"},
                      FolderCase{"D:\\WIN\\SYSTEM32", "D:\\WIN\\SYSTEM32", "D:\\WIN"},
                      FolderCase{"C:\\WINNT\\system32", "C:\\WINNT\\system32", "C:\\WINNT"},
                      FolderCase{folder_79, folder_79, folder_79.substr(0, 70)},
                      FolderCase{folder_80, "", ""},
                      FolderCase{"SYSTEM", "", ""},
                      FolderCase{"fail", "", ""}));

}  // namespace
