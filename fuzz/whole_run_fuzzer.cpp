// The whole run on the fake machine, twice. The input chooses the files in
// the start folder (or on the floppy), in C:\ and in the Windows and System
// folders: the set, its substitute and numbered forms, folders of those
// names, the user's own files of the names the run uses in C:\ (drawn last
// of all, C:\Kelmoran.COM and the user's programs of the extractor's name,
// which the interpreter would start in place of the setup program or the
// set's extractor, as PATHEXT says); the start
// folder and its spelling, the floppy or the folder case; the user's
// COPYCMD; and the faults of a first run: which command lines fail, the
// platform call at which the process is ended (in the middle of a copy it
// leaves a cut target), the room left on C:, a staged file that a program
// the setup left running holds open until some key or for good, how soon
// the user gives up at the key waits, and a Ctrl+C or a closed window while
// some command runs; a runtime-library archive with a damaged entry or cut
// short; a folder of the record's name that is someone else's, or empty;
// whether the first run is silent (/S), with how long what holds a file
// goes on holding it and whether the setup program leaves a program running;
// and whether another installation holds the machine. A second run on the
// same machine follows, without faults, and goes to its end. Then:
// - the first run's exit status says what happened in it: 2 unless silent,
//   and in a silent run 1639 from the floppy, 1618 beside another
//   installation, 1602 after an interruption, 1603 after a stop of its own
//   (a set without one of its archives among them) or with the record
//   left, else the setup program's status;
// - every file there was is back under its own name with its bytes, save
//   the deliberate renames of the restoring of substitute names;
// - nothing of either run is left: no staged copy, no record, no temporary;
//   a new file is a whole library, or a name restored whole from one of
//   its forms;
// - a fault the first run saw was told on screen before the notice began
//   (an interpreter that could not be started among them, after which no
//   command line runs, and an archive's entry beyond the expected ones,
//   which no extraction writes), and the second run says so when it completes an
//   unfinished first one;
// - where a run without faults on the machine as it was would install, the
//   second run does: nothing the first one left blocks it;
// - on a plain machine (the set whole, no folder in the way, both archives
//   whole, nobody else's record folder) the second run ends installed, and
//   so does a first run without faults: the setup program out of its
//   archive started, its file there, each library in both folders;
// - no run started any program but C:\Kelmoran.EXE for the setup program,
//   nor any but C:\PKUNZIP.EXE for the extractor;
// - no library that did not come out of its archive was handed to a copy
//   line, whose interpreter would have said so in English, and no run that
//   lacked one went on to the setup program;
// - someone else's folder of the record's name stops both runs before they
//   run anything, and stays as it was;
// - a file that the user puts, between the two runs, where the first left a
//   copy of its own that its record identifies (another file, or new
//   bytes) stays, and the user's older file of that name, which the record
//   kept, is beside it as NAME.precedente (or a later number); a copy whose
//   time alone was touched is still the run's, and goes;
// - a file at a name whose write a first run ended from outside had begun
//   but not noted stays, told, with the user's older file beside it; no
//   other run leaves a file so.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "fake_platform.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "platform.h"
#include "run_control.h"

namespace {

const std::vector<std::string> start_spellings = {
    "D:\\DIST",
    "C:\\DIST",
    "C:\\",
    "c:\\",
    "C:/",
    "c:/",
    "Z:\\",
    "\\\\?\\C:\\",
    "D:\\" + std::string(77, 'd'),  // 80 characters, the longest start folder kept
    "D:\\" + std::string(78, 'd'),
};

// In the start folder; the first four are the set.
const std::vector<std::string> start_names = {
    "PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",  "Tobrix.ZIP",    "PKUNZIP.ZIP",
    "PKUNZIP.WWW", "PKUNZIP1.EXE", "PKUNZIP.EXE1",  "Kelmoran1.ZIP", "Kelmoran.ZIP1",
    "Tobrix1.ZIP", "Tobrix.ZIP1",  "Sarvento1.ZIP",
};

// The names the run writes into C:\ and deletes again; the first five are
// the staged files.
const std::vector<std::string> own_names = {
    "PKUNZIP.EXE",  "KELMORAN.EXE", "KELMORAN.ZIP", "SARVENTO.ZIP", "TOBRIX.ZIP",
    "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL",
};

// Someone's files in C:\: those names, names the run sets files aside to,
// a file a folder's copy would replace, and substitutes.
const std::vector<std::string> root_names = {
    "PKUNZIP.EXE",         "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",  "Tobrix.ZIP",
    "MSVCRT40.DLL",        "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL",   "PKUNZIP.EXE.salvato1",
    "Tobrix.ZIP.salvato1", "AUTOEXEC.BAT", "PKUNZIP.WWW",  "Kelmoran1.ZIP",
};

const std::vector<std::string> libraries = {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL",
                                            "VB40032.DLL"};

// The set's own four files, which stay in C:\ when the run starts there.
const std::vector<std::string> set_names = {"PKUNZIP.EXE", "KELMORAN.ZIP", "SARVENTO.ZIP",
                                            "TOBRIX.ZIP"};

// Each real name with the forms it is restored from, upper-cased.
const std::map<std::string, std::vector<std::string>> restored_from = {
    {"PKUNZIP.EXE", {"PKUNZIP1.EXE", "PKUNZIP.EXE1", "PKUNZIP.ZIP", "PKUNZIP.WWW"}},
    {"KELMORAN.ZIP", {"KELMORAN1.ZIP", "KELMORAN.ZIP1"}},
    {"TOBRIX.ZIP", {"TOBRIX1.ZIP", "TOBRIX.ZIP1"}},
};

std::string joined(const std::string& folder, const std::string& name) {
    return folder + (folder.back() == '\\' ? "" : "\\") + name;
}

std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return path.substr(0, slash == 2 ? 3 : slash);
}

