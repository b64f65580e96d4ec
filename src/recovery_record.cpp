#include "recovery_record.h"

#include <cinttypes>
#include <cstring>

#include "installer_state.h"
#include "platform.h"
#include "run_end.h"
#include "set_names.h"
#include "text.h"

const char record_folder[] = "C:\\INSTALL.SALVATI";

// The record's own sign: made right after the record and removed right
// before it, so that a folder of the record's name that someone else made
// is never taken for one.
static const char record_sign[] = "C:\\INSTALL.SALVATI\\INSTALL.REGISTRO";

// Where the user's file of that name waits: C:\INSTALL.SALVATI\NAME.
static bool aside_path(char (&buffer)[64], const char* path) {
    return format_text(buffer, sizeof buffer, "%s\\%s", record_folder, path + 3);
}

// C:\INSTALL.SALVATI\NAME.copia
static bool mark_path(char (&buffer)[64], const char* path) {
    return format_text(buffer, sizeof buffer, "%s\\%s.copia", record_folder, path + 3);
}

// C:\INSTALL.SALVATI\NAME.utente: C:\NAME is the user's, whatever the mark
// says; made before the mark is taken apart, removed once the user's older
// file has a free name.
static bool users_path(char (&buffer)[64], const char* path) {
    return format_text(buffer, sizeof buffer, "%s\\%s.utente", record_folder, path + 3);
}

// What identifies the file at path: its size and time, as SIZE.TIME. False
// when it is not there.
static bool identity_of(char (&buffer)[48], const char* path) {
    long long size = platform::file_size(path);
    long long time = platform::file_time(path);
    return size >= 0 && time >= 0 &&
           format_text(buffer, sizeof buffer, "%" PRId64 ".%" PRIX64,
                       static_cast<std::int64_t>(size), static_cast<std::uint64_t>(time));
}

// Removes every folder inside the mark, the identity; false when one stays.
static bool empty_mark(const char* mark) {
    char inside[48];
    while (platform::folder_inside(mark, inside, sizeof inside)) {
        char identity[112];
        if (!format_text(identity, sizeof identity, "%s\\%s", mark, inside) ||
            !platform::remove_folder(identity)) {
            return false;
        }
    }
    return true;
}

bool temporary_for(char* buffer, std::size_t size, const char* target) {
    return format_text(buffer, size, "%s.incompleto", target);
}

bool library_paths(char (&target)[80], char (&temporary)[96], const char* folder,
                   const char* name) {
    return format_text(target, sizeof target, "%s\\%s", folder, name) &&
           temporary_for(temporary, sizeof temporary, target);
}

static const StagingName* find_own(const char* path) {
    for (const StagingName& own : staging_names) {
        if (std::strcmp(own.path, path) == 0) return &own;
    }
    return nullptr;
}

// The sign, or, in a record of an earlier build that made none, one of the
// record's own entries.
static bool record_recognised() {
    if (platform::is_folder(record_sign)) return true;
    for (const StagingName& own : staging_names) {
        char aside[64];
        char mark[64];
        if (aside_path(aside, own.path) && platform::is_file(aside)) return true;
        if (mark_path(mark, own.path) && platform::is_folder(mark)) return true;
    }
    return false;
}

RecordFound find_record() {
    if (!platform::is_folder(record_folder)) return RecordFound::none;
    if (record_recognised()) return RecordFound::record;
    // Empty, it is what a run ended between making the record and its sign,
    // or between removing them, leaves; it holds nothing of anyone's.
    if (platform::remove_folder(record_folder)) return RecordFound::record;
    return RecordFound::foreign;
}

void note_own_copy(const char* path) {
    char mark[64];
    char identity[48];
    if (find_own(path) == nullptr || !mark_path(mark, path) || !platform::is_folder(mark) ||
        !identity_of(identity, path)) {
        return;
    }
    char noted[48];
    if (platform::folder_inside(mark, noted, sizeof noted) && std::strcmp(noted, identity) == 0) {
        return;
    }
    // A copy written again over the first: only the newer identity holds.
    char identity_folder[112];
    if (!empty_mark(mark) ||
        !format_text(identity_folder, sizeof identity_folder, "%s\\%s", mark, identity)) {
        return;
    }
    platform::make_folder(identity_folder);
}

bool is_own_name(const char* path) {
    char mark[64];
    return find_own(path) != nullptr && mark_path(mark, path) && platform::is_folder(mark);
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
        if (!aside_path(aside, own.path) || !mark_path(mark, own.path)) stop_for_record();
        // Left in place, it would be replaced by a copy or taken for the set.
        move_aside(own.path, aside);
        if (own.written() && !platform::make_folder(mark)) stop_for_record();
    }
    for (int i = 0; i < programs_in_the_way.count; ++i) {
        char aside[64];
        if (!aside_path(aside, programs_in_the_way.paths[i])) stop_for_record();
        move_aside(programs_in_the_way.paths[i], aside);
    }
}

// Moving never replaces: where a copy of the run's own is still there, the
// user's file stays in the record.
static bool put_back(const char* path) {
    char aside[64];
    if (!aside_path(aside, path) || !platform::is_file(aside)) return true;
    return platform::move_file(aside, path);
}

// A mark with an identity that the file at path no longer has: someone
// wrote it since the run did. A mark without one (an earlier build's, or a
// run ended right after its write) is trusted. No file there is no copy to
// keep either.
static bool changed_behind_mark(const char* path, const char* mark) {
    char noted[48];
    char identity[48];
    if (!platform::folder_inside(mark, noted, sizeof noted)) return false;
    return identity_of(identity, path) && std::strcmp(noted, identity) != 0;
}

