#include "installation.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "recovery_record.h"
#include "stops.h"

namespace {

// The installation phase as it follows a gathering in D:\DIST: the set is
// staged in C:\ and the folders are known.
class InstallationTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.current_folder = "D:\\DIST";
        // The set stays in D:\DIST as the source; several tests check that it survives removal.
        add_distribution_set("D:\\DIST");
        // The folders a gathering would have recorded, written straight into the installer's
        // state.
        std::strcpy(installer.start_folder, "D:\\DIST");
        std::strcpy(installer.system_folder, "C:\\WINDOWS\\SYSTEM");
        std::strcpy(installer.windows_folder, "C:\\WINDOWS");
        // This comes before the set is staged into C:\. Run afterwards, it would take the staged
        // copies for the user's own files of those names and move them into the record.
        set_aside_users_files();
        add_distribution_set("C:\\");
        // As each staging copy does once it is whole.
        for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
            // Noting makes a copy the run's own. Removal deletes only noted copies, as the
            // staging-folder tests show by keeping the unnoted set.
            note_own_copy((std::string("C:\\") + name).c_str());
        }
        // Tests then see only the installation's own events.
        fake.events.clear();
    }
};

// The full removal of the staged files. Its first two events are the prompt, which the
// staging-folder and missing-setup helpers keep alone or cut away.
const Events removal = staged_file_removal();
const std::vector<std::string> set_file_names_for_tests = {"PKUNZIP.EXE", "Kelmoran.ZIP",
                                                           "Sarvento.ZIP", "Tobrix.ZIP"};

// With no runtime archive, no library is placed and the run goes straight to extracting and
// starting the setup program.
TEST_F(InstallationTest, WithoutRuntimeArchiveOnlySetupRuns) {
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    install_product();
    EXPECT_EQ(concat({{"cd: C:\\", "run: PKUNZIP -D -O C:\\Kelmoran",
                       own_copy_noted("Kelmoran.EXE"), "run: C:\\Kelmoran"},
                      removal}),
              fake.events);
    // No library appears in the Windows folder.
    EXPECT_FALSE(fake.has_file("C:\\WINDOWS\\MSVCRT40.DLL"));
}

// The libraries are placed, then the setup program runs, then the staged files go.
TEST_F(InstallationTest, PlacesLibrariesThenRunsSetupThenRemovesStagedFiles) {
    install_product();
    EXPECT_EQ(concat({{"cd: C:\\"},
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                       "run: C:\\Kelmoran"},
                      removal}),
              fake.events);
    // The fake's extraction fills each entry with the name of its archive, which shows where this
    // library came from.
    EXPECT_EQ("from TOBRIX.ZIP", fake.content("C:\\WINDOWS\\SYSTEM\\VB40032.DLL"));
    EXPECT_TRUE(fake.has_file("D:\\DIST\\PKUNZIP.EXE"));  // the removal touches only C:\ .
}

TEST_F(InstallationTest, InstalledLibraryIsNeverReplaced) {
    fake.add_file("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL", "installed");
    fake.add_file("C:\\WINDOWS\\VB40032.DLL", "installed");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\VB40032.DLL", "installed");

    install_product();

    EXPECT_EQ(concat({{
                          "cd: C:\\",
                          "run: PKUNZIP -D -O C:\\Tobrix",
                          own_copy_noted("MSVCRT40.DLL"),
                          own_copy_noted("OLEPRO32.DLL"),
                          own_copy_noted("STKIT432.DLL"),
                          own_copy_noted("VB40032.DLL"),
                      },
                      library_placed("MSVCRT40.DLL", "C:\\WINDOWS"),
                      noted_copy_removed("C:\\MSVCRT40.DLL"),
                      library_placed("OLEPRO32.DLL", "C:\\WINDOWS"),
                      library_placed("OLEPRO32.DLL", "C:\\WINDOWS\\SYSTEM"),
                      noted_copy_removed("C:\\OLEPRO32.DLL"),
                      library_placed("STKIT432.DLL", "C:\\WINDOWS"),
                      library_placed("STKIT432.DLL", "C:\\WINDOWS\\SYSTEM"),
                      noted_copy_removed("C:\\STKIT432.DLL"),
                      noted_copy_removed("C:\\VB40032.DLL"),
                      {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                       "run: C:\\Kelmoran"},
                      removal}),
              fake.events);
    // The installed files keep their content.
    EXPECT_EQ("installed", fake.content("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL"));
    EXPECT_EQ("installed", fake.content("C:\\WINDOWS\\VB40032.DLL"));
}

