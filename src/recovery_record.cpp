#include "recovery_record.h"

#include <cinttypes>
#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "installer_state.h"
#include "platform.h"
#include "run_end.h"
#include "set_names.h"
#include "text.h"

const char record_folder[] = "C:\\INSTALL.SALVATI";

// The record's own sign: made right after the record and removed right
// before it, so that a folder of the record's name that someone else made
// is never taken for one (rule 1).
static const char sign_name[] = "INSTALL.REGISTRO";
static const char record_sign[] = "C:\\INSTALL.SALVATI\\INSTALL.REGISTRO";

// More entries than any record holds (a sign, and three entries for each of
// the few names the run sets aside): a clean-up reads no further (rule 6).
constexpr int record_capacity = 64;

// Room for a name of the record: the longest is Kelmoran. and 8 characters.
constexpr std::size_t name_size = 24;

// The names whose write this process has begun and whose identity it has
// not yet noted: a stop right after such a command knows that the file
// there is its own (rule 3).
static_assert(staging_name_count <= sizeof installer.own_write_begun, "a name has no row");
static bool (&write_begun)[16] = installer.own_write_begun;

// Set by a clean-up that found what only the user can clear: an entry that
// the run did not make, or no free name beside a newer file. No later run
// completes such a record by itself.
static bool& blocked = installer.record_blocked;

// A clean-up can run twice in one process (the stop after an earlier run's
// record could not be completed runs it again): each line it says is said
// once, and of a file kept, one line in all. Lines are known by a hash of
// the line or of its key; past the bound they are said again.
static void tell_once(const char* line, const char* key = nullptr) {
    unsigned long long(&told)[96] = installer.record_lines_told;
    int& told_count = installer.record_lines_told_count;
    unsigned long long hash = 14695981039346656037ULL;
    for (const char* c = key != nullptr ? key : line; *c != '\0'; ++c) {
        hash ^= static_cast<unsigned char>(*c);
        hash *= 1099511628211ULL;
    }
    for (int i = 0; i < told_count; ++i) {
        if (told[i] == hash) return;
    }
    if (told_count < 96) told[told_count++] = hash;
    print("%s", line);
}

// C:\INSTALL.SALVATI\NAME, and the same with a suffix (".copia", ".utente").
static bool in_record(char (&buffer)[64], const char* name, const char* suffix = "") {
    return format_text(buffer, sizeof buffer, "%s\\%s%s", record_folder, name, suffix);
}

// What identifies the file at path: its size, its volume's serial number and
// its index there, in hexadecimal, as SIZE.VOLUME.INDEX. False when it is
// not there or Windows cannot tell.
static bool identity_of(char (&buffer)[56], const char* path) {
    long long size = platform::file_size(path);
    platform::FileNumber number;
    return size >= 0 && platform::file_number(path, number) &&
           format_text(buffer, sizeof buffer, "%" PRIX64 ".%" PRIX64 ".%" PRIX64,
                       static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(number.volume),
                       static_cast<std::uint64_t>(number.index));
}

static bool is_hex_digit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Only a name of exactly the shape identity_of makes is an identity: three
// groups of 1 to 16 hexadecimal digits, with a dot between them.
static bool is_identity_name(const char* name) {
    int groups = 0;
    int digits = 0;
    for (const char* c = name;; ++c) {
        if (*c == '.' || *c == '\0') {
            if (digits == 0) return false;
            ++groups;
            digits = 0;
            if (*c == '\0') return groups == 3;
            if (groups == 3) return false;
        } else if (!is_hex_digit(*c) || ++digits > 16) {
            return false;
        }
    }
}

// A folder of the record's own, read-only or not: under Wine nothing in a
// read-only folder can be removed, and on Windows the folder itself cannot.
static void make_writable(const char* folder) {
    if (platform::is_read_only(folder)) platform::clear_folder_read_only(folder);
}

static bool remove_own_folder(const char* folder) {
    make_writable(folder);
    return platform::remove_folder(folder);
}

static bool is_empty_folder(const char* folder) {
    platform::FolderEntry entry[1];
    int count = 0;
    return platform::list_folder(folder, entry, 1, count) && count == 0;
}

// What a mark holds: nothing (no identity: nobody can tell whose C:\NAME is),
// one empty identity folder, or anything else, which the run did not make.
enum class MarkState { absent, bare, noted, odd };

