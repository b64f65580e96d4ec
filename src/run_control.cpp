#include "run_control.h"

#include <cstring>

#include "closing_notice.h"
#include "gathering.h"
#include "installation.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"
#include "users_files.h"

// The help words, compared after upper-casing.
static bool asks_for_help(const char* word) {
    static const char* const help_words[] = {"/?", "-?", "/H", "-H", "-HELP"};
    for (const char* help : help_words) {
        if (std::strcmp(word, help) == 0) return true;
    }
    return false;
}

// Asked for help, the program says what it does and how to start it, and
// ends before it touches anything.
[[noreturn]] static void show_usage() {
    print("INSTALL installa l'applicazione: copia i file di installazione in C:\\,\n");
    print("pone le librerie di sistema nelle cartelle di Windows e avvia il\n");
    print("programma di installazione dell'applicazione.\n");
    print("\n");
    print("Dal primo dischetto:  A:\\INSTALL  (il secondo dischetto viene chiesto dopo)\n");
    print("Da una cartella:      INSTALL  nella cartella che contiene tutti i file\n");
    print("                      PKUNZIP.EXE, Kelmoran.ZIP, Sarvento.ZIP e Tobrix.ZIP\n");
    print("\n");
    print("  -debug   mostra ogni comando prima di eseguirlo e le cartelle di Windows\n");
    print("  /?       mostra questo testo\n");
    platform::end_process(2);
}

// Started from disk 1 in whatever way (A: and then INSTALL, A:INSTALL, a
// double-click in Explorer), the program's own file is A:\INSTALL.EXE, while
// argument 0 may be any of these spellings.
static bool own_file_on_floppy() {
    char path[program_name_size];
    if (!platform::program_path(path, sizeof path)) return false;
    upper_case(path);
    return std::strcmp(path, "A:\\INSTALL.EXE") == 0;
}

void read_command_line(int argc, char** argv) {
    installer.debug_mode = false;
    installer.started_from_floppy = false;
    installer.option_d = installer.option_e = installer.option_f = true;

    if (argc > 0 && argv[0] != nullptr) {
        upper_case(argv[0]);
        // A path too long to keep is no floppy start: it stays empty.
        copy_text(installer.program_name, sizeof installer.program_name, argv[0]);
    }
    installer.started_from_floppy = std::strcmp(installer.program_name, "A:\\INSTALL") == 0 ||
                                    std::strcmp(installer.program_name, "A:\\INSTALL.EXE") == 0 ||
                                    own_file_on_floppy();

    bool help = false;

    for (int i = 1; i < argc; ++i) {
        // No option word is longer than six characters, so a longer argument
        // that does not fit matches none.
        char word[8];
        if (argv[i] == nullptr || !copy_text(word, sizeof word, argv[i])) continue;
        upper_case(word);
        if (std::strcmp(word, "-DEBUG") == 0) {
            installer.debug_mode = true;
        } else if (std::strcmp(word, "-NOD") == 0) {
            installer.option_d = false;
        } else if (std::strcmp(word, "-NOE") == 0) {
            installer.option_e = false;
        } else if (std::strcmp(word, "-NOF") == 0) {
            installer.option_f = false;
        } else if (asks_for_help(word)) {
            help = true;
        }
    }
    if (help) show_usage();
}

// A record left by an earlier run says that it ended midway: its clean-up
// is completed before this run writes anything.
static void complete_earlier_run() {
    RecordFound found = find_record();
    if (found == RecordFound::none) return;
    if (found == RecordFound::foreign) {
        // Nothing has been written yet, and nothing of that folder is touched.
        print(
            "\n\nLa cartella %s non e' dell'installazione e ne impedisce il lavoro: "
            "rinominarla o toglierla, poi riavviare l'installazione.\n",
            record_folder);
        finish_and_exit();
    }
    // Its temporaries lie in the Windows folders.
    locate_system_folders();
    print("\nUn'installazione precedente non si e' conclusa:\n");
    print("i file che aveva spostato tornano al loro posto.\n");
    if (put_back_users_files()) return;
    print("\n\nL'installazione non puo' proseguire perche' non tutti i file\n");
    print("dell'installazione precedente sono potuti tornare al loro posto.\n");
    finish_and_exit();
}

void run_installer(int argc, char** argv) {
    platform::watch_interruptions();
    read_command_line(argc, argv);
    complete_earlier_run();
    gather_files();
    install_product();
    finish_and_exit();
}