// Each line is printed before it runs, the extraction and the setup run alike.
TEST_F(InstallationTest, DebugEchoesEveryLine) {
    installer.debug_mode = true;
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    install_product();
    EXPECT_EQ(concat({{"cd: C:\\", "print: PKUNZIP -D -O C:\\Kelmoran\n",
                       "run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                       "print: C:\\Kelmoran\n", "run: C:\\Kelmoran"},
                      removal}),
              fake.events);
}

// Places one library directly, in debug mode, so that only its copy lines and its cleanup show.
TEST_F(InstallationTest, DebugLibraryCopiesShowTheirOutput) {
    installer.debug_mode = true;
    // As the extraction leaves it: written whole, noted.
    fake.add_file("C:\\OLEPRO32.DLL", "library");
    note_own_copy("C:\\OLEPRO32.DLL");
    fake.events.clear();
    // Places the library into both folders, then removes its copy in C:\.
    install_runtime_library("OLEPRO32.DLL");
    // The copy line is passed as it runs in debug mode: without "> nul", keeping only the trailing
    // space.
    Events windows =
        library_placed_by("run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL.incompleto ",
                          "OLEPRO32.DLL", "C:\\WINDOWS", "library");
    // The echo falls between the temporary's record entry, which is made first, and the copy
    // itself.
    windows.insert(windows.begin() + 1,
                   "print: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL.incompleto \n");
    Events system = library_placed_by(
        "run: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL.incompleto ", "OLEPRO32.DLL",
        "C:\\WINDOWS\\SYSTEM", "library");
    system.insert(system.begin() + 1,
                  "print: copy C:\\OLEPRO32.DLL C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL.incompleto \n");
    EXPECT_EQ(concat({windows,
                      system,
                      {"clear read-only: C:\\OLEPRO32.DLL", "delete: C:\\OLEPRO32.DLL",
                       "rmdir: " + identity_of("OLEPRO32.DLL", "library"),
                       "rmdir: " + mark_of("OLEPRO32.DLL")}}),
              fake.events);
}

// Folders come from Windows: whatever they hold must not change what the
// copy line does, nor push a path past its buffer.
struct PlaceCase {
    // Names the row.
    const char* label;
    // The folder, as Windows reports it, to place the library into.
    std::string folder;
    // Every event the placement must cause, or none at all.
    Events expected;
};

void PrintTo(const PlaceCase& c, std::ostream* os) { *os << c.label; }

// As a run places it: into its System folder, with the record there.
class PlaceLibraryTest : public FakeMachineTableTest<PlaceCase> {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.add_file("C:\\MSVCRT40.DLL");
        fake.folders.insert(fake.canonical(record_folder_path));
    }
};

// Puts the row's folder in place, sets it as the System folder, then places the library into it.
TEST_P(PlaceLibraryTest, CopiesOnlyWhereSafe) {
    const PlaceCase& c = GetParam();
    // An empty folder is not made on the fake, so nothing exists to copy into.
    if (!c.folder.empty()) fake.folders.insert(fake.canonical(c.folder));
    fake.system_folder = c.folder;
    // snprintf keeps the copy within the installer's buffer.
    std::snprintf(installer.system_folder, sizeof installer.system_folder, "%s", c.folder.c_str());
    place_library("MSVCRT40.DLL", c.folder.c_str());
    EXPECT_EQ(c.expected, fake.events);
}

// The temporary's entry in the record, the copy onto the temporary, as the
// line shows it, then the move and the entry taken apart.
Events placed_by(const std::string& copy_target, const std::string& target) {
    // The entry ends in 2, as these expectations give it for a placement into the System folder.
    // The Windows-folder placement gets 1, as FolderOfLibraryNameIsNoTargetAndNoSource shows.
    std::string entry = in_record("MSVCRT40.DLL.incompleto2");
    // The identity folder sits inside the entry and is built from the temporary's full path. It is
    // made only after the copy ran.
    std::string identity = entry + "\\" + identity_text(target + ".incompleto", "");
    // Order: the entry, the copy, the identity, the move onto the real name, then the identity and
    // the entry taken apart. The copy target is quoted when the folder holds a space or a shell
    // special character.
    return {"mkdir: " + entry,    "run: copy C:\\MSVCRT40.DLL " + copy_target + " > nul",
            "mkdir: " + identity, "move: " + target + ".incompleto -> " + target,
            "rmdir: " + identity, "rmdir: " + entry};
}

// Used when no copy line can name the folder: the entry is made and removed, with no copy,
// identity or move between.
const Events entry_only = {"mkdir: " + in_record("MSVCRT40.DLL.incompleto2"),
                           "rmdir: " + in_record("MSVCRT40.DLL.incompleto2")};

// 3 + 63 = 66 characters. Adding \MSVCRT40.DLL (13) gives a 79-character target.
const std::string folder_66 = "C:\\" + std::string(63, 'w');  // with \MSVCRT40.DLL, 79 characters
// One character more gives an 80-character target, which is refused before even the entry.
const std::string folder_67 = "C:\\" + std::string(64, 'w');

// Plain, spaced and special-character folders are copied into, the last two quoted. Folders
// holding % or a quote get only the entry. An empty folder or an over-long target gets nothing at
// all.
INSTANTIATE_TEST_SUITE_P(
    Folders, PlaceLibraryTest,
    ::testing::Values(
        PlaceCase{"Plain", "C:\\WINNT\\system32",
                  placed_by("C:\\WINNT\\system32\\MSVCRT40.DLL.incompleto",
                            "C:\\WINNT\\system32\\MSVCRT40.DLL")},
        PlaceCase{"WithSpaceQuoted", "C:\\Program Files\\Win",
                  placed_by("\"C:\\Program Files\\Win\\MSVCRT40.DLL.incompleto\"",
                            "C:\\Program Files\\Win\\MSVCRT40.DLL")},
        PlaceCase{
            "WithSpecialsQuoted", "C:\\A&B^(C)|D",
            placed_by("\"C:\\A&B^(C)|D\\MSVCRT40.DLL.incompleto\"", "C:\\A&B^(C)|D\\MSVCRT40.DLL")},
        // No line can name the folder: the temporary's entry
        // comes and goes, and nothing is copied.
        PlaceCase{"WithPercentUnused", "C:\\W%windir%", entry_only},
        PlaceCase{"WithQuoteUnused", "C:\\W\"", entry_only}, PlaceCase{"Empty", "", {}},
        PlaceCase{"TargetFitsExactly", folder_66,
                  placed_by(folder_66 + "\\MSVCRT40.DLL.incompleto", folder_66 + "\\MSVCRT40.DLL")},
        PlaceCase{"TargetTooLong", folder_67, {}}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return info.param.label; });