static MarkState read_mark(const char* mark, char (&identity)[64]) {
    identity[0] = '\0';
    if (platform::is_file(mark)) return MarkState::odd;
    if (!platform::is_folder(mark)) return MarkState::absent;
    platform::FolderEntry inside[2];
    int count = 0;
    if (!platform::list_folder(mark, inside, 2, count)) return MarkState::odd;
    if (count == 0) return MarkState::bare;
    char identity_folder[128];
    if (count != 1 || !inside[0].is_folder || !is_identity_name(inside[0].name) ||
        !format_text(identity_folder, sizeof identity_folder, "%s\\%s", mark, inside[0].name) ||
        !is_empty_folder(identity_folder)) {
        return MarkState::odd;
    }
    copy_text(identity, sizeof identity, inside[0].name);
    return MarkState::noted;
}

// Removes the identity inside the mark; false when anything stays there.
// Only what the run makes goes: an entry of another shape is left.
static bool empty_mark(const char* mark) {
    make_writable(mark);
    platform::FolderEntry inside[4];
    int count = 0;
    if (!platform::list_folder(mark, inside, 4, count)) return false;
    for (int i = 0; i < count; ++i) {
        if (!inside[i].is_folder || !is_identity_name(inside[i].name)) return false;
    }
    for (int i = 0; i < count; ++i) {
        char identity[128];
        if (!format_text(identity, sizeof identity, "%s\\%s", mark, inside[i].name) ||
            !remove_own_folder(identity)) {
            return false;
        }
    }
    return true;
}

// The mark, its identity first; true when it is gone or was never there.
static bool take_apart(const char* mark) {
    if (!platform::is_folder(mark)) return !platform::is_file(mark);
    return empty_mark(mark) && remove_own_folder(mark);
}

bool temporary_for(char* buffer, std::size_t size, const char* target) {
    return format_text(buffer, size, "%s.incompleto", target);
}

bool library_paths(char (&target)[80], char (&temporary)[96], const char* folder,
                   const char* name) {
    return format_text(target, sizeof target, "%s\\%s", folder, name) &&
           temporary_for(temporary, sizeof temporary, target);
}

static int own_index(const char* path) {
    for (int i = 0; i < staging_name_count; ++i) {
        if (std::strcmp(staging_names[i].path, path) == 0) return i;
    }
    return -1;
}

// The row of a name as the record's listing gives it, in any case.
static int own_index_of_name(const char* name) {
    for (int i = 0; i < staging_name_count; ++i) {
        if (same_name(staging_names[i].name(), name)) return i;
    }
    return -1;
}

RecordFound find_record() {
    if (!platform::is_folder(record_folder)) return RecordFound::none;
    if (platform::is_folder(record_sign)) return RecordFound::record;
    // Empty, it is what a run ended between making the record and its sign,
    // or between removing them, leaves; it holds nothing of anyone's.
    if (platform::remove_folder(record_folder)) return RecordFound::record;
    return RecordFound::foreign;
}

void expect_own_copy(const char* path) {
    int own = own_index(path);
    if (own >= 0) write_begun[own] = true;
}

void note_own_copy(const char* path) {
    int own = own_index(path);
    char mark[64];
    if (own < 0 || !in_record(mark, staging_names[own].name(), ".copia") ||
        !platform::is_folder(mark)) {
        return;
    }
    char identity[56];
    if (!identity_of(identity, path)) {
        write_begun[own] = false;  // nothing was written
        return;
    }
    char noted[64];
    MarkState state = read_mark(mark, noted);
    // Something in the mark that the run did not put there: it stays, and
    // the file at path cannot be shown to be the run's.
    if (state == MarkState::odd) return;
    if (state != MarkState::noted || std::strcmp(noted, identity) != 0) {
        // A copy written again over the first: only the newer identity holds.
        char identity_folder[128];
        if (!empty_mark(mark) ||
            !format_text(identity_folder, sizeof identity_folder, "%s\\%s", mark, identity) ||
            !platform::make_folder(identity_folder)) {
            return;
        }
    }
    write_begun[own] = false;
}

