#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "installation.h"
#include "run_control.h"
#include "test_support.h"

namespace {

// The installation phase as it follows a gathering in D:\DIST: the set is
// staged in C:\ and the folders are known.
class InstallationTest : public ::testing::Test {
protected:
    void SetUp() override {
        reset_fake();
        fake.environment["COPYCMD"] = "/Y";
        fake.current_folder = "D:\\DIST";
        add_distribution_set("D:\\DIST");
        add_distribution_set("C:\\");
        std::strcpy(installer.start_folder, "D:\\DIST");
        std::strcpy(installer.system_folder, "C:\\WINDOWS\\SYSTEM");
        std::strcpy(installer.windows_folder, "C:\\WINDOWS");
    }
};

const Events removal = staged_file_removal();

TEST_F(InstallationTest, WithoutRuntimeArchiveOnlySetupRuns) {
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    install_product();
    EXPECT_EQ(concat({{"cd: C:\\", "run: PKUNZIP -D -O C:\\Kelmoran", "run: C:\\Kelmoran"}, removal}),
              fake.events);
    EXPECT_FALSE(fake.has_file("C:\\WINDOWS\\MSVCRT40.DLL"));
}

TEST_F(InstallationTest, PlacesLibrariesThenRunsSetupThenRemovesStagedFiles) {
    install_product();
    EXPECT_EQ(concat({{"cd: C:\\"}, library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      {"run: PKUNZIP -D -O C:\\Kelmoran", "run: C:\\Kelmoran"}, removal}),
              fake.events);
    EXPECT_EQ("from TOBRIX.ZIP", fake.content("C:\\WINDOWS\\SYSTEM\\VB40032.DLL"));
    EXPECT_TRUE(fake.has_file("D:\\DIST\\PKUNZIP.EXE"));  // the removal touches only C:\ .
}

TEST_F(InstallationTest, InstalledLibraryIsNeverReplaced) {
    fake.add_file("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL", "installed");
    fake.add_file("C:\\WINDOWS\\VB40032.DLL", "installed");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\VB40032.DLL", "installed");
    installer.start_in_staging_folder = true;

    install_product();

    EXPECT_EQ((Events{"cd: C:\\",
                      "run: PKUNZIP -D -O C:\\Tobrix",
                      "run: copy C:\\MSVCRT40.DLL C:\\WINDOWS\\MSVCRT40.DLL > nul",
                      "delete: C:\\MSVCRT40.DLL",
                      "run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL > nul",
                      "run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL > nul",
                      "delete: C:\\OLEPRO32.DLL",
                      "run: copy C:\\STKIT432.DLL C:\\WINDOWS\\STKIT432.DLL > nul",
                      "run: copy C:\\STKIT432.DLL C:\\WINDOWS\\SYSTEM\\STKIT432.DLL > nul",
                      "delete: C:\\STKIT432.DLL",
                      "delete: C:\\VB40032.DLL",
                      "run: PKUNZIP -D -O C:\\Kelmoran",
                      "run: C:\\Kelmoran"}),
              fake.events);
    EXPECT_EQ("installed", fake.content("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL"));
    EXPECT_EQ("installed", fake.content("C:\\WINDOWS\\VB40032.DLL"));
}

TEST_F(InstallationTest, DebugEchoesEveryLine) {
    installer.debug_mode = true;
    installer.start_in_staging_folder = true;
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    install_product();
    EXPECT_EQ((Events{"cd: C:\\", "print: PKUNZIP -D -O C:\\Kelmoran\n", "run: PKUNZIP -D -O C:\\Kelmoran",
                      "print: C:\\Kelmoran\n", "run: C:\\Kelmoran"}),
              fake.events);
}

TEST_F(InstallationTest, DebugLibraryCopiesShowTheirOutput) {
    installer.debug_mode = true;
    install_runtime_library("OLEPRO32.DLL");
    EXPECT_EQ((Events{"print: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL \n",
                      "run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL ",
                      "print: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL \n",
                      "run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL ",
                      "delete: C:\\OLEPRO32.DLL"}),
              fake.events);
}

// Folders come from Windows: whatever they hold must not change what the
// copy line does, nor push a path past its buffer.
struct PlaceCase {
    const char* label;
    std::string folder;
    Events expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.label; }

class PlaceLibraryTest : public ::testing::TestWithParam<PlaceCase> {
protected:
    void SetUp() override {
        reset_fake();
        fake.environment["COPYCMD"] = "/Y";
        fake.add_file("C:\\MSVCRT40.DLL");
    }
};

TEST_P(PlaceLibraryTest, CopiesOnlyWhereSafe) {
    const PlaceCase& c = GetParam();
    place_library("MSVCRT40.DLL", c.folder.c_str());
    EXPECT_EQ(c.expected, fake.events);
}

const std::string folder_66 = "C:\\" + std::string(63, 'w');  // with \MSVCRT40.DLL, 79 characters
const std::string folder_67 = "C:\\" + std::string(64, 'w');

INSTANTIATE_TEST_SUITE_P(
    Folders, PlaceLibraryTest,
    ::testing::Values(
        PlaceCase{"Plain", "C:\\WINNT\\system32",
                  {"run: copy C:\\MSVCRT40.DLL C:\\WINNT\\system32\\MSVCRT40.DLL > nul"}},
        PlaceCase{"WithSpaceQuoted", "C:\\Program Files\\Win",
                  {"run: copy C:\\MSVCRT40.DLL \"C:\\Program Files\\Win\\MSVCRT40.DLL\" > nul"}},
        PlaceCase{"WithSpecialsQuoted", "C:\\A&B^(C)|D",
                  {"run: copy C:\\MSVCRT40.DLL \"C:\\A&B^(C)|D\\MSVCRT40.DLL\" > nul"}},
        PlaceCase{"WithPercentUnused", "C:\\W%windir%", {}},
        PlaceCase{"WithQuoteUnused", "C:\\W\"", {}},
        PlaceCase{"Empty", "", {}},
        PlaceCase{"TargetFitsExactly", folder_66,
                  {"run: copy C:\\MSVCRT40.DLL " + folder_66 + "\\MSVCRT40.DLL > nul"}},
        PlaceCase{"TargetTooLong", folder_67, {}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.label; });

TEST_F(InstallationTest, NoSystemFolderPlacesNothingButCleansUp) {
    installer.system_folder[0] = '\0';
    installer.windows_folder[0] = '\0';
    install_runtime_library("STKIT432.DLL");
    EXPECT_EQ((Events{"delete: C:\\STKIT432.DLL"}), fake.events);
}

TEST_F(InstallationTest, RemovalAfterStartInStagingFolderDoesNothing) {
    installer.start_in_staging_folder = true;
    remove_staged_files();
    EXPECT_EQ(Events{}, fake.events);
    EXPECT_TRUE(fake.has_file("C:\\PKUNZIP.EXE"));
}

TEST_F(InstallationTest, RemovalDeletesTheFiveStagedFiles) {
    installer.start_folder[0] = '\0';  // a start folder too long to record is not C:\ .
    remove_staged_files();
    EXPECT_EQ(removal, fake.events);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_FALSE(fake.has_file(std::string("C:\\") + name)) << name;
        EXPECT_TRUE(fake.has_file(std::string("D:\\DIST\\") + name)) << name;
    }
}

}  // namespace
