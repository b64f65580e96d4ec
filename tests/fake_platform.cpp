#include "fake_platform.h"

#include <cstring>

#include "platform.h"
#include "run_control.h"

FakePlatform fake;

void reset_fake() {
    fake = FakePlatform{};
    installer = InstallerState{};
}

static std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

static bool is_root(const std::string& path) { return path.size() == 3 && path[1] == ':'; }

static std::string parent_of(const std::string& path) {
    std::size_t slash = path.rfind('\\');
    return path.substr(0, slash == 2 ? 3 : slash);
}

static std::string base_name(const std::string& path) { return path.substr(path.rfind('\\') + 1); }

// Upper case, backslashes, no \\?\ prefix, aliases resolved; absolute or not.
static std::string spelled_plainly(const std::string& path, const std::map<std::string, std::string>& aliases) {
    std::string p = upper(path);
    for (char& c : p) {
        if (c == '/') c = '\\';
    }
    if (p.rfind("\\\\?\\", 0) == 0) p.erase(0, 4);
    for (const auto& [spelling, target] : aliases) {
        std::string from = upper(spelling);
        if (p.rfind(from, 0) == 0) p = upper(target) + p.substr(from.size());
    }
    if (p.size() == 2 && p[1] == ':') p += '\\';
    while (p.size() > 3 && p.back() == '\\') p.pop_back();
    return p;
}

std::string FakePlatform::canonical(const std::string& path) const {
    std::string p = spelled_plainly(path, aliases);
    if (p.size() >= 2 && p[1] == ':') return p;
    std::string folder = spelled_plainly(current_folder, aliases);
    if (p == ".") return folder;
    if (!p.empty() && p[0] == '\\') return folder.substr(0, 2) + p;
    return folder + (is_root(folder) ? "" : "\\") + p;
}

void FakePlatform::add_file(const std::string& path, const std::string& text) {
    files[canonical(path)] = text;
}

bool FakePlatform::has_file(const std::string& path) const { return files.count(canonical(path)) != 0; }

std::string FakePlatform::content(const std::string& path) const {
    auto file = files.find(canonical(path));
    return file == files.end() ? "<absent>" : file->second;
}

// A folder exists when it is a drive root or holds a file.
static bool is_folder(const std::string& canonical_path) {
    if (is_root(canonical_path)) return true;
    for (const auto& entry : fake.files) {
        if (entry.first.rfind(canonical_path + "\\", 0) == 0) return true;
    }
    return false;
}

static void record(const std::string& event) { fake.events.push_back(event); }

// Splits a command line at spaces, keeping double-quoted parts together.
static std::vector<std::string> split_arguments(const std::string& line) {
    std::vector<std::string> words;
    std::string word;
    bool quoted = false;
    bool in_word = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
            in_word = true;
        } else if (c == ' ' && !quoted) {
            if (in_word) words.push_back(word);
            word.clear();
            in_word = false;
        } else {
            word += c;
            in_word = true;
        }
    }
    if (in_word) words.push_back(word);
    return words;
}

static int fake_copy(const std::vector<std::string>& words) {
    if (words.size() < 3) return 1;
    std::string source = fake.canonical(words[1]);
    std::string target = fake.canonical(words[2]);
    if (fake.files.count(source) == 0) return 1;
    if (is_folder(target)) target += (is_root(target) ? "" : "\\") + base_name(source);
    if (source == target) return 1;  // cannot be copied onto itself
    if (fake.files.count(target) != 0) {
        auto setting = fake.environment.find("COPYCMD");
        if (setting == fake.environment.end() || upper(setting->second) != "/Y") {
            record("asks: Overwrite " + words[2] + "? (Yes/No/All)");
            return 1;
        }
    }
    if (!is_folder(parent_of(target))) return 1;
    fake.files[target] = fake.files[source];
    return 0;
}

static int fake_extract(const std::vector<std::string>& words) {
    if (words.size() != 4 || words[1] != "-D" || words[2] != "-O") return 1;
    if (fake.files.count(fake.canonical("PKUNZIP.EXE")) == 0) return 1;  // not found
    std::string archive = fake.canonical(words[3] + ".ZIP");
    if (fake.files.count(archive) == 0) return 1;
    for (const std::string& name : fake.archives[base_name(archive)]) {
        fake.add_file(name, "from " + base_name(archive));
    }
    return 0;
}

namespace platform {

void write_text(const char* text) {
    if (!fake.events.empty() && fake.events.back().rfind("print: ", 0) == 0) {
        fake.events.back() += text;
    } else {
        record(std::string("print: ") + text);
    }
}

void read_key() { record("key"); }

bool exists(const char* path) {
    std::string name = fake.canonical(path);
    return fake.files.count(name) != 0 || is_folder(name);
}

int run(const char* command_line) {
    record(std::string("run: ") + command_line);
    auto failure = fake.failing_commands.find(command_line);
    if (failure != fake.failing_commands.end()) return failure->second;
    std::vector<std::string> words = split_arguments(command_line);
    if (words.empty()) return 0;
    std::string program = upper(words[0]);
    if (program == "COPY") return fake_copy(words);
    if (program == "PKUNZIP") return fake_extract(words);
    return 0;
}

void remove_file(const char* path) {
    record(std::string("delete: ") + path);
    fake.files.erase(fake.canonical(path));
}

void change_folder(const char* path) {
    record(std::string("cd: ") + path);
    std::string folder = fake.canonical(path);
    if (is_folder(folder)) fake.current_folder = folder;
}

bool current_folder(char* buffer, std::size_t size) {
    if (fake.current_folder.size() >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::strcpy(buffer, fake.current_folder.c_str());
    return true;
}

unsigned system_folder(char* buffer, unsigned size) {
    if (fake.system_folder_fails) return 0;
    unsigned length = static_cast<unsigned>(fake.system_folder.size());
    if (length + 1 > size) return length + 1;
    std::strcpy(buffer, fake.system_folder.c_str());
    return length;
}

bool same_folder(const char* first, const char* second) {
    if (fake.folder_identity_fails) return false;
    std::string one = fake.canonical(first);
    return one == fake.canonical(second) && is_folder(one);
}

void set_environment(const char* name, const char* value) {
    record(std::string("set: ") + name + "=" + value);
    fake.environment[name] = value;
}

void end_process(int status) {
    record("exit: " + std::to_string(status));
    throw ProcessEnded{status};
}

}  // namespace platform
