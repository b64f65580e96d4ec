#include "gathering.h"

#include <cstring>

#include "commands.h"
#include "console.h"
#include "installer_state.h"
#include "platform.h"
#include "recovery_record.h"
#include "run_end.h"
#include "set_names.h"
#include "stops.h"
#include "text.h"

// Room for any folder path Windows gives back in the classic way.
constexpr std::size_t path_size = 261;

// The missing-file stop: names the file and the folder it was looked for in.
[[noreturn]] static void stop_for_missing_file(const char* name, const char* folder) {
    print("\n\n\n");
    print("                            ATTENZIONE\n");
    print("Tutti i file di installazione devono essere posti nella stessa cartella.\n");
    print("L'installazione non puo' proseguire perche' manca il file\n");
    print("                            %s\n", name);
    if (folder != nullptr) {
        print("nella cartella %s\n", folder);
    } else {
        print("nella cartella corrente\n");  // a path too long to show
    }
    finish_and_exit();
}

// A copy of the set into the staging folder that is not whole stops the run:
// the set's files are then missing or cut there.
static void stage_copy(const char* source) {
    const char* name = std::strrchr(source, '\\');
    char staged[path_size];
    bool named = format_text(staged, sizeof staged, "%s%s", staging_folder,
                             name != nullptr ? name + 1 : source);
    // A stop right after the copy still knows the file there as its own.
    if (named) expect_own_copy(staged);
    if (!copy_whole(source, staging_folder)) {
        stop_for_failed_copy(source, staging_folder, named ? staged : staging_folder);
    }
    if (named) note_own_copy(staged);
}

static void copy_from_floppy(const char* progress_line, const char* source) {
    print("%s", progress_line);
    stage_copy(source);
}

// The user's own files of the run's names come back, and with them the
// state the user started in: the copies from disk 1 go first.
[[noreturn]] static void give_up_floppy_intake() {
    remove_own_copy("C:\\PKUNZIP.EXE");
    remove_own_copy("C:\\Kelmoran.ZIP");
    remove_own_copy("C:\\Sarvento.ZIP");
    print("\n\nL'installazione e' stata interrotta: nulla e' stato installato.\n");
    finish_and_exit();
}

// Asks for disk 2 until A:\Tobrix.ZIP is there. False when the user gives
// up with Esc, or when there is no console to answer and disk 2 is not in.
static bool second_disk_inserted() {
    for (;;) {
        print("\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n");
        print("(Esc per rinunciare all'installazione)\n");
        platform::Key key = wait_for_key();
        if (key == platform::Key::escape) return false;
        if (file_exists("A:\\Tobrix.ZIP")) return true;
        if (key == platform::Key::none) return false;
        print("\nNell'unita' A: non c'e' il dischetto numero 2.\n");
    }
}

void floppy_intake() {
    // A copy from the floppy that fails is not seen; the disk must hold the
    // two files the run cannot do without before anything is copied.
    if (!file_exists("A:\\PKUNZIP.EXE")) stop_for_missing_file("PKUNZIP.EXE", "A:\\");
    if (!file_exists("A:\\Kelmoran.ZIP")) stop_for_missing_file("Kelmoran.ZIP", "A:\\");
    print("\nAttendere la copia dei file\n");
    copy_from_floppy("   ... copia file PKUNZIP.EXE  ...\n", "A:\\PKUNZIP.EXE");
    copy_from_floppy("   ... copia file Kelmoran.ZIP ...\n", "A:\\Kelmoran.ZIP");
    copy_from_floppy("   ... copia file Sarvento.ZIP...\n", "A:\\Sarvento.ZIP");
    if (!second_disk_inserted()) give_up_floppy_intake();
    copy_from_floppy("   ... copia file Tobrix.ZIP   ...\n", "A:\\Tobrix.ZIP");
    platform::change_folder(staging_folder);
}

// The interpreter does not accept a UNC current folder: it warns and works
// in the Windows folder, where a bare name finds nothing. From a UNC start
// folder the copy lines name the set's files by their full path.
static bool start_folder_is_unc() {
    return installer.start_folder[0] == '\\' && installer.start_folder[1] == '\\';
}

// name as a copy line gives it: bare, or in full from a UNC start folder.
// False when it does not fit.
static bool in_start_folder(char (&path)[path_size], const char* name) {
    if (!start_folder_is_unc()) return copy_text(path, sizeof path, name);
    return format_text(path, sizeof path, "%s\\%s", installer.start_folder, name);
}

// Builds the copy line from source to target, both in the start folder.
static bool format_restore_copy(const char* source, const char* target) {
    char source_path[path_size];
    char target_path[path_size];
    char source_argument[sizeof installer.command_text];
    char target_argument[sizeof installer.command_text];
    return in_start_folder(source_path, source) && in_start_folder(target_path, target) &&
           quote_for_command(source_argument, sizeof source_argument, source_path) &&
           quote_for_command(target_argument, sizeof target_argument, target_path) &&
           format_command("copy %s %s", source_argument, target_argument);
}

