// Any System folder text and any current-folder text, through
// locate_system_folders, place_library, the quoting of copy arguments and
// the decision whether the run started in the root of C:. The input is a
// flag byte (bit 0: the folder's identity cannot be read; the others: the
// traps the two folders hold), then the System folder text, a zero byte,
// and the current folder text. Each result is judged by what the machine
// shows afterwards, not by the installer's own limits.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "gathering.h"
#include "installation.h"
#include "installer_runs.h"
#include "installer_state.h"
#include "platform.h"
#include "run_control.h"
#include "text.h"

namespace {

void require(bool holds, const char* what, const std::string& detail) {
    if (holds) return;
    std::fprintf(stderr, "violated: %s\n  %s\n", what, detail.c_str());
    std::abort();
}

bool unsafe_on_command_line(const std::string& path) {
    for (char c : path) {
        if (c == '%' || c == '"' || static_cast<unsigned char>(c) < 0x20) return true;
    }
    return false;
}

// Splits a command line as the interpreter reads it: outside quotes,
// blanks, commas, semicolons and equals signs separate arguments, and
// & | < > ^ ( ) act. False when something would act or expand, or a quote
// is left open.
bool interpreter_words(const std::string& line, std::vector<std::string>& words) {
    const std::string separators = " \t,;=";
    const std::string operators = "&|<>^()";
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (char c : line) {
        if (c == '%' || static_cast<unsigned char>(c) < 0x20) return false;
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (!quoted && separators.find(c) != std::string::npos) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else if (!quoted && operators.find(c) != std::string::npos) {
            return false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return !quoted;
}

void check_quoting(const std::string& path) {
    char argument[256];
    bool quoted = quote_for_command(argument, sizeof argument, path.c_str());
    bool unsafe = unsafe_on_command_line(path);
    require(!(quoted && unsafe), "an unsafe path is refused", path);
    require(quoted || unsafe || path.size() + 2 >= sizeof argument,
            "a safe path is refused only when too long", path);
    if (!quoted || path.empty()) return;
    std::vector<std::string> words;
    require(interpreter_words(argument, words) && words == std::vector<std::string>{path},
            "a quoted path is one argument, as it was", argument);
}

// Whether path names something directly in folder, as the folder was given.
bool directly_in(const std::string& path, const std::string& folder) {
    std::string prefix = folder + "\\";
    return path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
           path.find('\\', prefix.size()) == std::string::npos;
}

// A folder of the kind every Windows has: a drive, plain names, short.
bool plain_folder(const std::string& folder) {
    if (folder.size() < 3 || folder.size() > 60 || folder[1] != ':' || folder[2] != '\\')
        return false;
    for (char c : folder) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!letter && c != '\\' && c != ':' && c != '_') return false;
    }
    return folder.back() != '\\' && folder.find("\\\\") == std::string::npos;
}

// Whether folder holds something, file or folder, whose name begins with
// the library's name and goes on: a name a copy in progress might want.
bool name_beside(const std::string& folder, const std::string& name) {
    std::string prefix = fake.canonical(folder);
    if (prefix.back() != '\\') prefix += '\\';
    std::set<std::string> entries = fake.folders;
    for (const auto& file : fake.files) entries.insert(file.first);
    for (const std::string& entry : entries) {
        if (entry.rfind(prefix, 0) != 0) continue;
        std::string inside = entry.substr(prefix.size());
        inside = inside.substr(0, inside.find('\\'));
        if (inside.size() > name.size() && inside.rfind(name, 0) == 0) return true;
    }
    return false;
}

// What stands in a folder's way, by bits of the flag byte: the folder is
// not there, a file of the library's name is, or a folder of that name, or
// someone's files of names a copy in progress might take.
struct Traps {
    bool folder_missing;
    bool library_there;
    bool folder_of_library_name;
    bool file_beside;
};

// Judged by what the machine shows: a library goes only into its folder,
// under its own name, whole; the run never writes over or removes anything
// that was there; a copy that may be cut never stands under the library's
// name; where the name is taken nothing happens at all; and in a plain
// folder that exists and holds no name beginning with the library's, the
// library lands.
void check_library_copy(const char* name, const std::string& folder, const Traps& traps) {
    std::string source = std::string("C:\\") + name;
    std::string target = folder + "\\" + name;
    std::string library = fake.canonical(target);
    // No trap where the folder is C:\ itself, whose library is the source.
    bool usable =
        !folder.empty() && !unsafe_on_command_line(folder) && library != fake.canonical(source);
    // As in a run, the record is there, for the temporary's entry.
    fake.folders.insert(fake.canonical(record_folder_path));
    if (usable && !traps.folder_missing) fake.folders.insert(fake.canonical(folder));
    if (usable && traps.library_there) fake.add_file(target, "the library already installed");
    if (usable && traps.folder_of_library_name) fake.folders.insert(library);
    if (usable && traps.file_beside) {
        fake.add_file(target + ".incompleto", "someone's file");
        fake.add_file(target + ".tmp", "someone's file");
    }
    bool taken = fake.has_file(target) || fake.has_folder(target);
    bool crowded = name_beside(folder, name);
    std::map<std::string, std::string> before = fake.files;
    std::set<std::string> folders_before = fake.folders;
    fake.events.clear();
    bool stopped = ends_process([&] { place_library(name, folder.c_str()); });

    // The run's own steps come before what a stop prints.
    std::vector<std::string> steps;
    for (const std::string& event : fake.events) {
        if (event.rfind("print: ", 0) == 0) break;
        steps.push_back(event);
    }
    if (folder.empty() || taken) {
        require(steps.empty() && !stopped && fake.files == before,
                "nothing happens where there is no folder or the library's name is taken", target);
        return;
    }
    const std::string entry = std::string(record_folder_path) + "\\" + name + ".incompleto";
    std::string copy_target;
    for (const std::string& step : steps) {
        const std::string run = "run: ";
        const std::string move = "move: ";
        const std::string remove = "delete: ";
        if (step.rfind(run, 0) == 0) {
            std::string line = step.substr(run.size());
            const std::string discarded = " > nul";
            require(
                line.size() > discarded.size() &&
                    line.compare(line.size() - discarded.size(), discarded.size(), discarded) == 0,
                "a copy line with its output discarded", line);
            std::vector<std::string> words;
            require(interpreter_words(line.substr(0, line.size() - discarded.size()), words),
                    "nothing in the copy line acts or expands", line);
            require(words.size() == 3 && words[0] == "copy" && words[1] == source,
                    "one copy, of the extracted library", line);
            require(copy_target.empty(), "one copy line", line);
            copy_target = words[2];
            require(directly_in(copy_target, folder), "the copy goes into the library's folder",
                    line);
            require(fake.canonical(copy_target) != library,
                    "the copy, which may be cut, does not go to the library's name", line);
            require(before.count(fake.canonical(copy_target)) == 0 &&
                        folders_before.count(fake.canonical(copy_target)) == 0,
                    "the copy goes to a name nobody uses", line);
        } else if (step.rfind(move, 0) == 0) {
            require(!copy_target.empty() && step == move + copy_target + " -> " + target,
                    "the copy, and only it, is moved onto the library's name", step);
        } else if (step.rfind(remove, 0) == 0) {
            require(!copy_target.empty() && step == remove + copy_target,
                    "only the copy is removed", step);
        } else if (step.rfind("mkdir: " + entry, 0) == 0 || step.rfind("rmdir: " + entry, 0) == 0) {
            // The temporary's entry in the record, and its identity.
        } else {
            require(false, "only a copy, a move, a removal and the record's entry", step);
        }
    }
    for (const auto& [path, content] : fake.files) {
        auto old = before.find(path);
        if (old != before.end() && old->second == content) continue;
        require(path == library && content == fake.content(source) && !stopped,
                "the only new file is the library, whole, under its name in its folder", path);
    }
    for (const auto& [path, content] : before) {
        require(fake.files.count(path) != 0, "nothing that was there is removed", path);
    }
    if (plain_folder(folder) && !traps.folder_missing && !crowded) {
        require(!stopped && fake.content(target) == fake.content(source),
                "a plain folder without the library gets it", target);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    std::size_t split = text.find('\0');
    std::string system_text = text.substr(0, split);
    std::string current_text = split == std::string::npos ? "" : text.substr(split + 1);
    current_text = current_text.substr(0, current_text.find('\0'));

    reset_fake();
    fake.system_folder = system_text;
    locate_system_folders();
    // The System folder as given, inside the Windows folder (or, written
    // with a backslash at its end, that folder itself), or neither; a plain
    // System folder is never passed over.
    std::string system_found = installer.system_folder;
    std::string windows_found = installer.windows_folder;
    require(system_found == system_text || system_found.empty(),
            "the System folder as given, or none", system_text);
    require(system_found.empty()
                ? windows_found.empty()
                : directly_in(system_found, windows_found) || system_found == windows_found + "\\",
            "the System folder lies in the Windows folder", system_text);
    require(!system_found.empty() || !plain_folder(system_text), "a plain System folder is found",
            system_text);

    check_quoting(system_text);
    check_quoting(current_text);
    // Bits 1 to 4 of the flag byte set the Windows folder's traps, bits 5 to
    // 7 and bit 1 again the System folder's.
    const Traps windows_traps = {(data[0] & 2) != 0, (data[0] & 4) != 0, (data[0] & 8) != 0,
                                 (data[0] & 16) != 0};
    const Traps system_traps = {(data[0] & 2) != 0, (data[0] & 32) != 0, (data[0] & 64) != 0,
                                (data[0] & 128) != 0};
    // Away from C:\, so that a library sent to the root of the current
    // drive would show.
    fake.current_folder = "D:\\DIST";
    for (const char* library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        fake.add_file(std::string("C:\\") + library, std::string("extracted ") + library);
        check_library_copy(library, installer.windows_folder, windows_traps);
        check_library_copy(library, installer.system_folder, system_traps);
    }

    reset_fake();
    fake.current_folder = current_text;
    fake.folder_identity_fails = (data[0] & 1) != 0;
    record_start_folder();
    require(installer.start_folder == current_text || installer.start_folder[0] == '\0',
            "the start folder is kept whole, or not at all", current_text);
    require(installer.start_folder == current_text || current_text.size() > 60,
            "a start folder of an ordinary length is kept", current_text);
    std::string spelled = current_text;
    for (char& c : spelled) c = c == 'c' ? 'C' : c == '/' ? '\\' : c;
    bool root_of_c =
        spelled == "C:\\" || (!fake.folder_identity_fails && fake.canonical(".") == "C:\\");
    require(installer.start_in_staging_folder == root_of_c,
            "the root of C: is recognised in every spelling, and nothing else is", current_text);
    return 0;
}