TEST_F(InstallationTest, NoSystemFolderPlacesNothingButCleansUp) {
    installer.system_folder[0] = '\0';
    installer.windows_folder[0] = '\0';
    install_runtime_library("STKIT432.DLL");
    EXPECT_EQ(concat({own_copy_removed("C:\\STKIT432.DLL")}), fake.events);
}

// Started in C:\ itself, the set's four files are no copies of the run's;
// the setup program that came out of its archive is.
void restart_in_staging_folder() {
    // Forgets the folders the fixture's setting aside made, so the second setting aside, now as a
    // run started in C:\, makes its record afresh.
    fake.folders.clear();
    installer.start_in_staging_folder = true;
    set_aside_users_files();
    fake.events.clear();
}

// Started in C:\, the set files there were never noted, so only the extracted setup program goes.
TEST_F(InstallationTest, RemovalAfterStartInStagingFolderTakesOnlyTheSetupProgram) {
    restart_in_staging_folder();
    fake.add_file("C:\\Kelmoran.EXE", "from KELMORAN.ZIP");
    note_own_copy("C:\\Kelmoran.EXE");
    fake.events.clear();
    remove_staged_files();
    // Only the prompt of the full removal, its first two events, comes before the setup program's
    // removal.
    Events prompt = removal;
    prompt.resize(2);
    EXPECT_EQ(concat({prompt, noted_copy_removed("C:\\Kelmoran.EXE")}), fake.events);
    // The set's files, never noted in this run, keep their original content.
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_EQ(std::string("original ") + name, fake.content(std::string("C:\\") + name));
    }
    EXPECT_FALSE(fake.has_file("C:\\Kelmoran.EXE"));
}

// The setup program as its extraction leaves it: written whole, noted.
void extract_setup_program() {
    // Written as the extraction would write it, then noted so removal treats it as the run's own.
    fake.add_file("C:\\Kelmoran.EXE", "from KELMORAN.ZIP");
    note_own_copy("C:\\Kelmoran.EXE");
    fake.events.clear();
}

// The four staged copies and the setup program go; the D:\DIST originals stay.
TEST_F(InstallationTest, RemovalDeletesTheFiveStagedFiles) {
    extract_setup_program();
    remove_staged_files();
    EXPECT_EQ(removal, fake.events);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_FALSE(fake.has_file(std::string("C:\\") + name)) << name;
        EXPECT_TRUE(fake.has_file(std::string("D:\\DIST\\") + name)) << name;
    }
}

// Every staged copy is read-only in C:\, and so is every original in D:\DIST.
TEST_F(InstallationTest, ReadOnlyStagedCopiesAreRemoved) {
    // A set copied from a CD arrives read-only; only the run's own copies in
    // C:\ lose the attribute.
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        fake.read_only.insert(fake.canonical(std::string("C:\\") + name));
        fake.read_only.insert(fake.canonical(std::string("D:\\DIST\\") + name));
    }
    extract_setup_program();
    remove_staged_files();
    EXPECT_EQ(removal, fake.events);
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        EXPECT_FALSE(fake.has_file(std::string("C:\\") + name)) << name;
        // The originals in D:\DIST keep their attribute.
        EXPECT_EQ(1u, fake.read_only.count(fake.canonical(std::string("D:\\DIST\\") + name)))
            << name;
    }
}

TEST_F(InstallationTest, FolderOfLibraryNameIsNoTargetAndNoSource) {
    fake.add_file("C:\\WINDOWS\\MSVCRT40.DLL\\AUTOEXEC.BAT", "user's");
    install_runtime_library("MSVCRT40.DLL");
    fake.files.erase(fake.canonical("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL"));
    fake.add_file("C:\\OLEPRO32.DLL\\AUTOEXEC.BAT", "user's");
    install_runtime_library("OLEPRO32.DLL");
    // Each copy that might run has its temporary's entry in the record
    // first; without a temporary written, the entry goes with nothing else.
    auto entry = [](const char* library, const char* number) {
        return in_record(std::string(library) + ".incompleto" + number);
    };
    EXPECT_EQ(
        concat({{"mkdir: " + entry("MSVCRT40.DLL", "2"),
                 "run: copy C:\\MSVCRT40.DLL C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL.incompleto > nul",
                 "rmdir: " + entry("MSVCRT40.DLL", "2")},
                own_copy_removed("C:\\MSVCRT40.DLL"),
                {"mkdir: " + entry("OLEPRO32.DLL", "1"), "rmdir: " + entry("OLEPRO32.DLL", "1"),
                 "mkdir: " + entry("OLEPRO32.DLL", "2"), "rmdir: " + entry("OLEPRO32.DLL", "2")},
                own_copy_removed("C:\\OLEPRO32.DLL")}),
        fake.events);
    EXPECT_EQ("user's", fake.content("C:\\OLEPRO32.DLL\\AUTOEXEC.BAT"));
    // No placement was made from a folder source.
    EXPECT_FALSE(fake.has_file("C:\\WINDOWS\\OLEPRO32.DLL"));
}

// The user's own files of the names the run writes into C:\, before the run.
struct SetAsideCase {
    const char* label;
    bool start_in_staging_folder;
    std::vector<std::string> users_files;  // in C:\; "X\\Y" makes a folder X
    std::vector<std::string> locked;
    Events expected;
    std::map<std::string, std::string> after;     // every file in C:\ -> the user's file it holds
    std::vector<std::string> refused_under = {};  // folders in C:\ where no folder can be made
};

void PrintTo(const SetAsideCase& c, std::ostream* os) { *os << c.label; }

using SetAsideTest = FakeMachineTableTest<SetAsideCase>;

