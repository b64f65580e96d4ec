#include "installation.h"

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

// The library as extracted into the staging folder.
static bool extracted_path(char (&path)[80], const char* name) {
    return format_text(path, sizeof path, "C:\\%s", name);
}

// The copy goes to a temporary name in the target folder first, then a move
// that never replaces gives it the library's name: a library there is whole
// or absent, even when the process ends in the middle of the copy.
void place_library(const char* name, const char* folder) {
    // An empty folder is one that could not be found; its target would land
    // in the root of the current drive.
    if (folder[0] == '\0') return;
    char source[80];
    char target[80];
    char temporary[96];
    if (!extracted_path(source, name) || !library_paths(target, temporary, folder, name)) return;
    if (file_exists(target)) return;
    // A folder of that name leaves no room: the copy would go inside it.
    if (platform::is_folder(target)) return;
    // Someone else's file of the temporary's name is not overwritten.
    if (platform::is_file(temporary) || platform::is_folder(temporary)) {
        print("Il nome %s e' gia' in uso: la libreria %s non e' stata posta nella cartella %s.\n",
              temporary, name, folder);
        return;
    }
    // Without its entry in the record the temporary would not be the run's.
    if (!begin_temporary(temporary)) return;
    if (!copy_whole(source, temporary)) stop_for_failed_copy(source, folder, temporary);
    note_temporary(temporary);
    // Where a library appeared meanwhile, that one stays, and the run's
    // temporary goes with its entry.
    if (file_exists(temporary)) platform::move_file(temporary, target);
    end_temporary(temporary);
}

void install_runtime_library(const char* name) {
    place_library(name, installer.windows_folder);
    place_library(name, installer.system_folder);
    // Named in full, so that nothing outside the staging folder can go even
    // if the move there failed.
    char extracted[80];
    if (extracted_path(extracted, name)) remove_own_copy(extracted);
}

// In a silent run nobody can close what holds a file: the removal is tried
// again every 2 s, for 2 minutes in all, the time for a program that is
// ending to let go of its files.
constexpr unsigned retry_milliseconds = 2000;
constexpr int retries = 60;

static void tell_not_deleted(const char* path) {
    print("\n\nNon e' possibile cancellare il file\n");
    print("                            %s\n", path);
}

// The setup program, or something it started, may still hold a staged
// file: the user is asked to close it and the removal is tried again, until
// they give up with Esc; a silent run tries again for a while by itself.
// What is given up, the record keeps for the next run.
static void delete_staged_files() {
    bool given_up = false;
    int retries_left = retries;
    for (const StagingName& staged : staging_names) {
        if (!staged.staged()) continue;
        const char* path = staged.path;
        bool removed = remove_own_copy(path);
        if (!removed && installer.silent) {
            tell_not_deleted(path);
            if (retries_left > 0)
                print("Nuovo tentativo ogni 2 secondi, per 2 minuti al massimo.\n");
        }
        while (!removed && installer.silent && retries_left > 0) {
            platform::pause(retry_milliseconds);
            if (platform::interrupted()) stop_interrupted();
            --retries_left;
            removed = remove_own_copy(path);
        }
        while (!removed && !given_up && !installer.silent) {
            tell_not_deleted(path);
            print("Chiudere i programmi che potrebbero usarlo e premere un tasto per riprovare,\n");
            print("oppure premere Esc per rinunciare.\n");
            platform::Key key = platform::read_key();
            given_up = key != platform::Key::other || platform::interrupted();
            if (!given_up) removed = remove_own_copy(path);
        }
    }
}

// A damaged setup archive, one without the setup program, or a setup
// program the interpreter could not start: the run must not end as if it
// had installed.
static void setup_not_started() {
    print("\n\nNon e' stato possibile avviare il programma di installazione.\n");
    delete_staged_files();
}

// The extractor leaves each file whole or not at all. A library that did not
// come out must never reach a copy line, whose interpreter would say "File
// not found." in English and go on as if installed; and placing only some of
// the four would leave an application that does not start.
[[noreturn]] static void stop_for_unusable_archive(const char* name, int status) {
    print("\n\n\n");
    if (status == extraction_write_failed) {
        print(
            "L'installazione non puo' proseguire perche' non e' stato possibile estrarre "
            "l'archivio\n");
        print("                            %s\n", name);
        print("nella cartella\n");
        print("                            %s\n", staging_folder);
        print("Probabilmente il disco e' pieno.\n");
    } else {
        print("L'installazione non puo' proseguire perche' l'archivio\n");
        print("                            %s\n", name);
        print("e' danneggiato o incompleto.\n");
    }
    finish_and_exit();
}

// The extractor's exit status 0 promises that every entry came out; with
// none of the files expected from it there, that promise is the extractor's
// fault, not the archive's.
[[noreturn]] static void stop_for_empty_extraction(const char* name) {
    print("\n\n\n");
    print("L'installazione non puo' proseguire perche' il programma di estrazione PKUNZIP.EXE\n");
    print("ha dichiarato riuscita l'estrazione dell'archivio\n");
    print("                            %s\n", name);
    print("ma non ne ha estratto alcun file.\n");
    finish_and_exit();
}

// Entries an archive of the set holds beyond the files the run expects from
// it are left out by the extractor, so that they cannot land on a user's
// file; the run goes on with what it needs.
static void tell_left_out(const char* name, int status) {
    if (status == extraction_left_out) {
        print("L'archivio %s contiene file non previsti, che non sono stati estratti.\n", name);
    }
}