[[noreturn]] static void stop_for_record() {
    print("\n\n\n");
    print("L'installazione non puo' proseguire perche' non e' possibile creare la cartella\n");
    print("                            %s\n", record_folder);
    finish_and_exit();
}

// The user's programs that the interpreter would run in place of the run's
// own, found once, before the record is made.
static ProgramsInTheWay programs_in_the_way;

// Finds them for PATHEXT as the commands will see it; stops the run, before
// anything is written, where it lists what the record cannot keep.
static void find_users_programs_in_the_way() {
    static char pathext[32768];  // as long as Windows allows a value
    bool set = platform::read_environment("PATHEXT", pathext, sizeof pathext);
    const char* offending = nullptr;
    if (find_programs_in_the_way(set ? pathext : nullptr, programs_in_the_way, offending)) return;
    print("\n\n\n");
    print(
        "L'installazione non puo' proseguire perche' la variabile PATHEXT fa cercare i "
        "programmi, prima che con .EXE, con un'estensione che non e' possibile mettere da "
        "parte:\n");
    int length = 0;
    while (offending[length] != '\0' && offending[length] != ';' && length < 40) ++length;
    print("                            %.*s\n", length, offending);
    finish_and_exit();
}

// Moves the user's file at path into the record; stops the run where it
// cannot.
static void move_aside(const char* path, const char* aside) {
    if (platform::is_file(path) && !platform::move_file(path, aside)) {
        print("\n\n\n");
        print("L'installazione non puo' proseguire perche' non e' possibile spostare il file\n");
        print("                            %s\n", path);
        finish_and_exit();
    }
}

void set_aside_users_files() {
    find_users_programs_in_the_way();
    if (!platform::make_folder(record_folder)) stop_for_record();
    if (!platform::make_folder(record_sign)) {
        platform::remove_folder(record_folder);
        stop_for_record();
    }
    for (const StagingName& own : staging_names) {
        if (installer.start_in_staging_folder && own.role == NameRole::set_file) continue;
        char aside[64];
        char mark[64];
        if (!in_record(aside, own.name()) || !in_record(mark, own.name(), ".copia")) {
            stop_for_record();
        }
        // Left in place, it would be replaced by a copy or taken for the set.
        move_aside(own.path, aside);
        if (own.written() && !platform::make_folder(mark)) stop_for_record();
    }
    for (int i = 0; i < programs_in_the_way.count; ++i) {
        char aside[64];
        const char* name = programs_in_the_way.paths[i] + sizeof staging_folder - 1;
        if (!in_record(aside, name)) stop_for_record();
        move_aside(programs_in_the_way.paths[i], aside);
    }
}

// Why a file at a marked name stays: it changed since the run wrote its
// copy (or the record said so earlier), nobody can tell whose it is, or the
// run never wrote that name and someone has put a file there since.
enum class Kept { changed, cannot_tell, taken };

// The user's older file, waiting in the record, goes beside the newer one
// under the first free name of NAME.precedente, NAME.precedente2, ...;
// moving never replaces. True when the record holds no older file of that
// name any more; said either way, once.
static bool give_back_beside(const char* name, Kept why) {
    char aside[64];
    char path[40];
    if (!in_record(aside, name) || !format_text(path, sizeof path, "C:\\%s", name)) return false;
    if (!platform::is_file(aside)) {
        if (why == Kept::cannot_tell) {
            char line[256];
            if (format_text(line, sizeof line,
                            "Non si puo' stabilire se il file %s sia una copia "
                            "dell'installazione: resta com'e'.\n",
                            path)) {
                tell_once(line, path);
            }
        }
        return true;
    }
    const char* kept =
        why == Kept::changed
            ? "Il file %s e' stato cambiato dopo la copia dell'installazione e resta com'e'"
        : why == Kept::taken
            ? "Il file %s non e' dell'installazione e resta com'e'"
            : "Non si puo' stabilire se il file %s sia una copia dell'installazione: resta "
              "com'e'";
    char start[160];
    char beside[64];
    char line[400];
    if (!format_text(start, sizeof start, kept, path)) return false;
    for (int number = 1; number <= 99; ++number) {
        bool fits = number == 1
                        ? format_text(beside, sizeof beside, "%s.precedente", path)
                        : format_text(beside, sizeof beside, "%s.precedente%d", path, number);
        if (!fits) return false;
        if (platform::is_file(beside) || platform::is_folder(beside)) continue;
        // A free name that takes no file: the older file is held, and the
        // next clean-up tries again.
        if (!platform::move_file(aside, beside)) return false;
        if (format_text(line, sizeof line, "%s; quello di prima ora e' %s.\n", start, beside)) {
            tell_once(line, path);
        }
        return true;
    }
    blocked = true;
    if (format_text(beside, sizeof beside, "%s.precedente", path) &&
        format_text(line, sizeof line,
                    "%s; quello di prima resta in %s: liberare il nome %s per riaverlo.\n", start,
                    aside, beside)) {
        tell_once(line, path);
    }
    return false;
}