// Lays out the user's files and the fake's refusals, sets the start kind, sets the files aside,
// then checks the steps and every file left.
TEST_P(SetAsideTest, MovesUsersFilesOutOfTheWay) {
    const SetAsideCase& c = GetParam();
    for (const std::string& name : c.users_files) fake.add_file("C:\\" + name, "user's " + name);
    // Locked paths cannot be moved.
    for (const std::string& name : c.locked) fake.locked.insert(fake.canonical("C:\\" + name));
    installer.start_in_staging_folder = c.start_in_staging_folder;
    // Where the fake refuses to make a folder beneath.
    for (const std::string& name : c.refused_under) {
        fake.folders_refused.insert(fake.canonical("C:\\" + name));
    }

    // Wrapped because some rows stop the run.
    ends_process([] { set_aside_users_files(); });

    EXPECT_EQ(c.expected, fake.events);
    std::map<std::string, std::string> expected_files;
    // Each expected path maps to the user's file lying there, so a moved file appears under
    // INSTALL.SALVATI with its own name and content.
    for (const auto& [name, original] : c.after) {
        expected_files[fake.canonical("C:\\" + name)] = "user's " + original;
    }
    EXPECT_EQ(expected_files, fake.files);
}

// Every name the run may write into C:\: the set, the setup program, the four libraries, and the
// .COM named after the setup program.
const std::vector<std::string> ten_names = {
    "PKUNZIP.EXE",  "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP",
    "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL",  "Kelmoran.COM"};

// Keeps the first count events, to cut an expected list where a row stops early.
Events first_events(Events events, std::size_t count) {
    events.resize(count);
    return events;
}

// All ten names moved into INSTALL.SALVATI, each holding the user's file of that name.
std::map<std::string, std::string> all_in_record() {
    std::map<std::string, std::string> files;
    for (const std::string& name : ten_names) files["INSTALL.SALVATI\\" + name] = name;
    return files;
}

// Started in C:\, only the names outside the set move. Similar names and folders stay put. A
// locked file stops the run after the record's first seven events and its failed move, and the
// extractor already moved goes back. A file with the record's name, or a refused sign folder,
// means no record and no run.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetAsideTest,
    ::testing::Values(
        SetAsideCase{"NoneThere", false, {}, {}, record_made({}, false), {}},
        // Kelmoran.COM too: the interpreter would run it for C:\Kelmoran.
        SetAsideCase{
            "AllTen", false, ten_names, {}, record_made(ten_names, false), all_in_record()},
        SetAsideCase{"StartedInStagingFolderTheSetStays",
                     true,
                     {"PKUNZIP.EXE", "Kelmoran.EXE", "Tobrix.ZIP", "STKIT432.DLL"},
                     {},
                     record_made({"Kelmoran.EXE", "STKIT432.DLL"}, true),
                     {{"PKUNZIP.EXE", "PKUNZIP.EXE"},
                      {"INSTALL.SALVATI\\Kelmoran.EXE", "Kelmoran.EXE"},
                      {"Tobrix.ZIP", "Tobrix.ZIP"},
                      {"INSTALL.SALVATI\\STKIT432.DLL", "STKIT432.DLL"}}},
        SetAsideCase{"OthersNamesStay",
                     false,
                     {"Sarvento.ZIP", "Sarvento.ZIP.salvato1", "Sarvento1.ZIP\\AUTOEXEC.BAT"},
                     {},
                     record_made({"Sarvento.ZIP"}, false),
                     {{"Sarvento.ZIP.salvato1", "Sarvento.ZIP.salvato1"},
                      {"Sarvento1.ZIP\\AUTOEXEC.BAT", "Sarvento1.ZIP\\AUTOEXEC.BAT"},
                      {"INSTALL.SALVATI\\Sarvento.ZIP", "Sarvento.ZIP"}}},
        SetAsideCase{"FolderOfTheNameStays",
                     false,
                     {"Tobrix.ZIP\\AUTOEXEC.BAT"},
                     {},
                     record_made({}, false),
                     {{"Tobrix.ZIP\\AUTOEXEC.BAT", "Tobrix.ZIP\\AUTOEXEC.BAT"}}},
        // Left in place, it would be replaced by a staging copy or taken for
        // the set's own: the run stops before it writes anything.
        SetAsideCase{
            "FileThatCannotMoveStopsTheRun",
            false,
            {"PKUNZIP.EXE", "Tobrix.ZIP"},
            {"Tobrix.ZIP"},
            concat({first_events(record_made({"PKUNZIP.EXE"}, false), 7),
                    {"move: C:\\Tobrix.ZIP -> C:\\INSTALL.SALVATI\\Tobrix.ZIP"},
                    stopped_with(cannot_move_message("C:\\Tobrix.ZIP"),
                                 {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP"},
                                 {"PKUNZIP.EXE"})}),
            {{"PKUNZIP.EXE", "PKUNZIP.EXE"}, {"Tobrix.ZIP", "Tobrix.ZIP"}}},
        // A name taken by a file of the record's name: no record, no run.
        SetAsideCase{
            "RecordCannotBeMade",
            false,
            {"INSTALL.SALVATI", "PKUNZIP.EXE"},
            {},
            concat({{"mkdir: C:\\INSTALL.SALVATI"},
                    notice_after("\n\n\nL'installazione non puo' proseguire perche' non e' "
                                 "possibile creare la cartella\n"
                                 "                            C:\\INSTALL.SALVATI\n")}),
            {{"INSTALL.SALVATI", "INSTALL.SALVATI"}, {"PKUNZIP.EXE", "PKUNZIP.EXE"}}},
        // Without its sign the folder would pass for someone else's: it
        // goes again, and nothing is moved into it.
        SetAsideCase{
            "SignCannotBeMade",
            false,
            {"PKUNZIP.EXE"},
            {},
            concat({{"mkdir: C:\\INSTALL.SALVATI", "mkdir: C:\\INSTALL.SALVATI\\INSTALL.REGISTRO",
                     "rmdir: C:\\INSTALL.SALVATI"},
                    notice_after("\n\n\nL'installazione non puo' proseguire perche' non e' "
                                 "possibile creare la cartella\n"
                                 "                            C:\\INSTALL.SALVATI\n")}),
            {{"PKUNZIP.EXE", "PKUNZIP.EXE"}},
            {"INSTALL.SALVATI"}}),
    [](const ::testing::TestParamInfo<SetAsideCase>& info) { return info.param.label; });