// Copies substitute to name and tells whether name now stands whole. The
// substitute may be the user's only copy of that file: the caller deletes it
// only once its copy stands. A copy that fails (a full disk) leaves a cut
// file, which must not pass for name: it goes where name was not there
// before, or where an earlier restoring of this run made it. A copy ended by
// a crash is made again by the next run, which copies these forms over name
// whether it is there or not. A copy that failed over the user's own file
// and changed its size has cut it: it goes as well, the form stays.
static bool restore_from(const char* substitute, const char* name, bool name_is_restored) {
    // Onto a folder of that name the copy would land inside it, for good.
    if (!file_exists(substitute) || platform::is_folder(name) ||
        !format_restore_copy(substitute, name)) {
        return false;
    }
    long long size_before = platform::file_size(name);  // -1: not there
    bool existed = size_before >= 0;
    long long size = platform::file_size(substitute);
    int status = run_copy_command(installer.command_text);
    long long size_after = platform::file_size(name);
    if (status == 0 && size_after == size) return true;
    if ((!existed || name_is_restored || size_after != size_before) && file_exists(name)) {
        platform::remove_file(name);
    }
    return false;
}

// Restores name from a numbered form, which then goes. The copy goes to a
// temporary first and is moved to name once whole: a copy ended by a crash
// leaves only the temporary, which the next run copies over again, never a
// cut name that would pass for the file.
static bool restore_numbered_form(const char* form, const char* name) {
    char temporary[path_size];
    if (!file_exists(form) || !temporary_for(temporary, sizeof temporary, name) ||
        platform::is_folder(temporary) || !format_restore_copy(form, temporary)) {
        return false;
    }
    // A temporary there is what a run ended or stopped midway left. A copy
    // keeps the form's read-only attribute, so it could not be copied over.
    if (file_exists(temporary)) {
        platform::clear_read_only(temporary);
        platform::remove_file(temporary);
    }
    long long size = platform::file_size(form);
    int status = run_copy_command(installer.command_text);
    if (status == 0 && platform::file_size(temporary) == size &&
        platform::move_file(temporary, name)) {
        platform::remove_file(form);
        return true;
    }
    if (file_exists(temporary)) platform::remove_file(temporary);
    return false;
}

// The two numbered forms of name: NAME1.EXT and NAME.EXT1; one that does
// not fit is left empty.
static void numbered_forms(const char* name, char (&before_extension)[32],
                           char (&after_extension)[32]) {
    const char* dot = std::strrchr(name, '.');
    const char* extension = dot != nullptr ? dot : name + std::strlen(name);
    int stem_length = static_cast<int>(extension - name);
    if (!format_text(before_extension, sizeof before_extension, "%.*s1%s", stem_length, name,
                     extension)) {
        before_extension[0] = '\0';
    }
    if (!format_text(after_extension, sizeof after_extension, "%s1", name)) {
        after_extension[0] = '\0';
    }
}

// Once one numbered form stands as name, the other is left as it is:
// copying it over too would destroy the first without using it.
void restore_numbered_copy(const char* name) {
    // A folder of that name leaves no room for the file.
    if (file_exists(name) || platform::is_folder(name)) return;
    char before_extension[32];
    char after_extension[32];
    numbered_forms(name, before_extension, after_extension);
    if (before_extension[0] != '\0' && restore_numbered_form(before_extension, name)) return;
    if (after_extension[0] != '\0') restore_numbered_form(after_extension, name);
}

// An unattended run's status 0 says that the libraries and the product are
// installed: a set without the file of either ends it, before anything is
// touched, with that file's line and the notice. Before the restoring, a
// numbered form counts as the file, since the restoring gives it its name;
// after it, only the file itself.
static void refuse_incomplete_set(bool forms_count) {
    for (const StagingName& file : staging_names) {
        if (file.when_missing == nullptr || file_exists(file.name())) continue;
        char before_extension[32];
        char after_extension[32];
        numbered_forms(file.name(), before_extension, after_extension);
        if (forms_count && ((before_extension[0] != '\0' && file_exists(before_extension)) ||
                            (after_extension[0] != '\0' && file_exists(after_extension)))) {
            continue;
        }
        print("%s", file.when_missing);
        finish_and_exit();
    }
}

void restore_substitutes() {
    restore_numbered_copy("PKUNZIP.EXE");
    restore_numbered_copy("Kelmoran.ZIP");
    restore_numbered_copy("Tobrix.ZIP");
    // These run over an existing PKUNZIP.EXE as well: the later form wins,
    // and the earlier goes only where its own copy is the one that stands.
    bool from_zip = restore_from("PKUNZIP.ZIP", "PKUNZIP.EXE", false);
    bool from_www = restore_from("PKUNZIP.WWW", "PKUNZIP.EXE", from_zip);
    if (from_www) {
        platform::remove_file("PKUNZIP.WWW");
    } else if (from_zip && file_exists("PKUNZIP.EXE")) {
        platform::remove_file("PKUNZIP.ZIP");
    }
}

