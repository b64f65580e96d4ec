#include "recovery_record.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "platform.h"
#include "set_names.h"

namespace {

// Runs started in D:\DIST with the whole set there, the user's own files in
// C:\ and one installed library in the System folder.
class RecoveryTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.current_folder = "D:\\DIST";
        add_distribution_set("D:\\DIST");
        for (const std::string& name : users_names) fake.add_file("C:\\" + name, "user's " + name);
        fake.add_file("C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL", "installed");
        before = fake.files;
    }

    // Every file of the machine as before the runs, the libraries placed
    // whole, and nothing else; but for the names the run could not tell its
    // own, whose file stays, with the user's older one beside it.
    void expect_machine_whole(const std::vector<std::string>& kept = {}) {
        std::map<std::string, std::string> expected = before;
        for (const std::string& name : kept) {
            std::string path = fake.canonical("C:\\" + name);
            auto older = before.find(path);
            if (older != before.end()) expected[path + ".PRECEDENTE"] = older->second;
            expected[path] = fake.content(path);
        }
        for (const char* library :
             {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
            for (std::string folder : {"C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\"}) {
                std::string path = fake.canonical(folder + library);
                if (expected.count(path) == 0) expected[path] = "from TOBRIX.ZIP";
            }
        }
        EXPECT_EQ(expected, fake.files);
        EXPECT_FALSE(fake.has_folder(record_folder_path));
    }

    const std::vector<std::string> users_names = {"PKUNZIP.EXE", "Kelmoran.EXE", "MSVCRT40.DLL",
                                                  "Tobrix.ZIP", "Kelmoran.COM"};
    std::map<std::string, std::string> before;
};

const Events staging_from_dist = {
    "run: copy PKUNZIP.EXE C:\\ > nul",  own_copy_noted("PKUNZIP.EXE"),
    "run: copy Kelmoran.ZIP C:\\ > nul", own_copy_noted("Kelmoran.ZIP"),
    "run: copy PKUNZIP.EXE C:\\ > nul",  "run: copy Kelmoran.ZIP C:\\ > nul",
    "run: copy Sarvento.ZIP C:\\ > nul", own_copy_noted("Sarvento.ZIP"),
    "run: copy Tobrix.ZIP C:\\ > nul",   own_copy_noted("Tobrix.ZIP"),
};

// Where nobody can tell whose the file at a marked name is.
std::string cannot_tell_message(const std::string& path, const std::string& older) {
    return "Non si puo' stabilire se il file " + path +
           " sia una copia dell'installazione: resta com'e'" +
           (older.empty() ? "" : "; quello di prima ora e' " + older) + ".\n";
}

const char earlier_run_message[] =
    "print: \nUn'installazione precedente non si e' conclusa:\n"
    "i file che aveva spostato tornano al loro posto.\n";

// The names the run writes whose file is there while their mark holds no
// identity: a run ended between the write and its identity leaves them,
// and no later run can tell whose they are.
std::vector<std::string> written_without_identity() {
    std::vector<std::string> names;
    for (const std::string& name : written_names) {
        std::string mark = fake.canonical(mark_of(name));
        bool identity = false;
        for (const std::string& folder : fake.folders) {
            identity = identity || folder.rfind(mark + "\\", 0) == 0;
        }
        if (fake.has_folder(mark) && !identity && fake.has_file("C:\\" + name)) {
            names.push_back(name);
        }
    }
    return names;
}

// Ended from outside at every platform call of a run in turn, then run
// again without faults: whatever the point, the second run completes the
// first one's clean-up and installs, and nothing of the user's is lost. A
// file at a name whose write was cut before its identity stays, told, with
// the user's older file beside it.
TEST_F(RecoveryTest, RunEndedAtAnyPointIsCompletedByTheNext) {
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    long long calls = fake.calls;
    ASSERT_GT(calls, 100);
    for (long long point = 1; point <= calls; ++point) {
        SetUp();
        fake.end_at_call = point;
        bool killed = false;
        try {
            run_installer_with({"INSTALL"});
        } catch (const ProcessKilled&) {
            killed = true;
        }
        ASSERT_TRUE(killed) << point;
        bool record_left = fake.has_folder(record_folder_path);
        std::vector<std::string> uncertain = written_without_identity();
        fake.end_at_call = 0;
        fake.events.clear();
        fake.current_folder = "D:\\DIST";  // started again where the user started it
        installer = InstallerState{};
        EXPECT_EQ(2, run_installer_with({"INSTALL"})) << point;
        // An empty record, ended before its sign was made or after it was
        // removed, goes at once, before the message.
        bool told = fake.events.front() == earlier_run_message ||
                    (fake.events.size() > 1 && fake.events[0] == "rmdir: C:\\INSTALL.SALVATI" &&
                     fake.events[1] == earlier_run_message);
        EXPECT_EQ(record_left, told) << point;
        std::string said;
        for (const std::string& event : fake.events) {
            if (event.rfind("print: ", 0) == 0) said += event;
        }
        for (const std::string& name : written_names) {
            std::string path = "C:\\" + name;
            bool older = before.count(fake.canonical(path)) != 0;
            bool uncertain_name =
                std::find(uncertain.begin(), uncertain.end(), name) != uncertain.end();
            std::string line =
                cannot_tell_message(path, older ? path + ".precedente" : std::string());
            EXPECT_EQ(uncertain_name, said.find(line) != std::string::npos) << point << name;
        }
        expect_machine_whole(uncertain);
        if (HasFailure()) {
            ADD_FAILURE() << "ended at call " << point
                          << "; the next run: " << ::testing::PrintToString(fake.events);
            return;
        }
    }
}

// A record as each phase leaves it: its recovery, as a whole event list,
// then the usual run.
struct LeftRecordCase {
    const char* label;
    std::vector<std::string> aside;      // the user's files in the record
    std::vector<std::string> marked;     // the names marked as the run's
    std::vector<std::string> own_files;  // the run's copies in C:\, noted in their marks
    std::vector<std::string> temporaries;
    Events recovery;
};

// The temporaries go last, just before the record's sign and the record.
Events before_record_removed(Events events, const std::string& event) {
    events.insert(events.end() - 2, event);
    return events;
}

void PrintTo(const LeftRecordCase& c, std::ostream* os) { *os << c.label; }

using LeftRecordTest = FakeMachineTableTest<LeftRecordCase>;

TEST_P(LeftRecordTest, IsRolledBackFirst) {
    const LeftRecordCase& c = GetParam();
    fake.current_folder = "D:\\DIST";
    fake.folders.insert(fake.canonical(record_folder_path));
    fake.folders.insert(fake.canonical(record_sign_path));
    for (const std::string& name : c.aside) fake.add_file(in_record(name), "user's " + name);
    for (const std::string& name : c.marked) fake.folders.insert(fake.canonical(mark_of(name)));
    for (const std::string& name : c.own_files) {
        fake.add_file("C:\\" + name, usual_content(name));
        fake.folders.insert(fake.canonical(identity_of(name)));
    }
    // Each with its entry in the record, made before the copy began.
    for (const std::string& path : c.temporaries) {
        fake.add_file(path, "half");
        std::string file = path.substr(path.rfind('\\') + 1);
        fake.folders.insert(
            fake.canonical(temporary_entry(file.substr(0, file.size() - std::strlen(".incompleto")),
                                           path.substr(0, path.rfind('\\')))));
    }
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");

    // No set this time: the run stops for want of it, after the recovery.
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(concat({{earlier_run_message},
                      c.recovery,
                      record_made(c.aside, false),
                      stopped_with(missing_file_message("PKUNZIP.EXE", "D:\\DIST"), written_names,
                                   c.aside)}),
              fake.events);
    for (const std::string& name : c.aside) {
        EXPECT_EQ("user's " + name, fake.content("C:\\" + name)) << name;
    }
    for (const std::string& path : c.temporaries) EXPECT_FALSE(fake.has_file(path)) << path;
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

INSTANTIATE_TEST_SUITE_P(
    Phases, LeftRecordTest,
    ::testing::Values(
        // Ended while moving aside: no name is the run's yet.
        LeftRecordCase{"WhileMovingAside",
                       {"PKUNZIP.EXE", "Kelmoran.EXE"},
                       {"PKUNZIP.EXE"},
                       {},
                       {},
                       record_closed({"PKUNZIP.EXE"}, {"PKUNZIP.EXE", "Kelmoran.EXE"})},
        LeftRecordCase{
            "AfterStaging",
            {"PKUNZIP.EXE", "Tobrix.ZIP"},
            written_names,
            {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"},
            {},
            record_closed(written_names, {"PKUNZIP.EXE", "Tobrix.ZIP"},
                          {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"})},
        // In the middle of a library copy: only the temporary is cut.
        LeftRecordCase{
            "DuringALibraryCopy",
            {"MSVCRT40.DLL"},
            written_names,
            {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP", "MSVCRT40.DLL"},
            {"C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL.incompleto"},
            before_record_removed(
                before_record_removed(
                    before_record_removed(
                        record_closed(written_names, {"MSVCRT40.DLL"},
                                      {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP",
                                       "MSVCRT40.DLL"}),
                        "clear read-only: C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL.incompleto"),
                    "delete: C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL.incompleto"),
                "rmdir: C:\\INSTALL.SALVATI\\MSVCRT40.DLL.incompleto2")},
        LeftRecordCase{
            "AtTheEndOfInstallationPrompt",
            {"Kelmoran.EXE", "Kelmoran.COM"},
            {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"},
            {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"},
            {},
            record_closed(
                {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"},
                {"Kelmoran.EXE", "Kelmoran.COM"},
                {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"})}),
    [](const ::testing::TestParamInfo<LeftRecordCase>& info) { return info.param.label; });

// Whole folder runs where something goes wrong at the end or is
// interrupted: told on screen, and the user's files back.
class TroubledRunTest : public FakeMachineTest {
protected:
    void SetUp() override {
        FakeMachineTest::SetUp();
        fake.current_folder = "D:\\DIST";
        add_distribution_set("D:\\DIST");
        fake.add_file("C:\\Kelmoran.COM", "user's Kelmoran.COM");
    }
};

const Events setup_run = {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"),
                          "run: C:\\Kelmoran"};

Events run_up_to_setup() {
    return concat({record_made({"Kelmoran.COM"}, false),
                   staging_from_dist,
                   {"cd: C:\\"},
                   library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                   setup_run});
}

// The user's C:\Kelmoran.COM would run instead of the setup program: it is
// out of the way while "C:\Kelmoran" runs, and back afterwards.
TEST_F(TroubledRunTest, UsersKelmoranComWaitsInTheRecord) {
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ(concat({run_up_to_setup(), staged_file_removal(), record_closed({}, {"Kelmoran.COM"}),
                      closing_notice(true)}),
              fake.events);
    EXPECT_EQ("user's Kelmoran.COM", fake.content("C:\\Kelmoran.COM"));
}

// A user's program of the name the run starts bare, PKUNZIP in C:\ or
// C:\Kelmoran, with an extension the interpreter tries before .EXE, would
// run in place of the set's: it waits in the record while the run's commands
// run, and comes back whole. One tried after .EXE stays where it is.
struct InTheWayRunCase {
    const char* label;
    const char* pathext;                  // null: unset
    std::vector<std::string> in_the_way;  // set aside, in the order of the search
    std::vector<std::string> left;        // the user's too, never in the way
};

void PrintTo(const InTheWayRunCase& c, std::ostream* os) { *os << c.label; }

class ProgramsInTheWayRunTest : public TroubledRunTest,
                                public ::testing::WithParamInterface<InTheWayRunCase> {};

TEST_P(ProgramsInTheWayRunTest, WaitInTheRecordAndComeBack) {
    const InTheWayRunCase& c = GetParam();
    if (c.pathext != nullptr) fake.environment["PATHEXT"] = c.pathext;
    for (const std::string& name : c.in_the_way) fake.add_file("C:\\" + name, "user's " + name);
    for (const std::string& name : c.left) fake.add_file("C:\\" + name, "user's " + name);
    std::map<std::string, std::string> before = fake.files;

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events expected = concat({run_up_to_setup(), staged_file_removal(),
                              record_closed({}, {"Kelmoran.COM"}), closing_notice(true)});
    std::string after = set_aside_event("Kelmoran.COM");
    for (auto name = c.in_the_way.rbegin(); name != c.in_the_way.rend(); ++name) {
        expected = inserted_after(expected, after, set_aside_event(*name));
    }
    // The clean-up takes the names as the record's listing gives them, which
    // the fake machine gives in capitals and in their order.
    std::vector<std::string> listed;
    for (std::string name : c.in_the_way) {
        for (char& letter : name) letter = static_cast<char>(std::toupper(letter));
        listed.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    after = put_back_event("Kelmoran.COM");
    for (auto name = listed.rbegin(); name != listed.rend(); ++name) {
        expected = inserted_after(expected, after, put_back_event(*name));
    }
    EXPECT_EQ(expected, fake.events);
    EXPECT_EQ((std::vector<std::string>{"C:\\PKUNZIP.EXE", "C:\\PKUNZIP.EXE", "C:\\KELMORAN.EXE"}),
              fake.started);
    for (const auto& file : before) EXPECT_EQ(file.second, fake.files[file.first]) << file.first;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ProgramsInTheWayRunTest,
    ::testing::Values(
        InTheWayRunCase{"WindowsDefault",
                        ".COM;.EXE;.BAT;.CMD",
                        {"PKUNZIP.COM"},
                        {"PKUNZIP.BAT", "Kelmoran.CMD"}},
        InTheWayRunCase{"UnsetAsWineTriesThem",
                        nullptr,
                        {"PKUNZIP.COM", "PKUNZIP.BAT", "Kelmoran.BAT", "Kelmoran.CMD"},
                        {"PKUNZIP.VBS"}},
        InTheWayRunCase{"BatchFilesFirst", ".BAT;.EXE;.COM", {"Kelmoran.BAT"}, {"PKUNZIP.COM"}}),
    [](const ::testing::TestParamInfo<InTheWayRunCase>& info) { return info.param.label; });

// A PATHEXT whose extensions before .EXE the record cannot keep under their
// names stops the run before it writes anything.
TEST_F(TroubledRunTest, UnkeepableProgramNamesStopBeforeAnything) {
    fake.environment["PATHEXT"] = ".COM;.TOOLONGEXT;.EXE";
    fake.add_file("C:\\PKUNZIP.COM", "user's PKUNZIP.COM");
    std::map<std::string, std::string> before = fake.files;
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ(notice_after("\n\n\nL'installazione non puo' proseguire perche' la variabile PATHEXT "
                           "fa cercare i programmi, prima che con .EXE, con un'estensione che non "
                           "e' possibile mettere da parte:\n"
                           "                            .TOOLONGEXT\n"),
              fake.events);
    EXPECT_EQ(before, fake.files);
}

// Said before the notice, anywhere in the run.
bool printed_anywhere(const std::string& text) {
    for (const std::string& event : fake.events) {
        if (event.rfind("print: ", 0) == 0 && event.find(text) != std::string::npos) return true;
    }
    return false;
}

// A user's file of a library temporary's name, in the Windows or the System
// folder, is no temporary of the run's: it stays, and the library that
// cannot be copied there is told.
TEST_F(TroubledRunTest, UsersFileAtATemporarysNameStays) {
    fake.add_file("C:\\WINDOWS\\VB40032.DLL.incompleto", "user's own");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL", "installed");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL.incompleto", "user's other");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ("user's own", fake.content("C:\\WINDOWS\\VB40032.DLL.incompleto"));
    EXPECT_EQ("user's other", fake.content("C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL.incompleto"));
    EXPECT_FALSE(fake.has_file("C:\\WINDOWS\\VB40032.DLL"));
    EXPECT_TRUE(
        printed_anywhere("Il nome C:\\WINDOWS\\VB40032.DLL.incompleto e' gia' in uso: "
                         "la libreria VB40032.DLL non e' stata posta nella cartella "
                         "C:\\WINDOWS.\n"));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// Where the disk takes no more folders, the identity of a copy cannot be
// noted; the process that wrote it still knows it as its own, and its stop
// deletes it and gives the user's file back.
TEST_F(TroubledRunTest, CopyWhoseIdentityCouldNotBeNotedIsStillTheRuns) {
    fake.add_file("C:\\MSVCRT40.DLL", "user's MSVCRT40.DLL");
    fake.folders_refused.insert(fake.canonical(mark_of("MSVCRT40.DLL")));
    fake.damaged_entries.insert("VB40032.DLL");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ("user's MSVCRT40.DLL", fake.content("C:\\MSVCRT40.DLL"));
    EXPECT_FALSE(fake.has_file("C:\\MSVCRT40.DLL.precedente"));
    EXPECT_FALSE(printed_anywhere("Non si puo' stabilire"));
    EXPECT_TRUE(printed_anywhere("Tobrix.ZIP\ne' danneggiato o incompleto."));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// A record longer than one listing: its first entries done, the rest is
// read and done too, and nothing is said of entries that are not the run's.
TEST_F(TroubledRunTest, RecordLongerThanOneListingIsCompleted) {
    fake.folders.insert(fake.canonical(record_folder_path));
    fake.folders.insert(fake.canonical(record_sign_path));
    for (int i = 0; i < 70; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "PKUNZIP.X%02d", i);
        fake.add_file(in_record(name), std::string("user's ") + name);
    }
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    for (int i = 0; i < 70; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "PKUNZIP.X%02d", i);
        EXPECT_EQ(std::string("user's ") + name, fake.content(std::string("C:\\") + name));
    }
    EXPECT_FALSE(printed_anywhere("che l'installazione non ha creato"));
    EXPECT_FALSE(printed_anywhere("non tutti i file"));
    EXPECT_NE(fake.events.end(),
              std::find(fake.events.begin(), fake.events.end(), "run: C:\\Kelmoran"));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// A user's file in the record that another program holds is named; the
// next run, once it is free, puts it back.
TEST_F(TroubledRunTest, HeldFileInTheRecordIsNamed) {
    fake.folders.insert(fake.canonical(record_folder_path));
    fake.folders.insert(fake.canonical(record_sign_path));
    fake.add_file(in_record("Kelmoran.ZIP"), "user's Kelmoran.ZIP");
    fake.locked.insert(fake.canonical(in_record("Kelmoran.ZIP")));
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_TRUE(
        printed_anywhere("Il file C:\\INSTALL.SALVATI\\Kelmoran.ZIP e' in uso da un altro "
                         "programma e per ora non puo' tornare al suo posto.\n"));
    EXPECT_EQ("user's Kelmoran.ZIP", fake.content(in_record("Kelmoran.ZIP")));
}

// A name the run never marked, where someone has put a file since: it is
// not called a copy of the run's.
TEST_F(TroubledRunTest, FileAtANameNeverMarkedIsNotCalledChanged) {
    fake.folders.insert(fake.canonical(record_folder_path));
    fake.folders.insert(fake.canonical(record_sign_path));
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE", "user's newer PKUNZIP.EXE");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_TRUE(
        printed_anywhere("Il file C:\\PKUNZIP.EXE non e' dell'installazione e resta "
                         "com'e'; quello di prima ora e' C:\\PKUNZIP.EXE.precedente.\n"));
    EXPECT_FALSE(printed_anywhere("e' stato cambiato dopo la copia"));
    EXPECT_EQ("user's newer PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE.precedente"));
}

const char held_message[] =
    "print: \n\nNon e' possibile cancellare il file\n"
    "                            C:\\Sarvento.ZIP\n"
    "Chiudere i programmi che potrebbero usarlo e premere un tasto per riprovare,\n"
    "oppure premere Esc per rinunciare.\n";

// Something the setup program started still holds C:\Sarvento.ZIP.
struct HeldCase {
    const char* label;
    std::deque<std::string> keys;  // after the one of the end-of-installation prompt
    Events removal;                // from the removal of C:\Sarvento.ZIP on
    bool record_left;
};

void PrintTo(const HeldCase& c, std::ostream* os) { *os << c.label; }

class HeldFileTest : public TroubledRunTest, public ::testing::WithParamInterface<HeldCase> {};

const Events sarvento_tried = {"clear read-only: C:\\Sarvento.ZIP", "delete: C:\\Sarvento.ZIP"};

TEST_P(HeldFileTest, IsNamedAndTriedAgain) {
    const HeldCase& c = GetParam();
    fake.holds_after["C:\\Kelmoran"] = "C:\\Sarvento.ZIP";
    fake.keys = c.keys;
    fake.keys.push_front("x");

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events removal = staged_file_removal();
    removal.resize(2 + 3 * 4);  // the prompt, its key, three files removed
    EXPECT_EQ(concat({run_up_to_setup(), removal, c.removal}), fake.events);
    EXPECT_EQ(c.record_left, fake.has_folder(record_folder_path));
    EXPECT_EQ("user's Kelmoran.COM", fake.content("C:\\Kelmoran.COM"));
}

const char left_message[] =
    "\nAlcuni file sono rimasti nella cartella C:\\INSTALL.SALVATI:\n"
    "il prossimo avvio dell'installazione li rimettera' al loro posto.\n";

INSTANTIATE_TEST_SUITE_P(
    Cases, HeldFileTest,
    ::testing::Values(
        // Given up: the record keeps it for the next run; the rest goes, and
        // the user's files come back wherever their names are free.
        HeldCase{"GivenUpWithEsc",
                 {"Esc"},
                 concat({sarvento_tried,
                         {held_message, "key: Esc"},
                         noted_copy_removed("C:\\Tobrix.ZIP"),
                         sarvento_tried,
                         {"move: C:\\INSTALL.SALVATI\\Kelmoran.COM -> C:\\Kelmoran.COM",
                          "rmdir: C:\\INSTALL.SALVATI"},
                         notice_after(left_message)}),
                 true},
        HeldCase{"GivenUpWithCtrlC",
                 {"Ctrl+C"},
                 concat({sarvento_tried,
                         {held_message, "key: Ctrl+C"},
                         noted_copy_removed("C:\\Tobrix.ZIP"),
                         sarvento_tried,
                         {"move: C:\\INSTALL.SALVATI\\Kelmoran.COM -> C:\\Kelmoran.COM",
                          "rmdir: C:\\INSTALL.SALVATI"},
                         notice_after(left_message)}),
                 true}),
    [](const ::testing::TestParamInfo<HeldCase>& info) { return info.param.label; });

// Closed once the user has read the message: the next try removes it.
TEST_F(TroubledRunTest, HeldFileLetGoIsRemovedAtTheRetry) {
    fake.holds_after["C:\\Kelmoran"] = "C:\\Sarvento.ZIP";
    fake.keys = {"x", "x"};
    fake.release_at_key = 2;  // the retry's key, not the prompt's
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events removal = staged_file_removal();
    removal.resize(2 + 3 * 4);
    EXPECT_EQ(concat({run_up_to_setup(),
                      removal,
                      sarvento_tried,
                      {held_message, "key"},
                      noted_copy_removed("C:\\Sarvento.ZIP"),
                      noted_copy_removed("C:\\Tobrix.ZIP"),
                      record_closed({}, {"Kelmoran.COM"}),
                      closing_notice(true)}),
              fake.events);
    EXPECT_FALSE(fake.has_file("C:\\Sarvento.ZIP"));
}

const char interrupted_message[] = "\n\nInstallazione interrotta.\n";

const std::vector<std::string> staged_names = {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP",
                                               "Sarvento.ZIP", "Tobrix.ZIP"};

// The console's control event while the setup program runs: the installer
// waits for the command, then stops cleanly.
TEST_F(TroubledRunTest, ControlEventDuringTheSetupStopsCleanly) {
    // The six staging copies, the extraction, eight library copies, the
    // extraction of the setup archive, then the setup program.
    fake.control_event_at_run = {6 + 1 + 8 + 1};
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events expected = run_up_to_setup();
    expected.push_back("control event");
    EXPECT_EQ(concat({expected, stopped_with(interrupted_message, staged_names, {"Kelmoran.COM"},
                                             staged_names)}),
              fake.events);
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// Ctrl+C at the end-of-installation prompt stops the same way.
TEST_F(TroubledRunTest, CtrlCAtThePromptStopsCleanly) {
    fake.keys = {"Ctrl+C"};
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events prompt = staged_file_removal();
    prompt.resize(1);
    EXPECT_EQ(
        concat({run_up_to_setup(),
                prompt,
                {"key: Ctrl+C"},
                stopped_with(interrupted_message, staged_names, {"Kelmoran.COM"}, staged_names)}),
        fake.events);
}

// A library copy that fails: the temporary goes, the run says which file
// and folder and why it likely failed, and the user's files come back. The
// disk is called full only when the drive has less room than the file.
struct FailedLibraryCopyCase {
    const char* label;
    long long room_on_c;
    bool refused;  // the folder refuses the file: read-only, no rights
    Events during_copy;
    const char* cause;
    // The Windows folder, with the System folder in it, and what Windows
    // tells of the drives' room where the fake does not count it.
    std::string windows_folder = "C:\\WINDOWS";
    std::map<char, long long> free_space_told = {};
    // The refused copy leaves the first half of its target, as on a full
    // drive whose room the fake does not count.
    bool cut = false;
};

void PrintTo(const FailedLibraryCopyCase& c, std::ostream* os) { *os << c.label; }

class FailedLibraryCopyTest : public TroubledRunTest,
                              public ::testing::WithParamInterface<FailedLibraryCopyCase> {};

TEST_P(FailedLibraryCopyTest, StopsWithTheFileFolderAndLikelyCauseNamed) {
    const FailedLibraryCopyCase& c = GetParam();
    fake.room_on_c = c.room_on_c;
    fake.free_space_told = c.free_space_told;
    fake.system_folder = c.windows_folder + "\\SYSTEM";
    fake.folders.insert(fake.canonical(fake.system_folder));
    std::string temporary = c.windows_folder + "\\MSVCRT40.DLL.incompleto";
    std::string library_copy_line = "copy C:\\MSVCRT40.DLL " + temporary + " > nul";
    if (c.refused) fake.failing_commands[library_copy_line] = CommandFailure(1, c.cut);
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    std::string entry = temporary_entry("MSVCRT40.DLL", c.windows_folder);
    Events expected =
        concat({record_made({"Kelmoran.COM"}, false),
                staging_from_dist,
                {"cd: C:\\", "run: PKUNZIP -D -O C:\\Tobrix", own_copy_noted("MSVCRT40.DLL"),
                 own_copy_noted("OLEPRO32.DLL"), own_copy_noted("STKIT432.DLL"),
                 own_copy_noted("VB40032.DLL"), "mkdir: " + entry, "run: " + library_copy_line},
                c.during_copy,
                stopped_with(std::string("\n\n\nL'installazione non puo' proseguire perche' non e' "
                                         "stato possibile copiare il file\n"
                                         "                            MSVCRT40.DLL\n"
                                         "nella cartella\n"
                                         "                            ") +
                                 c.windows_folder + "\n" + c.cause,
                             written_names, {"Kelmoran.COM"},
                             {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP",
                              "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"})});
    // The temporary's entry goes with the other temporaries, last.
    auto sign_removed =
        std::find(expected.begin(), expected.end(), std::string("rmdir: ") + record_sign_path);
    expected.insert(sign_removed, "rmdir: " + entry);
    EXPECT_EQ(expected, fake.events);
    EXPECT_FALSE(fake.has_file(c.windows_folder + "\\MSVCRT40.DLL"));
    EXPECT_FALSE(fake.has_file(temporary));
    EXPECT_EQ("user's Kelmoran.COM", fake.content("C:\\Kelmoran.COM"));
}

const char disk_full_cause[] = "Probabilmente il disco e' pieno.\n";
const char refused_cause[] =
    "La cartella non ha accettato il file, per esempio per mancanza di permessi.\n";
const char room_unknown_cause[] =
    "Il disco potrebbe essere pieno, oppure la cartella potrebbe non aver accettato il file, per "
    "esempio per mancanza di permessi.\n";

INSTANTIATE_TEST_SUITE_P(
    Causes, FailedLibraryCopyTest,
    ::testing::Values(
        // Room for the set and the four libraries in C:\, and 10 bytes more:
        // the 15 bytes of a library do not fit.
        FailedLibraryCopyCase{"DiskFull",
                              151,
                              false,
                              {"disk full: C:\\WINDOWS\\MSVCRT40.DLL.INCOMPLETO",
                               "delete: C:\\WINDOWS\\MSVCRT40.DLL.incompleto"},
                              disk_full_cause},
        // A read-only Windows folder: the interpreter's "Access denied.".
        FailedLibraryCopyCase{"RefusedWithRoomOnTheDisk", -1, true, {}, refused_cause},
        FailedLibraryCopyCase{"RefusedWithJustEnoughRoom", 141 + 15, true, {}, refused_cause},
        // The room is the target folder's drive's, not the staging folder's.
        FailedLibraryCopyCase{"WindowsOnAFullDriveWhileCHasRoom",
                              -1,
                              true,
                              {"delete: D:\\WINDOWS\\MSVCRT40.DLL.incompleto"},
                              disk_full_cause,
                              "D:\\WINDOWS",
                              {{'D', 0}},
                              true},
        FailedLibraryCopyCase{"WindowsOnADriveWithRoomWhileCIsFull",
                              -1,
                              true,
                              {},
                              refused_cause,
                              "D:\\WINDOWS",
                              {{'C', 0}}},
        // Windows cannot tell the room: neither cause is certain.
        FailedLibraryCopyCase{
            "RoomUnknown", -1, true, {}, room_unknown_cause, "C:\\WINDOWS", {{'C', -1}}}),
    [](const ::testing::TestParamInfo<FailedLibraryCopyCase>& info) { return info.param.label; });

// A folder of the user's in C:\ with the name of a file of the set: the
// staging copy cannot land there, though the disk has room.
TEST_F(TroubledRunTest, StagingOntoAFolderOfTheNameIsNoFullDisk) {
    fake.add_file("C:\\Sarvento.ZIP\\LEGGIMI.TXT", "the user's");
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events staging = staging_from_dist;
    staging.resize(7);
    EXPECT_EQ(
        concat({record_made({"Kelmoran.COM"}, false), staging,
                stopped_with("\n\n\nL'installazione non puo' proseguire perche' non e' "
                             "stato possibile copiare il file\n"
                             "                            Sarvento.ZIP\n"
                             "nella cartella\n"
                             "                            C:\\\n" +
                                 std::string(refused_cause),
                             written_names, {"Kelmoran.COM"}, {"PKUNZIP.EXE", "Kelmoran.ZIP"})}),
        fake.events);
    EXPECT_EQ("the user's", fake.content("C:\\Sarvento.ZIP\\LEGGIMI.TXT"));
}

// A runtime-library archive that does not give all four libraries: none is
// copied anywhere (a copy line would only get the interpreter's English
// "File not found."), the run says in its own words what is wrong with the
// archive, and everything of the run's goes.
struct UnusableArchiveCase {
    const char* label;
    std::set<std::string> damaged_entries;
    bool cut;
    long long room_on_c;
    std::vector<std::string> extracted;  // the libraries that came out
    const char* message;
    // Libraries the archive lacks: the extractor, told to write only the
    // four, writes the others and ends with 0.
    std::vector<std::string> not_in_archive = {};
};

void PrintTo(const UnusableArchiveCase& c, std::ostream* os) { *os << c.label; }

class UnusableArchiveTest : public TroubledRunTest,
                            public ::testing::WithParamInterface<UnusableArchiveCase> {};

TEST_P(UnusableArchiveTest, StopsBeforeAnyLibraryCopy) {
    const UnusableArchiveCase& c = GetParam();
    fake.damaged_entries = c.damaged_entries;
    if (c.cut) fake.cut_archives.insert("TOBRIX.ZIP");
    fake.room_on_c = c.room_on_c;
    std::vector<std::string>& entries = fake.archives["TOBRIX.ZIP"];
    for (const std::string& library : c.not_in_archive) {
        entries.erase(std::find(entries.begin(), entries.end(), library));
    }

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    std::vector<std::string> deleted = {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",
                                        "Tobrix.ZIP"};
    deleted.insert(deleted.end(), c.extracted.begin(), c.extracted.end());
    Events extraction = {"cd: C:\\", "run: PKUNZIP -D -O C:\\Tobrix"};
    for (const std::string& library : c.extracted) extraction.push_back(own_copy_noted(library));
    EXPECT_EQ(concat({record_made({"Kelmoran.COM"}, false), staging_from_dist, extraction,
                      stopped_with(c.message, written_names, {"Kelmoran.COM"}, deleted)}),
              fake.events);
    EXPECT_TRUE(fake.not_found.empty());
    for (const char* library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        for (std::string folder : {"C:\\", "C:\\WINDOWS\\", "C:\\WINDOWS\\SYSTEM\\"}) {
            EXPECT_FALSE(fake.has_file(folder + library)) << folder << library;
        }
    }
    EXPECT_EQ("user's Kelmoran.COM", fake.content("C:\\Kelmoran.COM"));
}

const char damaged_archive_message[] =
    "\n\n\nL'installazione non puo' proseguire perche' l'archivio\n"
    "                            Tobrix.ZIP\n"
    "e' danneggiato o incompleto.\n";

INSTANTIATE_TEST_SUITE_P(
    Archives, UnusableArchiveTest,
    ::testing::Values(UnusableArchiveCase{"OneLibraryDamaged",
                                          {"STKIT432.DLL"},
                                          false,
                                          -1,
                                          {"MSVCRT40.DLL", "OLEPRO32.DLL", "VB40032.DLL"},
                                          damaged_archive_message},
                      UnusableArchiveCase{"CutShort", {}, true, -1, {}, damaged_archive_message},
                      // Status 0 and some libraries out: the archive lacks
                      // the others, whichever they are.
                      UnusableArchiveCase{"FirstLibraryNotInTheArchive",
                                          {},
                                          false,
                                          -1,
                                          {"OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"},
                                          damaged_archive_message,
                                          {"MSVCRT40.DLL"}},
                      UnusableArchiveCase{"MiddleLibrariesNotInTheArchive",
                                          {},
                                          false,
                                          -1,
                                          {"MSVCRT40.DLL", "VB40032.DLL"},
                                          damaged_archive_message,
                                          {"OLEPRO32.DLL", "STKIT432.DLL"}},
                      // Room for the set (81 bytes) and two libraries of 15, and 5 bytes.
                      UnusableArchiveCase{
                          "DiskFilledByTheExtraction",
                          {},
                          false,
                          81 + 2 * 15 + 5,
                          {"MSVCRT40.DLL", "OLEPRO32.DLL"},
                          "\n\n\nL'installazione non puo' proseguire perche' non e' stato "
                          "possibile estrarre l'archivio\n"
                          "                            Tobrix.ZIP\n"
                          "nella cartella\n"
                          "                            C:\\\n"
                          "Probabilmente il disco e' pieno.\n"}),
    [](const ::testing::TestParamInfo<UnusableArchiveCase>& info) { return info.param.label; });

// A folder of the record's name without the record's sign is no record,
// whatever it holds: a user's own, with a file and a folder in it, or with
// files of the set's names in the shapes a record's entries have. The run
// says so and stops before writing anything.
struct ForeignFolderCase {
    const char* label;
    std::vector<std::string> files;
    std::vector<std::string> folders;
};

void PrintTo(const ForeignFolderCase& c, std::ostream* os) { *os << c.label; }

class ForeignFolderTest : public TroubledRunTest,
                          public ::testing::WithParamInterface<ForeignFolderCase> {};

TEST_P(ForeignFolderTest, IsLeftAlone) {
    for (const std::string& name : GetParam().files) fake.add_file(in_record(name), "the user's");
    for (const std::string& name : GetParam().folders) {
        fake.folders.insert(fake.canonical(in_record(name)));
    }
    auto files = fake.files;
    auto folders = fake.folders;

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(concat({{"rmdir: C:\\INSTALL.SALVATI"},
                      notice_after("\n\nLa cartella C:\\INSTALL.SALVATI non e' dell'installazione "
                                   "e ne impedisce il lavoro: rinominarla o toglierla, poi "
                                   "riavviare l'installazione.\n")}),
              fake.events);
    EXPECT_EQ(files, fake.files);
    EXPECT_EQ(folders, fake.folders);
}

INSTANTIATE_TEST_SUITE_P(
    Folders, ForeignFolderTest,
    ::testing::Values(ForeignFolderCase{"UsersOwnFiles", {"README.TXT"}, {"LETTERE"}},
                      ForeignFolderCase{"FileOfASetFilesName", {"PKUNZIP.EXE"}, {}},
                      ForeignFolderCase{
                          "EntriesOfARecordsShapes", {"Tobrix.ZIP"}, {"PKUNZIP.EXE.copia"}}),
    [](const ::testing::TestParamInfo<ForeignFolderCase>& info) { return info.param.label; });

// An empty folder of the record's name is what a run ended between making
// the record and its sign leaves (or between removing them): it goes, and
// the run installs.
TEST_F(TroubledRunTest, EmptyFolderOfTheRecordsNameIsALeftRecord) {
    fake.folders.insert(fake.canonical(record_folder_path));
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ(concat({{"rmdir: C:\\INSTALL.SALVATI", earlier_run_message},
                      run_up_to_setup(),
                      staged_file_removal(),
                      record_closed({}, {"Kelmoran.COM"}),
                      closing_notice(true)}),
              fake.events);
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// A file put at C:\PKUNZIP.EXE by the user after the run had copied its own
// there: another file, or of another size, than the one in the mark, so it
// is the user's. It stays, the user's older file of that name comes back
// beside it under a free name, and the run says where each of the two is.
std::string changed_message(const std::string& path, const std::string& older) {
    return "Il file " + path +
           " e' stato cambiato dopo la copia dell'installazione e resta com'e'; quello di "
           "prima ora e' " +
           older + ".\n";
}

// The earlier run's copy of C:\PKUNZIP.EXE, as its identity names it.
const char earlier_copy[] = "the earlier run's PKUNZIP.EXE";

// The decision is written first, then the older file goes beside the newer,
// then the identity (where the mark holds one), the mark and the decision go.
Events kept_as_users(const std::string& name, const std::string& beside,
                     const std::string& identity, const std::string& told = "") {
    std::string users = in_record(name) + ".utente";
    Events events = {"mkdir: " + users};
    if (!beside.empty()) events.push_back("move: " + in_record(name) + " -> " + beside);
    events.push_back("print: " + (told.empty() ? changed_message("C:\\" + name, beside) : told));
    if (!identity.empty()) events.push_back("rmdir: " + identity);
    events.push_back("rmdir: " + mark_of(name));
    events.push_back("rmdir: " + users);
    return events;
}

Events kept_as_users(const std::string& name, const std::string& beside) {
    return kept_as_users(name, beside, identity_of(name, earlier_copy));
}

// The rest of a run that finds the user's C:\PKUNZIP.EXE and C:\Kelmoran.COM
// and installs.
Events run_beside_users_extractor() {
    Events run = run_up_to_setup();
    run.erase(run.begin(), run.begin() + record_made({"Kelmoran.COM"}, false).size());
    return concat({record_made({"PKUNZIP.EXE", "Kelmoran.COM"}, false), run,
                   inserted_after(staged_file_removal(), "rmdir: " + mark_of("PKUNZIP.EXE"),
                                  put_back_event("PKUNZIP.EXE")),
                   record_closed({}, {"Kelmoran.COM"}), closing_notice(true)});
}

// The recovery of an earlier run's record, the record closed, then the run
// beside the user's extractor.
Events completed_then_installed(const Events& recovery) {
    return concat(
        {{earlier_run_message},
         recovery,
         {std::string("rmdir: ") + record_sign_path, std::string("rmdir: ") + record_folder_path},
         run_beside_users_extractor()});
}

// The names NAME.precedente, NAME.precedente2, ... up to the last'th.
std::vector<std::string> precedente_names(const std::string& name, int last) {
    std::vector<std::string> names = {name + ".precedente"};
    for (int number = 2; number <= last; ++number)
        names.push_back(name + ".precedente" + std::to_string(number));
    return names;
}

struct ChangedCase {
    const char* label;
    std::string content;  // of C:\PKUNZIP.EXE when the next run starts
    long long time;
    bool noted;                      // the mark holds the identity of the earlier run's copy
    bool made_anew;                  // C:\PKUNZIP.EXE is not that copy, though of its content
    std::vector<std::string> taken;  // names beside it with the user's files
    Events recovery;
    std::string beside;  // where the older file lands; empty: not beside
    std::string after;   // C:\PKUNZIP.EXE at the end
    std::vector<std::string> taken_by_folders = {};  // names beside it with folders
};

void PrintTo(const ChangedCase& c, std::ostream* os) { *os << c.label; }

class ChangedBehindMarkTest : public TroubledRunTest,
                              public ::testing::WithParamInterface<ChangedCase> {};

TEST_P(ChangedBehindMarkTest, RecoveryKeepsBothFiles) {
    const ChangedCase& c = GetParam();
    for (const std::string& folder :
         {std::string(record_folder_path), std::string(record_sign_path), mark_of("PKUNZIP.EXE")}) {
        fake.folders.insert(fake.canonical(folder));
    }
    if (c.noted) fake.folders.insert(fake.canonical(identity_of("PKUNZIP.EXE", earlier_copy)));
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    // The earlier run's copy, or a file of the user's made in its place.
    fake.add_file("C:\\PKUNZIP.EXE", c.made_anew ? earlier_copy : c.content);
    if (c.made_anew) fake.add_file("C:\\PKUNZIP.EXE", c.content);
    fake.set_time("C:\\PKUNZIP.EXE", c.time);
    for (const std::string& name : c.taken) fake.add_file("C:\\" + name, "user's " + name);
    for (const std::string& name : c.taken_by_folders) {
        fake.folders.insert(fake.canonical("C:\\" + name));
    }

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(completed_then_installed(c.recovery), fake.events);
    for (const std::string& name : c.taken_by_folders) {
        EXPECT_TRUE(fake.has_folder("C:\\" + name)) << name;
    }
    EXPECT_EQ(c.after, fake.content("C:\\PKUNZIP.EXE"));
    if (!c.beside.empty()) {
        EXPECT_EQ("user's older PKUNZIP.EXE", fake.content(c.beside));
    }
    for (const std::string& name : c.taken) {
        EXPECT_EQ("user's " + name, fake.content("C:\\" + name)) << name;
    }
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

INSTANTIATE_TEST_SUITE_P(
    Marks, ChangedBehindMarkTest,
    ::testing::Values(
        ChangedCase{"ChangedSize",
                    "user's newer PKUNZIP.EXE",
                    0,
                    true,
                    true,
                    {},
                    kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente"),
                    "C:\\PKUNZIP.EXE.precedente",
                    "user's newer PKUNZIP.EXE"},
        // Another file of the copy's very size and time is still another file.
        ChangedCase{"SameSizeAndTimeAnotherFile",
                    earlier_copy,
                    0,
                    true,
                    true,
                    {},
                    kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente"),
                    "C:\\PKUNZIP.EXE.precedente",
                    earlier_copy},
        // Never over a file of the user's: the next free name.
        ChangedCase{"PrecedenteTaken",
                    "user's newer PKUNZIP.EXE",
                    0,
                    true,
                    true,
                    {"PKUNZIP.EXE.precedente"},
                    kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente2"),
                    "C:\\PKUNZIP.EXE.precedente2",
                    "user's newer PKUNZIP.EXE"},
        // A folder of the name takes it as a file would.
        ChangedCase{"PrecedenteTakenByAFolder",
                    "user's newer PKUNZIP.EXE",
                    0,
                    true,
                    true,
                    {},
                    kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente2"),
                    "C:\\PKUNZIP.EXE.precedente2",
                    "user's newer PKUNZIP.EXE",
                    {"PKUNZIP.EXE.precedente"}},
        // Only the last of the names tried is free: the older file goes there.
        ChangedCase{"OnlyTheLastNameFree", "user's newer PKUNZIP.EXE", 0, true, true,
                    precedente_names("PKUNZIP.EXE", 98),
                    kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente99"),
                    "C:\\PKUNZIP.EXE.precedente99", "user's newer PKUNZIP.EXE"},
        // Still the run's copy: it goes, and the older file comes back.
        ChangedCase{"Unchanged",
                    earlier_copy,
                    0,
                    true,
                    false,
                    {},
                    {"clear read-only: C:\\PKUNZIP.EXE", "delete: C:\\PKUNZIP.EXE",
                     "rmdir: " + identity_of("PKUNZIP.EXE", earlier_copy),
                     "rmdir: " + mark_of("PKUNZIP.EXE"), put_back_event("PKUNZIP.EXE")},
                    "",
                    "user's older PKUNZIP.EXE"},
        // A backup or antivirus program that only touched the time: still
        // the run's copy.
        ChangedCase{"OnlyTheTimeChanged",
                    earlier_copy,
                    0x1DB2F0A12345678,
                    true,
                    false,
                    {},
                    {"clear read-only: C:\\PKUNZIP.EXE", "delete: C:\\PKUNZIP.EXE",
                     "rmdir: " + identity_of("PKUNZIP.EXE", earlier_copy),
                     "rmdir: " + mark_of("PKUNZIP.EXE"), put_back_event("PKUNZIP.EXE")},
                    "",
                    "user's older PKUNZIP.EXE"},
        // A mark without identity (a run ended before it wrote that name, or
        // right after its write) proves nothing: both files are kept.
        ChangedCase{
            "MarkWithoutIdentity",
            earlier_copy,
            0,
            false,
            false,
            {},
            kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente", "",
                          cannot_tell_message("C:\\PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente")),
            "C:\\PKUNZIP.EXE.precedente",
            earlier_copy}),
    [](const ::testing::TestParamInfo<ChangedCase>& info) { return info.param.label; });

// The same at the end of a live run: while the setup program ran, the user
// put a file of their own at C:\PKUNZIP.EXE, by size or by time only.
struct LiveChangeCase {
    const char* label;
    FakePlatform::Write write;
};

void PrintTo(const LiveChangeCase& c, std::ostream* os) { *os << c.label; }

class LiveChangeTest : public TroubledRunTest,
                       public ::testing::WithParamInterface<LiveChangeCase> {};

TEST_P(LiveChangeTest, EndOfRunKeepsBothFiles) {
    fake.add_file("C:\\PKUNZIP.EXE", "user's older PKUNZIP.EXE");
    fake.writes_after["C:\\Kelmoran"] = GetParam().write;

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events removal = staged_file_removal();
    Events first = noted_copy_removed("C:\\PKUNZIP.EXE");
    Events kept =
        kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente", identity_of("PKUNZIP.EXE"));
    removal.erase(removal.begin() + 2, removal.begin() + 2 + first.size());
    removal.insert(removal.begin() + 2, kept.begin(), kept.end());
    Events run = run_up_to_setup();
    run.erase(run.begin(), run.begin() + record_made({"Kelmoran.COM"}, false).size());
    EXPECT_EQ(concat({record_made({"PKUNZIP.EXE", "Kelmoran.COM"}, false), run, removal,
                      record_closed({}, {"Kelmoran.COM"}), closing_notice(true)}),
              fake.events);
    EXPECT_EQ(GetParam().write.content, fake.content("C:\\PKUNZIP.EXE"));
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE.precedente"));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

INSTANTIATE_TEST_SUITE_P(
    Changes, LiveChangeTest,
    ::testing::Values(
        LiveChangeCase{"ChangedSize", {"C:\\PKUNZIP.EXE", "user's newer PKUNZIP.EXE", 0}},
        // Of the 20 bytes of the set's "original PKUNZIP.EXE", but another file.
        LiveChangeCase{"AnotherFileOfTheSameSize", {"C:\\PKUNZIP.EXE", "user's PKUNZIP.EXE 2", 7}}),
    [](const ::testing::TestParamInfo<LiveChangeCase>& info) { return info.param.label; });

// All 99 names beside taken: the line says which name to free.
const char no_free_name_message[] =
    "print: Il file C:\\PKUNZIP.EXE e' stato cambiato dopo la copia dell'installazione e resta "
    "com'e'; quello di prima resta in C:\\INSTALL.SALVATI\\PKUNZIP.EXE: liberare il nome "
    "C:\\PKUNZIP.EXE.precedente per riaverlo.\n";
// What is left in the record waits for the user: no promise for the next run.
const char blocked_left_message[] =
    "\nAlcuni file sono rimasti nella cartella C:\\INSTALL.SALVATI:\n"
    "seguire le indicazioni date sopra, poi riavviare l'installazione.\n";

// The same with no free name beside: the newer file stays and the older one
// in the record. The removal goes on without naming the file as one it
// cannot delete, and the run ends saying that files are left in the record.
TEST_F(TroubledRunTest, LiveChangeWithNoFreeNameBesideLeavesTheOlderFileInTheRecord) {
    fake.add_file("C:\\PKUNZIP.EXE", "user's older PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE.precedente", "taken");
    for (int number = 2; number <= 99; ++number) {
        fake.add_file("C:\\PKUNZIP.EXE.precedente" + std::to_string(number), "taken");
    }
    fake.writes_after["C:\\Kelmoran"] = {"C:\\PKUNZIP.EXE", "user's newer PKUNZIP.EXE", 0};

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events removal = staged_file_removal();
    Events first = noted_copy_removed("C:\\PKUNZIP.EXE");
    removal.erase(removal.begin() + 2, removal.begin() + 2 + first.size());
    removal.insert(removal.begin() + 2,
                   {"mkdir: " + in_record("PKUNZIP.EXE") + ".utente", no_free_name_message});
    Events run = run_up_to_setup();
    run.erase(run.begin(), run.begin() + record_made({"Kelmoran.COM"}, false).size());
    EXPECT_EQ(concat({record_made({"PKUNZIP.EXE", "Kelmoran.COM"}, false),
                      run,
                      removal,
                      {put_back_event("Kelmoran.COM"), std::string("rmdir: ") + record_folder_path},
                      notice_after(blocked_left_message)}),
              fake.events);
    EXPECT_EQ("user's newer PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content(in_record("PKUNZIP.EXE")));
}

// No free name beside the newer file: the older one stays in the record,
// the run says so and stops, and the next run, once the user has freed a
// name, gives it back there and installs.
TEST_F(TroubledRunTest, NoFreeNameBesideKeepsTheOlderFileInTheRecord) {
    for (const std::string& folder :
         {std::string(record_folder_path), std::string(record_sign_path), mark_of("PKUNZIP.EXE"),
          identity_of("PKUNZIP.EXE", earlier_copy)}) {
        fake.folders.insert(fake.canonical(folder));
    }
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE", "user's newer PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE.precedente", "taken");
    for (int number = 2; number <= 99; ++number) {
        fake.add_file("C:\\PKUNZIP.EXE.precedente" + std::to_string(number), "taken");
    }

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(concat({{earlier_run_message, "mkdir: " + in_record("PKUNZIP.EXE") + ".utente",
                       no_free_name_message, std::string("rmdir: ") + record_folder_path,
                       "print: \n\nL'installazione non puo' proseguire perche' non tutti i file\n"
                       "dell'installazione precedente sono potuti tornare al loro posto.\n",
                       std::string("rmdir: ") + record_folder_path},
                      notice_after(blocked_left_message)}),
              fake.events);
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content(in_record("PKUNZIP.EXE")));
    EXPECT_EQ("user's newer PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));

    fake.files.erase(fake.canonical("C:\\PKUNZIP.EXE.precedente42"));
    fake.events.clear();
    installer = InstallerState{};
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events recovery = kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente42");
    recovery.erase(recovery.begin());  // the decision was already written
    EXPECT_EQ(completed_then_installed(recovery), fake.events);
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE.precedente42"));
    EXPECT_EQ("user's newer PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
}

// A run ended while it took apart the mark of a file it had found to be the
// user's leaves NAME.utente beside a mark that may be bare by then: the
// decision stands, and the newer file is not taken for the run's copy.
TEST_F(TroubledRunTest, DecisionWrittenBeforeTheMarkWasTakenApartStands) {
    for (const std::string& folder :
         {std::string(record_folder_path), std::string(record_sign_path), mark_of("PKUNZIP.EXE"),
          in_record("PKUNZIP.EXE") + ".utente"}) {
        fake.folders.insert(fake.canonical(folder));
    }
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    fake.add_file("C:\\PKUNZIP.EXE", "user's newer PKUNZIP.EXE");

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events recovery = kept_as_users("PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente");
    recovery.erase(recovery.begin());      // the decision was already written
    recovery.erase(recovery.begin() + 2);  // and the identity removed
    EXPECT_EQ(completed_then_installed(recovery), fake.events);
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE.precedente"));
    EXPECT_EQ("user's newer PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
}

// A record of an earlier run holding what no run makes, or what a run makes
// in another shape: each such entry is named with what to do, and stays;
// the rest of the record is completed as far as it can be, with no promise
// for the next run, and the run stops before writing anything. Once the
// user has moved the named entries away, the next run completes the record
// and installs.
struct OddRecordCase {
    const char* label;
    std::vector<std::string> files;        // in the record, besides the user's older PKUNZIP.EXE
    std::vector<std::string> folders;      // in the record
    std::vector<std::string> own_folders;  // in the record, of the shapes a run makes
    const char* in_c;                      // C:\PKUNZIP.EXE at the start; null: none
    Events recovery;                       // after the message, before the record is tried
    std::vector<std::string> moved_away;   // what the user then takes out of the record
    std::string kept_beside;   // where the user's older file ends; empty: C:\PKUNZIP.EXE
    bool older_waits = false;  // in the record, until the named entries are gone
};

void PrintTo(const OddRecordCase& c, std::ostream* os) { *os << c.label; }

class OddRecordTest : public TroubledRunTest,
                      public ::testing::WithParamInterface<OddRecordCase> {};

std::string foreign_message(const std::string& entry) {
    return "Nella cartella C:\\INSTALL.SALVATI c'e' " + entry +
           ", che l'installazione non ha creato: spostarlo altrove, poi riavviare "
           "l'installazione.\n";
}

std::string unread_message(const std::string& folder) {
    return "Nella cartella " + folder +
           " ci sono altri file o cartelle che l'installazione non ha creato: spostarli "
           "altrove, poi riavviare l'installazione.\n";
}

// Texts printed one after the other are one event.
Events prints_joined(const Events& events) {
    Events joined;
    for (const std::string& event : events) {
        bool print = event.rfind("print: ", 0) == 0;
        if (print && !joined.empty() && joined.back().rfind("print: ", 0) == 0) {
            joined.back() += event.substr(std::strlen("print: "));
        } else {
            joined.push_back(event);
        }
    }
    return joined;
}

const char earlier_not_completed[] =
    "print: \n\nL'installazione non puo' proseguire perche' non tutti i file\n"
    "dell'installazione precedente sono potuti tornare al loro posto.\n";

TEST_P(OddRecordTest, NamesWhatBlocksItAndKeepsEveryFile) {
    const OddRecordCase& c = GetParam();
    fake.folders.insert(fake.canonical(record_folder_path));
    fake.folders.insert(fake.canonical(record_sign_path));
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    for (const std::string& name : c.files) fake.add_file(in_record(name), "not the run's");
    for (const std::string& name : c.folders) fake.folders.insert(fake.canonical(in_record(name)));
    for (const std::string& name : c.own_folders) {
        fake.folders.insert(fake.canonical(in_record(name)));
    }
    if (c.in_c != nullptr) fake.add_file("C:\\PKUNZIP.EXE", c.in_c);

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(
        prints_joined(concat({{earlier_run_message},
                              c.recovery,
                              {std::string("rmdir: ") + record_folder_path, earlier_not_completed,
                               std::string("rmdir: ") + record_folder_path},
                              notice_after(blocked_left_message)})),
        fake.events);
    for (const std::string& name : c.files) {
        EXPECT_EQ("not the run's", fake.content(in_record(name))) << name;
    }
    for (const std::string& name : c.folders) EXPECT_TRUE(fake.has_folder(in_record(name))) << name;
    std::string older = c.kept_beside.empty() ? "C:\\PKUNZIP.EXE" : c.kept_beside;
    EXPECT_EQ("user's older PKUNZIP.EXE",
              fake.content(c.older_waits ? in_record("PKUNZIP.EXE") : older));
    if (c.in_c != nullptr) {
        EXPECT_EQ(c.in_c, fake.content("C:\\PKUNZIP.EXE"));
    }

    // The user moves the named entries away and starts again.
    for (const std::string& name : c.moved_away) {
        std::string path = fake.canonical(in_record(name));
        for (auto file = fake.files.begin(); file != fake.files.end();) {
            bool inside = file->first == path || file->first.rfind(path + "\\", 0) == 0;
            file = inside ? fake.files.erase(file) : std::next(file);
        }
        for (auto folder = fake.folders.begin(); folder != fake.folders.end();) {
            bool inside = *folder == path || folder->rfind(path + "\\", 0) == 0;
            folder = inside ? fake.folders.erase(folder) : std::next(folder);
        }
    }
    fake.events.clear();
    installer = InstallerState{};
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    EXPECT_EQ(earlier_run_message, fake.events.front());
    EXPECT_EQ(closing_notice(true), Events(fake.events.end() - 3, fake.events.end()));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content(older));
    if (c.in_c != nullptr) {
        EXPECT_EQ(c.in_c, fake.content("C:\\PKUNZIP.EXE"));
    }
}

// The user's newer file kept, as nobody can tell whose it is: its decision,
// the older file beside it, the line; the odd mark stays.
Events kept_cannot_tell() {
    return {"mkdir: " + in_record("PKUNZIP.EXE") + ".utente",
            "move: " + in_record("PKUNZIP.EXE") + " -> C:\\PKUNZIP.EXE.precedente",
            "print: " + cannot_tell_message("C:\\PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente")};
}

// One line for each of the first 64 entries of a record that holds 70 that
// are no run's, then one for the rest.
OddRecordCase more_entries_than_the_bound() {
    OddRecordCase c{"MoreEntriesThanTheBound", {}, {}, {}, nullptr, {}, {}, ""};
    std::string told;
    for (int number = 0; number < 70; ++number) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", number);
        c.files.push_back(name);
        c.moved_away.push_back(name);
        if (number < 64) told += foreign_message(name);
    }
    // Listed in the order of names: the first 64 files fill the places, and
    // the user's older file, not read, waits in the record.
    told += unread_message("C:\\INSTALL.SALVATI");
    c.recovery = {"print: " + told};
    c.older_waits = true;
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, OddRecordTest,
    ::testing::Values(
        OddRecordCase{
            "MarkThatIsAFile",
            {"PKUNZIP.EXE.copia"},
            {},
            {},
            "user's newer PKUNZIP.EXE",
            concat({{"print: " + foreign_message("PKUNZIP.EXE.COPIA")}, kept_cannot_tell()}),
            {"PKUNZIP.EXE.copia"},
            "C:\\PKUNZIP.EXE.precedente"},
        // Nothing to keep in C:\: the older file goes back at once.
        OddRecordCase{
            "MarkHoldingAFile",
            {"PKUNZIP.EXE.copia\\LEGGIMI.TXT"},
            {"PKUNZIP.EXE.copia"},
            {},
            nullptr,
            {"print: " + foreign_message("PKUNZIP.EXE.COPIA\\LEGGIMI.TXT"),
             "mkdir: " + in_record("PKUNZIP.EXE") + ".utente", put_back_event("PKUNZIP.EXE")},
            {"PKUNZIP.EXE.copia\\LEGGIMI.TXT"},
            ""},
        OddRecordCase{
            "MarkHoldingTwoIdentities",
            {},
            {"PKUNZIP.EXE.copia", "PKUNZIP.EXE.copia\\14.43.1", "PKUNZIP.EXE.copia\\14.43.2"},
            {},
            earlier_copy,
            concat({{"print: " + foreign_message("PKUNZIP.EXE.COPIA\\14.43.1") +
                     foreign_message("PKUNZIP.EXE.COPIA\\14.43.2")},
                    kept_cannot_tell()}),
            {"PKUNZIP.EXE.copia\\14.43.1", "PKUNZIP.EXE.copia\\14.43.2"},
            "C:\\PKUNZIP.EXE.precedente"},
        OddRecordCase{
            "IdentityOfAnotherShape",
            {},
            {"PKUNZIP.EXE.copia", "PKUNZIP.EXE.copia\\14..2"},
            {},
            earlier_copy,
            concat({{"print: " + foreign_message("PKUNZIP.EXE.COPIA\\14..2")}, kept_cannot_tell()}),
            {"PKUNZIP.EXE.copia\\14..2"},
            "C:\\PKUNZIP.EXE.precedente"},
        // An identity that cannot be read is never taken for none.
        OddRecordCase{
            "IdentityNameTooLongToRead",
            {},
            {"PKUNZIP.EXE.copia", "PKUNZIP.EXE.copia\\" + std::string(70, 'A')},
            {},
            earlier_copy,
            concat({{"print: " + unread_message("C:\\INSTALL.SALVATI\\PKUNZIP.EXE.COPIA")},
                    kept_cannot_tell()}),
            {"PKUNZIP.EXE.copia\\" + std::string(70, 'A')},
            "C:\\PKUNZIP.EXE.precedente"},
        OddRecordCase{
            "DecisionThatIsAFile",
            {"PKUNZIP.EXE.utente"},
            {"PKUNZIP.EXE.copia"},
            {},
            earlier_copy,
            {"print: " + foreign_message("PKUNZIP.EXE.UTENTE"),
             "move: " + in_record("PKUNZIP.EXE") + " -> C:\\PKUNZIP.EXE.precedente",
             "print: " + cannot_tell_message("C:\\PKUNZIP.EXE", "C:\\PKUNZIP.EXE.precedente")},
            {"PKUNZIP.EXE.utente"},
            "C:\\PKUNZIP.EXE.precedente"},
        // The rest of the record is completed: the user's file comes back.
        OddRecordCase{
            "UnknownName",
            {"LETTERA.TXT"},
            {"Tobrix.ZIP"},
            {"Kelmoran.BAT.copia"},
            nullptr,
            {"print: " + foreign_message("LETTERA.TXT") + foreign_message("TOBRIX.ZIP"),
             put_back_event("PKUNZIP.EXE"), "rmdir: C:\\INSTALL.SALVATI\\KELMORAN.BAT.copia"},
            {"LETTERA.TXT", "Tobrix.ZIP"},
            ""},
        more_entries_than_the_bound()),
    [](const ::testing::TestParamInfo<OddRecordCase>& info) { return info.param.label; });

// A read-only record (the folder and its own entries): its attribute is
// cleared, folder by folder, just before each goes, and the record is
// completed; the user's files keep theirs.
TEST_F(TroubledRunTest, ReadOnlyRecordIsCompleted) {
    std::string identity = identity_of("PKUNZIP.EXE", earlier_copy);
    for (const std::string& folder :
         {std::string(record_folder_path), std::string(record_sign_path), mark_of("PKUNZIP.EXE"),
          identity}) {
        fake.folders.insert(fake.canonical(folder));
        fake.read_only.insert(fake.canonical(folder));
    }
    fake.add_file(in_record("PKUNZIP.EXE"), "user's older PKUNZIP.EXE");
    fake.read_only.insert(fake.canonical(in_record("PKUNZIP.EXE")));
    fake.add_file("C:\\PKUNZIP.EXE", earlier_copy);

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    EXPECT_EQ(
        concat({{earlier_run_message, std::string("clear folder read-only: ") + record_folder_path,
                 "clear read-only: C:\\PKUNZIP.EXE", "delete: C:\\PKUNZIP.EXE",
                 "clear folder read-only: " + mark_of("PKUNZIP.EXE"),
                 "clear folder read-only: " + identity, "rmdir: " + identity,
                 "rmdir: " + mark_of("PKUNZIP.EXE"), put_back_event("PKUNZIP.EXE"),
                 std::string("clear folder read-only: ") + record_sign_path,
                 std::string("rmdir: ") + record_sign_path,
                 std::string("rmdir: ") + record_folder_path},
                run_beside_users_extractor()}),
        fake.events);
    EXPECT_EQ("user's older PKUNZIP.EXE", fake.content("C:\\PKUNZIP.EXE"));
    EXPECT_EQ(1u, fake.read_only.count(fake.canonical("C:\\PKUNZIP.EXE")));
    EXPECT_FALSE(fake.has_folder(record_folder_path));
}

// A stop right after a command that writes a name, before its identity is
// noted: the same process knows the file there as its own, notes it, and
// deletes it.
struct WriteBegunCase {
    const char* label;
    int run;                           // the command the console's event arrives in, from 0
    std::size_t staging_events;        // of staging_from_dist, before it
    Events command;                    // the command, from the current folder's change
    std::vector<std::string> written;  // the names it wrote
};

void PrintTo(const WriteBegunCase& c, std::ostream* os) { *os << c.label; }

class WriteBegunTest : public TroubledRunTest,
                       public ::testing::WithParamInterface<WriteBegunCase> {};

TEST_P(WriteBegunTest, StopRightAfterTheWriteDeletesTheRunsCopy) {
    const WriteBegunCase& c = GetParam();
    fake.control_event_at_run = {c.run};

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events staging(staging_from_dist.begin(), staging_from_dist.begin() + c.staging_events);
    std::vector<std::string> deleted = {"PKUNZIP.EXE", "Kelmoran.ZIP"};
    if (c.staging_events > 7) deleted.push_back("Sarvento.ZIP");
    Events noted;
    for (const std::string& name : c.written) {
        if (std::find(deleted.begin(), deleted.end(), name) == deleted.end()) {
            deleted.push_back(name);
        }
        noted.push_back(own_copy_noted(name));
    }
    if (c.staging_events > 9) deleted.push_back("Tobrix.ZIP");
    EXPECT_EQ(concat({record_made({"Kelmoran.COM"}, false),
                      staging,
                      c.command,
                      {"control event", std::string("print: ") + interrupted_message},
                      noted,
                      record_closed(written_names, {"Kelmoran.COM"}, deleted),
                      closing_notice(true)}),
              fake.events);
    for (const std::string& name : written_names)
        EXPECT_FALSE(fake.has_file("C:\\" + name)) << name;
    EXPECT_EQ("user's Kelmoran.COM", fake.content("C:\\Kelmoran.COM"));
}

INSTANTIATE_TEST_SUITE_P(
    Writes, WriteBegunTest,
    ::testing::Values(
        WriteBegunCase{
            "StagingCopy", 4, 6, {"run: copy Sarvento.ZIP C:\\ > nul"}, {"Sarvento.ZIP"}},
        WriteBegunCase{"LibraryExtraction",
                       6,
                       10,
                       {"cd: C:\\", "run: PKUNZIP -D -O C:\\Tobrix"},
                       {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}}),
    [](const ::testing::TestParamInfo<WriteBegunCase>& info) { return info.param.label; });

// A name the run never writes (the set has no Sarvento.ZIP) holds no file of
// the run's: one that appears there while the setup program runs stays, told.
TEST_F(TroubledRunTest, FileAtANameNeverWrittenStays) {
    fake.files.erase(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
    fake.writes_after["C:\\Kelmoran"] = {"C:\\Sarvento.ZIP", "someone's Sarvento.ZIP", 0};

    EXPECT_EQ(2, run_installer_with({"INSTALL"}));

    Events staging = staging_from_dist;
    staging.erase(staging.begin() + 6, staging.begin() + 8);
    staging.insert(staging.begin() + 6, std::string("print: ") + product_archive_missing_message);
    Events removal = staged_file_removal();
    auto sarvento = std::find(removal.begin(), removal.end(), "clear read-only: C:\\Sarvento.ZIP");
    ASSERT_NE(removal.end(), sarvento);
    sarvento = removal.erase(sarvento, sarvento + 4);
    removal.insert(sarvento, {"mkdir: " + in_record("Sarvento.ZIP") + ".utente",
                              "print: " + cannot_tell_message("C:\\Sarvento.ZIP", ""),
                              "rmdir: " + mark_of("Sarvento.ZIP"),
                              "rmdir: " + in_record("Sarvento.ZIP") + ".utente"});
    EXPECT_EQ(concat({record_made({"Kelmoran.COM"}, false),
                      staging,
                      {"cd: C:\\"},
                      library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                      setup_run,
                      removal,
                      record_closed({}, {"Kelmoran.COM"}),
                      closing_notice(true)}),
              fake.events);
    EXPECT_EQ("someone's Sarvento.ZIP", fake.content("C:\\Sarvento.ZIP"));
}

// The names the record may hold files of, by one rule: the table's names in
// any case, and the programs the interpreter would start in place of the
// run's own.
struct RecordNameCase {
    const char* name;
    bool allowed;
};

void PrintTo(const RecordNameCase& c, std::ostream* os) { *os << c.name; }

class RecordNameTest : public ::testing::TestWithParam<RecordNameCase> {};

TEST_P(RecordNameTest, OneRuleForTheRecordsNames) {
    EXPECT_EQ(GetParam().allowed, is_record_name(GetParam().name));
}

INSTANTIATE_TEST_SUITE_P(
    Names, RecordNameTest,
    ::testing::Values(RecordNameCase{"PKUNZIP.EXE", true}, RecordNameCase{"kelmoran.zip", true},
                      RecordNameCase{"VB40032.DLL", true}, RecordNameCase{"Kelmoran.COM", true},
                      RecordNameCase{"PKUNZIP.COM", true}, RecordNameCase{"Kelmoran.BAT", true},
                      RecordNameCase{"pkunzip.Cmd", true},
                      RecordNameCase{"Kelmoran.ABCDEFGH", true},
                      RecordNameCase{"Kelmoran.ABCDEFGHI", false},
                      RecordNameCase{"Kelmoran.", false}, RecordNameCase{"Kelmoran", false},
                      RecordNameCase{"PKUNZIP.C-M", false},
                      RecordNameCase{"PKUNZIP.EXE.COM", false},
                      RecordNameCase{"PKUNZIPX.COM", false}, RecordNameCase{"Sarvento.COM", false},
                      RecordNameCase{"LETTERA.TXT", false}, RecordNameCase{"..", false},
                      RecordNameCase{"INSTALL.REGISTRO", false}, RecordNameCase{"", false}),
    [](const ::testing::TestParamInfo<RecordNameCase>& info) {
        std::string label;
        for (const char* c = info.param.name; *c != '\0'; ++c) {
            label +=
                (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9')
                    ? *c
                    : '_';
        }
        return "N" + std::to_string(info.index) + "_" + label;
    });

}  // namespace