// The installation phase after the user's files were moved aside: each comes
// back once the run has deleted its own copy of that name.
struct PutBackCase {
    // Names the row.
    const char* label;
    // True when the run counts as started in C:\.
    bool start_in_staging_folder;
    // The user's files in C:\, each holding "user's " followed by its name.
    std::vector<std::string> users_files;  // in C:\ before the set was staged
    // Every event install_product must cause, put-backs included.
    Events expected;
};

void PrintTo(const PutBackCase& c, std::ostream* os) { *os << c.label; }

using PutBackTest = FakeMachineTableTest<PutBackCase>;

// Follows a run from setting aside through installation, then checks each user's file is back
// where it was.
TEST_P(PutBackTest, UsersFilesComeBackAfterTheRunsCopies) {
    const PutBackCase& c = GetParam();
    for (const std::string& name : c.users_files) fake.add_file("C:\\" + name, "user's " + name);
    installer.start_in_staging_folder = c.start_in_staging_folder;
    // The user's files go aside before the set is staged, as the fixture also orders it.
    set_aside_users_files();
    add_distribution_set("C:\\");
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        note_own_copy((std::string("C:\\") + name).c_str());
    }
    std::strcpy(installer.system_folder, "C:\\WINDOWS\\SYSTEM");
    std::strcpy(installer.windows_folder, "C:\\WINDOWS");
    fake.events.clear();

    install_product();

    EXPECT_EQ(c.expected, fake.events);
    // Each user's file is back with its own content and gone from the record.
    for (const std::string& name : c.users_files) {
        EXPECT_EQ("user's " + name, fake.content("C:\\" + name)) << name;
        EXPECT_FALSE(fake.has_file(in_record(name))) << name;
    }
    // The user's files do not disturb the library placement.
    EXPECT_EQ("from TOBRIX.ZIP", fake.content("C:\\WINDOWS\\MSVCRT40.DLL"));
}

// Puts each name's put-back right after the removal of its mark, so a user's file comes back only
// once the run's copy of that name is deleted. Names are worked in one at a time on the growing
// list.
Events put_back_after_deletion(Events events, const std::vector<std::string>& names) {
    for (const std::string& name : names) {
        events = inserted_after(events, "rmdir: " + mark_of(name), put_back_event(name));
    }
    return events;
}

// Extracting the setup program, noting it, and running it.
const Events setup = {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                      "run: C:\\Kelmoran"};

// In the staging-folder row only the setup program is removed, so the user's Kelmoran.EXE comes
// back after it while the set stays. The user's VB40032.DLL comes back within the library events.
INSTANTIATE_TEST_SUITE_P(
    Cases, PutBackTest,
    ::testing::Values(
        PutBackCase{
            "FolderRun",
            false,
            {"PKUNZIP.EXE", "Kelmoran.EXE", "MSVCRT40.DLL"},
            put_back_after_deletion(concat({{"cd: C:\\"},
                                            library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                            setup,
                                            staged_file_removal()}),
                                    {"PKUNZIP.EXE", "Kelmoran.EXE", "MSVCRT40.DLL"})},
        // The user's Kelmoran.EXE is no file of the set: the setup program
        // comes out of its archive over that name, and goes at the end.
        PutBackCase{
            "StartedInStagingFolder",
            true,
            {"VB40032.DLL", "Kelmoran.EXE"},
            put_back_after_deletion(concat({{"cd: C:\\"},
                                            library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                            setup,
                                            first_events(staged_file_removal(), 2),
                                            noted_copy_removed("C:\\Kelmoran.EXE")}),
                                    {"VB40032.DLL", "Kelmoran.EXE"})}),
    [](const ::testing::TestParamInfo<PutBackCase>& info) { return info.param.label; });

// Without C:\Kelmoran.EXE after the extraction nothing can start the setup:
// the user is told, and the staged files go without the prompt.
struct SetupMissingCase {
    // Names the row.
    const char* label;
    // True when the run counts as started in C:\.
    bool start_in_staging_folder;
    // True when the setup archive's extraction ends in failure.
    bool archive_damaged;
    // Every event install_product must cause.
    Events expected;
};

void PrintTo(const SetupMissingCase& c, std::ostream* os) { *os << c.label; }

class SetupMissingTest : public InstallationTest,
                         public ::testing::WithParamInterface<SetupMissingCase> {};

// Extraction leaves no setup program, so the user is told and the staged files are removed without
// the prompt.
TEST_P(SetupMissingTest, ToldAndStagedFilesRemoved) {
    const SetupMissingCase& c = GetParam();
    // With no runtime archive, the run goes straight to the setup archive.
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    // An empty setup archive: its extraction writes no setup program.
    fake.archives["KELMORAN.ZIP"] = {};
    // A damaged archive makes the extraction line end with 1.
    if (c.archive_damaged) fake.failing_commands["PKUNZIP -D -O C:\\Kelmoran"] = 1;
    if (c.start_in_staging_folder) restart_in_staging_folder();

    install_product();

    EXPECT_EQ(c.expected, fake.events);
    EXPECT_EQ(!c.start_in_staging_folder, !fake.has_file("C:\\Kelmoran.ZIP"));
}

