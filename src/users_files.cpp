#include "users_files.h"

#include <cstring>

#include "closing_notice.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"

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

// A set from a CD arrives read-only.
void remove_own_copy(const char* path) {
    platform::clear_read_only(path);
    platform::remove_file(path);
    for (int index = 0; index < own_name_count; ++index) {
        if (std::strcmp(own_names[index], path) == 0) put_back(index);
    }
}