// Moving never replaces: the user's file comes back only onto a free name.
// Where the name has been taken since (by a file or a folder), the older
// file goes beside it. True when the record holds no file of that name.
static bool put_back(const char* name, Kept taken_why = Kept::taken) {
    char aside[64];
    char path[40];
    if (!in_record(aside, name) || !format_text(path, sizeof path, "C:\\%s", name)) return false;
    if (!platform::is_file(aside)) return true;
    if (platform::move_file(aside, path)) return true;
    if (platform::is_file(path) || platform::is_folder(path)) {
        return give_back_beside(name, taken_why);
    }
    if (platform::held_by_another_program(aside, false)) {
        char line[256];
        if (format_text(line, sizeof line,
                        "Il file %s e' in uso da un altro programma e per ora non puo' tornare "
                        "al suo posto.\n",
                        aside)) {
            tell_once(line);
        }
    }
    return false;
}

// The file at C:\NAME is the user's, or may be: it stays. The decision is
// written first (NAME.utente), so that a run ended while the mark is taken
// apart goes on from it (rule 4). A mark not as a run makes it stays as it
// is (rule 6). True once the record holds nothing more of that name.
static bool keep_users_file(const char* name, const char* mark, Kept why, bool odd) {
    char users[64];
    if (!in_record(users, name, ".utente")) return false;
    bool marked = platform::is_folder(mark) || platform::is_file(mark);
    // A file of that name is someone else's: the decision is then not written.
    if (marked && !platform::is_folder(users) && !platform::is_file(users)) {
        platform::make_folder(users);
    }
    if (!give_back_beside(name, why)) return false;
    if (odd || !take_apart(mark)) return false;
    return !platform::is_folder(users) || remove_own_folder(users);
}

// How a name of the record came out of a clean-up.
enum class Outcome {
    done,  // nothing of that name left in the record
    held,  // the run's own copy could not be deleted: the next run tries again
    left,  // the record keeps something of that name
};

// Applies the rules to C:\NAME and the record's entries of that name: the
// run's own copy goes (rule 3), a file that is the user's or may be stays
// (rule 4), then the mark goes and the user's older file comes back
// (rule 5). The removal of the staged files deletes the run's copy at once
// (at_once); a clean-up first asks whether a file is there at all.
static Outcome complete_name(const char* name, bool at_once) {
    char path[40];
    char mark[64];
    char users[64];
    if (!format_text(path, sizeof path, "C:\\%s", name) || !in_record(mark, name, ".copia") ||
        !in_record(users, name, ".utente")) {
        return Outcome::left;
    }
    char noted[64];
    MarkState state = read_mark(mark, noted);
    bool there = platform::is_file(path);
    bool decided = platform::is_folder(users);
    bool odd = state == MarkState::odd || platform::is_file(users);
    // This process began writing that name, which was free, and could not
    // note the copy's identity (no room for one more folder): the file there
    // is what its command wrote.
    int own = own_index_of_name(name);
    if (there && !decided && !odd && state != MarkState::absent && own >= 0 && write_begun[own]) {
        platform::clear_read_only(path);
        platform::remove_file(path);
        if (platform::is_file(path)) return Outcome::held;
        write_begun[own] = false;
        if (!take_apart(mark)) return Outcome::left;
        return put_back(name) ? Outcome::done : Outcome::left;
    }
    if (there && (decided || odd || state == MarkState::bare)) {
        Kept why = decided ? Kept::changed : Kept::cannot_tell;
        return keep_users_file(name, mark, why, odd) ? Outcome::done : Outcome::left;
    }
    if (there && state == MarkState::noted) {
        char identity[56];
        // Someone wrote it since the run did: another file, or another size.
        if (!identity_of(identity, path) || std::strcmp(identity, noted) != 0) {
            return keep_users_file(name, mark, Kept::changed, false) ? Outcome::done
                                                                     : Outcome::left;
        }
        platform::clear_read_only(path);
        platform::remove_file(path);
        if (platform::is_file(path)) return Outcome::held;
    } else if (at_once && !there && (state == MarkState::noted || state == MarkState::bare)) {
        // Nothing there to delete: an absent name is passed over.
        platform::clear_read_only(path);
        platform::remove_file(path);
    }
    // No file there: nothing to keep. An odd mark stays, and the file that
    // comes back is the user's whatever it says, as NAME.utente records
    // first.
    if (odd) {
        if (!decided) platform::make_folder(users);
        put_back(name);
        return Outcome::left;
    }
    if (!take_apart(mark) || (decided && !remove_own_folder(users))) return Outcome::left;
    return put_back(name) ? Outcome::done : Outcome::left;
}