// The removal with its two-event prompt cut away. Whether the setup program was noted before the
// failure decides the name handed to staged_file_removal.
Events staged_files_deleted(bool setup_program_noted) {
    Events removal_without_prompt =
        staged_file_removal(setup_program_noted ? Events{} : Events{"Kelmoran.EXE"});
    removal_without_prompt.erase(removal_without_prompt.begin(),
                                 removal_without_prompt.begin() + 2);
    return removal_without_prompt;
}

// Extraction ran and found no setup program, so the message follows at once.
const Events setup_archive_extracted = {"cd: C:\\", "run: PKUNZIP -D -O C:\\Kelmoran",
                                        std::string("print: ") + setup_missing_message};

// Started in C:\, only the extracted copy goes and the set stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, SetupMissingTest,
    ::testing::Values(
        SetupMissingCase{"ArchiveWithoutSetupProgram", false, false,
                         concat({setup_archive_extracted, staged_files_deleted(false)})},
        SetupMissingCase{"DamagedArchive", false, true,
                         concat({setup_archive_extracted, staged_files_deleted(false)})},
        SetupMissingCase{"StartedInStagingFolderKeepsTheSet", true, false,
                         concat({setup_archive_extracted, own_copy_removed("C:\\Kelmoran.EXE")})}),
    [](const ::testing::TestParamInfo<SetupMissingCase>& info) { return info.param.label; });

// The interpreter ends with a status of its own when it could not start the
// setup program (a DLL, a cut file, another processor's program, none at
// all): that is handled as a missing setup program. Any other status is the
// setup program's own and changes nothing.
struct SetupStatusCase {
    // Names the row.
    const char* label;
    // The status the setup line ends with.
    int status;
    // True when the status counts as the setup program's own.
    bool started;
};

void PrintTo(const SetupStatusCase& c, std::ostream* os) { *os << c.label; }

class SetupStatusTest : public InstallationTest,
                        public ::testing::WithParamInterface<SetupStatusCase> {};

