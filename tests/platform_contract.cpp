/*
 * Contract tests for the platform layer, run against a ContractMachine that sets up files,
 * folders, locks, console input and other outside state which the platform calls are then asked
 * about. Each case takes the machine and a ContractChecks; every promise the platform breaks is
 * recorded in that ContractChecks rather than ending the case, so one run reports all broken
 * promises of a case. Most cases work inside folders from machine.scratch(), and several save and
 * restore shared process state such as the current folder, COMSPEC or COPYCMD so later cases start
 * as before. The contract_cases table names each case and pairs it with its function and an
 * optional note.
 */
#include "platform_contract.h"

#include <cstring>
#include <string>

#include "platform.h"

void ContractChecks::expect(bool kept, const char* promise, int line) {
    if (!kept) broken.push_back("line " + std::to_string(line) + ": " + promise);
}

namespace {

// Lower-cases ASCII capitals only and leaves every other byte as it is, e.g.
// "C:\\SCRATCH\\FILE.TXT" becomes "c:\\scratch\\file.txt"; the tests use it to spell a path
// differently or to compare paths without regard to case.
std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// The reverse of lower: only 'a' to 'z' change, so digits, slashes and drive colons pass through
// untouched.
std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// Turns each backslash into a forward slash so that same_folder can be asked about a second
// spelling of one folder.
std::string forward_slashes(std::string text) {
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    return text;
}

// A name is taken by a file: the move fails and both files keep their bytes.
void move_onto_a_file(ContractMachine& machine, ContractChecks& checks) {
    // Each scratch() call is expected to give a new empty folder; listing_a_folder checks that a
    // fresh one lists zero entries.
    std::string from = machine.scratch() + "\\FROM.TXT";
    std::string to = machine.scratch() + "\\TO.TXT";
    machine.put_file(from, "the new one");
    machine.put_file(to, "the user's own");
    // A move never overwrites: the call has to fail, and both contents are checked afterwards so
    // that a move that replaced TO and then reported failure is caught too.
    CONTRACT_CHECK(checks, !platform::move_file(from.c_str(), to.c_str()));
    CONTRACT_CHECK(checks, machine.content(from) == "the new one");
    CONTRACT_CHECK(checks, machine.content(to) == "the user's own");
}

// A name is taken by a folder, even an empty one.
void move_onto_a_folder(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "\\FROM.TXT";
    std::string to = folder + "\\TAKEN";
    machine.put_file(from, "the new one");
    // The folder is made through the platform itself, so this case also fails if make_folder
    // breaks.
    CONTRACT_CHECK(checks, platform::make_folder(to.c_str()));
    CONTRACT_CHECK(checks, !platform::move_file(from.c_str(), to.c_str()));
    CONTRACT_CHECK(checks, machine.content(from) == "the new one");
    CONTRACT_CHECK(checks, platform::is_folder(to.c_str()));
}

// The plain case: after a successful move the old name is gone and the new name holds the same
// bytes.
void move_to_a_free_name(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "\\FROM.TXT";
    std::string to = folder + "\\TO.TXT";
    machine.put_file(from, "moved");
    CONTRACT_CHECK(checks, platform::move_file(from.c_str(), to.c_str()));
    CONTRACT_CHECK(checks, !platform::is_file(from.c_str()));
    CONTRACT_CHECK(checks, machine.content(to) == "moved");
}

// Only files move; nor does a file move into a folder that is not there.
void moves_that_cannot_be(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string sub = folder + "\\SUB";
    std::string file = folder + "\\FILE.TXT";
    CONTRACT_CHECK(checks, platform::make_folder(sub.c_str()));
    machine.put_file(file, "stays");
    // A folder given as the source is refused, and neither the old folder may vanish nor a new one
    // appear under MOVED.
    CONTRACT_CHECK(checks, !platform::move_file(sub.c_str(), (folder + "\\MOVED").c_str()));
    CONTRACT_CHECK(checks, platform::is_folder(sub.c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder((folder + "\\MOVED").c_str()));
    // NONE is never made, so the target's parent folder does not exist and the move has to fail
    // without touching the source.
    CONTRACT_CHECK(checks,
                   !platform::move_file(file.c_str(), (folder + "\\NONE\\FILE.TXT").c_str()));
    // A source that does not exist fails as well; the final check shows that none of the three
    // refused moves changed FILE.TXT.
    CONTRACT_CHECK(checks, !platform::move_file((folder + "\\ABSENT.TXT").c_str(),
                                                (folder + "\\OTHER.TXT").c_str()));
    CONTRACT_CHECK(checks, machine.content(file) == "stays");
}

// A size is the byte count, so an empty file gives 0; a folder and a missing name both give -1,
// which the platform uses for no size at all.
void sizes(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    machine.put_file(folder + "\\FIVE.TXT", "12345");
    machine.put_file(folder + "\\EMPTY.TXT", "");
    CONTRACT_CHECK(checks, platform::file_size((folder + "\\FIVE.TXT").c_str()) == 5);
    CONTRACT_CHECK(checks, platform::file_size((folder + "\\EMPTY.TXT").c_str()) == 0);
    CONTRACT_CHECK(checks, platform::file_size(folder.c_str()) == -1);
    CONTRACT_CHECK(checks, platform::file_size((folder + "\\ABSENT.TXT").c_str()) == -1);
}

// A size past 4 GiB needs the high half of the size as well.
void sizes_past_four_gib(ContractMachine& machine, ContractChecks& checks) {
    std::string file = machine.scratch() + "\\BIG.BIN";
    // 5 GiB plus 3 is 5,368,709,123 bytes; the low 32 bits alone would give 1,073,741,827, so a
    // result that drops the high half shows up here.
    const long long size = (5LL << 30) + 3;
    // put_sized_file reports whether the machine could make a file this large; its result is
    // checked so a failed setup is recorded.
    CONTRACT_CHECK(checks, machine.put_sized_file(file, size));
    CONTRACT_CHECK(checks, platform::file_size(file.c_str()) == size);
    // The 5 GiB file is removed at once, and the check confirms that remove_file took it away.
    platform::remove_file(file.c_str());
    CONTRACT_CHECK(checks, !platform::is_file(file.c_str()));
}

void files_and_folders(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "\\FILE.TXT";
    std::string absent = folder + "\\ABSENT";
    machine.put_file(file, "x");
    CONTRACT_CHECK(checks, platform::is_file(file.c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder(file.c_str()));
    CONTRACT_CHECK(checks, platform::is_folder(folder.c_str()));
    CONTRACT_CHECK(checks, !platform::is_file(folder.c_str()));
    CONTRACT_CHECK(checks, !platform::is_file(absent.c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder(absent.c_str()));
    // The root of drive C: counts as a folder; this check expects that drive to exist.
    CONTRACT_CHECK(checks, platform::is_folder("C:\\"));
    // Names are matched without regard to case, so the lower-cased spelling still finds the file.
    CONTRACT_CHECK(checks, platform::is_file(lower(file).c_str()));
}

void making_and_removing_folders(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string made = folder + "\\MADE";
    std::string full = folder + "\\FULL";
    CONTRACT_CHECK(checks, platform::make_folder(made.c_str()));
    CONTRACT_CHECK(checks, platform::is_folder(made.c_str()));
    // Making a folder that already exists fails rather than reporting success.
    CONTRACT_CHECK(checks, !platform::make_folder(made.c_str()));
    // make_folder makes one level only: with NONE missing, DEEPER is not made and NONE is not made
    // along the way.
    CONTRACT_CHECK(checks, !platform::make_folder((folder + "\\NONE\\DEEPER").c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder((folder + "\\NONE").c_str()));
    machine.put_file(folder + "\\FILE.TXT", "x");
    // A name taken by a file cannot become a folder, and the file's bytes must survive the
    // attempt.
    CONTRACT_CHECK(checks, !platform::make_folder((folder + "\\FILE.TXT").c_str()));
    CONTRACT_CHECK(checks, machine.content(folder + "\\FILE.TXT") == "x");

    CONTRACT_CHECK(checks, platform::make_folder(full.c_str()));
    machine.put_file(full + "\\KEPT.TXT", "kept");
    // Only an empty folder can be removed; FULL still holds KEPT.TXT, and that file must be intact
    // afterwards.
    CONTRACT_CHECK(checks, !platform::remove_folder(full.c_str()));
    CONTRACT_CHECK(checks, machine.content(full + "\\KEPT.TXT") == "kept");
    CONTRACT_CHECK(checks, platform::remove_folder(made.c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder(made.c_str()));
    // Removing a folder that is already gone fails.
    CONTRACT_CHECK(checks, !platform::remove_folder(made.c_str()));
}

// A folder's entries, files told from folders, and never "none" where some
// could not be listed: more than fit, a name too long, no folder at all.
void listing_a_folder(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    platform::FolderEntry entries[4];
    // count starts at -1 so that a call which never sets it cannot pass the count == 0 check.
    int count = -1;
    CONTRACT_CHECK(checks, platform::list_folder(folder.c_str(), entries, 4, count));
    CONTRACT_CHECK(checks, count == 0);
    machine.put_file(folder + "\\5.1D2", "a file");
    CONTRACT_CHECK(checks, platform::make_folder((folder + "\\12.3AB").c_str()));
    CONTRACT_CHECK(checks, platform::list_folder(folder.c_str(), entries, 4, count));
    CONTRACT_CHECK(checks, count == 2);
    bool file_seen = false;
    bool folder_seen = false;
    // The loop is also bounded by the array's 4 entries, so a count larger than the array cannot
    // make it read past the end.
    for (int i = 0; i < count && i < 4; ++i) {
        file_seen =
            file_seen || (std::strcmp(entries[i].name, "5.1D2") == 0 && !entries[i].is_folder);
        folder_seen =
            folder_seen || (std::strcmp(entries[i].name, "12.3AB") == 0 && entries[i].is_folder);
    }
    CONTRACT_CHECK(checks, file_seen);
    CONTRACT_CHECK(checks, folder_seen);
    // With room for one entry and two present, the call fails but count still tells how many were
    // filled: 1 here, and 0 for a capacity of 0.
    CONTRACT_CHECK(checks, !platform::list_folder(folder.c_str(), entries, 1, count));
    CONTRACT_CHECK(checks, count == 1);
    CONTRACT_CHECK(checks, !platform::list_folder(folder.c_str(), entries, 0, count));
    CONTRACT_CHECK(checks, count == 0);
    // A name longer than an entry holds is not listed, and not passed over.
    std::string other = machine.scratch();
    // The name is 6 characters longer than an entry's name field holds, so it cannot be stored
    // whole; the second scratch folder holds nothing else.
    std::string long_name(sizeof entries[0].name + 6, 'L');
    CONTRACT_CHECK(checks, platform::make_folder((other + "\\" + long_name).c_str()));
    // The long name is not cut short and is not skipped either: the listing fails and reports 0
    // entries.
    CONTRACT_CHECK(checks, !platform::list_folder(other.c_str(), entries, 4, count));
    CONTRACT_CHECK(checks, count == 0);
    // A folder that does not exist and a name that is a file both fail to list.
    CONTRACT_CHECK(checks,
                   !platform::list_folder((folder + "\\ABSENT").c_str(), entries, 4, count));
    CONTRACT_CHECK(checks, !platform::list_folder((folder + "\\5.1D2").c_str(), entries, 4, count));
}

// A file's number: kept by a rename, another for a copy onto a new name,
// the target's own for a copy over an existing file, none for a folder.
void file_numbers(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string first = folder + "\\FIRST.TXT";
    std::string renamed = folder + "\\RENAMED.TXT";
    std::string copy = folder + "\\COPY.TXT";
    std::string existing = folder + "\\EXISTING.TXT";
    machine.put_file(first, "the same bytes");
    machine.put_file(existing, "other bytes");
    // All numbers start value-initialised, so a field that a call leaves unset compares as zero
    // rather than as leftover stack bytes.
    platform::FileNumber before{};
    platform::FileNumber after{};
    platform::FileNumber copied{};
    platform::FileNumber target{};
    platform::FileNumber overwritten{};
    CONTRACT_CHECK(checks, platform::file_number(first.c_str(), before));
    // The move renames within one folder, so the file keeps both its volume and its index.
    CONTRACT_CHECK(checks, platform::move_file(first.c_str(), renamed.c_str()));
    CONTRACT_CHECK(checks, platform::file_number(renamed.c_str(), after));
    CONTRACT_CHECK(checks, before.volume == after.volume && before.index == after.index);
    // Once renamed, the old name has no number to give.
    CONTRACT_CHECK(checks, !platform::file_number(first.c_str(), after));
    // COPYCMD set to /Y makes the interpreter's copy overwrite without asking, which the second
    // copy onto EXISTING.TXT needs; it is cleared again at 209 so later cases see the environment
    // without it.
    platform::set_environment("COPYCMD", "/Y");
    std::string line = "copy " + renamed + " " + copy + " > nul";
    int status = -1;
    // copy runs through platform::run, so the new file is made by another program and not by the
    // machine's own helpers.
    CONTRACT_CHECK(checks, platform::run(line.c_str(), status) && status == 0);
    CONTRACT_CHECK(checks, platform::file_number(copy.c_str(), copied));
    // A copy onto a new name lies on the same volume but is a new file with a new index.
    CONTRACT_CHECK(checks, copied.volume == before.volume && copied.index != before.index);
    // The target's number is taken before the overwrite, to compare with the number after it.
    CONTRACT_CHECK(checks, platform::file_number(existing.c_str(), target));
    line = "copy " + renamed + " " + existing + " > nul";
    CONTRACT_CHECK(checks, platform::run(line.c_str(), status) && status == 0);
    platform::set_environment("COPYCMD", nullptr);
    CONTRACT_CHECK(checks, machine.content(existing) == "the same bytes");
    CONTRACT_CHECK(checks, platform::file_number(existing.c_str(), overwritten));
    // copy writes into the existing file, so the new bytes arrive while EXISTING.TXT keeps its own
    // index.
    CONTRACT_CHECK(checks, overwritten.index == target.index);
    // A file made anew under a name another file had gets its own number.
    platform::remove_file(copy.c_str());
    machine.put_file(copy, "the same bytes");
    platform::FileNumber made_again{};
    CONTRACT_CHECK(checks, platform::file_number(copy.c_str(), made_again));
    CONTRACT_CHECK(checks, made_again.index != after.index);
    // A folder has no file number: the call fails.
    CONTRACT_CHECK(checks, !platform::file_number(folder.c_str(), after));
}

// Two numbers name the same file only when both the volume and the index match.
bool same_number(const platform::FileNumber& one, const platform::FileNumber& other) {
    return one.volume == other.volume && one.index == other.index;
}

// A file written in place, its last-write time changed, keeps its number;
// and a file has one number however its path is spelt, relative to the
// current folder too.
void a_new_write_time_keeps_the_number(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "\\WRITTEN.TXT";
    machine.put_file(file, "bytes");
    platform::FileNumber before{};
    platform::FileNumber after{};
    platform::FileNumber spelt{};
    CONTRACT_CHECK(checks, platform::file_number(file.c_str(), before));
    // touch changes only the last-write time; the number after it must equal the one before.
    CONTRACT_CHECK(checks, machine.touch(file));
    CONTRACT_CHECK(checks, platform::file_number(file.c_str(), after));
    CONTRACT_CHECK(checks, same_number(after, before));
    CONTRACT_CHECK(checks, platform::file_number(lower(file).c_str(), spelt));
    CONTRACT_CHECK(checks, same_number(spelt, before));
    // The current folder is saved here and restored at the end, since change_folder changes it for
    // the whole process.
    char current[1024];
    CONTRACT_CHECK(checks, platform::current_folder(current, sizeof current));
    // After this, the bare name WRITTEN.TXT resolves against the scratch folder, and it must give
    // the same number as the full path.
    platform::change_folder(folder.c_str());
    CONTRACT_CHECK(checks, platform::file_number("WRITTEN.TXT", spelt));
    CONTRACT_CHECK(checks, same_number(spelt, before));
    // A second touch while the current folder is the scratch folder, to check the relative name
    // again after a write.
    CONTRACT_CHECK(checks, machine.touch(file));
    CONTRACT_CHECK(checks, platform::file_number("WRITTEN.TXT", spelt));
    CONTRACT_CHECK(checks, same_number(spelt, before));
    platform::change_folder(current);
}

// The free space of the drive that holds a folder, as the machine knows it;
// none for a folder that is not there or for a file.
void free_space(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "\\FILE.TXT";
    machine.put_file(file, "x");
    long long seam = platform::free_space(folder.c_str());
    // free_bytes is the machine's own measure, taken right after the platform's, and the two are
    // compared.
    long long outside = machine.free_bytes(folder);
    // What other programs write or free meanwhile.
    const long long slack = 1LL << 30;
    // Example: if the machine reports 50 GiB free, the platform must report more than 49 GiB and
    // less than 51 GiB.
    CONTRACT_CHECK(checks, seam > 0);
    CONTRACT_CHECK(checks, outside > 0 && seam > outside - slack && seam < outside + slack);
    // A trailing backslash names the same folder and has to give a free space too.
    CONTRACT_CHECK(checks, platform::free_space((folder + "\\").c_str()) > outside - slack);
    // Missing folders, at one level or two, give -1, and so does a name that is a file.
    CONTRACT_CHECK(checks, platform::free_space((folder + "\\ABSENT").c_str()) == -1);
    CONTRACT_CHECK(checks, platform::free_space((folder + "\\ABSENT\\DEEPER").c_str()) == -1);
    CONTRACT_CHECK(checks, platform::free_space(file.c_str()) == -1);
}

// A read-only folder: told, and cleared for a folder only; then it and what
// is in it can be removed. A removal that leaves the folder says so.
void read_only_folders(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string inner = folder + "\\INNER";
    std::string file = folder + "\\FILE.TXT";
    CONTRACT_CHECK(checks, platform::make_folder(inner.c_str()));
    machine.put_file(file, "x");
    // The file is made read-only here, and each folder below through make_folder_read_only, whose
    // success is checked.
    machine.make_read_only(file);
    CONTRACT_CHECK(checks, machine.make_folder_read_only(inner));
    CONTRACT_CHECK(checks, machine.make_folder_read_only(folder));
    CONTRACT_CHECK(checks, platform::is_read_only(folder.c_str()));
    // A folder and a file can both report read-only, while a missing name does not.
    CONTRACT_CHECK(checks, platform::is_read_only(inner.c_str()));
    CONTRACT_CHECK(checks, platform::is_read_only(file.c_str()));
    CONTRACT_CHECK(checks, !platform::is_read_only((folder + "\\ABSENT").c_str()));
    // Removing a read-only empty folder may either succeed or fail, but the result has to match
    // whether the folder is really gone.
    CONTRACT_CHECK(checks,
                   platform::remove_folder(inner.c_str()) == !platform::is_folder(inner.c_str()));
    // The outer folder still holds FILE.TXT, so removing it fails and it stays.
    CONTRACT_CHECK(checks, !platform::remove_folder(folder.c_str()));
    CONTRACT_CHECK(checks, platform::is_folder(folder.c_str()));
    // clear_folder_read_only acts on folders only: on a file it leaves the read-only attribute
    // set.
    platform::clear_folder_read_only(file.c_str());
    CONTRACT_CHECK(checks, platform::is_read_only(file.c_str()));
    platform::clear_folder_read_only(folder.c_str());
    CONTRACT_CHECK(checks, !platform::is_read_only(folder.c_str()));
    // INNER may already be gone after 286, so it is cleared and removed only if it is still there.
    if (platform::is_folder(inner.c_str())) {
        platform::clear_folder_read_only(inner.c_str());
        CONTRACT_CHECK(checks, platform::remove_folder(inner.c_str()));
    }
    CONTRACT_CHECK(checks, !platform::is_folder(inner.c_str()));
    // The file's own attribute is cleared with clear_read_only so that remove_file can delete it,
    // which leaves the folder empty for removal.
    platform::clear_read_only(file.c_str());
    platform::remove_file(file.c_str());
    CONTRACT_CHECK(checks, platform::remove_folder(folder.c_str()));
    CONTRACT_CHECK(checks, !platform::is_folder(folder.c_str()));
}

// A read-only file withstands deletion until its attribute is cleared.
void read_only_files(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "\\LOCKED.TXT";
    machine.put_file(file, "x");
    machine.make_read_only(file);
    // While the file is read-only, remove_file leaves it in place; is_file checks the outcome.
    platform::remove_file(file.c_str());
    CONTRACT_CHECK(checks, platform::is_file(file.c_str()));
    platform::clear_read_only(file.c_str());
    platform::remove_file(file.c_str());
    CONTRACT_CHECK(checks, !platform::is_file(file.c_str()));
    // Neither call minds a file that is not there.
    platform::clear_read_only(file.c_str());
    platform::remove_file(file.c_str());
    CONTRACT_CHECK(checks, !platform::is_file(file.c_str()));
}

void the_current_folder(ContractMachine& machine, ContractChecks& checks) {
    // The current folder is saved and restored at the end, so later cases start where they did
    // before.
    char before[1024];
    CONTRACT_CHECK(checks, platform::current_folder(before, sizeof before));
    std::string folder = machine.scratch();
    platform::change_folder(folder.c_str());
    char buffer[1024];
    CONTRACT_CHECK(checks, platform::current_folder(buffer, sizeof buffer));
    CONTRACT_CHECK(checks, platform::same_folder(buffer, folder.c_str()));
    std::size_t length = std::strlen(buffer);
    // A buffer of exactly length + 1 bytes holds the path and its terminator; one byte less fails
    // and leaves an empty string. For a 20-character path, 21 bytes succeed and 20 fail.
    CONTRACT_CHECK(checks, platform::current_folder(buffer, length + 1));
    CONTRACT_CHECK(checks, std::strlen(buffer) == length);
    CONTRACT_CHECK(checks, !platform::current_folder(buffer, length));
    CONTRACT_CHECK(checks, buffer[0] == '\0');
    // A folder that is not there leaves the current one as it was.
    platform::change_folder((folder + "\\ABSENT").c_str());
    CONTRACT_CHECK(checks, platform::current_folder(buffer, sizeof buffer));
    CONTRACT_CHECK(checks, platform::same_folder(buffer, folder.c_str()));
    platform::change_folder(before);
}

void the_system_folder(ContractMachine&, ContractChecks& checks) {
    char buffer[1024];
    // The return value is the length without the terminator on success, and the size needed with
    // the terminator when the buffer is too small.
    unsigned length = platform::system_folder(buffer, sizeof buffer);
    CONTRACT_CHECK(checks, length > 0);
    CONTRACT_CHECK(checks, std::strlen(buffer) == length);
    CONTRACT_CHECK(checks, platform::is_folder(buffer));
    // Too small a buffer gives the size needed, with the terminator.
    char small[1024];
    // For a 19-character folder: 19 bytes or 1 byte give 20, and 20 bytes give 19 and the whole
    // path.
    CONTRACT_CHECK(checks, platform::system_folder(small, length) == length + 1);
    CONTRACT_CHECK(checks, platform::system_folder(small, 1) == length + 1);
    CONTRACT_CHECK(checks, platform::system_folder(small, length + 1) == length);
    CONTRACT_CHECK(checks, std::strcmp(small, buffer) == 0);
}

void the_program_path(ContractMachine& machine, ContractChecks& checks) {
    // own_program is the machine's own record of the running program; both sides are lower-cased
    // before comparing, since a path's case may differ.
    std::string own = machine.own_program();
    char buffer[1024];
    CONTRACT_CHECK(checks, platform::program_path(buffer, sizeof buffer));
    CONTRACT_CHECK(checks, lower(buffer) == lower(own));
    CONTRACT_CHECK(checks, platform::is_file(buffer));
    // own.size() + 1 bytes fit the path and terminator exactly; one byte less fails and leaves the
    // buffer empty.
    CONTRACT_CHECK(checks, platform::program_path(buffer, own.size() + 1));
    CONTRACT_CHECK(checks, lower(buffer) == lower(own));
    // A path cut short would name another file: none is given.
    CONTRACT_CHECK(checks, !platform::program_path(buffer, own.size()));
    CONTRACT_CHECK(checks, buffer[0] == '\0');
    CONTRACT_CHECK(checks, !platform::program_path(buffer, 1));
    CONTRACT_CHECK(checks, buffer[0] == '\0');
}

// The program's words as it was started, in buffers of its own to change.
void the_command_words(ContractMachine& machine, ContractChecks& checks) {
    std::vector<std::string> own = machine.own_words();
    int count = -1;
    // command_words reports the count through the pointer and returns an array whose entry at
    // count has to be null.
    char** words = platform::command_words(&count);
    CONTRACT_CHECK(checks, count == static_cast<int>(own.size()));
    // On a count mismatch the loop below could read past either list, so the case stops after
    // recording the broken promise.
    if (count != static_cast<int>(own.size())) return;
    bool same = true;
    for (int i = 0; i < count; ++i) same = same && words[i] != nullptr && own[i] == words[i];
    CONTRACT_CHECK(checks, same);
    CONTRACT_CHECK(checks, words[count] == nullptr);
    if (!same || count == 0) return;
    // Writing into the first word shows that the buffers may be changed by the program.
    words[0][0] = '!';
    CONTRACT_CHECK(checks, words[0][0] == '!');
}

void one_folder_spelt_differently(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string other = machine.scratch();
    std::string file = folder + "\\FILE.TXT";
    machine.put_file(file, "x");
    // same points into folder, which stays alive and unchanged for the whole case.
    const char* same = folder.c_str();
    CONTRACT_CHECK(checks, platform::same_folder(same, same));
    // Upper case, lower case, forward slashes and a trailing backslash all name the same folder.
    CONTRACT_CHECK(checks, platform::same_folder(same, upper(folder).c_str()));
    CONTRACT_CHECK(checks, platform::same_folder(same, lower(folder).c_str()));
    CONTRACT_CHECK(checks, platform::same_folder(same, forward_slashes(folder).c_str()));
    CONTRACT_CHECK(checks, platform::same_folder(same, (folder + "\\").c_str()));
    CONTRACT_CHECK(checks, !platform::same_folder(same, other.c_str()));
    // A missing folder is never the same as anything, not even itself, and neither is a file.
    CONTRACT_CHECK(checks, !platform::same_folder(same, (folder + "\\ABSENT").c_str()));
    CONTRACT_CHECK(checks, !platform::same_folder((folder + "\\ABSENT").c_str(),
                                                  (folder + "\\ABSENT").c_str()));
    CONTRACT_CHECK(checks, !platform::same_folder(file.c_str(), file.c_str()));
    // Y: is mapped onto the scratch folder and unmapped at the end; the drive root then names that
    // folder, whether or not a backslash follows the letter and whatever its case.
    CONTRACT_CHECK(checks, machine.map_letter("Y:", folder));
    CONTRACT_CHECK(checks, platform::same_folder(same, "Y:\\"));
    CONTRACT_CHECK(checks, platform::same_folder("y:", same));
    CONTRACT_CHECK(checks, !platform::same_folder(other.c_str(), "Y:\\"));
    machine.unmap_letter("Y:");
}

void the_environment(ContractMachine&, ContractChecks& checks) {
    const char* name = "PLATFORM_CONTRACT";
    // Windows allows a value up to 32767 characters.
    std::string value(32000, 'v');
    // Distinct first and last characters show whether the whole value arrived, with no shift or
    // cut.
    value[0] = 'A';
    value.back() = 'Z';
    // static keeps the 32768-byte buffer off the stack.
    static char buffer[32768];
    platform::set_environment(name, value.c_str());
    // value.size() + 1 bytes fit exactly; one byte less fails and empties the buffer rather than
    // returning part of the value.
    CONTRACT_CHECK(checks, platform::read_environment(name, buffer, value.size() + 1));
    CONTRACT_CHECK(checks, buffer == value);
    CONTRACT_CHECK(checks, !platform::read_environment(name, buffer, value.size()));
    CONTRACT_CHECK(checks, buffer[0] == '\0');
    platform::set_environment(name, "short");
    CONTRACT_CHECK(checks, platform::read_environment(name, buffer, sizeof buffer));
    CONTRACT_CHECK(checks, std::strcmp(buffer, "short") == 0);
    // A null value removes the variable: reading it fails and leaves an empty string.
    platform::set_environment(name, nullptr);
    CONTRACT_CHECK(checks, !platform::read_environment(name, buffer, sizeof buffer));
    CONTRACT_CHECK(checks, buffer[0] == '\0');
    // An empty value is expected to read back as not set.
    platform::set_environment(name, "");
    CONTRACT_CHECK(checks, !platform::read_environment(name, buffer, sizeof buffer));
}

// An object of the lock's name that is no mutex may be anyone's: going on
// could take a live record for one left by a crash. The lock stays free.
void a_lock_name_taken_by_no_mutex(ContractMachine& machine, ContractChecks& checks) {
    // The machine puts an object that is not a mutex under the lock's name; hold_installation_lock
    // has to refuse, and after cleanup the lock is free.
    CONTRACT_CHECK(checks, machine.put_no_mutex_at_lock());
    CONTRACT_CHECK(checks, !platform::hold_installation_lock());
    machine.let_go_of_lock();
    CONTRACT_CHECK(checks, machine.lock_is_free());
}

// One installation on the whole machine: a lock held by another installer,
// in whatever session, is not taken, and asking leaves it as it was.
void a_lock_held_elsewhere(ContractMachine& machine, ContractChecks& checks) {
    // The lock has to be free first, so that a failure later is caused by the holder set up next.
    CONTRACT_CHECK(checks, machine.lock_is_free());
    CONTRACT_CHECK(checks, machine.hold_lock_elsewhere());
    CONTRACT_CHECK(checks, !platform::hold_installation_lock());
    // A refused request must not free or take over the other holder's lock.
    CONTRACT_CHECK(checks, !machine.lock_is_free());
    machine.let_go_of_lock();
    CONTRACT_CHECK(checks, machine.lock_is_free());
}

// A run that crashed leaves the lock abandoned, not held: the next run takes
// it, and completes that run's record; then no other installer can.
void an_abandoned_lock_is_taken(ContractMachine& machine, ContractChecks& checks) {
    // The lock is left abandoned; hold_installation_lock then has to take it, and afterwards the
    // lock is no longer free.
    CONTRACT_CHECK(checks, machine.abandon_installation_lock());
    CONTRACT_CHECK(checks, platform::hold_installation_lock());
    CONTRACT_CHECK(checks, !machine.lock_is_free());
}

// The fake runs no interpreter: its statuses are the ones a test sets.
void the_interpreters_status(ContractMachine&, ContractChecks& checks) {
    // status starts at 99, so a run that never sets it cannot pass the checks on 0.
    int status = 99;
    CONTRACT_CHECK(checks, platform::run("exit 0", status) && status == 0);
    CONTRACT_CHECK(checks, platform::run("exit 3", status) && status == 3);
    // A command's own -1 is its status: the interpreter did start.
    status = 99;
    CONTRACT_CHECK(checks, platform::run("exit -1", status) && status == -1);
    // The environment reaches the command.
    platform::set_environment("PLATFORM_CONTRACT", "seen");
    // The interpreter expands %PLATFORM_CONTRACT%, so exit 4 shows that the value set here reached
    // the command.
    CONTRACT_CHECK(checks, platform::run("if \"%PLATFORM_CONTRACT%\"==\"seen\" exit 4", status) &&
                               status == 4);
    platform::set_environment("PLATFORM_CONTRACT", nullptr);
    char interpreter[1024];
    // COMSPEC is saved, pointed at a program that does not exist, and then restored; while it
    // points nowhere, run has to report that nothing started.
    CONTRACT_CHECK(checks, platform::read_environment("COMSPEC", interpreter, sizeof interpreter));
    platform::set_environment("COMSPEC", "C:\\NOWHERE\\NONE.EXE");
    CONTRACT_CHECK(checks, !platform::run("exit 0", status));
    platform::set_environment("COMSPEC", interpreter);
    CONTRACT_CHECK(checks, platform::run("exit 0", status) && status == 0);
}

// A file another program holds open without sharing is held, for a copy's
// reading and for its writing; asking changes nothing of it. A free file,
// a missing one and a read-only one (refused for writing, but not held)
// are not.
void a_file_held_by_another_program(ContractMachine& machine, ContractChecks& checks) {
    std::string folder = machine.scratch();
    std::string held = folder + "\\HELD.ZIP";
    std::string free_file = folder + "\\FREE.ZIP";
    std::string read_only = folder + "\\READONLY.ZIP";
    std::string missing = folder + "\\MISSING.ZIP";
    machine.put_file(held, "held");
    machine.put_file(free_file, "free");
    machine.put_file(read_only, "read-only");
    machine.make_read_only(read_only);
    // Before the machine holds it, the file is not held with either value of the second argument.
    CONTRACT_CHECK(checks, !platform::held_by_another_program(held.c_str(), false));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(held.c_str(), true));
    // hold_file opens the file from outside without sharing; both kinds of request then report it
    // held.
    CONTRACT_CHECK(checks, machine.hold_file(held));
    CONTRACT_CHECK(checks, platform::held_by_another_program(held.c_str(), false));
    CONTRACT_CHECK(checks, platform::held_by_another_program(held.c_str(), true));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(free_file.c_str(), false));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(free_file.c_str(), true));
    // A read-only file is not reported held, and neither is a missing file nor a folder.
    CONTRACT_CHECK(checks, !platform::held_by_another_program(read_only.c_str(), false));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(read_only.c_str(), true));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(missing.c_str(), false));
    CONTRACT_CHECK(checks, !platform::held_by_another_program(folder.c_str(), false));
    // After release the file is free again, and no check above changed any content or made the
    // missing file.
    machine.release_files();
    CONTRACT_CHECK(checks, !platform::held_by_another_program(held.c_str(), false));
    CONTRACT_CHECK(checks, machine.content(held) == "held");
    CONTRACT_CHECK(checks, machine.content(free_file) == "free");
    CONTRACT_CHECK(checks, !platform::is_file(missing.c_str()));
}

// Keys typed before a wait began do not answer it.
void typed_ahead_keys_are_discarded(ContractMachine& machine, ContractChecks& checks) {
    // Each console case calls watch_interruptions first, before any key is read or any event is
    // sent.
    platform::watch_interruptions();
    // The x is typed before the wait and has to be discarded, so the wait answers only the Esc
    // pressed during it.
    CONTRACT_CHECK(checks, machine.type_ahead("x"));
    machine.press_at_next_wait("Esc");
    CONTRACT_CHECK(checks, platform::read_key() == platform::Key::escape);
}

// A cursor key sends two codes and is one key press: it answers one wait.
void a_cursor_key_answers_one_wait(ContractMachine& machine, ContractChecks& checks) {
    platform::watch_interruptions();
    // Up counts as one press of another key; if its second code answered a wait, the next read
    // would not return escape.
    machine.press_at_next_wait("Up");
    CONTRACT_CHECK(checks, platform::read_key() == platform::Key::other);
    machine.press_at_next_wait("Esc");
    CONTRACT_CHECK(checks, platform::read_key() == platform::Key::escape);
}

// The fake is told of the event by its test, and reports it as told.
void an_interruption_is_noted(ContractMachine& machine, ContractChecks& checks) {
    platform::watch_interruptions();
    // No event is reported before one is sent.
    CONTRACT_CHECK(checks, !platform::interrupted());
    CONTRACT_CHECK(checks, machine.send_ctrl_c());
    // The handler runs in a thread of its own, soon after.
    for (int i = 0; i < 100 && !platform::interrupted(); ++i) machine.pause();
    CONTRACT_CHECK(checks, platform::interrupted());
    // Still here: the event did not end the process.
}

}  // namespace