bool remove_own_copy(const char* path) {
    int own = own_index(path);
    if (own < 0 || !platform::is_folder(record_folder)) return true;
    if (write_begun[own]) note_own_copy(path);
    make_writable(record_folder);
    // The user's file, kept, is no copy of the run's: only a copy held by
    // another program makes the caller try again.
    return complete_name(staging_names[own].name(), true) != Outcome::held;
}

// The temporaries of the libraries' copies, NAME.DLL.incompleto in the
// Windows and the System folder, are the run's own by the same proof as its
// copies in C:\ (rule 7): the record's entry NAME.DLL.incompleto1 (the
// Windows folder) or NAME.DLL.incompleto2 (the System folder), made before
// the copy, holds the temporary's identity once the copy is whole. A file
// at a temporary's name without that entry is someone else's.
static const char temporary_suffix[] = ".incompleto";

// The library and folder (1 Windows, 2 System) of a temporary's path; the
// library's row, or -1.
static int temporary_of(const char* temporary, int& folder_number) {
    const char* const folders[] = {installer.windows_folder, installer.system_folder};
    for (int f = 0; f < 2; ++f) {
        if (folders[f][0] == '\0') continue;
        for (int i = 0; i < staging_name_count; ++i) {
            if (staging_names[i].role != NameRole::library) continue;
            char target[80];
            char path[96];
            if (library_paths(target, path, folders[f], staging_names[i].name()) &&
                same_name(path, temporary)) {
                folder_number = f + 1;
                return i;
            }
        }
    }
    return -1;
}

// C:\INSTALL.SALVATI\NAME.DLL.incompleto1 or 2.
static bool temporary_entry(char (&entry)[64], int library, int folder_number) {
    return format_text(entry, sizeof entry, "%s\\%s%s%d", record_folder,
                       staging_names[library].name(), temporary_suffix, folder_number);
}

static bool is_temporary_entry(const char* name) {
    for (const StagingName& library : staging_names) {
        if (library.role != NameRole::library) continue;
        for (int folder_number = 1; folder_number <= 2; ++folder_number) {
            char entry[40];
            if (format_text(entry, sizeof entry, "%s%s%d", library.name(), temporary_suffix,
                            folder_number) &&
                same_name(entry, name)) {
                return true;
            }
        }
    }
    return false;
}

// The temporaries whose copy this process began: a stop right after the
// copy knows the file there as its own.
static bool temporary_begun[staging_name_count][2] = {};

bool begin_temporary(const char* temporary) {
    int folder_number = 0;
    int library = temporary_of(temporary, folder_number);
    char entry[64];
    if (library < 0 || !temporary_entry(entry, library, folder_number) ||
        !platform::make_folder(entry)) {
        return false;
    }
    temporary_begun[library][folder_number - 1] = true;
    return true;
}

void note_temporary(const char* temporary) {
    int folder_number = 0;
    int library = temporary_of(temporary, folder_number);
    char entry[64];
    char identity[56];
    char identity_folder[128];
    if (library < 0 || !temporary_entry(entry, library, folder_number) ||
        !identity_of(identity, temporary) ||
        !format_text(identity_folder, sizeof identity_folder, "%s\\%s", entry, identity) ||
        !platform::make_folder(identity_folder)) {
        return;
    }
    temporary_begun[library][folder_number - 1] = false;
}

