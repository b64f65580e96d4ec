#include "fake_platform.h"

#include <cstring>

#include "installer_state.h"
#include "platform.h"
#include "recovery_record.h"
#include "run_end.h"

FakePlatform fake;

void reset_fake() {
    fake = FakePlatform{};
    installer = InstallerState{};
    // A phase tested alone stops as in a whole run, which registers the same.
    set_run_finisher(clean_up_at_end);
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
static std::string spelled_plainly(const std::string& path,
                                   const std::map<std::string, std::string>& aliases) {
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
    if (p.rfind("\\\\", 0) == 0) return p;  // \\SERVER\SHARE\...
    std::string folder = spelled_plainly(current_folder, aliases);
    if (p == ".") return folder;
    if (!p.empty() && p[0] == '\\') return folder.substr(0, 2) + p;
    return folder + (is_root(folder) ? "" : "\\") + p;
}

unsigned long long FakePlatform::number_for(const std::string& path, const std::string& content,
                                            int generation) {
    // FNV-1a: a number that a test can work out for itself.
    unsigned long long hash = 14695981039346656037ULL;
    std::string key = path + "\n" + content + "\n" + std::to_string(generation);
    for (char c : key) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return hash;
}

unsigned long long FakePlatform::volume_of(const std::string& path) {
    return path.size() >= 2 && path[1] == ':' ? static_cast<unsigned char>(path[0]) : 0x5C5C;
}

static std::string made_key(const std::string& path, const std::string& content) {
    return path + "\n" + content;
}

int FakePlatform::made_count(const std::string& path, const std::string& content) const {
    auto count = made.find(made_key(canonical(path), content));
    return count == made.end() ? 0 : count->second;
}

// A fresh number for a new file at the canonical path, never one that
// another file holds.
static void give_new_number(const std::string& path, const std::string& content) {
    for (;;) {
        int generation = fake.made[made_key(path, content)]++;
        unsigned long long number = FakePlatform::number_for(path, content, generation);
        bool taken = false;
        for (const auto& held : fake.numbers) {
            if (held.second == number && held.first != path) taken = true;
        }
        if (!taken) {
            fake.numbers[path] = number;
            return;
        }
    }
}

void FakePlatform::add_file(const std::string& path, const std::string& text) {
    files[canonical(path)] = text;
    times.erase(canonical(path));
    give_new_number(canonical(path), text);
}

void FakePlatform::set_time(const std::string& path, long long time) {
    times[canonical(path)] = time;
}

void FakePlatform::lock_holder_ends() {
    if (!lock_held_elsewhere) return;
    lock_held_elsewhere = false;
    lock_abandoned = true;
}

bool FakePlatform::has_file(const std::string& path) const {
    return files.count(canonical(path)) != 0;
}

std::string FakePlatform::content(const std::string& path) const {
    auto file = files.find(canonical(path));
    return file == files.end() ? "<absent>" : file->second;
}

// A folder exists when it is a drive root, was made, or holds a file.
static bool folder_at(const std::string& canonical_path) {
    if (is_root(canonical_path) || fake.folders.count(canonical_path) != 0) return true;
    for (const auto& entry : fake.files) {
        if (entry.first.rfind(canonical_path + "\\", 0) == 0) return true;
    }
    for (const std::string& folder : fake.folders) {
        if (folder.rfind(canonical_path + "\\", 0) == 0) return true;
    }
    return false;
}

bool FakePlatform::has_folder(const std::string& path) const { return folder_at(canonical(path)); }

// Every platform call counts; the chosen one ends the process first.
static void step() {
    if (++fake.calls == fake.end_at_call) {
        fake.events.push_back("killed");
        throw ProcessKilled{};
    }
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

// Marked, and never of the whole file's size, so that no size check can
// take it for the file.
std::string half_written(const std::string& content) {
    std::string cut = "half of: " + content.substr(0, content.size() / 2);
    if (cut.size() == content.size()) cut += "~";
    return cut;
}

static bool on_drive_c(const std::string& path) { return path.rfind("C:\\", 0) == 0; }

// Whether content fits at path in the room left on C:, where it replaces
// what the file held.
static bool fits(const std::string& path, const std::string& content) {
    if (fake.room_on_c < 0 || !on_drive_c(path)) return true;
    auto old = fake.files.find(path);
    long long held = old == fake.files.end() ? 0 : static_cast<long long>(old->second.size());
    return static_cast<long long>(content.size()) - held <= fake.room_on_c;
}

// Writes content at path, or as much of it as the room allows, which fills
// the disk. False when it was cut.
static bool store(const std::string& path, const std::string& content) {
    auto old = fake.files.find(path);
    long long held = old == fake.files.end() ? 0 : static_cast<long long>(old->second.size());
    bool whole = fits(path, content);
    std::string written = content;
    if (fake.room_on_c >= 0 && on_drive_c(path)) {
        if (!whole) written = content.substr(0, static_cast<std::size_t>(held + fake.room_on_c));
        fake.room_on_c -= static_cast<long long>(written.size()) - held;
    }
    bool existed = old != fake.files.end();
    fake.files[path] = written;
    fake.times.erase(path);
    if (!existed) give_new_number(path, written);
    if (!whole) record("disk full: " + path);
    return whole;
}

// Windows keeps one entry per name: a file cannot replace a folder or a
// read-only file, and needs an existing folder to be in.
static bool can_write(const std::string& path) {
    return !folder_at(path) && fake.read_only.count(path) == 0 && fake.locked.count(path) == 0 &&
           folder_at(parent_of(path)) && fake.read_only.count(parent_of(path)) == 0;
}

// As under Wine: nothing in a read-only folder is made, removed or moved.
static bool in_read_only_folder(const std::string& path) {
    return fake.read_only.count(parent_of(path)) != 0;
}

// The interpreter's copy. A folder as the source stands for the files in
// it, which go one by one into a target folder, or all onto a target file.
static int fake_copy(const std::vector<std::string>& words, const CommandFailure* failure) {
    if (words.size() < 3) return 1;
    std::string source = fake.canonical(words[1]);
    std::string target = fake.canonical(words[2]);
    std::vector<std::string> sources;
    if (fake.locked.count(source) != 0) return 1;
    if (fake.files.count(source) != 0) {
        sources.push_back(source);
    } else if (folder_at(source)) {
        for (const auto& entry : fake.files) {
            if (parent_of(entry.first) == source) sources.push_back(entry.first);
        }
    }
    if (sources.empty()) {
        fake.not_found.push_back(words[1]);
        return 1;
    }
    bool into_folder = folder_at(target);
    std::string joined;
    for (const std::string& from : sources) {
        std::string to =
            into_folder ? target + (is_root(target) ? "" : "\\") + base_name(from) : target;
        if (from == to) return 1;  // cannot be copied onto itself
        if (failure != nullptr) {
            bool fresh = fake.files.count(to) == 0 && can_write(to);
            if (failure->fills_disk && fresh) store(to, half_written(fake.files[from]));
            return failure->status;
        }
        if (fake.files.count(to) != 0 && (into_folder || joined.empty())) {
            auto setting = fake.environment.find("COPYCMD");
            if (setting == fake.environment.end() || upper(setting->second) != "/Y") {
                record("asks: Overwrite " + words[2] + "? (Yes/No/All)");
                return 1;
            }
        }
        if (!can_write(to)) return 1;
        joined = into_folder ? fake.files[from] : joined + fake.files[from];
        if (!store(to, joined)) return 1;  // the disk is full
        auto time = fake.times.find(from);
        if (time != fake.times.end()) fake.times[to] = time->second;
        // Copies keep the read-only attribute.
        if (fake.read_only.count(from) != 0) fake.read_only.insert(to);
    }
    return 0;
}

static int fake_extract(const std::vector<std::string>& words) {
    if (words.size() != 4 || words[1] != "-D" || words[2] != "-O") return 1;
    if (fake.files.count(fake.canonical("PKUNZIP.EXE")) == 0) return 1;  // not found
    std::string archive = fake.canonical(words[3] + ".ZIP");
    if (fake.files.count(archive) == 0 || fake.locked.count(archive) != 0) return 2;
    if (fake.cut_archives.count(base_name(archive)) != 0) {
        for (const std::string& name : fake.archives[base_name(archive)])
            fake.left_out.push_back(fake.canonical(name));
        return 2;
    }
    bool some_failed = false;
    bool write_failed = false;
    bool some_not_allowed = false;
    // PKUNZIP_ONLY: the names, separated by ';', that entries may land at.
    auto only = fake.environment.find("PKUNZIP_ONLY");
    bool restricted = only != fake.environment.end() && !fake.extractor_ignores_only;
    std::set<std::string> allowed;
    if (restricted) {
        std::string names = only->second + ";";
        for (std::size_t start = 0, end; (end = names.find(';', start)) != std::string::npos;
             start = end + 1) {
            allowed.insert(upper(names.substr(start, end - start)));
        }
    }
    for (const std::string& name : fake.archives[base_name(archive)]) {
        std::string path = fake.canonical(name);
        // The extractor writes to a temporary and gives it the name only
        // once whole; a file that does not fit is not written at all, nor
        // is one whose data are damaged.
        std::string content = "from " + base_name(archive);
        if (restricted && allowed.count(upper(name)) == 0) {
            some_not_allowed = true;
            fake.left_out.push_back(path);
        } else if (fake.damaged_entries.count(name) != 0 || !can_write(path)) {
            some_failed = true;
            fake.left_out.push_back(path);
        } else if (!fits(path, content)) {
            write_failed = true;
            fake.left_out.push_back(path);
        } else {
            // Written under another name and moved over: a new file.
            fake.files.erase(path);
            fake.numbers.erase(path);
            store(path, content);
        }
    }
    return write_failed ? 4 : some_failed ? 1 : some_not_allowed ? 5 : 0;
}

namespace platform {

void write_text(const char* text) {
    step();
    if (!fake.events.empty() && fake.events.back().rfind("print: ", 0) == 0) {
        fake.events.back() += text;
    } else {
        record(std::string("print: ") + text);
    }
}

// Takes the disk out of drive A: and puts another in.
static void insert_disk(const std::map<std::string, std::string>& disk) {
    for (auto file = fake.files.begin(); file != fake.files.end();) {
        file = file->first.rfind("A:\\", 0) == 0 ? fake.files.erase(file) : std::next(file);
    }
    for (const auto& [name, content] : disk) fake.add_file("A:\\" + name, content);
}

static std::vector<std::string> split_keys(const std::string& burst) {
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < burst.size()) {
        std::size_t end = burst.find(' ', start);
        if (end == std::string::npos) end = burst.size();
        if (end > start) names.push_back(burst.substr(start, end - start));
        start = end + 1;
    }
    return names;
}

Key read_key() {
    step();
    if (++fake.keys_read == fake.release_at_key) fake.locked.clear();
    if (fake.no_console) {
        record("key: none");
        return Key::none;
    }
    if (!fake.typed_ahead.empty()) {
        std::string discarded;
        for (const std::string& key : fake.typed_ahead) discarded += " " + key;
        record("discard typed keys:" + discarded);
        fake.typed_ahead.clear();
    }
    // A run that asks for ever never ends; the test gets control back.
    if (fake.waits > 1000) {
        record("key waits without end");
        throw ProcessEnded{-1};
    }
    auto disk = fake.disk_at_wait.find(fake.waits++);
    if (disk != fake.disk_at_wait.end()) insert_disk(disk->second);
    // The key pressed now joins the console's input, and the wait takes the
    // first key there.
    if (!fake.keys.empty()) {
        std::vector<std::string> burst = split_keys(fake.keys.front());
        fake.keys.pop_front();
        if (burst.empty()) burst.push_back("");
        fake.typed_ahead.insert(fake.typed_ahead.end(), burst.begin(), burst.end());
    } else if (fake.patience > 0) {
        --fake.patience;
        fake.typed_ahead.push_back("");
    } else {
        fake.typed_ahead.push_back("Esc");
    }
    std::string key = fake.typed_ahead.front();
    fake.typed_ahead.erase(fake.typed_ahead.begin());
    if (key == "Esc" || key == "Ctrl+C") {
        record("key: " + key);
        return key == "Esc" ? Key::escape : Key::ctrl_c;
    }
    record("key");
    return Key::other;
}

// Copies of the words, which the run may change in place.
char** command_words(int* count) {
    static std::vector<std::string> copies;
    static std::vector<char*> pointers;
    copies = fake.words;
    pointers.clear();
    for (std::size_t i = 0; i < copies.size(); ++i) {
        bool exact = fake.unconvertible_words.count(static_cast<int>(i)) == 0;
        pointers.push_back(exact ? copies[i].data() : nullptr);
    }
    pointers.push_back(nullptr);
    *count = static_cast<int>(copies.size());
    return pointers.data();
}

bool program_path(char* buffer, std::size_t size) {
    if (fake.program_file.empty() || fake.program_file.size() >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::strcpy(buffer, fake.program_file.c_str());
    return true;
}

void watch_interruptions() { step(); }

bool interrupted() { return fake.control_event; }

bool is_file(const char* path) {
    step();
    return fake.files.count(fake.canonical(path)) != 0;
}

bool is_folder(const char* path) {
    step();
    return folder_at(fake.canonical(path));
}

long long file_size(const char* path) {
    step();
    auto file = fake.files.find(fake.canonical(path));
    return file == fake.files.end() ? -1 : static_cast<long long>(file->second.size());
}

bool file_number(const char* path, FileNumber& number) {
    step();
    std::string name = fake.canonical(path);
    auto held = fake.numbers.find(name);
    if (fake.files.count(name) == 0 || held == fake.numbers.end()) return false;
    number.volume = FakePlatform::volume_of(name);
    number.index = held->second;
    return true;
}

// In the order of their canonical names.
bool list_folder(const char* folder, FolderEntry* entries, int capacity, int& count) {
    step();
    count = 0;
    std::string path = fake.canonical(folder);
    if (!folder_at(path) || fake.files.count(path) != 0) return false;
    std::string prefix = is_root(path) ? path : path + "\\";
    std::map<std::string, bool> inside;  // name -> is a folder
    for (const std::string& made : fake.folders) {
        if (made.rfind(prefix, 0) == 0 && made.size() > prefix.size()) {
            std::size_t end = made.find('\\', prefix.size());
            inside[made.substr(prefix.size(), end - prefix.size())] = true;
        }
    }
    for (const auto& entry : fake.files) {
        if (entry.first.rfind(prefix, 0) != 0) continue;
        std::size_t end = entry.first.find('\\', prefix.size());
        std::string name = entry.first.substr(prefix.size(), end - prefix.size());
        if (end != std::string::npos || inside.count(name) == 0) {
            inside[name] = end != std::string::npos;
        }
    }
    bool whole = true;
    for (const auto& [name, is_folder] : inside) {
        if (count == capacity || name.size() >= sizeof entries[0].name) {
            whole = false;
            continue;
        }
        std::strcpy(entries[count].name, name.c_str());
        entries[count].is_folder = is_folder;
        ++count;
    }
    return whole;
}

long long free_space(const char* folder) {
    step();
    std::string path = fake.canonical(folder);
    if (!folder_at(path)) return -1;
    auto told = fake.free_space_told.find(path.size() > 1 && path[1] == ':' ? path[0] : '\0');
    if (told != fake.free_space_told.end()) return told->second;
    if (on_drive_c(path) && fake.room_on_c >= 0) return fake.room_on_c;
    return fake.unlimited_room;
}

bool make_folder(const char* path) {
    step();
    record(std::string("mkdir: ") + path);
    std::string folder = fake.canonical(path);
    if (fake.files.count(folder) != 0 || folder_at(folder) || !folder_at(parent_of(folder)) ||
        in_read_only_folder(folder)) {
        return false;
    }
    for (const std::string& refused : fake.folders_refused) {
        if (folder.rfind(refused + "\\", 0) == 0) return false;
    }
    fake.folders.insert(folder);
    return true;
}

bool remove_folder(const char* path) {
    step();
    record(std::string("rmdir: ") + path);
    std::string folder = fake.canonical(path);
    if (fake.folders.count(folder) == 0 || fake.read_only.count(folder) != 0 ||
        in_read_only_folder(folder)) {
        return false;
    }
    for (const auto& entry : fake.files) {
        if (entry.first.rfind(folder + "\\", 0) == 0) return false;
    }
    for (const std::string& other : fake.folders) {
        if (other.rfind(folder + "\\", 0) == 0) return false;
    }
    fake.folders.erase(folder);
    return true;
}

bool move_file(const char* from, const char* to) {
    step();
    record(std::string("move: ") + from + " -> " + to);
    std::string source = fake.canonical(from);
    std::string target = fake.canonical(to);
    if (fake.files.count(source) == 0 || fake.locked.count(source) != 0 ||
        in_read_only_folder(source) || fake.files.count(target) != 0 || !can_write(target)) {
        return false;
    }
    fake.files[target] = fake.files[source];
    fake.files.erase(source);
    fake.numbers[target] = fake.numbers[source];
    fake.numbers.erase(source);
    auto time = fake.times.find(source);
    if (time != fake.times.end()) {
        fake.times[target] = time->second;
        fake.times.erase(time);
    }
    if (fake.read_only.erase(source) != 0) fake.read_only.insert(target);
    return true;
}

void clear_read_only(const char* path) {
    step();
    record(std::string("clear read-only: ") + path);
    std::string name = fake.canonical(path);
    if (fake.files.count(name) != 0) fake.read_only.erase(name);
}

bool is_read_only(const char* path) {
    step();
    return fake.read_only.count(fake.canonical(path)) != 0;
}

void clear_folder_read_only(const char* path) {
    step();
    record(std::string("clear folder read-only: ") + path);
    std::string name = fake.canonical(path);
    if (fake.files.count(name) == 0 && folder_at(name)) fake.read_only.erase(name);
}

// A program named without extension: the interpreter tries the extensions
// of PATHEXT in their order (Windows' own list when it is unset), and runs
// the first that is there. Its path, or empty.
static std::string start_program(const std::string& program) {
    if (base_name(program).find('.') != std::string::npos) return "";
    auto setting = fake.environment.find("PATHEXT");
    std::string extensions = setting != fake.environment.end() && !setting->second.empty()
                                 ? setting->second
                                 : ".COM;.EXE;.BAT;.CMD";
    std::size_t start = 0;
    while (start <= extensions.size()) {
        std::size_t end = extensions.find(';', start);
        if (end == std::string::npos) end = extensions.size();
        std::string path = fake.canonical(program + extensions.substr(start, end - start));
        if (end > start && fake.files.count(path) != 0) {
            fake.started.push_back(path);
            return path;
        }
        start = end + 1;
    }
    return "";
}

static int run_in_interpreter(const std::vector<std::string>& words,
                              const CommandFailure* failure) {
    std::string program = words.empty() ? "" : upper(words[0]);
    if (program == "COPY") return fake_copy(words, failure);
    // The set's extractor is PKUNZIP.EXE in the current folder; any other
    // program found first runs instead and extracts nothing.
    std::string started = program.find('\\') != std::string::npos || program == "PKUNZIP"
                              ? start_program(program)
                              : "";
    if (failure != nullptr) return failure->status;
    if (program == "PKUNZIP") {
        if (!started.empty() && started != fake.canonical("PKUNZIP.EXE")) return 0;
        return fake_extract(words);
    }
    return 0;
}

bool run(const char* command_line, int& status) {
    int number = static_cast<int>(fake.copy_setting_seen.size());
    if (fake.calls + 1 == fake.end_at_call) {
        // Ended in the middle: a copy has written half of a new target.
        std::vector<std::string> words = split_arguments(command_line);
        if (!words.empty() && upper(words[0]) == "COPY") {
            CommandFailure cut(1, true);
            fake_copy(words, &cut);
        }
    }
    step();
    record(std::string("run: ") + command_line);
    auto setting = fake.environment.find("COPYCMD");
    fake.copy_setting_seen.push_back(
        std::string(command_line) + " | COPYCMD" +
        (setting == fake.environment.end() ? " unset" : "=" + setting->second));
    auto only = fake.environment.find("PKUNZIP_ONLY");
    fake.only_setting_seen.push_back(
        std::string(command_line) + " | PKUNZIP_ONLY" +
        (only == fake.environment.end() ? " unset" : "=" + only->second));
    auto typed = fake.typed_during.find(command_line);
    if (typed != fake.typed_during.end()) {
        fake.typed_ahead.insert(fake.typed_ahead.end(), typed->second.begin(), typed->second.end());
    }

    const CommandFailure* failure = nullptr;
    auto by_line = fake.failing_commands.find(command_line);
    auto by_number = fake.failing_runs.find(number);
    if (by_line != fake.failing_commands.end()) failure = &by_line->second;
    if (by_number != fake.failing_runs.end()) failure = &by_number->second;
    if (failure != nullptr && failure->interpreter_missing) return false;

    auto left = fake.leaves_running.find(command_line);
    if (left != fake.leaves_running.end() && fake.in_job) fake.programs_running += left->second;
    auto written = fake.writes_after.find(command_line);
    if (written != fake.writes_after.end()) {
        fake.add_file(written->second.path, written->second.content);
        fake.set_time(written->second.path, written->second.time);
    }
    auto held = fake.holds_after.find(command_line);
    if (held != fake.holds_after.end()) fake.locked.insert(fake.canonical(held->second));
    if (fake.control_event_at_run.count(number) != 0) {
        fake.control_event = true;
        record("control event");
    }
    // The interpreter refuses a UNC current folder: it warns and works in
    // the Windows folder instead.
    std::string folder = fake.current_folder;
    if (fake.canonical(folder).rfind("\\\\", 0) == 0) {
        fake.current_folder = parent_of(fake.canonical(fake.system_folder));
    }
    status = run_in_interpreter(split_arguments(command_line), failure);
    fake.current_folder = folder;
    return true;
}

bool held_by_another_program(const char* path, bool) {
    step();
    std::string name = fake.canonical(path);
    return fake.files.count(name) != 0 && fake.locked.count(name) != 0;
}

void remove_file(const char* path) {
    step();
    record(std::string("delete: ") + path);
    std::string name = fake.canonical(path);
    auto file = fake.files.find(name);
    if (file == fake.files.end() || fake.read_only.count(name) != 0 ||
        fake.locked.count(name) != 0 || in_read_only_folder(name))
        return;
    if (fake.room_on_c >= 0 && on_drive_c(name))
        fake.room_on_c += static_cast<long long>(file->second.size());
    fake.files.erase(file);
    fake.times.erase(name);
    fake.numbers.erase(name);
}

void change_folder(const char* path) {
    step();
    record(std::string("cd: ") + path);
    std::string folder = fake.canonical(path);
    if (folder_at(folder)) fake.current_folder = folder;
}

bool current_folder(char* buffer, std::size_t size) {
    step();
    if (fake.current_folder.size() >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::strcpy(buffer, fake.current_folder.c_str());
    return true;
}

unsigned system_folder(char* buffer, unsigned size) {
    step();
    if (fake.system_folder_fails) return 0;
    unsigned length = static_cast<unsigned>(fake.system_folder.size());
    if (length + 1 > size) return length + 1;
    std::strcpy(buffer, fake.system_folder.c_str());
    return length;
}

bool same_folder(const char* first, const char* second) {
    step();
    if (fake.folder_identity_fails) return false;
    std::string one = fake.canonical(first);
    return one == fake.canonical(second) && folder_at(one);
}

bool read_environment(const char* name, char* buffer, std::size_t size) {
    step();
    auto variable = fake.environment.find(name);
    if (variable == fake.environment.end() || variable->second.empty() ||
        variable->second.size() >= size) {
        buffer[0] = '\0';
        return false;
    }
    std::strcpy(buffer, variable->second.c_str());
    return true;
}

void set_environment(const char* name, const char* value) {
    step();
    if (value == nullptr) {
        fake.environment.erase(name);
    } else {
        fake.environment[name] = value;
    }
}

bool hold_installation_lock() {
    step();
    // Taken, it changes nothing a run does; only a refusal is an event.
    if (fake.lock_held_elsewhere || fake.lock_name_no_mutex) {
        record("lock held elsewhere");
        return false;
    }
    fake.lock_abandoned = false;
    fake.lock_taken = true;
    return true;
}

bool watch_started_programs() {
    step();
    record(fake.job_refused ? "job refused" : "job joined");
    fake.in_job = !fake.job_refused;
    return fake.in_job;
}

int started_programs_running() {
    step();
    return fake.in_job ? fake.programs_running : -1;
}

void pause(unsigned milliseconds) {
    step();
    record("pause: " + std::to_string(milliseconds) + " ms");
    if (++fake.pauses == fake.release_at_pause) {
        fake.programs_running = 0;
        fake.locked.clear();
    }
    if (fake.control_event_at_pause.count(fake.pauses) != 0) {
        fake.control_event = true;
        record("control event");
    }
}

void end_process(int status) {
    record("exit: " + std::to_string(status));
    throw ProcessEnded{status};
}

}  // namespace platform
