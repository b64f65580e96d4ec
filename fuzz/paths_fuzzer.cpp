// Any System folder text and any current-folder text, through
// locate_system_folders, place_library, the quoting of copy arguments and
// the decision whether the run started in the root of C:. The input is a
// flag byte (bit 0: the folder's identity cannot be read), then the System
// folder text, a zero byte, and the current folder text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// A library goes to a temporary name beside its target, then is moved onto
// its name; a copy that does not stand whole stops the run.
void check_library_copy(const char* name, const std::string& folder) {
    std::string source = std::string("C:\\") + name;
    std::string target = folder + "\\" + name;
    std::string temporary = target + ".incompleto";
    bool skipped = folder.empty() || target.size() >= 80 || source == target ||
                   unsafe_on_command_line(target) || platform::is_file(target.c_str()) ||
                   platform::is_folder(target.c_str()) || platform::is_file(temporary.c_str()) ||
                   platform::is_folder(temporary.c_str());
    fake.events.clear();
    bool stopped = ends_process([&] { place_library(name, folder.c_str()); });
    if (skipped) {
        require(fake.events.empty() && !stopped, "no copy where it could go wrong", target);
        return;
    }
    require(!fake.events.empty(), "a copy line per folder", target);
    const std::string prefix = "run: ";
    const std::string suffix = " > nul";
    const std::string& line = fake.events[0];
    require(line.rfind(prefix, 0) == 0 && line.size() > prefix.size() + suffix.size() &&
                line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0,
            "a copy line with its output discarded", line);
    std::vector<std::string> words;
    require(interpreter_words(
                line.substr(prefix.size(), line.size() - prefix.size() - suffix.size()), words),
            "nothing in the copy line acts or expands", line);
    require(words == std::vector<std::string>{"copy", source, temporary},
            "the copy names source and the temporary", line);
    if (stopped) {
        require(!platform::is_file(target.c_str()) && !platform::is_file(temporary.c_str()),
                "a copy that failed leaves no library, whole or cut", target);
        return;
    }
    require(fake.events.size() == 2 && fake.events[1] == "move: " + temporary + " -> " + target,
            "then the temporary moved onto the library's name", target);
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
    std::size_t backslash = system_text.rfind('\\');
    bool usable = !system_text.empty() && system_text.size() < 80 && backslash != std::string::npos;
    require(installer.system_folder == (usable ? system_text : ""),
            "the System folder as given, or none", system_text);
    require(installer.windows_folder == (usable ? system_text.substr(0, backslash) : ""),
            "the Windows folder is the System folder's parent", system_text);

    check_quoting(system_text);
    check_quoting(current_text);
    for (const char* library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        fake.add_file(std::string("C:\\") + library);
        check_library_copy(library, installer.windows_folder);
        check_library_copy(library, installer.system_folder);
    }

    reset_fake();
    fake.current_folder = current_text;
    fake.folder_identity_fails = (data[0] & 1) != 0;
    record_start_folder();
    require(installer.start_folder == (current_text.size() <= 80 ? current_text : ""),
            "the start folder is kept whole up to 80 characters", current_text);
    std::string spelled = current_text;
    for (char& c : spelled) c = c == 'c' ? 'C' : c == '/' ? '\\' : c;
    bool root_of_c =
        spelled == "C:\\" || (!fake.folder_identity_fails && fake.canonical(".") == "C:\\");
    require(installer.start_in_staging_folder == root_of_c,
            "the root of C: is recognised in every spelling, and nothing else is", current_text);
    return 0;
}