// Deletes the temporary where the run can show it is its own, keeps it
// with a line where it cannot, and takes the entry apart once no temporary
// of the run's is left. True when the entry is gone.
static bool remove_temporary(int library, int folder_number) {
    const char* const folders[] = {installer.windows_folder, installer.system_folder};
    const char* folder = folders[folder_number - 1];
    char entry[64];
    char target[80];
    char temporary[96];
    if (!temporary_entry(entry, library, folder_number)) return false;
    if (!platform::is_folder(entry)) return true;
    if (folder[0] == '\0' ||
        !library_paths(target, temporary, folder, staging_names[library].name())) {
        return false;
    }
    char noted[64];
    MarkState state = read_mark(entry, noted);
    if (state == MarkState::odd) return false;
    if (platform::is_file(temporary)) {
        char identity[56];
        // A bare entry is a copy cut short: its entry was made while the
        // name was free, and the name is the run's own temporary's.
        bool own = temporary_begun[library][folder_number - 1] || state == MarkState::bare ||
                   (identity_of(identity, temporary) && std::strcmp(identity, noted) == 0);
        if (own) {
            platform::clear_read_only(temporary);
            platform::remove_file(temporary);
            if (platform::is_file(temporary)) return false;
        } else {
            char line[256];
            if (format_text(line, sizeof line,
                            "Non si puo' stabilire se il file %s sia una copia "
                            "dell'installazione: resta com'e'.\n",
                            temporary)) {
                tell_once(line, temporary);
            }
        }
    }
    temporary_begun[library][folder_number - 1] = false;
    return take_apart(entry);
}

void end_temporary(const char* temporary) {
    int folder_number = 0;
    int library = temporary_of(temporary, folder_number);
    if (library >= 0) remove_temporary(library, folder_number);
}

static void remove_temporaries() {
    for (int i = 0; i < staging_name_count; ++i) {
        if (staging_names[i].role != NameRole::library) continue;
        remove_temporary(i, 1);
        remove_temporary(i, 2);
    }
}

// One line for an entry of the record that no run makes; it is never
// deleted nor moved, and the record cannot close while it is there.
static void tell_foreign(const char* entry) {
    blocked = true;
    char line[256];
    if (format_text(line, sizeof line,
                    "Nella cartella %s c'e' %s, che l'installazione non ha creato: spostarlo "
                    "altrove, poi riavviare l'installazione.\n",
                    record_folder, entry)) {
        tell_once(line);
    }
}

// Where a folder of the record holds more than can be read, or cannot be
// read at all.
static void tell_unread(const char* folder) {
    blocked = true;
    char line[256];
    if (format_text(line, sizeof line,
                    "Nella cartella %s ci sono altri file o cartelle che l'installazione non ha "
                    "creato: spostarli altrove, poi riavviare l'installazione.\n",
                    folder)) {
        tell_once(line);
    }
}

// Each entry inside a folder of the record's own that should be empty (or
// hold one identity) and does not: named under its path in the record.
static void tell_contents(const char* entry) {
    char folder[128];
    if (!format_text(folder, sizeof folder, "%s\\%s", record_folder, entry)) return;
    platform::FolderEntry inside[8];
    int count = 0;
    bool whole = platform::list_folder(folder, inside, 8, count);
    for (int i = 0; i < count; ++i) {
        char inner[136];
        if (format_text(inner, sizeof inner, "%s\\%s", entry, inside[i].name)) tell_foreign(inner);
    }
    if (!whole) tell_unread(folder);
}

// The name an entry of the record is about, into name, when it is one that
// a run makes: NAME (a file), NAME.copia, NAME.utente (folders). The sign and
// anything else give false.
static bool entry_name(const platform::FolderEntry& entry, char (&name)[name_size]) {
    for (const char* suffix : {".copia", ".utente"}) {
        std::size_t length = std::strlen(entry.name);
        std::size_t suffix_length = std::strlen(suffix);
        if (length > suffix_length && same_name(entry.name + length - suffix_length, suffix) &&
            length - suffix_length < name_size) {
            std::memcpy(name, entry.name, length - suffix_length);
            name[length - suffix_length] = '\0';
            if (is_record_name(name)) return true;
        }
    }
    return is_record_name(entry.name) && copy_text(name, sizeof name, entry.name);
}