// Stages one file of the set from the start folder.
static void stage(const char* name) {
    char source[path_size];
    if (in_start_folder(source, name)) stage_copy(source);
}

void require_file(const char* name) {
    if (!file_exists(name)) {
        char folder[path_size];
        bool known = platform::current_folder(folder, sizeof folder);
        stop_for_missing_file(name, known ? folder : nullptr);
    }
    stage(name);
}

// folder\name, or name alone for an empty folder. False when it does not fit.
static bool path_in(char (&path)[path_size], const char* folder, const char* name) {
    if (folder[0] == '\0') return copy_text(path, sizeof path, name);
    std::size_t length = std::strlen(folder);
    const char* separator = folder[length - 1] == '\\' ? "" : "\\";
    return format_text(path, sizeof path, "%s%s%s", folder, separator, name);
}

// The extractor or one of the names it may travel under.
static bool holds_extractor(const char* folder) {
    static const char* const extractor_names[] = {"PKUNZIP.EXE", "PKUNZIP.ZIP", "PKUNZIP.WWW",
                                                  "PKUNZIP1.EXE", "PKUNZIP.EXE1"};
    for (const char* name : extractor_names) {
        char path[path_size];
        if (path_in(path, folder, name) && file_exists(path)) return true;
    }
    return false;
}

void move_beside_program() {
    if (holds_extractor("")) return;
    char folder[path_size];
    if (!platform::program_path(folder, sizeof folder)) return;
    char* last_backslash = std::strrchr(folder, '\\');
    if (last_backslash == nullptr) return;
    // The root of a drive keeps its backslash: D: alone is that drive's
    // current folder.
    bool drive_root = last_backslash == folder + 2 && folder[1] == ':';
    last_backslash[drive_root ? 1 : 0] = '\0';
    if (holds_extractor(folder)) platform::change_folder(folder);
}

// The root of drive C: in the plain spellings: c:\, C:/ and the like.
static bool spells_root_of_c(const char* folder) {
    return (folder[0] == 'C' || folder[0] == 'c') && folder[1] == ':' &&
           (folder[2] == '\\' || folder[2] == '/') && folder[3] == '\0';
}

void record_start_folder() {
    // A start folder too long to record stays empty.
    platform::current_folder(installer.start_folder, sizeof installer.start_folder);
    // Asked of the folder itself, not of its spelling: c:\, C:/, a subst
    // drive or a short name must count as the root of C: as well, or the
    // removal at the end would delete the very files the user started with.
    // The spelling is the fallback where the folder's identity cannot be read.
    installer.start_in_staging_folder =
        spells_root_of_c(installer.start_folder) || platform::same_folder(".", staging_folder);
}

void locate_system_folders() {
    installer.system_folder[0] = '\0';
    installer.windows_folder[0] = '\0';

    // Only a path that came back whole, with a folder above it to cut at,
    // is used; otherwise both stay empty and no library is placed anywhere.
    char folder[sizeof installer.system_folder];
    unsigned length = platform::system_folder(folder, sizeof folder);
    if (length == 0 || length >= sizeof folder) return;
    folder[length] = '\0';
    const char* last_backslash = std::strrchr(folder, '\\');
    if (last_backslash == nullptr) return;

    std::memcpy(installer.system_folder, folder, length + 1);
    std::size_t windows_length = static_cast<std::size_t>(last_backslash - folder);
    std::memcpy(installer.windows_folder, folder, windows_length);
    installer.windows_folder[windows_length] = '\0';
}

void gather_files() {
    if (!installer.option_d) installer.option_e = false;
    if (!installer.option_e) installer.option_f = false;

    // The user's own files of the names the run writes into the staging
    // folder go out of its way before its first write there.
    if (installer.started_from_floppy) {
        set_aside_users_files();
        floppy_intake();
    }
    if (!installer.started_from_floppy) move_beside_program();
    record_start_folder();
    if (installer.silent) refuse_incomplete_set(true);
    // The floppies carry the real names, and so does a set in C:\ itself:
    // there every other name the run could write or delete (a substitute,
    // the temporary of its restoring) is the user's.
    if (!installer.started_from_floppy && !installer.start_in_staging_folder) {
        restore_substitutes();
    }
    if (installer.silent) refuse_incomplete_set(false);
    // In a folder run the first write there is the staging. Coming after
    // the restoring, this also moves aside the set of a start in the root
    // of C: that could not be recognised: the run then stops for want of
    // the set, which comes back, instead of deleting it at the end.
    if (!installer.started_from_floppy) set_aside_users_files();
    require_file("PKUNZIP.EXE");
    require_file("Kelmoran.ZIP");
    for (const StagingName& file : staging_names) {
        if (file.role != NameRole::set_file) continue;
        if (file_exists(file.name())) {
            stage(file.name());
        } else if (file.when_missing != nullptr) {
            print("%s", file.when_missing);
        }
    }

    locate_system_folders();
    if (installer.debug_mode) {
        print("DirWindows       %s\n", installer.windows_folder);
        print("DirWindowsSystem %s\n", installer.system_folder);
    }
}