// The user's older file, waiting in the record, goes beside the newer one
// under the first free name of NAME.precedente, NAME.precedente2, ...;
// moving never replaces. False when it had to stay in the record.
static bool give_back_beside(const char* path) {
    char aside[64];
    if (!aside_path(aside, path) || !platform::is_file(aside)) return true;
    char beside[64];
    bool moved = false;
    for (int number = 1; number <= 99 && !moved; ++number) {
        bool fits = number == 1
                        ? format_text(beside, sizeof beside, "%s.precedente", path)
                        : format_text(beside, sizeof beside, "%s.precedente%d", path, number);
        if (!fits) return false;
        if (platform::is_file(beside) || platform::is_folder(beside)) continue;
        if (!platform::move_file(aside, beside)) break;
        moved = true;
    }
    // Said once: the older file has then left the record. Where it could
    // not, the clean-up says that files are left in the record.
    if (moved) {
        print(
            "Il file %s e' stato cambiato dopo la copia dell'installazione e resta com'e'; "
            "quello di prima ora e' %s.\n",
            path, beside);
    }
    return moved;
}

// The file at path is the user's newer one: it stays. The decision is
// written first (NAME.utente), so that a run ended while the mark is taken
// apart never leaves a bare mark, which would be trusted. True once the
// record holds nothing more of that name.
static bool keep_users_file(const char* path, const char* mark) {
    char users[64];
    if (!users_path(users, path)) return false;
    if (platform::is_folder(mark) && !platform::is_folder(users) && !platform::make_folder(users)) {
        return false;
    }
    if (!give_back_beside(path)) return false;
    if (platform::is_folder(mark) && (!empty_mark(mark) || !platform::remove_folder(mark))) {
        return false;
    }
    return platform::remove_folder(users);
}

// Where the record says that the file at path is the user's, or a mark's
// identity shows it: true when that was dealt with, done telling whether
// the record holds nothing more of that name.
static bool kept_as_users(const char* path, const char* mark, bool& done) {
    char users[64];
    if (!users_path(users, path)) return false;
    if (!platform::is_folder(users) &&
        (!platform::is_folder(mark) || !changed_behind_mark(path, mark))) {
        return false;
    }
    done = keep_users_file(path, mark);
    return true;
}

// Deletes the run's copy at path where its mark allows (rule 3), then takes
// the mark apart: the mark goes before the user's file comes back (rule 5).
// A file that has become the user's stays (rule 4); users_kept says so, and
// the result is then whether the record holds nothing more of that name.
// Otherwise true when neither a copy of the run's nor the mark is left. The
// clean-up asks first whether a file is there at all; the removal of the
// staged files deletes at once.
static bool delete_if_own(const char* path, bool only_if_there, bool& users_kept) {
    char mark[64];
    if (!mark_path(mark, path)) return true;
    bool done = false;
    users_kept = kept_as_users(path, mark, done);
    if (users_kept) return done;
    if (!platform::is_folder(mark)) return true;
    if (!only_if_there || platform::is_file(path)) {
        platform::clear_read_only(path);
        platform::remove_file(path);
        if (platform::is_file(path)) return false;
    }
    return empty_mark(mark) && platform::remove_folder(mark);
}

bool remove_own_copy(const char* path) {
    if (find_own(path) == nullptr || !platform::is_folder(record_folder)) return true;
    bool users_kept = false;
    bool deleted = delete_if_own(path, false, users_kept);
    // The user's newer file stays; where their older one found no free
    // name, the record keeps it for a later clean-up.
    if (users_kept) return true;
    if (!deleted) return false;
    put_back(path);
    return true;
}

// A temporary is the run's own only while the record is there; the run
// never writes one over a file that was there before it.
static void remove_temporaries(const char* folder) {
    if (folder[0] == '\0') return;
    for (const StagingName& library : staging_names) {
        if (library.role != NameRole::library) continue;
        char target[80];
        char temporary[96];
        if (!library_paths(target, temporary, folder, library.name())) continue;
        if (platform::is_file(temporary)) platform::remove_file(temporary);
    }
}

bool put_back_users_files() {
    // A folder of that name that is not a record holds nothing of the run's.
    if (!platform::is_folder(record_folder) || !record_recognised()) return true;
    bool done = true;
    for (const StagingName& own : staging_names) {
        // Where the user's file was kept, their older one has already gone
        // beside it, and put_back finds nothing to do.
        bool users_kept = false;
        if (delete_if_own(own.path, true, users_kept)) {
            done = put_back(own.path) && done;
        } else {
            done = false;
        }
    }
    // Never written, so only put back.
    for (int i = 0; i < programs_in_the_way.count; ++i) {
        done = put_back(programs_in_the_way.paths[i]) && done;
    }
    remove_temporaries(installer.windows_folder);
    remove_temporaries(installer.system_folder);
    // Removing the record is the last step: it says that the run is over.
    // Its sign goes just before it, and only when nothing else is left.
    if (done) platform::remove_folder(record_sign);
    return platform::remove_folder(record_folder) && done;
}

void clean_up_at_end() {
    // Also after a stop: the user's files come back wherever no copy of the
    // run's own is left in their place. What is left, the next run does.
    if (put_back_users_files()) return;
    print("\nAlcuni file sono rimasti nella cartella %s:\n", record_folder);
    print("il prossimo avvio dell'installazione li rimettera' al loro posto.\n");
    // The installation is not complete while the record stays; an
    // interruption keeps its own status, which says why.
    if (installer.silent_status != status_interrupted) installer.silent_status = status_failed;
}