// A folder of a library's name in the staging folder leaves no room for it:
// that library is passed over, as it always was, and the folder stays.
static bool library_came_out(const char* path) {
    return file_exists(path) || platform::is_folder(path);
}

// The runtime-library archive comes out in the staging folder and each of
// its libraries is placed; a library missing from it stops the run before
// any is placed.
static void extract_and_place_libraries() {
    // The four libraries' names, separated by ';'.
    char only[64] = "";
    for (const StagingName& library : staging_names) {
        if (library.role != NameRole::library) continue;
        char longer[sizeof only];
        if (!format_text(longer, sizeof longer, "%s%s%s", only, only[0] != '\0' ? ";" : "",
                         library.name())) {
            continue;
        }
        copy_text(only, sizeof only, longer);
    }
    for (const StagingName& library : staging_names) {
        if (library.role == NameRole::library) expect_own_copy(library.path);
    }
    int status = extract_archive("C:\\Tobrix", only);
    for (const StagingName& library : staging_names) {
        if (library.role == NameRole::library) note_own_copy(library.path);
    }
    tell_left_out("Tobrix.ZIP", status);
    bool some_came_out = false;
    bool all_came_out = true;
    for (const StagingName& library : staging_names) {
        if (library.role != NameRole::library) continue;
        bool came_out = library_came_out(library.path);
        some_came_out = some_came_out || came_out;
        all_came_out = all_came_out && came_out;
    }
    if (!all_came_out) {
        if (status == 0 && !some_came_out) stop_for_empty_extraction("Tobrix.ZIP");
        stop_for_unusable_archive("Tobrix.ZIP", status);
    }
    for (const StagingName& library : staging_names) {
        if (library.role == NameRole::library) install_runtime_library(library.name());
    }
}

// Extracts the setup program and runs it, its exit status into status.
// False when it could not start; any other status is the setup program's
// own, and changes nothing.
static bool run_setup_program(int& status) {
    const char* setup_program = "Kelmoran.EXE";
    for (const StagingName& name : staging_names) {
        if (name.role == NameRole::setup_program) setup_program = name.name();
    }
    expect_own_copy("C:\\Kelmoran.EXE");
    int extracted = extract_archive("C:\\Kelmoran", setup_program);
    note_own_copy("C:\\Kelmoran.EXE");
    tell_left_out("Kelmoran.ZIP", extracted);
    if (!file_exists("C:\\Kelmoran.EXE")) return false;
    status = run_command(installer.setup_command);
    return !could_not_start(status);
}

// A silent run's status 0 says that every library is in both folders; one
// that is not, whatever kept it out (no System folder found, a folder of its
// name in the way, a folder no copy line can name), ends the run as a
// failure before the setup program runs.
static void require_libraries_placed() {
    if (installer.windows_folder[0] == '\0' || installer.system_folder[0] == '\0') {
        print(
            "\n\nLa cartella di sistema di Windows non e' stata trovata: le librerie di "
            "runtime non possono essere installate.\n");
        finish_and_exit();
    }
    for (const StagingName& library : staging_names) {
        if (library.role != NameRole::library) continue;
        const char* const folders[] = {installer.windows_folder, installer.system_folder};
        for (const char* folder : folders) {
            char target[80];
            char temporary[96];
            bool named = library_paths(target, temporary, folder, library.name());
            if (named && file_exists(target)) continue;
            print("\n\nLa libreria %s non e' nella cartella %s e non e' stato possibile porvela.\n",
                  library.name(), folder);
            finish_and_exit();
        }
    }
}

void install_product() {
    platform::change_folder(staging_folder);
    if (file_exists("C:\\Tobrix.ZIP")) extract_and_place_libraries();
    if (installer.silent) require_libraries_placed();
    int status = 0;
    if (!run_setup_program(status)) {
        setup_not_started();
        return;
    }
    remove_staged_files();
    // Installed: a silent run passes the setup program's own status on. A
    // staged file still held leaves the record, and the run then ends as a
    // failure after all (finish_and_exit).
    installer.silent_status = status;
}

// Polled once a second, for an hour at most: a setup program that leaves a
// program running for good (a service, a program of the product started at
// the end) must not keep a deployment tool waiting for ever. At the limit
// the run goes on as if they had ended: a staged file they still hold is
// tried again and then left to the record, which makes the run a failure.
constexpr unsigned poll_milliseconds = 1000;
constexpr int poll_limit = 60 * 60;

// Where Windows refused the job, there is nothing to wait for: the removal
// comes at once, as in a run without a console, with its retries.
static void wait_for_started_programs() {
    for (int polls = 0; platform::started_programs_running() > 0; ++polls) {
        if (polls == poll_limit) {
            print(
                "I programmi avviati dall'installazione sono ancora in funzione dopo 60 minuti: "
                "l'attesa termina.\n");
            return;
        }
        platform::pause(poll_milliseconds);
        if (platform::interrupted()) stop_interrupted();
    }
}

// Started in the staging folder itself, the set's four files are no copies
// of the run's and stay; the setup program it extracted there goes all the
// same, after the same prompt.
void remove_staged_files() {
    print("\n\n");
    print("Attendere la conclusione dell'installazione\n");
    // In a silent run the end of the setup program and of every program it
    // started stands in for the user's key.
    if (installer.silent) {
        wait_for_started_programs();
    } else {
        print("poi premere un tasto per continuare\n");
        wait_for_key();
    }
    delete_staged_files();
}