// Each entry holds a name, the case's function and a note; the note is null for most cases, and
// the three that have one describe how the fake differs from a real machine for that case.
const std::vector<ContractCase> contract_cases = {
    {"MoveOntoAFile", move_onto_a_file, nullptr},
    {"MoveOntoAFolder", move_onto_a_folder, nullptr},
    {"MoveToAFreeName", move_to_a_free_name, nullptr},
    {"MovesThatCannotBe", moves_that_cannot_be, nullptr},
    {"Sizes", sizes, nullptr},
    {"SizesPastFourGib", sizes_past_four_gib, "the fake holds every byte of its files in memory"},
    {"FilesAndFolders", files_and_folders, nullptr},
    {"MakingAndRemovingFolders", making_and_removing_folders, nullptr},
    {"ListingAFolder", listing_a_folder, nullptr},
    {"FileNumbers", file_numbers, nullptr},
    {"ANewWriteTimeKeepsTheNumber", a_new_write_time_keeps_the_number, nullptr},
    {"FreeSpace", free_space, nullptr},
    {"ReadOnlyFolders", read_only_folders, nullptr},
    {"ReadOnlyFiles", read_only_files, nullptr},
    {"TheCurrentFolder", the_current_folder, nullptr},
    {"TheSystemFolder", the_system_folder, nullptr},
    {"TheProgramPath", the_program_path, nullptr},
    {"TheCommandWords", the_command_words, nullptr},
    {"OneFolderSpeltDifferently", one_folder_spelt_differently, nullptr},
    {"TheEnvironment", the_environment, nullptr},
    {"ALockNameTakenByNoMutex", a_lock_name_taken_by_no_mutex, nullptr},
    {"ALockHeldElsewhere", a_lock_held_elsewhere, nullptr},
    {"AnAbandonedLockIsTaken", an_abandoned_lock_is_taken, nullptr},
    {"TheInterpretersStatus", the_interpreters_status,
     "the fake runs no interpreter: a test sets each status"},
    {"AFileHeldByAnotherProgram", a_file_held_by_another_program, nullptr},
    {"TypedAheadKeysAreDiscarded", typed_ahead_keys_are_discarded, nullptr},
    {"ACursorKeyAnswersOneWait", a_cursor_key_answers_one_wait, nullptr},
    {"AnInterruptionIsNoted", an_interruption_is_noted,
     "the fake's console events come from the test's script, not from a console"},
};
