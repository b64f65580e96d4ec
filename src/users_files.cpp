#include "users_files.h"

#include <cstring>

#include "closing_notice.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"

const char record_folder[] = "C:\\INSTALL.SALVATI";

// The record's own sign: made right after the record and removed right
// before it, so that a folder of the record's name that someone else made
// is never taken for one.
static const char record_sign[] = "C:\\INSTALL.SALVATI\\INSTALL.REGISTRO";

struct OwnName {
    const char* path;
    bool written;  // the run writes it; else it only stands in the way
};

// The staged files in the order of their removal, the libraries that the
// runtime-library archive puts there, and C:\Kelmoran.COM, which the
// interpreter would run for "C:\Kelmoran" before the setup program.
static const OwnName own_names[] = {
    {"C:\\PKUNZIP.EXE", true},   {"C:\\Kelmoran.EXE", true}, {"C:\\Kelmoran.ZIP", true},
    {"C:\\Sarvento.ZIP", true},  {"C:\\Tobrix.ZIP", true},   {"C:\\MSVCRT40.DLL", true},
    {"C:\\OLEPRO32.DLL", true},  {"C:\\STKIT432.DLL", true}, {"C:\\VB40032.DLL", true},
    {"C:\\Kelmoran.COM", false},
};
constexpr int library_first = 5;
constexpr int library_count = 4;

// Where the user's file of that name waits: C:\INSTALL.SALVATI\NAME.
static bool aside_path(char (&buffer)[64], const char* path) {
    return format_text(buffer, sizeof buffer, "%s\\%s", record_folder, path + 3);
}

// C:\INSTALL.SALVATI\NAME.copia
static bool mark_path(char (&buffer)[64], const char* path) {
    return format_text(buffer, sizeof buffer, "%s\\%s.copia", record_folder, path + 3);
}

bool temporary_for(char* buffer, std::size_t size, const char* target) {
    return format_text(buffer, size, "%s.incompleto", target);
}

static const OwnName* find_own(const char* path) {
    for (const OwnName& own : own_names) {
        if (std::strcmp(own.path, path) == 0) return &own;
    }
    return nullptr;
}

// The sign, or, in a record of an earlier build that made none, one of the
// record's own entries.
static bool record_recognised() {
    if (platform::is_folder(record_sign)) return true;
    for (const OwnName& own : own_names) {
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

// Started in the staging folder itself, the set's own four files there are
// the set. The setup program is not one of them: it comes out of its
// archive, over whatever file of that name is there.
static bool is_set_file(const char* path) {
    static const char* const set_files[] = {"C:\\PKUNZIP.EXE", "C:\\Kelmoran.ZIP",
                                            "C:\\Sarvento.ZIP", "C:\\Tobrix.ZIP"};
    for (const char* set_file : set_files) {
        if (std::strcmp(set_file, path) == 0) return true;
    }
    return false;
}

void set_aside_users_files() {
    if (!platform::make_folder(record_folder)) stop_for_record();
    if (!platform::make_folder(record_sign)) {
        platform::remove_folder(record_folder);
        stop_for_record();
    }
    for (const OwnName& own : own_names) {
        if (installer.start_in_staging_folder && is_set_file(own.path)) continue;
        char aside[64];
        char mark[64];
        if (!aside_path(aside, own.path) || !mark_path(mark, own.path)) stop_for_record();
        // Left in place, it would be replaced by a copy or taken for the set.
        if (file_exists(own.path) && !platform::move_file(own.path, aside)) {
            print("\n\n\n");
            print(
                "L'installazione non puo' proseguire perche' non e' possibile spostare il "
                "file\n");
            print("                            %s\n", own.path);
            finish_and_exit();
        }
        if (own.written && !platform::make_folder(mark)) stop_for_record();
    }
}

// Moving never replaces: where a copy of the run's own is still there, the
// user's file stays in the record.
static bool put_back(const char* path) {
    char aside[64];
    if (!aside_path(aside, path) || !platform::is_file(aside)) return true;
    return platform::move_file(aside, path);
}

// The mark goes before the user's file comes back: the file at path is
// then the user's again, and no later clean-up may delete it.
static bool delete_if_own(const char* path) {
    char mark[64];
    if (!mark_path(mark, path) || !platform::is_folder(mark)) return true;
    if (platform::is_file(path)) {
        platform::clear_read_only(path);
        platform::remove_file(path);
        if (platform::is_file(path)) return false;
    }
    return platform::remove_folder(mark);
}

bool remove_own_copy(const char* path) {
    if (find_own(path) == nullptr || !platform::is_folder(record_folder)) return true;
    char mark[64];
    if (mark_path(mark, path) && platform::is_folder(mark)) {
        platform::clear_read_only(path);
        platform::remove_file(path);
        if (platform::is_file(path) || !platform::remove_folder(mark)) return false;
    }
    put_back(path);
    return true;
}

// A temporary is the run's own only while the record is there; the run
// never writes one over a file that was there before it.
static void remove_temporaries(const char* folder) {
    if (folder[0] == '\0') return;
    for (int index = library_first; index < library_first + library_count; ++index) {
        char target[80];
        char temporary[96];
        if (!format_text(target, sizeof target, "%s\\%s", folder, own_names[index].path + 3) ||
            !temporary_for(temporary, sizeof temporary, target)) {
            continue;
        }
        if (platform::is_file(temporary)) platform::remove_file(temporary);
    }
}

bool put_back_users_files() {
    // A folder of that name that is not a record holds nothing of the run's.
    if (!platform::is_folder(record_folder) || !record_recognised()) return true;
    bool done = true;
    for (const OwnName& own : own_names) {
        if (delete_if_own(own.path)) {
            done = put_back(own.path) && done;
        } else {
            done = false;
        }
    }
    remove_temporaries(installer.windows_folder);
    remove_temporaries(installer.system_folder);
    // Removing the record is the last step: it says that the run is over.
    // Its sign goes just before it, and only when nothing else is left.
    if (done) platform::remove_folder(record_sign);
    return platform::remove_folder(record_folder) && done;
}
