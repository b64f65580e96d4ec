#include "installation.h"

#include <cstring>

#include "operations.h"
#include "platform.h"
#include "run_control.h"

static const char* const runtime_libraries[] = {
    "MSVCRT40.DLL",
    "OLEPRO32.DLL",
    "STKIT432.DLL",
    "VB40032.DLL",
};

// Every name the run writes into the staging folder and deletes again: the
// staged files in the order of their removal, then the libraries that the
// runtime-library archive puts there.
static const char* const own_names[own_name_count] = {
    "C:\\PKUNZIP.EXE",  "C:\\Kelmoran.EXE", "C:\\Kelmoran.ZIP",
    "C:\\Sarvento.ZIP", "C:\\Tobrix.ZIP",   "C:\\MSVCRT40.DLL",
    "C:\\OLEPRO32.DLL", "C:\\STKIT432.DLL", "C:\\VB40032.DLL",
};
constexpr int staged_file_count = 5;

// Moves the user's own file of that name to NAME.salvatoN, the first number
// whose name is free. No step of the run looks for such a name: it is no set
// name, substitute or numbered form. False when the file cannot be moved.
static bool set_aside(int index) {
    const char* path = own_names[index];
    if (!file_exists(path)) return true;
    char* aside = installer.moved_aside[index];
    for (int number = 1; number <= 99; ++number) {
        if (!format_text(aside, sizeof installer.moved_aside[index], "%s.salvato%d", path,
                         number)) {
            break;
        }
        if (platform::is_file(aside) || platform::is_folder(aside)) continue;
        if (platform::move_file(path, aside)) return true;
        break;
    }
    aside[0] = '\0';
    return false;
}

void set_aside_users_files() {
    // Started in the staging folder itself, the set's names there are the
    // set; only the libraries' names are the user's.
    int first = installer.start_in_staging_folder ? staged_file_count : 0;
    for (int index = first; index < own_name_count; ++index) {
        if (set_aside(index)) continue;
        // Left in place, it would be replaced by a copy or taken for the set.
        print("\n\n\n");
        print("L'installazione non puo' proseguire perche' non e' possibile spostare il file\n");
        print("                            %s\n", own_names[index]);
        finish_and_exit();
    }
}

// Moving never replaces: where a copy of the run's own is still there, the
// user's file stays aside.
static void put_back(int index) {
    char* aside = installer.moved_aside[index];
    if (aside[0] != '\0' && platform::move_file(aside, own_names[index])) aside[0] = '\0';
}

void put_back_users_files() {
    for (int index = 0; index < own_name_count; ++index) put_back(index);
}

// Deletes a file that the run itself staged or extracted, then puts back the
// user's file of that name. A set from a CD arrives read-only.
static void remove_own_copy(const char* path) {
    platform::clear_read_only(path);
    platform::remove_file(path);
    for (int index = 0; index < own_name_count; ++index) {
        if (std::strcmp(own_names[index], path) == 0) put_back(index);
    }
}

// The library as extracted into the staging folder.
static bool extracted_path(char (&path)[80], const char* name) {
    return format_text(path, sizeof path, "C:\\%s", name);
}

void place_library(const char* name, const char* folder) {
    // An empty folder is one that could not be found; its target would land
    // in the root of the current drive.
    if (folder[0] == '\0') return;
    char source[80];
    char target[80];
    if (!extracted_path(source, name) ||
        !format_text(target, sizeof target, "%s\\%s", folder, name)) {
        return;
    }
    if (file_exists(target)) return;
    // A folder of that name leaves no room: the copy would go inside it.
    if (platform::is_folder(target)) return;
    copy_to(source, target);
}

void install_runtime_library(const char* name) {
    place_library(name, installer.windows_folder);
    place_library(name, installer.system_folder);
    // Named in full, so that nothing outside the staging folder can go even
    // if the move there failed.
    char extracted[80];
    if (extracted_path(extracted, name)) remove_own_copy(extracted);
}

static void delete_staged_files() {
    for (int index = 0; index < staged_file_count; ++index) remove_own_copy(own_names[index]);
}

void install_product() {
    platform::change_folder(staging_folder);
    if (file_exists("C:\\Tobrix.ZIP")) {
        extract_archive("C:\\Tobrix");
        for (const char* library : runtime_libraries) install_runtime_library(library);
    }
    extract_archive("C:\\Kelmoran");
    // A damaged setup archive, or one without the setup program: the run
    // must not end as if it had installed.
    if (!file_exists("C:\\Kelmoran.EXE")) {
        print("\n\nNon e' stato possibile avviare il programma di installazione.\n");
        if (!installer.start_in_staging_folder) delete_staged_files();
        return;
    }
    run_command("C:\\Kelmoran");
    remove_staged_files();
}

void remove_staged_files() {
    if (installer.start_in_staging_folder) return;
    print("\n\n");
    print("Attendere la conclusione dell'installazione\n");
    print("poi premere un tasto per continuare\n");
    wait_for_key();
    delete_staged_files();
}
