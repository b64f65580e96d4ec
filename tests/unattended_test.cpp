// Silent runs for deployment tools, the words passed to the setup program,
// and one installation at a time on the machine.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_machine_test.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "run_control.h"

namespace {

using UnattendedTest = FakeMachineTest;

const char end_prompt_silent[] = "print: \n\nAttendere la conclusione dell'installazione\n";
const char key_line[] = "poi premere un tasto per continuare\n";
const char notice_key_line[] = "   ... premere un tasto per continuare ...\n";

// The closing notice of a silent run, after message: no key line, no wait.
Events silent_notice_after(const std::string& message, int status) {
    Events notice = notice_after(message, false);
    notice.back() = "exit: " + std::to_string(status);
    return notice;
}

bool among_events(const Events& events, const std::string& event) {
    for (const std::string& candidate : events) {
        if (candidate == event) return true;
    }
    return false;
}

std::string without(std::string text, const std::string& part) {
    std::size_t at = text.find(part);
    if (at != std::string::npos) text.erase(at, part.size());
    return text;
}

// What a silent run does where an interactive one waits for keys: the same
// events, with no key waits and no line that asks for a key, the job joined
// first, and its own exit status.
Events as_silent(const Events& interactive, int status) {
    Events events = {"job joined"};
    for (const std::string& event : interactive) {
        if (event == "key") continue;
        if (event == "exit: 2") {
            events.push_back("exit: " + std::to_string(status));
            continue;
        }
        events.push_back(without(without(event, key_line), notice_key_line));
    }
    return events;
}

// A whole run from D:\DIST, on a machine that prepare makes ready.
struct OutcomeCase {
    const char* label;
    std::function<void()> prepare;
    int silent_status;
};

void PrintTo(const OutcomeCase& c, std::ostream* os) { *os << c.label; }

using OutcomeTest = FakeMachineTableTest<OutcomeCase>;

void folder_with_set() {
    fake.current_folder = "D:\\DIST";
    add_distribution_set("D:\\DIST");
}

// The same run, given /S, does what the interactive run does without its key
// waits, and its exit status tells how it went.
TEST_P(OutcomeTest, SilentRunEndsWithItsStatus) {
    const OutcomeCase& c = GetParam();
    c.prepare();
    EXPECT_EQ(2, run_installer_with({"D:\\DIST\\INSTALL.EXE"}));
    Events interactive = fake.events;
    std::map<std::string, std::string> files_after = fake.files;

    reset_fake();
    c.prepare();
    EXPECT_EQ(c.silent_status, run_installer_with({"D:\\DIST\\INSTALL.EXE", "/S"}));
    EXPECT_EQ(as_silent(interactive, c.silent_status), fake.events);
    EXPECT_EQ(files_after, fake.files);
}

INSTANTIATE_TEST_SUITE_P(
    Outcomes, OutcomeTest,
    ::testing::Values(
        OutcomeCase{"Completed", folder_with_set, 0},
        OutcomeCase{"SetupExitsWithSeven",
                    [] {
                        folder_with_set();
                        fake.failing_commands["C:\\Kelmoran"] = 7;
                    },
                    7},
        OutcomeCase{"SetupAsksForRestart",
                    [] {
                        folder_with_set();
                        fake.failing_commands["C:\\Kelmoran"] = 3010;
                    },
                    3010},
        // The setup program's own -1 is its status, not a missing interpreter.
        OutcomeCase{"SetupExitsWithMinusOne",
                    [] {
                        folder_with_set();
                        fake.failing_commands["C:\\Kelmoran"] = -1;
                    },
                    -1},
        // The restoring gives a numbered form its name: the set is whole.
        OutcomeCase{"RuntimeArchiveUnderANumberedName",
                    [] {
                        folder_with_set();
                        fake.files.erase(fake.canonical("D:\\DIST\\Tobrix.ZIP"));
                        fake.add_file("D:\\DIST\\Tobrix1.ZIP", "original Tobrix.ZIP");
                    },
                    0},
        // Left out and told: the run has what it needs.
        OutcomeCase{"AnEntryBeyondTheLibraries",
                    [] {
                        folder_with_set();
                        fake.archives["TOBRIX.ZIP"].push_back("LETTERA.TXT");
                        fake.add_file("C:\\LETTERA.TXT", "the user's letter");
                    },
                    0},
        OutcomeCase{"ExtractorNotAProgram",
                    [] {
                        folder_with_set();
                        fake.failing_commands["PKUNZIP -D -O C:\\Tobrix"] = 193;
                    },
                    1603},
        OutcomeCase{"SourceHeldByAnotherProgram",
                    [] {
                        folder_with_set();
                        fake.locked.insert(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
                    },
                    1603},
        OutcomeCase{"MissingFile",
                    [] {
                        folder_with_set();
                        fake.files.erase(fake.canonical("D:\\DIST\\Kelmoran.ZIP"));
                    },
                    1603},
        OutcomeCase{"FailedCopy",
                    [] {
                        folder_with_set();
                        fake.failing_commands["copy Sarvento.ZIP C:\\ > nul"] =
                            CommandFailure(1, true);
                    },
                    1603},
        OutcomeCase{"FailedLibraryCopy",
                    [] {
                        folder_with_set();
                        fake.failing_commands
                            ["copy C:\\OLEPRO32.DLL C:\\WINDOWS\\OLEPRO32.DLL.incompleto > nul"] =
                            CommandFailure(1, true);
                    },
                    1603},
        OutcomeCase{"NoInterpreter",
                    [] {
                        folder_with_set();
                        fake.failing_runs[0] = CommandFailure::no_interpreter();
                    },
                    1603},
        OutcomeCase{"SetupCouldNotStart",
                    [] {
                        folder_with_set();
                        fake.failing_commands["C:\\Kelmoran"] = 9009;
                    },
                    1603},
        OutcomeCase{"NoSetupProgramInItsArchive",
                    [] {
                        folder_with_set();
                        fake.archives["KELMORAN.ZIP"] = {};
                    },
                    1603},
        OutcomeCase{"RecordCannotBeMade",
                    [] {
                        folder_with_set();
                        fake.add_file("C:\\INSTALL.SALVATI", "a file of the record's name");
                    },
                    1603},
        OutcomeCase{"EarlierRecordCannotBeCompleted",
                    [] {
                        folder_with_set();
                        fake.folders.insert("C:\\INSTALL.SALVATI\\PKUNZIP.EXE.COPIA");
                        fake.add_file("C:\\PKUNZIP.EXE", "an earlier run's copy");
                        fake.locked.insert("C:\\PKUNZIP.EXE");
                    },
                    1603},
        OutcomeCase{"CtrlCWhileTheSetupRuns",
                    [] {
                        folder_with_set();
                        fake.control_event_at_run = {16};  // the setup program
                    },
                    1602},
        // What the clean-up leaves in the record does not hide why the run
        // ended.
        OutcomeCase{"CtrlCWhileTheSetupHoldsAStagedFile",
                    [] {
                        folder_with_set();
                        fake.control_event_at_run = {16};
                        fake.holds_after["C:\\Kelmoran"] = "C:\\Sarvento.ZIP";
                    },
                    1602},
        OutcomeCase{"CtrlCAtTheStart",
                    [] {
                        folder_with_set();
                        fake.control_event_at_run = {0};
                    },
                    1602},
        OutcomeCase{"StartedInTheRootOfC",
                    [] {
                        add_distribution_set("C:\\");
                        fake.current_folder = "D:\\DIST";
                        fake.program_file = "C:\\INSTALL.EXE";
                    },
                    0}),
    [](const ::testing::TestParamInfo<OutcomeCase>& info) { return info.param.label; });

// The staged set as a silent run removes it once nothing is left running.
Events silent_removal() {
    Events events = {end_prompt_silent};
    for (const char* name :
         {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        Events removed = noted_copy_removed(std::string("C:\\") + name);
        events.insert(events.end(), removed.begin(), removed.end());
    }
    return events;
}

// Each copy's identity noted once: the second copy of a file is the same.
const Events staging = {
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

// Everything up to the end of the setup program, in a silent run.
Events up_to_setup(const std::string& setup_line = "run: C:\\Kelmoran") {
    return concat(
        {{"job joined"},
         record_made({}, false),
         staging,
         library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
         {"run: PKUNZIP -D -O C:\\Kelmoran", own_copy_noted("Kelmoran.EXE"), setup_line}});
}

Events pauses(int count, int milliseconds) {
    return Events(static_cast<std::size_t>(count),
                  "pause: " + std::to_string(milliseconds) + " ms");
}

// What only a silent run stops for, with its whole events: a set without
// the libraries' or the product's archive stops before it touches anything,
// and a library that is not in both folders after the placing ends the run
// as a failure before the setup program runs. An interactive run installs
// what it can, as always.
struct SilentStopCase {
    const char* label;
    std::function<void()> prepare;
    std::function<Events()> expected;
    bool touches_nothing;
};

void PrintTo(const SilentStopCase& c, std::ostream* os) { *os << c.label; }

using SilentStopTest = FakeMachineTableTest<SilentStopCase>;

TEST_P(SilentStopTest, EndsWith1603) {
    const SilentStopCase& c = GetParam();
    c.prepare();
    EXPECT_EQ(2, run_installer_with({"D:\\DIST\\INSTALL.EXE"}));
    EXPECT_TRUE(among_events(fake.events, "run: C:\\Kelmoran"));

    reset_fake();
    c.prepare();
    std::map<std::string, std::string> files_before = fake.files;
    std::set<std::string> folders_before = fake.folders;
    EXPECT_EQ(1603, run_installer_with({"D:\\DIST\\INSTALL.EXE", "/S"}));
    EXPECT_EQ(c.expected(), fake.events);
    if (c.touches_nothing) {
        EXPECT_EQ(files_before, fake.files);
        EXPECT_EQ(folders_before, fake.folders);
    }
}

// A silent run up to the placing of the libraries.
Events silent_up_to_libraries(const Events& libraries) {
    return concat({{"job joined"}, record_made({}, false), staging, libraries});
}

// The stop after the placing: the staged files go, and every mark.
Events silent_stop_after_libraries(const std::string& message) {
    return concat({stopped_with(
        message, {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}, {},
        {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}, false)});
}

Events with_exit(Events events, int status) {
    events.back() = "exit: " + std::to_string(status);
    return events;
}

Events without_events(Events events, const Events& left_out) {
    for (const std::string& event : left_out) {
        for (auto at = events.begin(); at != events.end(); ++at) {
            if (*at == event) {
                events.erase(at);
                break;
            }
        }
    }
    return events;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SilentStopTest,
    ::testing::Values(
        SilentStopCase{"WithoutTheRuntimeArchive",
                       [] {
                           folder_with_set();
                           fake.files.erase(fake.canonical("D:\\DIST\\Tobrix.ZIP"));
                       },
                       [] {
                           return concat(
                               {{"job joined"},
                                silent_notice_after(runtime_archive_missing_message, 1603)});
                       },
                       true},
        SilentStopCase{"WithoutTheProductArchive",
                       [] {
                           folder_with_set();
                           fake.files.erase(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
                       },
                       [] {
                           return concat(
                               {{"job joined"},
                                silent_notice_after(product_archive_missing_message, 1603)});
                       },
                       true},
        // Nor is the runtime archive restored from its numbered form first.
        SilentStopCase{"WithoutTheProductArchiveBesideANumberedRuntimeArchive",
                       [] {
                           folder_with_set();
                           fake.files.erase(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
                           fake.files.erase(fake.canonical("D:\\DIST\\Tobrix.ZIP"));
                           fake.add_file("D:\\DIST\\Tobrix1.ZIP", "original Tobrix.ZIP");
                       },
                       [] {
                           return concat(
                               {{"job joined"},
                                silent_notice_after(product_archive_missing_message, 1603)});
                       },
                       true},
        // No numbered form of the product's archive is restored.
        SilentStopCase{"ProductArchiveOnlyUnderANumberedName",
                       [] {
                           folder_with_set();
                           fake.files.erase(fake.canonical("D:\\DIST\\Sarvento.ZIP"));
                           fake.add_file("D:\\DIST\\Sarvento1.ZIP", "original Sarvento.ZIP");
                       },
                       [] {
                           return concat(
                               {{"job joined"},
                                silent_notice_after(product_archive_missing_message, 1603)});
                       },
                       true},
        SilentStopCase{
            "AFolderOfALibrarysNameInTheSystemFolder",
            [] {
                folder_with_set();
                fake.folders.insert(fake.canonical("C:\\WINDOWS\\SYSTEM\\OLEPRO32.DLL"));
            },
            [] {
                return concat(
                    {silent_up_to_libraries(
                         without_events(library_events("C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"),
                                        library_placed("OLEPRO32.DLL", "C:\\WINDOWS\\SYSTEM"))),
                     with_exit(silent_stop_after_libraries(
                                   "\n\nLa libreria OLEPRO32.DLL non e' nella cartella "
                                   "C:\\WINDOWS\\SYSTEM e non e' stato possibile porvela.\n"),
                               1603)});
            },
            false},
        SilentStopCase{"NoSystemFolder",
                       [] {
                           folder_with_set();
                           fake.system_folder_fails = true;
                       },
                       [] {
                           Events libraries = {"run: PKUNZIP -D -O C:\\Tobrix"};
                           for (const char* library :
                                {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
                               libraries.push_back(own_copy_noted(library));
                           }
                           for (const char* library :
                                {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
                               Events removed = noted_copy_removed(std::string("C:\\") + library);
                               libraries.insert(libraries.end(), removed.begin(), removed.end());
                           }
                           return concat(
                               {silent_up_to_libraries(libraries),
                                with_exit(silent_stop_after_libraries(
                                              "\n\nLa cartella di sistema di Windows non e' "
                                              "stata trovata: le librerie di runtime non "
                                              "possono essere installate.\n"),
                                          1603)});
                       },
                       false}),
    [](const ::testing::TestParamInfo<SilentStopCase>& info) { return info.param.label; });

TEST_F(UnattendedTest, SilentRunToItsEnd) {
    folder_with_set();
    EXPECT_EQ(0, run_installer_with({"D:\\DIST\\INSTALL.EXE", "-s"}));
    EXPECT_EQ(concat({up_to_setup(), silent_removal(), record_closed({}, {}),
                      silent_notice_after("", 0)}),
              fake.events);
    EXPECT_TRUE(fake.has_file("C:\\WINDOWS\\SYSTEM\\MSVCRT40.DLL"));
    EXPECT_FALSE(fake.has_file("C:\\PKUNZIP.EXE"));
}

// A setup program that leaves a program running, which holds a staged file:
// the removal comes once the job has nothing left but the installer.
TEST_F(UnattendedTest, RemovalWaitsForWhatTheSetupProgramLeftRunning) {
    folder_with_set();
    fake.leaves_running["C:\\Kelmoran"] = 1;
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    fake.release_at_pause = 3;
    EXPECT_EQ(0, run_installer_with({"INSTALL", "/S"}));
    Events removal = silent_removal();
    removal.insert(removal.begin() + 1, 3, "pause: 1000 ms");
    EXPECT_EQ(concat({up_to_setup(), removal, record_closed({}, {}), silent_notice_after("", 0)}),
              fake.events);
}

const std::string held_zip =
    "print: \n\nNon e' possibile cancellare il file\n"
    "                            C:\\Kelmoran.ZIP\n";
const std::string retry_line = "Nuovo tentativo ogni 2 secondi, per 2 minuti al massimo.\n";

// The staged files up to C:\Kelmoran.ZIP, its failed deletion and its
// retries, then the rest.
Events removal_with_held_zip(int retries, bool released) {
    Events first = {end_prompt_silent};
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.EXE"}) {
        first = concat({first, noted_copy_removed(std::string("C:\\") + name)});
    }
    Events attempt = {"clear read-only: C:\\Kelmoran.ZIP", "delete: C:\\Kelmoran.ZIP"};
    Events events = concat({first, attempt, {held_zip + retry_line}});
    for (int i = 0; i < retries; ++i) {
        events.push_back("pause: 2000 ms");
        events = concat({events, attempt});
    }
    if (released) {
        events.push_back("rmdir: " + identity_of("Kelmoran.ZIP"));
        events.push_back("rmdir: C:\\INSTALL.SALVATI\\Kelmoran.ZIP.copia");
    }
    for (const char* name : {"Sarvento.ZIP", "Tobrix.ZIP"}) {
        events = concat({events, noted_copy_removed(std::string("C:\\") + name)});
    }
    return events;
}

// Nothing left running in the job, yet a file is held (by a program that
// is not the installer's): it is tried again every 2 s.
TEST_F(UnattendedTest, HeldFileReleasedAfterThreeRetries) {
    folder_with_set();
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    fake.release_at_pause = 3;
    EXPECT_EQ(0, run_installer_with({"INSTALL", "/S"}));
    EXPECT_EQ(concat({up_to_setup(), removal_with_held_zip(3, true), record_closed({}, {}),
                      silent_notice_after("", 0)}),
              fake.events);
}

const std::string left_in_record =
    "\nAlcuni file sono rimasti nella cartella C:\\INSTALL.SALVATI:\n"
    "il prossimo avvio dell'installazione li rimettera' al loro posto.\n";

// Given up after 2 minutes: the file stays to the record, the run fails.
TEST_F(UnattendedTest, HeldFileNeverReleasedIsLeftToTheRecord) {
    folder_with_set();
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    EXPECT_EQ(1603, run_installer_with({"INSTALL", "/S"}));
    Events end = {"clear read-only: C:\\Kelmoran.ZIP", "delete: C:\\Kelmoran.ZIP",
                  "rmdir: C:\\INSTALL.SALVATI"};
    EXPECT_EQ(concat({up_to_setup(), removal_with_held_zip(60, false), end,
                      silent_notice_after(left_in_record, 1603)}),
              fake.events);
    EXPECT_TRUE(fake.has_folder("C:\\INSTALL.SALVATI\\Kelmoran.ZIP.copia"));
}

// The removal up to C:\Kelmoran.ZIP's last try of retries, never released.
Events removal_up_to_held_zip(int retries) {
    Events events = removal_with_held_zip(retries, false);
    events.resize(events.size() - noted_copy_removed("C:\\Sarvento.ZIP").size() -
                  noted_copy_removed("C:\\Tobrix.ZIP").size());
    return events;
}

const std::string held_sarvento =
    "print: \n\nNon e' possibile cancellare il file\n"
    "                            C:\\Sarvento.ZIP\n";

// The 2 minutes are the removal's, not each file's: a second held file,
// once none is left, is named without a retry promised.
TEST_F(UnattendedTest, NoRetryPromisedOnceNoneIsLeft) {
    folder_with_set();
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    fake.holds_after["PKUNZIP -D -O C:\\Kelmoran"] = "C:\\Sarvento.ZIP";
    EXPECT_EQ(1603, run_installer_with({"INSTALL", "/S"}));
    Events sarvento = {"clear read-only: C:\\Sarvento.ZIP", "delete: C:\\Sarvento.ZIP"};
    Events end = {"clear read-only: C:\\Kelmoran.ZIP", "delete: C:\\Kelmoran.ZIP",
                  "clear read-only: C:\\Sarvento.ZIP", "delete: C:\\Sarvento.ZIP",
                  "rmdir: C:\\INSTALL.SALVATI"};
    EXPECT_EQ(concat({up_to_setup(),
                      removal_up_to_held_zip(60),
                      sarvento,
                      {held_sarvento},
                      noted_copy_removed("C:\\Tobrix.ZIP"),
                      end,
                      silent_notice_after(left_in_record, 1603)}),
              fake.events);
}

// Ctrl+C, or the console closed, while a silent run waits by itself: the
// run stops at the end of that pause, as it does after a command.
struct InterruptedWaitCase {
    const char* label;
    std::function<void()> prepare;
    std::function<Events()> expected;
};

void PrintTo(const InterruptedWaitCase& c, std::ostream* os) { *os << c.label; }

using InterruptedWaitTest = FakeMachineTableTest<InterruptedWaitCase>;

TEST_P(InterruptedWaitTest, StopsAtTheEndOfThePause) {
    const InterruptedWaitCase& c = GetParam();
    folder_with_set();
    c.prepare();
    EXPECT_EQ(1602, run_installer_with({"INSTALL", "/S"}));
    EXPECT_EQ(c.expected(), fake.events);
}

const char interrupted_message[] = "\n\nInstallazione interrotta.\n";
const std::vector<std::string> staged_names = {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP",
                                               "Sarvento.ZIP", "Tobrix.ZIP"};

INSTANTIATE_TEST_SUITE_P(
    Waits, InterruptedWaitTest,
    ::testing::Values(
        // Every staged file is the run's own still, and goes.
        InterruptedWaitCase{"ForTheSetupProgramsPrograms",
                            [] {
                                fake.leaves_running["C:\\Kelmoran"] = 1;
                                fake.control_event_at_pause = {2};
                            },
                            [] {
                                return concat(
                                    {up_to_setup(),
                                     {end_prompt_silent},
                                     pauses(2, 1000),
                                     {"control event"},
                                     with_exit(stopped_with(interrupted_message, staged_names, {},
                                                            staged_names, false),
                                               1602)});
                            }},
        // The held file stays to the record; the others go.
        InterruptedWaitCase{"BetweenTheTriesOfAHeldFile",
                            [] {
                                fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
                                fake.control_event_at_pause = {3};
                            },
                            [] {
                                // The first try and two more, then the third pause.
                                return concat({up_to_setup(),
                                               removal_up_to_held_zip(2),
                                               {"pause: 2000 ms", "control event",
                                                std::string("print: ") + interrupted_message,
                                                "clear read-only: C:\\Kelmoran.ZIP",
                                                "delete: C:\\Kelmoran.ZIP"},
                                               noted_copy_removed("C:\\Sarvento.ZIP"),
                                               noted_copy_removed("C:\\Tobrix.ZIP"),
                                               {"rmdir: C:\\INSTALL.SALVATI"},
                                               silent_notice_after(left_in_record, 1602)});
                            }}),
    [](const ::testing::TestParamInfo<InterruptedWaitCase>& info) { return info.param.label; });

// A program left running for good: after an hour the wait ends, the file it
// holds gets its 2 minutes, and the run fails.
TEST_F(UnattendedTest, WaitEndsAfterAnHour) {
    folder_with_set();
    fake.leaves_running["C:\\Kelmoran"] = 1;
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    EXPECT_EQ(1603, run_installer_with({"INSTALL", "/S"}));
    Events removal = removal_with_held_zip(60, false);
    Events waited = concat({pauses(3600, 1000),
                            {"print: I programmi avviati dall'installazione sono ancora in "
                             "funzione dopo 60 minuti: l'attesa termina.\n"}});
    removal.insert(removal.begin() + 1, waited.begin(), waited.end());
    Events end = {"clear read-only: C:\\Kelmoran.ZIP", "delete: C:\\Kelmoran.ZIP",
                  "rmdir: C:\\INSTALL.SALVATI"};
    EXPECT_EQ(concat({up_to_setup(), removal, end, silent_notice_after(left_in_record, 1603)}),
              fake.events);
}

// Windows refuses the job: nothing can be watched, the removal comes at once
// and a held file still gets its retries.
TEST_F(UnattendedTest, JobRefusedRemovesAtOnce) {
    folder_with_set();
    fake.job_refused = true;
    fake.leaves_running["C:\\Kelmoran"] = 1;
    fake.holds_after["C:\\Kelmoran"] = "C:\\Kelmoran.ZIP";
    fake.release_at_pause = 2;
    EXPECT_EQ(0, run_installer_with({"INSTALL", "/S"}));
    Events events = concat({up_to_setup(), removal_with_held_zip(2, true), record_closed({}, {}),
                            silent_notice_after("", 0)});
    events[0] = "job refused";
    EXPECT_EQ(events, fake.events);
}

// An interactive run joins no job and still asks at a held file.
TEST_F(UnattendedTest, InteractiveRunJoinsNoJobAndWaitsForItsKeys) {
    folder_with_set();
    fake.leaves_running["C:\\Kelmoran"] = 1;
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    for (const std::string& event : fake.events) {
        EXPECT_NE("job joined", event);
        EXPECT_EQ(std::string::npos, event.find("pause"));
    }
}

// Runs the installer, which must end with status after exactly events (the
// last one, the exit, taken from status) and leave every file and folder of
// the machine as it was.
void expect_left_alone(const std::vector<std::string>& arguments, int status, Events events) {
    std::map<std::string, std::string> before = fake.files;
    std::set<std::string> folders_before = fake.folders;

    EXPECT_EQ(status, run_installer_with(arguments));

    events.back() = "exit: " + std::to_string(status);
    EXPECT_EQ(events, fake.events);
    EXPECT_EQ(before, fake.files);
    EXPECT_EQ(folders_before, fake.folders);
}

// Words that cannot be done stop the run before it touches anything.
struct RefusedCase {
    const char* label;
    std::vector<std::string> arguments;
    std::string message;
    bool with_key_wait;
    int status;
    // The numbers of the arguments that Windows cannot give exactly in the
    // ANSI code page.
    std::set<int> unconvertible = {};
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

using RefusedTest = FakeMachineTableTest<RefusedCase>;

const std::string from_floppy =
    "\n\nL'installazione automatica (/S) richiede che tutti i file di installazione siano in "
    "una cartella.\n";
const std::string unsafe_argument =
    "\n\nUn argomento dopo -- contiene %, \" o un carattere di controllo: non puo' essere "
    "passato al programma di installazione.\n";
const std::string unconvertible_argument =
    "\n\nUn argomento dopo -- contiene un carattere che non puo' essere passato al programma di "
    "installazione.\n";
const std::string too_long =
    "\n\nGli argomenti dopo -- sono troppo lunghi per la riga di comando del programma di "
    "installazione.\n";
const std::string another_running =
    "\n\nUn'altra installazione e' in corso: avviare di nuovo l'installazione quando quella si "
    "sara' conclusa.\n";

TEST_P(RefusedTest, TouchesNothing) {
    const RefusedCase& c = GetParam();
    fake.current_folder = "A:\\";
    add_distribution_set("A:\\");
    add_distribution_set("D:\\DIST");
    // Started as A: and then INSTALL, the run knows disk 1 by its own file.
    if (c.arguments[0] == "INSTALL") fake.program_file = "A:\\INSTALL.EXE";
    // A record there stays as it is.
    fake.folders.insert("C:\\INSTALL.SALVATI\\PKUNZIP.EXE.COPIA");
    fake.add_file("C:\\PKUNZIP.EXE", "a run's copy");
    fake.unconvertible_words = c.unconvertible;
    expect_left_alone(c.arguments, c.status, notice_after(c.message, c.with_key_wait));
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedTest,
    ::testing::Values(
        RefusedCase{"SilentFromFloppy", {"A:\\INSTALL", "/S"}, from_floppy, false, 1639},
        RefusedCase{"SilentFromFloppyByOwnFile", {"INSTALL", "-S"}, from_floppy, false, 1639},
        RefusedCase{"Percent", {"D:\\DIST\\INSTALL", "--", "%PATH%"}, unsafe_argument, true, 2},
        RefusedCase{"PercentSilent",
                    {"D:\\DIST\\INSTALL", "/S", "--", "a", "50%"},
                    unsafe_argument,
                    false,
                    1639},
        RefusedCase{"Quote", {"D:\\DIST\\INSTALL", "--", "a\" & del x"}, unsafe_argument, true, 2},
        RefusedCase{"LineFeed", {"D:\\DIST\\INSTALL", "--", "a\ndel x"}, unsafe_argument, true, 2},
        RefusedCase{"Unconvertible",
                    {"D:\\DIST\\INSTALL", "--", "a", "Omega"},
                    unconvertible_argument,
                    true,
                    2,
                    {3}},
        RefusedCase{"UnconvertibleSilent",
                    {"D:\\DIST\\INSTALL", "/S", "--", "Omega", "a\"b"},
                    unconvertible_argument,
                    false,
                    1639,
                    {3}},
        RefusedCase{"UnconvertibleAfterUnsafe",
                    {"D:\\DIST\\INSTALL", "--", "50%", "Omega"},
                    unsafe_argument,
                    true,
                    2,
                    {3}},
        RefusedCase{
            "LineTooLong", {"D:\\DIST\\INSTALL", "--", std::string(244, 'a')}, too_long, true, 2},
        RefusedCase{"WordsTooLong",
                    {"D:\\DIST\\INSTALL", "/s", "--", std::string(200, 'a'), std::string(43, 'b')},
                    too_long,
                    false,
                    1639},
        RefusedCase{
            "HugeWord", {"D:\\DIST\\INSTALL", "--", std::string(100000, 'a')}, too_long, true, 2},
        // Quoted, a word needs two more characters than it has: one over.
        RefusedCase{
            "QuotedLineOneOver",
            {"D:\\DIST\\INSTALL", "--", std::string(121, 'a') + " " + std::string(120, 'b')},
            too_long,
            true,
            2},
        // Its quotes and doubled backslash would fill the whole argument
        // with no room for the terminator.
        RefusedCase{"QuotedWordFillingTheArgument",
                    {"D:\\DIST\\INSTALL", "--", std::string(251, 'a') + " \\"},
                    too_long,
                    true,
                    2}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return info.param.label; });

// A second run while another holds the machine: it says so and touches
// nothing, not even the other's live record.
struct SecondRunCase {
    const char* label;
    std::vector<std::string> arguments;
    bool with_key_wait;
    int status;
};

void PrintTo(const SecondRunCase& c, std::ostream* os) { *os << c.label; }

using SecondRunTest = FakeMachineTableTest<SecondRunCase>;

TEST_P(SecondRunTest, LeavesTheMachineToTheFirst) {
    const SecondRunCase& c = GetParam();
    folder_with_set();
    fake.lock_held_elsewhere = true;
    // The first run's live record, its copy in C:\ and the user's file.
    fake.folders.insert("C:\\INSTALL.SALVATI\\PKUNZIP.EXE.COPIA");
    fake.add_file("C:\\INSTALL.SALVATI\\PKUNZIP.EXE", "the user's");
    fake.add_file("C:\\PKUNZIP.EXE", "the first run's copy");
    expect_left_alone(
        c.arguments, c.status,
        concat({{"lock held elsewhere"}, notice_after(another_running, c.with_key_wait)}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SecondRunTest,
    ::testing::Values(SecondRunCase{"Interactive", {"D:\\DIST\\INSTALL"}, true, 2},
                      SecondRunCase{"Silent", {"D:\\DIST\\INSTALL", "/S"}, false, 1618},
                      SecondRunCase{"FromFloppy", {"A:\\INSTALL"}, false, 2}),
    [](const ::testing::TestParamInfo<SecondRunCase>& info) { return info.param.label; });

// How a program built on the run-time splits its command line into words:
// argument 0 runs to the first space or tab outside quotes, which only
// group; after it, 2n backslashes before a quote give n and the quote opens
// or closes the quoting, 2n+1 give n and a quote of the word's own, and a
// backslash anywhere else stands for itself.
std::vector<std::string> split_as_the_runtime_does(const std::string& line) {
    std::vector<std::string> words;
    std::size_t at = 0;
    std::string program;
    for (bool quoted = false; at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'));
         ++at) {
        if (line[at] == '"') {
            quoted = !quoted;
        } else {
            program += line[at];
        }
    }
    words.push_back(program);
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
        if (at == line.size()) return words;
        std::string word;
        bool quoted = false;
        while (at < line.size() && (quoted || (line[at] != ' ' && line[at] != '\t'))) {
            std::size_t backslashes = 0;
            while (at < line.size() && line[at] == '\\') ++backslashes, ++at;
            if (at < line.size() && line[at] == '"') {
                word.append(backslashes / 2, '\\');
                if (backslashes % 2 == 1) {
                    word += '"';
                } else {
                    quoted = !quoted;
                }
                ++at;
            } else {
                word.append(backslashes, '\\');
                if (backslashes == 0) word += line[at++];
            }
        }
        words.push_back(word);
    }
}

// The words after -- reach the setup program, each quoted so that its own
// splitting gives them back; the interactive run is otherwise the one
// without them.
struct SetupWordsCase {
    const char* label;
    std::vector<std::string> words;
    std::string setup_line;
    // The numbers of the words, from 1, that Windows cannot give exactly.
    std::set<int> unconvertible = {};
};

void PrintTo(const SetupWordsCase& c, std::ostream* os) { *os << c.label; }

using SetupWordsTest = FakeMachineTableTest<SetupWordsCase>;

TEST_P(SetupWordsTest, ReachTheSetupProgramQuoted) {
    const SetupWordsCase& c = GetParam();
    folder_with_set();
    EXPECT_EQ(2, run_installer_with({"INSTALL"}));
    Events plain = fake.events;

    reset_fake();
    folder_with_set();
    std::vector<std::string> arguments = {"INSTALL"};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    fake.unconvertible_words = c.unconvertible;
    EXPECT_EQ(2, run_installer_with(arguments));

    Events expected;
    for (const std::string& event : plain) {
        expected.push_back(event == "run: C:\\Kelmoran" ? "run: " + c.setup_line : event);
    }
    EXPECT_EQ(expected, fake.events);

    // What the setup program makes of its line: its name, then the words.
    std::vector<std::string> received = {"C:\\Kelmoran"};
    auto dashes = std::find(c.words.begin(), c.words.end(), "--");
    if (dashes != c.words.end()) received.insert(received.end(), dashes + 1, c.words.end());
    EXPECT_EQ(received, split_as_the_runtime_does(c.setup_line));
}

INSTANTIATE_TEST_SUITE_P(
    Words, SetupWordsTest,
    ::testing::Values(
        SetupWordsCase{"NoWords", {"--"}, "C:\\Kelmoran"},
        SetupWordsCase{"PlainWords", {"--", "/quiet", "-x"}, "C:\\Kelmoran /quiet -x"},
        SetupWordsCase{"OptionsAfterDashesAreTheSetupsOwn",
                       {"--", "/S", "-debug", "/?", "--"},
                       "C:\\Kelmoran /S -debug /? --"},
        SetupWordsCase{"SpecialCharactersQuoted",
                       {"--", "a & del x", "b|c", "<d>", "e^f", "(g)", "h,i;j=k"},
                       "C:\\Kelmoran \"a & del x\" \"b|c\" \"<d>\" \"e^f\" \"(g)\" \"h,i;j=k\""},
        SetupWordsCase{"EmptyWordKept", {"--", "", "x"}, "C:\\Kelmoran \"\" x"},
        SetupWordsCase{"QuotedWordEndingInBackslash",
                       {"--", "C:\\my dir\\", "/quiet"},
                       "C:\\Kelmoran \"C:\\my dir\\\\\" /quiet"},
        SetupWordsCase{"QuotedWordEndingInBackslashes",
                       {"--", "a b\\\\\\", "c"},
                       "C:\\Kelmoran \"a b\\\\\\\\\\\\\" c"},
        SetupWordsCase{"BackslashesInsideStaySingle",
                       {"--", "\\\\server\\share\\my dir", "a\\\\b c"},
                       "C:\\Kelmoran \"\\\\server\\share\\my dir\" \"a\\\\b c\""},
        SetupWordsCase{"UnquotedWordEndingInBackslash",
                       {"--", "C:\\dir\\", "\\", "x"},
                       "C:\\Kelmoran C:\\dir\\ \\ x"},
        SetupWordsCase{"LettersOfTheCodePage",
                       {"--", "citt\xE0", "\xE8 \xF2"},
                       "C:\\Kelmoran citt\xE0 \"\xE8 \xF2\""},
        SetupWordsCase{
            "LongestLine", {"--", std::string(243, 'a')}, "C:\\Kelmoran " + std::string(243, 'a')},
        SetupWordsCase{
            "LongestLineWithAQuotedWord",
            {"--", std::string(120, 'a') + " " + std::string(120, 'b')},
            "C:\\Kelmoran \"" + std::string(120, 'a') + " " + std::string(120, 'b') + "\""},
        SetupWordsCase{"LongestQuotedLine",
                       {"--", std::string(238, 'a') + " \\"},
                       "C:\\Kelmoran \"" + std::string(238, 'a') + " \\\\\""},
        SetupWordsCase{"OwnOptionsBeforeDashes", {"-nod", "--", "x y"}, "C:\\Kelmoran \"x y\""},
        // An option Windows cannot give exactly matches none.
        SetupWordsCase{"UnconvertibleBeforeDashes", {"-debug", "--", "x"}, "C:\\Kelmoran x", {1}}),
    [](const ::testing::TestParamInfo<SetupWordsCase>& info) { return info.param.label; });

// A word whose doubled backslashes no longer fit is refused, never cut: its
// last backslash would make the closing quote part of the word.
TEST_F(UnattendedTest, DoubledBackslashesThatDoNotFit) {
    folder_with_set();
    std::vector<std::string> arguments = {"D:\\DIST\\INSTALL", "--", std::string(239, 'a') + " \\"};
    expect_left_alone(arguments, 2, notice_after(too_long, true));
}

// The silent option, in its spellings; nothing after -- is the installer's.
TEST_F(UnattendedTest, SilentOptionSpellings) {
    const std::map<std::vector<std::string>, bool> cases = {
        {{"INSTALL", "/S"}, true},        {{"INSTALL", "/s"}, true},
        {{"INSTALL", "-S"}, true},        {{"INSTALL", "-s", "-debug"}, true},
        {{"INSTALL", "/SX"}, false},      {{"INSTALL", "S"}, false},
        {{"INSTALL", "--", "/S"}, false}, {{"INSTALL", "/S", "--"}, true},
        {{"INSTALL", "--S"}, false},
    };
    for (const auto& [words, silent] : cases) {
        std::vector<std::string> arguments = words;
        installer.silent = !silent;
        read_command_line(static_cast<int>(arguments.size()), argument_vector(arguments).data());
        EXPECT_EQ(silent, installer.silent) << words.back();
    }
}

}  // namespace
