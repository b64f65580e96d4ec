#include "gathering.h"

#include <cstring>

#include "closing_notice.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"
#include "users_files.h"

static const char* const distribution_set[] = {
    "PKUNZIP.EXE",
    "Kelmoran.ZIP",
    "Sarvento.ZIP",
    "Tobrix.ZIP",
};

static void copy_from_floppy(const char* progress_line, const char* source) {
    print("%s", progress_line);
    copy_to(source, staging_folder);
}

void floppy_intake() {
    print("\nAttendere la copia dei file\n");
    copy_from_floppy("   ... copia file PKUNZIP.EXE  ...\n", "A:\\PKUNZIP.EXE");
    copy_from_floppy("   ... copia file Kelmoran.ZIP ...\n", "A:\\Kelmoran.ZIP");
    copy_from_floppy("   ... copia file Sarvento.ZIP...\n", "A:\\Sarvento.ZIP");
    print("\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n");
    wait_for_key();
    copy_from_floppy("   ... copia file Tobrix.ZIP   ...\n", "A:\\Tobrix.ZIP");
    platform::change_folder(staging_folder);
}

// Copies substitute back to name. The substitute may be the user's only copy
// of that file, so it goes only once the copy has verifiably worked. A copy
// that fails on a full disk leaves a cut file, which must not pass for name.
static void restore_from(const char* substitute, const char* name) {
    if (!file_exists(substitute)) return;
    if (!format_command("copy %s %s", substitute, name)) return;
    bool existed = file_exists(name);
    int status = run_copy_command(installer.command_text);
    if (status == 0 && file_exists(name)) {
        platform::remove_file(substitute);
    } else if (status != 0 && !existed && file_exists(name)) {
        platform::remove_file(name);
    }
}

void restore_numbered_copy(const char* name) {
    if (file_exists(name)) return;
    const char* dot = std::strrchr(name, '.');
    const char* extension = dot != nullptr ? dot : name + std::strlen(name);
    int stem_length = static_cast<int>(extension - name);

    char before_extension[32];  // NAME1.EXT
    char after_extension[32];   // NAME.EXT1
    if (format_text(before_extension, sizeof before_extension, "%.*s1%s", stem_length, name,
                    extension)) {
        restore_from(before_extension, name);
    }
    if (format_text(after_extension, sizeof after_extension, "%s1", name)) {
        restore_from(after_extension, name);
    }
}

void restore_substitutes() {
    restore_numbered_copy("PKUNZIP.EXE");
    restore_numbered_copy("Kelmoran.ZIP");
    restore_numbered_copy("Tobrix.ZIP");
    // These run over an existing PKUNZIP.EXE as well: the later form wins.
    restore_from("PKUNZIP.ZIP", "PKUNZIP.EXE");
    restore_from("PKUNZIP.WWW", "PKUNZIP.EXE");
}

void require_file(const char* name) {
    if (!file_exists(name)) {
        print("\n\n\n");
        print("                            ATTENZIONE\n");
        print("Tutti i file di installazione devono essere posti nella stessa cartella.\n");
        print("L'installazione non puo' proseguire perche' manca il file\n");
        print("                            %s\n", name);
        finish_and_exit();
    }
    copy_to(name, staging_folder);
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
    record_start_folder();
    restore_substitutes();
    // In a folder run the first write there is the staging. Coming after
    // the restoring, this also moves aside the set of a start in the root
    // of C: that could not be recognised: the run then stops for want of
    // the set, which comes back, instead of deleting it at the end.
    if (!installer.started_from_floppy) set_aside_users_files();
    require_file("PKUNZIP.EXE");
    require_file("Kelmoran.ZIP");
    for (const char* name : distribution_set) {
        if (file_exists(name)) copy_to(name, staging_folder);
    }

    locate_system_folders();
    if (installer.debug_mode) {
        print("DirWindows       %s\n", installer.windows_folder);
        print("DirWindowsSystem %s\n", installer.system_folder);
    }
}