// Only a status meaning "not started" leads to the missing-setup path.
TEST_P(SetupStatusTest, OnlyTheInterpretersOwnStatusesMeanNotStarted) {
    const SetupStatusCase& c = GetParam();
    fake.files.erase(fake.canonical("C:\\Tobrix.ZIP"));
    // The setup line ends with the row's status.
    fake.failing_commands["C:\\Kelmoran"] = c.status;

    install_product();

    Events ran = {"cd: C:\\", "run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                  "run: C:\\Kelmoran"};
    // A status meaning "not started" brings the missing-setup message and a removal without the
    // prompt. Any other status brings the normal removal.
    Events expected = c.started ? concat({ran, removal})
                                : concat({ran,
                                          {std::string("print: ") + setup_missing_message},
                                          staged_files_deleted(true)});
    EXPECT_EQ(expected, fake.events);
}

// 9009, 193 and 216, as the labels name them, mean not started. Every other status is the setup
// program's own, including 1, -1, 3010 and one given as the unsigned 0xC0000005.
INSTANTIATE_TEST_SUITE_P(
    Statuses, SetupStatusTest,
    ::testing::Values(SetupStatusCase{"NotRecognised9009", 9009, false},
                      SetupStatusCase{"BadExeFormat193", 193, false},
                      SetupStatusCase{"MachineTypeMismatch216", 216, false},
                      SetupStatusCase{"SetupsOwnFailure1", 1, true},
                      SetupStatusCase{"SetupsOwnMinusOne", -1, true},
                      SetupStatusCase{"SetupsOwn2", 2, true},
                      SetupStatusCase{"SetupsOwn5", 5, true},
                      SetupStatusCase{"SetupsOwn255", 255, true},
                      SetupStatusCase{"RebootRequired3010", 3010, true},
                      SetupStatusCase{"SetupsOwn9008", 9008, true},
                      SetupStatusCase{"AccessViolation", static_cast<int>(0xC0000005u), true}),
    [](const ::testing::TestParamInfo<SetupStatusCase>& info) { return info.param.label; });

// What the extractor makes of an archive of the set: the installer tells it
// where PKUNZIP_ONLY kept an entry out, and blames the extractor, not the
// archive, where it could not be started or ended with 0 and left nothing.
struct ExtractionCase {
    // Names the row.
    const char* label;
    std::vector<std::string> tobrix;  // the entries of Tobrix.ZIP
    std::vector<std::string> kelmoran;
    // Command lines the fake makes fail, with their status.
    std::map<std::string, CommandFailure> failing;
    // True when the fake's extractor ignores PKUNZIP_ONLY and writes every entry.
    bool extractor_ignores_only;
    // Every event install_product must cause.
    Events expected;
    std::map<std::string, std::string> after;  // files in C:\ and what they hold
};

void PrintTo(const ExtractionCase& c, std::ostream* os) { *os << c.label; }

class ExtractionTest : public InstallationTest,
                       public ::testing::WithParamInterface<ExtractionCase> {};

// Sets each archive's entries and the extractor's failures, keeps a user's file in C:\, installs,
// then checks the steps and the named files.
TEST_P(ExtractionTest, ToldAsWhatHappened) {
    const ExtractionCase& c = GetParam();
    fake.archives["TOBRIX.ZIP"] = c.tobrix;
    fake.archives["KELMORAN.ZIP"] = c.kelmoran;
    for (const auto& [line, failure] : c.failing) fake.failing_commands[line] = failure;
    fake.extractor_ignores_only = c.extractor_ignores_only;
    // A user's file with the name an unexpected entry carries. Rows that list it check its content
    // afterwards.
    fake.add_file("C:\\LETTERA.TXT", "the user's letter");

    ends_process([] { install_product(); });

    EXPECT_EQ(c.expected, fake.events);
    for (const auto& [path, content] : c.after) EXPECT_EQ(content, fake.content(path)) << path;
    // The variable set for the extractor is gone afterwards, whether the run stopped or not.
    EXPECT_EQ(0u, fake.environment.count("PKUNZIP_ONLY"));
}

// What the runtime archive holds when it is whole.
const std::vector<std::string> four_libraries = {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL",
                                                 "VB40032.DLL"};
// The four libraries plus an entry the installer does not expect.
const std::vector<std::string> libraries_and_letter = {
    "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL", "LETTERA.TXT"};
const std::string tobrix_left_out =
    "print: L'archivio Tobrix.ZIP contiene file non previsti, che non sono stati estratti.\n";
const std::string kelmoran_left_out =
    "print: L'archivio Kelmoran.ZIP contiene file non previsti, che non sono stati estratti.\n";
// The stop for an extractor that could not be started at all.
const char extractor_not_started[] =
    "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare il programma di "
    "estrazione PKUNZIP.EXE.\n";
// The stop for an extraction that reported success yet wrote nothing.
const char nothing_extracted[] =
    "\n\n\nL'installazione non puo' proseguire perche' il programma di estrazione PKUNZIP.EXE\n"
    "ha dichiarato riuscita l'estrazione dell'archivio\n"
    "                            Tobrix.ZIP\n"
    "ma non ne ha estratto alcun file.\n";
// The stop for a runtime archive missing a library.
const char damaged_tobrix[] =
    "\n\n\nL'installazione non puo' proseguire perche' l'archivio\n"
    "                            Tobrix.ZIP\n"
    "e' danneggiato o incompleto.\n";

// The stop right after the extraction of Tobrix.ZIP, out of which came the
// libraries of out: the staged files and those libraries go, every mark too.
Events stopped_after_tobrix(const std::string& message, const std::vector<std::string>& out = {}) {
    // The extraction line, then a note for each library it wrote.
    Events events = {"cd: C:\\", "run: PKUNZIP -D -O C:\\Tobrix"};
    for (const std::string& library : out) events.push_back(own_copy_noted(library));
    // The stop deletes the four staged set files and every library that came out.
    std::vector<std::string> deleted = set_file_names_for_tests;
    deleted.insert(deleted.end(), out.begin(), out.end());
    return concat({events, stopped_with(message, written_names, {}, deleted)});
}

// An unexpected entry is held back and the user told, without stopping. Statuses 9009, 193 and 216
// from the extractor mean it could not start. Status 0 with no library written blames the
// extractor. Status 0 with some library missing blames the archive.
INSTANTIATE_TEST_SUITE_P(
    Cases, ExtractionTest,
    ::testing::Values(
        ExtractionCase{"AnEntryBeyondTheLibrariesIsLeftOut",
                       libraries_and_letter,
                       {"Kelmoran.EXE"},
                       {},
                       false,
                       concat({{"cd: C:\\"},
                               inserted_after(library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                              own_copy_noted("VB40032.DLL"), tobrix_left_out),
                               setup,
                               removal}),
                       {{"C:\\LETTERA.TXT", "the user's letter"},
                        {"C:\\WINDOWS\\VB40032.DLL", "from TOBRIX.ZIP"}}},
        ExtractionCase{"AnEntryBeyondTheSetupProgramIsLeftOut",
                       four_libraries,
                       {"Kelmoran.EXE", "LETTERA.TXT"},
                       {},
                       false,
                       concat({{"cd: C:\\"},
                               library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                               {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                                kelmoran_left_out, "run: C:\\Kelmoran"},
                               removal}),
                       {{"C:\\LETTERA.TXT", "the user's letter"}}},
        // An extractor of an older set knows nothing of PKUNZIP_ONLY: it
        // writes every entry and ends with 0, and the run goes on as before.
        ExtractionCase{"AnOlderExtractorEndsWithZero",
                       libraries_and_letter,
                       {"Kelmoran.EXE"},
                       {},
                       true,
                       concat({{"cd: C:\\"},
                               library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                               setup,
                               removal}),
                       {{"C:\\WINDOWS\\VB40032.DLL", "from TOBRIX.ZIP"}}},
        ExtractionCase{"ExtractorNotRecognised9009",
                       four_libraries,
                       {"Kelmoran.EXE"},
                       {{"PKUNZIP -D -O C:\\Tobrix", 9009}},
                       false,
                       stopped_after_tobrix(extractor_not_started),
                       {{"C:\\LETTERA.TXT", "the user's letter"}}},
        ExtractionCase{"ExtractorBadExeFormat193",
                       four_libraries,
                       {"Kelmoran.EXE"},
                       {{"PKUNZIP -D -O C:\\Tobrix", 193}},
                       false,
                       stopped_after_tobrix(extractor_not_started),
                       {}},
        ExtractionCase{"ExtractorMachineTypeMismatch216",
                       four_libraries,
                       {"Kelmoran.EXE"},
                       {{"PKUNZIP -D -O C:\\Tobrix", 216}},
                       false,
                       stopped_after_tobrix(extractor_not_started),
                       {}},
        ExtractionCase{"ExtractorEndsWithZeroAndLeavesNothing",
                       four_libraries,
                       {"Kelmoran.EXE"},
                       {{"PKUNZIP -D -O C:\\Tobrix", 0}},
                       false,
                       stopped_after_tobrix(nothing_extracted),
                       {}},
        // With some library out, status 0 says the archive lacked the rest.
        ExtractionCase{
            "ArchiveWithoutALibrary",
            {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL"},
            {"Kelmoran.EXE"},
            {},
            false,
            stopped_after_tobrix(damaged_tobrix, {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL"}),
            {}},
        ExtractionCase{"SetupArchivesExtractorNotAProgram",
                       four_libraries,
                       {"Kelmoran.EXE"},
                       {{"PKUNZIP -D -O C:\\Kelmoran", 193}},
                       false,
                       concat({{"cd: C:\\"},
                               library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                               {"run: PKUNZIP -D -O C:\\Kelmoran"},
                               stopped_with(extractor_not_started,
                                            {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP",
                                             "Sarvento.ZIP", "Tobrix.ZIP"},
                                            {}, set_file_names_for_tests)}),
                       {}}),
    [](const ::testing::TestParamInfo<ExtractionCase>& info) { return info.param.label; });

// A copy that did not come out whole is told by its likely cause: a source
// or a target that another program holds is neither the folder's fault nor
// the disk's, and is named in full so that the user can find what holds it.
struct FailedCopyCase {
    // Names the row.
    const char* label;
    // The source as the copy line gives it: relative to D:\DIST, or a full share path.
    std::string source;
    std::string target;
    // Paths the fake holds locked.
    std::vector<std::string> locked;
    // The cause line the notice must end with.
    std::string cause;
    std::map<char, long long> free_space_told = {};  // by drive letter
};

void PrintTo(const FailedCopyCase& c, std::ostream* os) { *os << c.label; }

using FailedCopyTest = FakeMachineTableTest<FailedCopyCase>;

// Builds a set in D:\DIST, a copy on a share and a file already in C:\, then calls the stop and
// checks the whole notice.
TEST_P(FailedCopyTest, ToldByItsCause) {
    const FailedCopyCase& c = GetParam();
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
    // A source on a share, so a held file there can be named by its full path.
    fake.add_file("\\\\SERVER\\DIST\\Sarvento.ZIP", "on a share");
    fake.add_file("C:\\Sarvento.ZIP", "someone's");
    for (const std::string& path : c.locked) fake.locked.insert(fake.canonical(path));
    fake.free_space_told = c.free_space_told;

    // ends_process must report that the stop ended the process.
    EXPECT_TRUE(
        ends_process([&c] { stop_for_failed_copy(c.source.c_str(), "C:\\", c.target.c_str()); }));

    // The bare file name. For Sarvento.ZIP, rfind gives npos, and npos + 1 wraps to 0, so the name
    // stays whole; for the share path it is the part after the last backslash.
    std::string name = c.source.substr(c.source.rfind('\\') + 1);
    EXPECT_EQ(notice_after("\n\n\nL'installazione non puo' proseguire perche' non e' stato "
                           "possibile copiare il file\n"
                           "                            " +
                           name +
                           "\nnella cartella\n"
                           "                            C:\\\n" +
                           c.cause),
              fake.events);
}

// The cause for a file that another program holds, named by its full path.
std::string held_cause(const std::string& path) {
    return "Il file " + path +
           " e' in uso da un altro programma: chiuderlo, poi riavviare l'installazione.\n";
}

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedCopyTest,
    ::testing::Values(FailedCopyCase{"SourceHeld",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {"D:\\DIST\\Sarvento.ZIP"},
                                     held_cause("D:\\DIST\\Sarvento.ZIP")},
                      FailedCopyCase{"SourceOnAShareHeld",
                                     "\\\\SERVER\\DIST\\Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {"\\\\SERVER\\DIST\\Sarvento.ZIP"},
                                     held_cause("\\\\SERVER\\DIST\\Sarvento.ZIP")},
                      FailedCopyCase{"TargetHeld",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {"C:\\Sarvento.ZIP"},
                                     held_cause("C:\\Sarvento.ZIP")},
                      FailedCopyCase{"BothHeldTheSourceIsNamed",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {"D:\\DIST\\Sarvento.ZIP", "C:\\Sarvento.ZIP"},
                                     held_cause("D:\\DIST\\Sarvento.ZIP")},
                      FailedCopyCase{
                          "NeitherHeld",
                          "Sarvento.ZIP",
                          "C:\\Sarvento.ZIP",
                          {},
                          "La cartella non ha accettato il file, per esempio per mancanza di "
                          "permessi.\n"},
                      // The 21 bytes of Sarvento.ZIP do not fit in 20.
                      FailedCopyCase{"NeitherHeldNoRoom",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {},
                                     "Probabilmente il disco e' pieno.\n",
                                     {{'C', 20}}},
                      FailedCopyCase{"NeitherHeldJustEnoughRoom",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {},
                                     "La cartella non ha accettato il file, per esempio per "
                                     "mancanza di permessi.\n",
                                     {{'C', 21}}},
                      // Windows cannot tell the room: no cause is given as certain.
                      FailedCopyCase{"NeitherHeldRoomUnknown",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {},
                                     "Il disco potrebbe essere pieno, oppure la cartella potrebbe "
                                     "non aver accettato il file, per esempio per mancanza di "
                                     "permessi.\n",
                                     {{'C', -1}}},
                      // Held is told before any room is asked.
                      FailedCopyCase{"SourceHeldRoomUnknown",
                                     "Sarvento.ZIP",
                                     "C:\\Sarvento.ZIP",
                                     {"D:\\DIST\\Sarvento.ZIP"},
                                     held_cause("D:\\DIST\\Sarvento.ZIP"),
                                     {{'C', -1}}}),
    [](const ::testing::TestParamInfo<FailedCopyCase>& info) { return info.param.label; });

}  // namespace