// Names each entry of the record that no run makes, or that is not as a run
// makes it (rule 6), and gathers the names the record holds entries of: the
// table's names first, in its order, then the others as found.
static int read_record(char (&names)[record_capacity][name_size], bool& whole) {
    static platform::FolderEntry entries[record_capacity];
    int count = 0;
    whole = platform::list_folder(record_folder, entries, record_capacity, count);
    int found = 0;
    for (const StagingName& own : staging_names) {
        for (int i = 0; i < count; ++i) {
            char name[name_size];
            if (entry_name(entries[i], name) && same_name(name, own.name())) {
                copy_text(names[found++], name_size, own.name());
                break;
            }
        }
    }
    for (int i = 0; i < count; ++i) {
        const platform::FolderEntry& entry = entries[i];
        char name[name_size];
        if (same_name(entry.name, sign_name)) {
            if (!is_empty_folder(record_sign)) tell_contents(entry.name);
            continue;
        }
        if (is_temporary_entry(entry.name)) {
            char path[64];
            char noted[64];
            if (!entry.is_folder) {
                tell_foreign(entry.name);
            } else if (format_text(path, sizeof path, "%s\\%s", record_folder, entry.name) &&
                       read_mark(path, noted) == MarkState::odd) {
                tell_contents(entry.name);
            }
            continue;
        }
        if (!entry_name(entry, name)) {
            tell_foreign(entry.name);
            continue;
        }
        bool known = false;
        for (int n = 0; n < found; ++n) known = known || same_name(names[n], name);
        if (!known && found < record_capacity) copy_text(names[found++], name_size, name);
        bool file_expected = same_name(entry.name, name);
        if (entry.is_folder == file_expected) {
            // A folder where the user's file would be, a file for a mark.
            tell_foreign(entry.name);
        } else if (entry.is_folder) {
            char path[64];
            char noted[64];
            bool mark = same_name(entry.name + std::strlen(name), ".copia");
            if (!format_text(path, sizeof path, "%s\\%s", record_folder, entry.name)) continue;
            if (mark ? read_mark(path, noted) == MarkState::odd : !is_empty_folder(path)) {
                tell_contents(entry.name);
            }
        }
    }
    return found;
}

bool put_back_users_files() {
    // A folder of that name without the sign is no record: it holds
    // nothing of the run's (rule 1).
    if (!platform::is_folder(record_folder) || !platform::is_folder(record_sign)) return true;
    blocked = false;
    make_writable(record_folder);
    // A write this process began, cut short by a stop before its identity
    // was noted: the file there is the run's own.
    for (const StagingName& own : staging_names) {
        if (write_begun[&own - staging_names]) note_own_copy(own.path);
    }
    static char names[record_capacity][name_size];
    // A record longer than one listing is read again once the names of the
    // first are done; what is still beyond the bound then is not the run's.
    bool done = true;
    bool whole = false;
    for (int pass = 0; pass < 4 && !whole; ++pass) {
        int count = read_record(names, whole);
        done = true;
        for (int i = 0; i < count; ++i) {
            done = complete_name(names[i], false) == Outcome::done && done;
        }
    }
    if (!whole) tell_unread(record_folder);
    remove_temporaries();
    // Removing the record is the last step: it says that the run is over.
    // Its sign goes just before it, and only when nothing else is left.
    done = done && !blocked;
    if (done) remove_own_folder(record_sign);
    return platform::remove_folder(record_folder) && done;
}

void clean_up_at_end() {
    // Also after a stop: the user's files come back wherever no copy of the
    // run's own is left in their place. What is left, the next run does,
    // unless the lines above said what the user must do first.
    if (put_back_users_files()) return;
    print("\nAlcuni file sono rimasti nella cartella %s:\n", record_folder);
    if (blocked) {
        print("seguire le indicazioni date sopra, poi riavviare l'installazione.\n");
    } else {
        print("il prossimo avvio dell'installazione li rimettera' al loro posto.\n");
    }
    // The installation is not complete while the record stays; an
    // interruption keeps its own status, which says why.
    if (installer.silent_status != status_interrupted) installer.silent_status = status_failed;
}
