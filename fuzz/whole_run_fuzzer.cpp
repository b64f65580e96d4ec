// The whole run on the fake machine. The input chooses the files in the
// start folder (or on the floppy), in C:\ and in the Windows and System
// folders: the set, its substitute and numbered forms, folders of those
// names, the user's own files of the names the run uses in C:\; the start
// folder and its spelling, the floppy or the folder case; the user's
// COPYCMD; and which command lines fail. Whatever it chooses, nothing of the
// user's may be lost.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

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

// Whether the run copied form onto real (names upper-cased).
bool copied_onto(const std::string& form, const std::string& real) {
    for (std::string event : fake.events) {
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
// run needs are files when the input has run out.
void add_entry(FuzzedDataProvider& input, const std::string& folder, const std::string& name,
               bool likely) {
    int kind = input.ConsumeIntegralInRange<int>(0, 3);
    if (likely) kind = (kind + 1) % 4;
    std::string path = fake.canonical(joined(folder, name));
    if (fake.files.count(path) != 0 || platform::is_folder(path.c_str())) return;
    if (kind == 1 || kind == 2) fake.files[path] = "bytes of " + path;
    if (kind == 2) fake.read_only.insert(path);
    if (kind == 3) fake.files[path + "\\AUTOEXEC.BAT"] = "inside " + path;
}

struct Run {
    bool floppy;
    std::string restore_folder;  // where substitutes are put back
    bool start_in_root_of_c;
    std::string users_copy_setting;  // empty when unset
    std::map<std::string, std::string> files_before;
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
            kept->second == original->second && copied_onto(form, forms->first)) {
            return true;
        }
    }
    return false;
}

std::string first_violation(const Run& run, int status) {
    if (status != 2) return "exit status " + std::to_string(status);

    for (const auto& [path, content] : run.files_before) {
        auto now = fake.files.find(path);
        bool present = now != fake.files.end();
        if (present && now->second == content) continue;
        std::string folder = parent_of(path);
        std::string name = base_name(path);

        bool set_aside_name = folder == "C:\\" && among(own_names, name) &&
                              !(run.start_in_root_of_c && !among(libraries, name));
        if (set_aside_name) {
            // Aside only where a copy of the run's own still holds the name.
            bool aside = false;
            for (const auto& [other, other_content] : fake.files) {
                aside =
                    aside || (other.rfind(path + ".SALVATO", 0) == 0 && other_content == content);
            }
            if (aside && present) continue;
            return path + ": the user's file is lost, or left aside with its name free";
        }
        if (folder == run.restore_folder) {
            bool restored = false;
            for (const auto& [real, forms] : restored_from) {
                // A substitute goes only once its real name exists, or
                // once a later form has taken that name over and was given
                // up (PKUNZIP.EXE1 restored, PKUNZIP.ZIP copied over it).
                if (!present && among(forms, name) &&
                    (fake.files.count(joined(folder, real)) != 0 ||
                     given_up_restoring(run, joined(folder, real)))) {
                    restored = true;
                }
                // A real name may now hold what one of its forms held.
                if (present && name == real) {
                    for (const std::string& form : forms) {
                        auto original = run.files_before.find(joined(folder, form));
                        restored = restored || (original != run.files_before.end() &&
                                                original->second == now->second);
                    }
                }
                restored = restored || given_up_restoring(run, path);
            }
            if (restored) continue;
        }
        // Started in C:\, the set's own setup program is replaced by the one
        // its archive holds.
        if (run.start_in_root_of_c && path == "C:\\KELMORAN.EXE" && present &&
            now->second == "from KELMORAN.ZIP") {
            continue;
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
    if (!run.floppy) {
        for (const auto& [path, content] : fake.files) {
            if (parent_of(path) == run.restore_folder && content.rfind(half_written(""), 0) == 0) {
                return path + ": a cut copy left under a real name";
            }
        }
    }
    std::string users =
        run.users_copy_setting.empty() ? "COPYCMD unset" : "COPYCMD=" + run.users_copy_setting;
    for (const std::string& seen : fake.copy_setting_seen) {
        std::string setting = seen.substr(seen.rfind(" | ") + 3);
        bool copy_line = seen.rfind("copy ", 0) == 0;
        if (setting != (copy_line ? "COPYCMD=/Y" : users)) return seen + ": the wrong COPYCMD";
    }
    auto setting = fake.environment.find("COPYCMD");
    std::string after = setting == fake.environment.end() ? "" : setting->second;
    if (after != run.users_copy_setting) return "COPYCMD not put back: " + after;
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider input(data, size);
    reset_fake();
    fake.aliases["Z:"] = "C:";  // a subst drive

    Run run;
    run.floppy = input.ConsumeBool();
    const std::string& spelling =
        start_spellings[input.ConsumeIntegralInRange<std::size_t>(0, start_spellings.size() - 1)];
    fake.folder_identity_fails = input.ConsumeBool();
    bool debug = input.ConsumeBool();
    const char* const copy_settings[] = {"", "/-Y", "/Y"};
    run.users_copy_setting = copy_settings[input.ConsumeIntegralInRange<int>(0, 2)];
    if (!run.users_copy_setting.empty()) fake.environment["COPYCMD"] = run.users_copy_setting;
    fake.archives["TOBRIX.ZIP"] = libraries;
    fake.archives["KELMORAN.ZIP"] = {"SETUP.LST"};
    if (!input.ConsumeBool()) fake.archives["KELMORAN.ZIP"].push_back("Kelmoran.EXE");

    std::string start = fake.canonical(spelling);
    run.restore_folder = run.floppy ? "C:\\" : start;
    run.start_in_root_of_c = !run.floppy && start == "C:\\";
    std::string set_folder = run.floppy ? "A:\\" : start;
    for (std::size_t i = 0; i < start_names.size(); ++i)
        add_entry(input, set_folder, start_names[i], i < 4);
    for (const std::string& name : root_names) add_entry(input, "C:\\", name, false);
    fake.add_file("C:\\WINDOWS\\WIN.INI", "bytes of the Windows folder");
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL", "bytes of the System folder");
    for (const std::string& library : libraries) {
        add_entry(input, "C:\\WINDOWS", library, false);
        add_entry(input, "C:\\WINDOWS\\SYSTEM", library, false);
    }
    int failures = input.ConsumeIntegralInRange<int>(0, 3);
    for (int i = 0; i < failures; ++i) {
        int number = input.ConsumeIntegralInRange<int>(0, 30);
        int kind = input.ConsumeIntegralInRange<int>(0, 2);
        fake.failing_runs.emplace(number, kind == 0   ? CommandFailure(1)
                                          : kind == 1 ? CommandFailure(-1)
                                                      : CommandFailure(1, true));
    }
    fake.current_folder = spelling;
    run.files_before = fake.files;

    std::vector<std::string> arguments = {run.floppy ? "A:\\INSTALL" : "INSTALL"};
    if (debug) arguments.push_back("-debug");
    int status = run_installer_with(arguments);

    std::string violation = first_violation(run, status);
    if (!violation.empty()) {
        std::fprintf(stderr, "violated: %s\nstarted in %s%s\n", violation.c_str(), spelling.c_str(),
                     run.floppy ? " from the floppy" : "");
        for (const std::string& event : fake.events) std::fprintf(stderr, "  %s\n", event.c_str());
        std::abort();
    }
    return 0;
}