std::string base_name(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Whether a run copied form onto real (names upper-cased).
bool copied_onto(const Events& events, const std::string& form, const std::string& real) {
    for (const std::string& line : events) {
        if (line.rfind("run: copy ", 0) != 0) continue;
        std::string event = line;
        for (char& c : event) {
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        }
        if (event.rfind("RUN: COPY ", 0) == 0 && event.find(form + " ") != std::string::npos &&
            event.find(real, event.find(form + " ")) != std::string::npos) {
            return true;
        }
    }
    return false;
}

bool among(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

// Absent, a file, a read-only file, or a folder holding a file. Names the
// run needs are files when the input has run out. True when it made a
// folder.
bool add_entry(FuzzedDataProvider& input, const std::string& folder, const std::string& name,
               bool likely) {
    int kind = input.ConsumeIntegralInRange<int>(0, 3);
    if (likely) kind = (kind + 1) % 4;
    std::string path = fake.canonical(joined(folder, name));
    if (fake.files.count(path) != 0 || platform::is_folder(path.c_str())) return false;
    if (kind == 1 || kind == 2) fake.files[path] = "bytes of " + path;
    if (kind == 2) fake.read_only.insert(path);
    if (kind == 3) fake.files[path + "\\AUTOEXEC.BAT"] = "inside " + path;
    return kind == 3;
}

// The staged files, one of which a program the setup left running may hold.
const std::vector<std::string> staged_files = {"C:\\PKUNZIP.EXE", "C:\\KELMORAN.EXE",
                                               "C:\\KELMORAN.ZIP", "C:\\SARVENTO.ZIP",
                                               "C:\\TOBRIX.ZIP"};

const char earlier_run_message[] = "print: \nUn'installazione precedente non si e' conclusa:";

struct Run {
    bool floppy;
    std::string spelling;
    std::vector<std::string> arguments;
    // Where substitutes are put back; none in the floppy case, where C:\
    // holds the user's own files of such names.
    std::string restore_folder;
    bool start_in_root_of_c;
    bool foreign_record;             // C:\INSTALL.SALVATI is someone else's folder
    std::string users_copy_setting;  // empty when unset
    std::map<std::string, std::string> environment;
    std::map<std::string, std::string> files_before;
    std::set<std::string> folders_before;
    Events events;  // of both runs
    // The own name in C:\ the user writes to between the runs (0: none,
    // else its number from 1), by time only or with new bytes.
    std::size_t changed = 0;
    bool changed_by_time = false;
    std::string changed_path;  // written: the user's newer file there
    std::string older;         // the user's file there before the first run, if any
    // The set whole where the run looks for it, no folder in the way of any
    // name, both archives whole, the setup program in its archive, nobody
    // else's record folder, a start in the root of C: that can be told as
    // such: a run without faults installs.
    bool plain = false;
};

// What the first run did before it ended or was ended.
struct FirstRun {
    bool silent = false;
    bool lock_held_elsewhere = false;
    // Refused from the floppy, or beside another installation: it must not
    // touch the machine, nor even look for a record.
    bool left_alone = false;
    int setup_status = 0;  // what the setup program's command line gives
    bool killed = false;
    long long killed_at = 0;
    int status = 0;
    bool record_left = false;
    // No failing command line, no end from outside, room on C:, no file
    // held, no control event, a patient user, nobody else's installation,
    // not refused as a silent run from the floppy.
    bool faultless = false;
    bool installed = false;
    // The fake gave one of its command lines the status of an interpreter
    // that cannot be started, and one ran after it.
    bool interpreter_refused = false;
    bool ran_after_refusal = false;
    Events events;
    std::vector<std::string> left_out;  // what its extractions left out
    std::vector<std::string> not_found;
    std::vector<std::string> started;  // the program files it started
};

// Whether the real name at path, restored from a form and then given up when
// a later form failed over it, is gone while that form stays as it was, for
// the next run.
bool given_up_restoring(const Run& run, const std::string& path) {
    std::string folder = parent_of(path);
    auto forms = restored_from.find(base_name(path));
    if (folder != run.restore_folder || forms == restored_from.end() || fake.files.count(path) != 0)
        return false;
    for (const std::string& form : forms->second) {
        std::string form_path = joined(folder, form);
        auto original = run.files_before.find(form_path);
        auto kept = fake.files.find(form_path);
        if (original != run.files_before.end() && kept != fake.files.end() &&
            kept->second == original->second && copied_onto(run.events, form, forms->first)) {
            return true;
        }
    }
    return false;
}

// Whether content at the real name path is what one of its forms held.
bool restored_whole(const Run& run, const std::string& path, const std::string& content) {
    auto forms = restored_from.find(base_name(path));
    if (parent_of(path) != run.restore_folder || forms == restored_from.end()) return false;
    for (const std::string& form : forms->second) {
        auto original = run.files_before.find(joined(run.restore_folder, form));
        if (original != run.files_before.end() && original->second == content) return true;
    }
    return false;
}

// The files that the second run kept saying that nobody can tell whose they
// are (a first run ended between a write and its identity), each with where
// the user's older file went beside it ("" for none).
std::map<std::string, std::string> kept_untold_whose;

void read_kept_untold_whose(const Events& second_events) {
    kept_untold_whose.clear();
    const std::string start = "Non si puo' stabilire se il file ";
    const std::string middle = " sia una copia dell'installazione: resta com'e'";
    const std::string older = "; quello di prima ora e' ";
    for (const std::string& event : second_events) {
        for (std::size_t at = event.find(start); at != std::string::npos;
             at = event.find(start, at + 1)) {
            std::size_t name_end = event.find(middle, at);
            std::size_t line_end = event.find('\n', at);
            if (name_end == std::string::npos || line_end == std::string::npos) continue;
            std::string path = event.substr(at + start.size(), name_end - at - start.size());
            std::string rest =
                event.substr(name_end + middle.size(), line_end - name_end - middle.size());
            std::string beside;
            if (rest.rfind(older, 0) == 0)
                beside = rest.substr(older.size(), rest.size() - older.size() - 1);
            kept_untold_whose[fake.canonical(path)] = beside.empty() ? "" : fake.canonical(beside);
        }
    }
}

std::string lost_file(const Run& run) {
    for (const auto& [path, content] : run.files_before) {
        auto now = fake.files.find(path);
        bool present = now != fake.files.end();
        if (present && now->second == content) continue;
        if (path == run.changed_path) return path + ": the user's newer file is gone";
        std::string folder = parent_of(path);
        std::string name = base_name(path);

        // The second run completed whatever the first left aside: the
        // user's files of the run's names in C:\ are back, whatever happened.
        bool set_aside_name = folder == "C:\\" && among(own_names, name) &&
                              !(run.start_in_root_of_c && among(set_names, name));
        // Or beside a file the second run could not tell as its own.
        auto kept = kept_untold_whose.find(path);
        if (set_aside_name && kept != kept_untold_whose.end() && !kept->second.empty() &&
            fake.content(kept->second) == content) {
            continue;
        }
        if (set_aside_name) return path + ": the user's file is not back under its name";
        if (folder == run.restore_folder) {
            bool restored = false;
            for (const auto& [real, forms] : restored_from) {
                std::string real_path = joined(folder, real);
                // A substitute goes only once its real name exists, or
                // once the real name restored from it was given up when a
                // later form failed over it: the later form wins anyway.
                if (!present && among(forms, name) &&
                    (fake.files.count(real_path) != 0 || given_up_restoring(run, real_path))) {
                    restored = true;
                }
                // A real name may now hold what one of its forms held.
                if (present && name == real)
                    restored = restored || restored_whole(run, path, now->second);
            }
            restored = restored || given_up_restoring(run, path);
            if (restored) continue;
        }
        return path + ": changed or gone";
    }
    if (run.start_in_root_of_c) {
        for (const char* name : {"PKUNZIP.EXE", "KELMORAN.ZIP", "SARVENTO.ZIP", "TOBRIX.ZIP"}) {
            std::string path = joined("C:\\", name);
            if (run.files_before.count(path) != 0 && fake.files.count(path) == 0 &&
                !given_up_restoring(run, path)) {
                return path + ": the set deleted from the root of C: it was started in";
            }
        }
    }
    return "";
}

// What a run may leave that was not there: a library placed whole, or a
// real name restored whole from one of its forms. Anything else (a staged copy, a cut copy, a
// temporary, the record's contents) is the runs' leftover.
bool may_be_new(const Run& run, const std::string& path, const std::string& content) {
    std::string folder = parent_of(path);
    if ((folder == "C:\\WINDOWS" || folder == "C:\\WINDOWS\\SYSTEM") &&
        among(libraries, base_name(path))) {
        return content == "from TOBRIX.ZIP";
    }
    // Kept and told, as nobody can tell whose it is; the user's older file
    // beside it.
    if (kept_untold_whose.count(path) != 0) return true;
    for (const auto& [kept, beside] : kept_untold_whose) {
        auto older = run.files_before.find(kept);
        if (path == beside && older != run.files_before.end()) return content == older->second;
    }
    if (!run.changed_path.empty() && path.rfind(run.changed_path + ".PRECEDENTE", 0) == 0) {
        return content == run.older;
    }
    return restored_whole(run, path, content);
}

// The user's older file of the changed name is beside the newer one.
std::string older_lost(const Run& run) {
    if (run.changed_path.empty() || run.older.empty()) return "";
    for (const auto& [path, content] : fake.files) {
        if (path.rfind(run.changed_path + ".PRECEDENTE", 0) == 0 && content == run.older) {
            return "";
        }
    }
    return run.changed_path + ": the user's older file is not beside the newer one";
}

std::string leftover(const Run& run) {
    for (const auto& [path, content] : fake.files) {
        if (run.files_before.count(path) == 0 && !may_be_new(run, path, content)) {
            return path + ": left by the runs: " + content;
        }
    }
    for (const std::string& folder : fake.folders) {
        if (run.folders_before.count(folder) == 0) return folder + ": a folder left by the runs";
    }
    return "";
}

std::string wrong_copy_setting(const Run& run, const std::vector<std::string>& seen_lines) {
    std::string users =
        run.users_copy_setting.empty() ? "COPYCMD unset" : "COPYCMD=" + run.users_copy_setting;
    for (const std::string& seen : seen_lines) {
        std::string setting = seen.substr(seen.rfind(" | ") + 3);
        bool copy_line = seen.rfind("copy ", 0) == 0;
        if (setting != (copy_line ? "COPYCMD=/Y" : users)) return seen + ": the wrong COPYCMD";
    }
    auto setting = fake.environment.find("COPYCMD");
    std::string after = setting == fake.environment.end() ? "" : setting->second;
    if (after != run.users_copy_setting) return "COPYCMD not put back: " + after;
    return "";
}

bool printed(const Events& events, const std::string& text) {
    for (const std::string& event : events) {
        if (event.rfind("print: ", 0) == 0 && event.find(text) != std::string::npos) return true;
    }
    return false;
}

// Whether text was on screen before the closing notice began: what the
// screen showed, cut where the notice starts (all of it if none came).
bool told_before_notice(const Events& events, const std::string& text) {
    std::string screen;
    for (const std::string& event : events) {
        if (event.rfind("print: ", 0) == 0) screen += event.substr(std::strlen("print: "));
    }
    screen = screen.substr(0, screen.find("\n\n\nPer assistenza contattare l'autore\n"));
    return screen.find(text) != std::string::npos;
}

// Whether the fake gave a command line the status of an interpreter that
// cannot be started.
bool interpreter_refused(const Events& events) {
    int number = 0;
    for (const std::string& event : events) {
        if (event.rfind("run: ", 0) != 0) continue;
        auto failure = fake.failing_runs.find(number++);
        if (failure != fake.failing_runs.end() && failure->second.status == -1) return true;
    }
    return false;
}

// A command line after the first one that could not start the interpreter.
bool ran_after_refusal(const Events& events) {
    int number = 0;
    bool refused = false;
    for (const std::string& event : events) {
        if (event.rfind("run: ", 0) != 0) continue;
        if (refused) return true;
        auto failure = fake.failing_runs.find(number++);
        refused = failure != fake.failing_runs.end() && failure->second.status == -1;
    }
    return false;
}

// A copy whose failure the run itself must tell (a staging copy into C:\ or a
// library's copy to its temporary) that did not fit on the disk.
bool checked_copy_cut(const Events& events) {
    for (std::size_t i = 1; i < events.size(); ++i) {
        if (events[i].rfind("disk full: ", 0) != 0 || events[i - 1].rfind("run: copy ", 0) != 0)
            continue;
        std::string line = events[i - 1];
        std::size_t target = line.find(' ', std::strlen("run: copy ")) + 1;
        std::string rest = line.substr(target);
        // The restoring copies go to temporaries too, but their own output,
        // which tells, reaches the screen.
        bool library_copy =
            rest.rfind("C:\\WINDOWS\\", 0) == 0 && rest.find(".incompleto") != std::string::npos;
        if (rest.rfind("C:\\ ", 0) == 0 || rest == "C:\\" || library_copy) {
            return true;
        }
    }
    return false;
}

// A library that the extraction left out of C:\ (not where a folder of its
// name stands in the way).
bool library_left_out(const std::vector<std::string>& left_out) {
    for (const std::string& path : left_out) {
        if (parent_of(path) == "C:\\" && among(libraries, base_name(path)) &&
            !fake.has_folder(path)) {
            return true;
        }
    }
    return false;
}

// A run that lacked a library went on to the setup program, or handed a
// library that was not there to a copy line.
std::string missing_library_used(const Events& events, const std::vector<std::string>& left_out,
                                 const std::vector<std::string>& not_found) {
    for (const std::string& source : not_found) {
        std::string path = fake.canonical(source);
        if (parent_of(path) == "C:\\" && among(libraries, base_name(path))) {
            return source + ": copied though it did not come out, and the interpreter said so";
        }
    }
    if (library_left_out(left_out) && among(events, "run: C:\\Kelmoran")) {
        return "the setup program ran though a library did not come out";
    }
    return "";
}

// The only entry that the extractions left out was the one beyond what the
// run expects of its archive: the extractor's own status then says so.
bool only_unexpected_left_out(const std::vector<std::string>& left_out) {
    for (const std::string& path : left_out) {
        if (path != "C:\\LETTERA.TXT") return false;
    }
    return !left_out.empty();
}

// A first run that ended by itself told what went wrong before the notice.
std::string untold_fault(const FirstRun& first) {
    if (first.killed) return "";
    if (only_unexpected_left_out(first.left_out) && !first.interpreter_refused &&
        !told_before_notice(first.events, "contiene file non previsti") &&
        !told_before_notice(first.events, "Installazione interrotta")) {
        return "an archive's entry beyond the expected ones was not told";
    }
    if (library_left_out(first.left_out) && !told_before_notice(first.events, "Tobrix.ZIP\n") &&
        !told_before_notice(first.events, "Installazione interrotta") &&
        !told_before_notice(first.events, "l'interprete dei comandi")) {
        return "a library that did not come out was not told";
    }
    if (checked_copy_cut(first.events) &&
        !told_before_notice(first.events, "non e' stato possibile copiare il file")) {
        return "a copy that did not fit on the disk was not told";
    }
    // A record that a run left alone found stays for the one that made it.
    if (first.record_left && !first.left_alone &&
        !told_before_notice(first.events, "Alcuni file sono rimasti")) {
        return "the record left without a word";
    }
    if (first.interpreter_refused) {
        if (!told_before_notice(first.events, "non e' possibile avviare l'interprete dei comandi"))
            return "an interpreter that could not be started was not told";
        if (first.ran_after_refusal)
            return "a command line ran after the interpreter could not be started";
    }
    if (among(first.events, "control event") &&
        !told_before_notice(first.events, "Installazione interrotta")) {
        return "the control event not told";
    }
    return "";
}

bool ran_a_command(const Events& events) {
    for (const std::string& event : events) {
        if (event.rfind("run: ", 0) == 0) return true;
    }
    return false;
}

// Whether a run did anything to the machine.
bool touched(const Events& events) {
    for (const std::string& event : events) {
        for (const char* change : {"run: ", "move: ", "mkdir: ", "rmdir: ", "delete: ", "cd: "}) {
            if (event.rfind(change, 0) == 0) return true;
        }
    }
    return false;
}

// The exit status the first run must have ended with.
int expected_status(const Run& run, const FirstRun& first) {
    if (!first.silent) return 2;
    if (run.floppy) return 1639;
    if (first.lock_held_elsewhere) return 1618;
    if (printed(first.events, "Installazione interrotta")) return 1602;
    if (first.record_left || printed(first.events, "L'installazione non puo' proseguire") ||
        printed(first.events, "Non e' stato possibile avviare il programma") ||
        printed(first.events, "non e' dell'installazione e ne impedisce il lavoro") ||
        // An incomplete set, or a library not in both folders.
        printed(first.events, "Manca il file ") || printed(first.events, "La libreria ") ||
        printed(first.events, "La cartella di sistema di Windows non e' stata trovata")) {
        return 1603;
    }
    return first.setup_status;
}

std::string first_violation(const Run& run, const FirstRun& first, int status,
                            const Events& second_events) {
    if (!first.killed && first.status != expected_status(run, first)) {
        return "the first run's exit status " + std::to_string(first.status);
    }
    // Refused, or beside another installation, it touches nothing, and does
    // not even look for a record.
    if (!first.killed && first.left_alone && touched(first.events)) {
        return "a run that had to leave the machine alone touched it";
    }
    if (status != 2) return "exit status " + std::to_string(status);
    if (run.foreign_record) {
        const char foreign[] = "La cartella C:\\INSTALL.SALVATI non e' dell'installazione";
        if (ran_a_command(first.events) || ran_a_command(second_events)) {
            return "a run went on past someone else's C:\\INSTALL.SALVATI";
        }
        if ((!first.killed && !first.left_alone && !printed(first.events, foreign)) ||
            !printed(second_events, foreign)) {
            return "someone else's C:\\INSTALL.SALVATI not told";
        }
    }
    // An empty record, of a run ended before it made the record's sign, goes
    // before the message.
    std::size_t first_event =
        !second_events.empty() &&
                second_events.front() == "rmdir: " + std::string(record_folder_path)
            ? 1
            : 0;
    bool told_completing = second_events.size() > first_event &&
                           second_events[first_event].rfind(earlier_run_message, 0) == 0;
    if (first.record_left != told_completing) {
        return "the completing of the first run told wrongly";
    }
    // Only a run ended from outside leaves a file nobody can tell.
    read_kept_untold_whose(second_events);
    if (!first.killed && !kept_untold_whose.empty()) {
        return "a file the run wrote, kept as nobody's after a run that was not ended from outside";
    }
    for (const std::string& found :
         {lost_file(run), leftover(run), untold_fault(first), older_lost(run)}) {
        if (!found.empty()) return found;
    }
    return "";
}

// The machine and the start, as the input chooses them.
Run build_machine(FuzzedDataProvider& input) {
    reset_fake();
    fake.aliases["Z:"] = "C:";  // a subst drive

    Run run;
    run.floppy = input.ConsumeBool();
    run.spelling =
        start_spellings[input.ConsumeIntegralInRange<std::size_t>(0, start_spellings.size() - 1)];
    fake.folder_identity_fails = input.ConsumeBool();
    bool debug = input.ConsumeBool();
    const char* const copy_settings[] = {"", "/-Y", "/Y"};
    run.users_copy_setting = copy_settings[input.ConsumeIntegralInRange<int>(0, 2)];
    if (!run.users_copy_setting.empty()) fake.environment["COPYCMD"] = run.users_copy_setting;
    fake.archives["TOBRIX.ZIP"] = libraries;
    fake.archives["KELMORAN.ZIP"] = {};
    if (!input.ConsumeBool()) fake.archives["KELMORAN.ZIP"].push_back("Kelmoran.EXE");

    std::string start = fake.canonical(run.spelling);
    run.restore_folder = run.floppy ? "" : start;
    run.start_in_root_of_c = !run.floppy && start == "C:\\";
    std::string set_folder = run.floppy ? "A:\\" : start;
    bool folder_in_way = false;
    for (std::size_t i = 0; i < start_names.size(); ++i)
        folder_in_way |= add_entry(input, set_folder, start_names[i], i < 4);
    for (const std::string& name : root_names)
        folder_in_way |= add_entry(input, "C:\\", name, false);
    fake.add_file("C:\\WINDOWS\\WIN.INI", "bytes of the Windows folder");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", "bytes of the System folder");
    for (const std::string& library : libraries) {
        folder_in_way |= add_entry(input, "C:\\WINDOWS", library, false);
        folder_in_way |= add_entry(input, "C:\\WINDOWS\\SYSTEM", library, false);
    }
    bool whole_set = true;
    for (std::size_t i = 0; i < 4; ++i)
        whole_set = whole_set && fake.has_file(joined(set_folder, start_names[i]));
    // The runtime-library archive: whole, one entry damaged, or cut short.
    int damage = input.ConsumeIntegralInRange<int>(0, 7);
    if (damage >= 1 && damage <= 4) fake.damaged_entries.insert(libraries[damage - 1]);
    if (damage == 5) fake.cut_archives.insert("TOBRIX.ZIP");
    // Someone else's folder of the record's name, or an empty one, which a
    // run ended before making the record's sign leaves.
    int record_folder = input.ConsumeIntegralInRange<int>(0, 7);
    run.foreign_record = record_folder == 1;
    if (run.foreign_record) {
        fake.files["C:\\INSTALL.SALVATI\\README.TXT"] = "the user's own folder";
        fake.folders.insert("C:\\INSTALL.SALVATI\\LETTERE");
    }
    if (record_folder == 2) fake.folders.insert("C:\\INSTALL.SALVATI");
    const std::set<std::string> plain_roots = {"C:\\", "c:\\", "C:/", "c:/"};
    bool root_told = !run.start_in_root_of_c || !fake.folder_identity_fails ||
                     plain_roots.count(run.spelling) != 0;
    run.plain = whole_set && !folder_in_way && (damage == 0 || damage > 5) && !run.foreign_record &&
                fake.archives["KELMORAN.ZIP"].size() == 1 && root_told;
    // In C:\ itself, as on the floppy, every substitute name is the user's.
    if (run.start_in_root_of_c && root_told) run.restore_folder = "";
    fake.current_folder = run.spelling;
    run.arguments = {run.floppy ? "A:\\INSTALL" : "INSTALL"};
    if (debug) run.arguments.push_back("-debug");
    run.environment = fake.environment;
    run.files_before = fake.files;
    run.folders_before = fake.folders;
    fake.calls = 0;  // end_at_call counts the run's own calls
    return run;
}

// Installed: the setup program out of its archive started, and each library
// in both the Windows and the System folder.
bool installed() {
    if (!among(fake.started, "C:\\KELMORAN.EXE")) return false;
    for (const std::string& library : libraries) {
        if (!fake.has_file("C:\\WINDOWS\\" + library) ||
            !fake.has_file("C:\\WINDOWS\\SYSTEM\\" + library)) {
            return false;
        }
    }
    return true;
}

// No run started someone else's program for the setup program or the
// extractor; a machine as it should be ends installed after the second run,
// and after the first where it met no fault.
std::string not_installed(const Run& run, const FirstRun& first) {
    std::vector<std::string> started = first.started;
    started.insert(started.end(), fake.started.begin(), fake.started.end());
    for (const std::string& program : started) {
        if (program == "C:\\PKUNZIP.EXE") continue;  // the set's extractor
        if (program != "C:\\KELMORAN.EXE") return program + ": started as a program of the run";
    }
    if (run.plain && first.faultless && !first.installed)
        return "a run without faults on a plain machine did not install";
    if (run.plain && !installed()) return "the second run on a plain machine did not install";
    return "";
}

// The first run's faults. An input that has run out chooses none beyond
// the failing command lines.
void choose_faults(FuzzedDataProvider& input, Run& run, FirstRun& first) {
    int failures = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < failures; ++i) {
        int number = input.ConsumeIntegralInRange<int>(0, 30);
        int kind = input.ConsumeIntegralInRange<int>(0, 2);
        fake.failing_runs.emplace(number, kind == 0   ? CommandFailure(1)
                                          : kind == 1 ? CommandFailure::no_interpreter()
                                                      : CommandFailure(1, true));
    }
    fake.end_at_call = input.ConsumeIntegralInRange<long long>(0, 300);
    fake.room_on_c = input.ConsumeIntegralInRange<long long>(-1, 400);
    std::size_t held = input.ConsumeIntegralInRange<std::size_t>(0, staged_files.size());
    if (held > 0) fake.holds_after["C:\\Kelmoran"] = staged_files[held - 1];
    fake.release_at_key = input.ConsumeIntegralInRange<int>(0, 4);
    fake.patience = 20 - input.ConsumeIntegralInRange<int>(0, 20);
    int event_at = input.ConsumeIntegralInRange<int>(-1, 30);
    if (event_at >= 0) fake.control_event_at_run.insert(event_at);
    first.silent = input.ConsumeBool();
    if (first.silent) {
        fake.release_at_pause = input.ConsumeIntegralInRange<int>(0, 70);
        if (input.ConsumeBool()) fake.leaves_running["C:\\Kelmoran"] = 1;
        fake.job_refused = input.ConsumeBool();
        // The setup program's own status, which a silent run passes on.
        const int statuses[] = {0, 1, 7, 3010, 9009};
        int setup_status = statuses[input.ConsumeIntegralInRange<int>(0, 4)];
        if (setup_status != 0) fake.failing_commands["C:\\Kelmoran"] = setup_status;
    }
    first.lock_held_elsewhere = input.ConsumeBool();
    fake.lock_held_elsewhere = first.lock_held_elsewhere;
    // Drawn last, so that the inputs found before keep their meaning.
    run.changed = input.ConsumeIntegralInRange<std::size_t>(0, own_names.size());
    run.changed_by_time = input.ConsumeBool();
    first.faultless = failures == 0 && fake.end_at_call == 0 && fake.room_on_c == -1 && held == 0 &&
                      event_at == -1 && fake.patience == 20 && !first.lock_held_elsewhere &&
                      !(first.silent && run.floppy);
}

// The user's C:\Kelmoran.COM, which the interpreter would start for the
// setup program's line instead of C:\Kelmoran.EXE, and the user's programs
// of the extractor's name, each with an extension the interpreter may try
// before .EXE, as PATHEXT (unset, Windows' own, batch files first) says:
// drawn after the rest, with an archive of the set holding an entry beyond
// its expected ones beside the user's C:\LETTERA.TXT. A folder of such a
// name stands in no run's way.
void add_users_command_file(FuzzedDataProvider& input, Run& run, FakePlatform& untouched) {
    long long end_at_call = fake.end_at_call;
    fake.end_at_call = 0;
    add_entry(input, "C:\\", "Kelmoran.COM", false);
    for (const char* name : {"PKUNZIP.COM", "PKUNZIP.BAT", "Kelmoran.BAT", "PKUNZIP.CMD"})
        add_entry(input, "C:\\", name, false);
    const char* const pathext_settings[] = {"", ".COM;.EXE;.BAT;.CMD", ".BAT;.EXE;.COM"};
    std::string pathext = pathext_settings[input.ConsumeIntegralInRange<int>(0, 2)];
    if (!pathext.empty()) fake.environment["PATHEXT"] = pathext;
    // An archive of the set with an entry beyond what the run expects of
    // it, which must not land on the user's file of that name.
    int beyond = input.ConsumeIntegralInRange<int>(0, 2);
    if (beyond == 1) fake.archives["TOBRIX.ZIP"].push_back("LETTERA.TXT");
    if (beyond == 2) fake.archives["KELMORAN.ZIP"].push_back("LETTERA.TXT");
    add_entry(input, "C:\\", "LETTERA.TXT", false);
    untouched.archives = fake.archives;
    run.environment = fake.environment;
    untouched.environment = fake.environment;
    fake.end_at_call = end_at_call;
    fake.calls = 0;
    run.files_before = fake.files;
    run.folders_before = fake.folders;
    untouched.files = fake.files;
    untouched.read_only = fake.read_only;
}

// The status the setup program's command line gives, by the failing
// command lines (by number before by line): 0 unless one of them is it.
int setup_status_in(const Events& events) {
    int number = 0;
    for (const std::string& event : events) {
        if (event.rfind("run: ", 0) != 0) continue;
        if (event == "run: C:\\Kelmoran") {
            auto failure = fake.failing_runs.find(number);
            if (failure != fake.failing_runs.end()) return failure->second.status;
            auto by_line = fake.failing_commands.find("C:\\Kelmoran");
            return by_line == fake.failing_commands.end() ? 0 : by_line->second.status;
        }
        ++number;
    }
    return 0;
}

void run_first(const Run& run, FirstRun& first) {
    std::vector<std::string> arguments = run.arguments;
    if (first.silent) arguments.push_back("/S");
    first.left_alone = (first.silent && run.floppy) || first.lock_held_elsewhere;
    try {
        first.status = run_installer_with(arguments);
    } catch (const ProcessKilled&) {
        first.killed = true;
        first.killed_at = fake.end_at_call;
    }
    first.record_left = fake.has_folder(record_folder_path) && !run.foreign_record;
    first.events = fake.events;
    first.left_out = fake.left_out;
    first.not_found = fake.not_found;
    first.installed = installed();
    first.interpreter_refused = interpreter_refused(first.events);
    first.ran_after_refusal = ran_after_refusal(first.events);
    first.started = fake.started;
    first.setup_status = setup_status_in(first.events);
}

// Between the runs the user puts a file of their own where the first run
// left a copy that its record identifies (a mark without an identity keeps
// whatever is there anyway). The newer file is then the user's to keep, as
// much as the older one in the record.
void change_behind_mark(Run& run) {
    if (run.changed == 0 || run.foreign_record) return;
    std::string name = own_names[run.changed - 1];
    std::string path = "C:\\" + name;
    std::string mark = fake.canonical(mark_of(name));
    platform::FolderEntry identity[1];
    int count = 0;
    if (!fake.has_folder(mark) || !platform::list_folder(mark.c_str(), identity, 1, count) ||
        count != 1)
        return;
    // A new size, or where the copy is there, only a new time; a file made
    // where none was has a time of its own.
    auto copy = fake.files.find(path);
    if (copy == fake.files.end()) {
        fake.add_file(path, "the user's newer " + name);
        fake.set_time(path, 0x1DB2F0A12345678);
    } else if (run.changed_by_time) {
        // A backup or antivirus program touching the time: it stays the
        // run's copy, which the second run deletes.
        fake.set_time(path, 0x1DB2F0A12345678);
        return;
    } else {
        auto time = fake.times.find(path);
        long long kept = time == fake.times.end() ? 0 : time->second;
        fake.add_file(path, copy->second + ", and the user's newer bytes");
        fake.set_time(path, kept);
    }
    auto older = run.files_before.find(path);
    run.older = older == run.files_before.end() ? "" : older->second;
    run.changed_path = path;
    run.files_before[path] = fake.files[path];
}

// The same machine, started again the way the user started it: the faults
// are gone (the programs that held files have ended, the disk has room),
// and a new process has the user's own environment.
void clear_faults(const Run& run) {
    fake.failing_runs.clear();
    fake.failing_commands.clear();
    fake.end_at_call = 0;
    fake.calls = 0;
    fake.room_on_c = -1;
    fake.holds_after.clear();
    fake.locked.clear();
    fake.release_at_key = 0;
    fake.keys_read = 0;
    fake.lock_held_elsewhere = false;
    fake.job_refused = false;
    fake.in_job = false;
    fake.leaves_running.clear();
    fake.programs_running = 0;
    fake.release_at_pause = 0;
    fake.pauses = 0;
    fake.control_event_at_run.clear();
    fake.control_event = false;
    fake.patience = 20;
    fake.waits = 0;
    fake.typed_ahead.clear();
    fake.events.clear();
    fake.copy_setting_seen.clear();
    fake.left_out.clear();
    fake.not_found.clear();
    fake.started.clear();
    fake.environment = run.environment;
    fake.current_folder = run.spelling;
    installer = InstallerState{};
}

// Where a run without faults on the machine as it was installs (starts the
// setup program), the second run does too: nothing the first one left,
// whatever its faults, blocks it.
std::string not_completed(const Run& run, const FakePlatform& untouched,
                          const Events& second_events) {
    if (among(second_events, "run: C:\\Kelmoran")) return "";
    FakePlatform after_second = fake;
    fake = untouched;
    installer = InstallerState{};
    run_installer_with(run.arguments);
    bool installs = among(fake.events, "run: C:\\Kelmoran");
    fake = after_second;
    return installs ? "the second run did not install, where a run without faults does" : "";
}

[[noreturn]] void report(const Run& run, const FirstRun& first, const std::string& violation) {
    std::fprintf(stderr, "violated: %s\nstarted in %s%s\n", violation.c_str(), run.spelling.c_str(),
                 run.floppy ? " from the floppy" : "");
    if (first.killed) {
        std::fprintf(stderr, "the first run, ended from outside at call %lld:\n", first.killed_at);
    } else {
        std::fprintf(stderr, "the first run:\n");
    }
    for (const std::string& event : first.events) std::fprintf(stderr, "  %s\n", event.c_str());
    std::fprintf(stderr, "the second run:\n");
    for (std::size_t i = first.events.size(); i < run.events.size(); ++i)
        std::fprintf(stderr, "  %s\n", run.events[i].c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    Run run = build_machine(input);
    FakePlatform untouched = fake;
    FirstRun first;
    choose_faults(input, run, first);
    add_users_command_file(input, run, untouched);

    run_first(run, first);
    change_behind_mark(run);
    std::vector<std::string> first_settings = fake.copy_setting_seen;
    std::string violation = first.killed ? "" : wrong_copy_setting(run, first_settings);
    clear_faults(run);

    int status = run_installer_with(run.arguments);
    run.events = first.events;
    run.events.insert(run.events.end(), fake.events.begin(), fake.events.end());
    if (violation.empty()) violation = first_violation(run, first, status, fake.events);
    if (violation.empty())
        violation = missing_library_used(first.events, first.left_out, first.not_found);
    if (violation.empty())
        violation = missing_library_used(fake.events, fake.left_out, fake.not_found);
    if (violation.empty()) violation = wrong_copy_setting(run, fake.copy_setting_seen);
    if (violation.empty()) violation = not_completed(run, untouched, fake.events);
    if (violation.empty()) violation = not_installed(run, first);
    if (!violation.empty()) report(run, first, violation);
    return 0;
}
