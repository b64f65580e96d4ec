#include "run_control.h"

#include <cstring>

#include "gathering.h"
#include "installation.h"
#include "installer_state.h"
#include "platform.h"
#include "recovery_record.h"
#include "run_end.h"
#include "text.h"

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
    print("  /S       installazione automatica da una cartella, senza attendere alcun tasto;\n");
    print("           lo stato di uscita dice com'e' andata (0: riuscita)\n");
    print("  -- ...   cio' che segue va al programma di installazione\n");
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

// The words after -- go to the setup program, each quoted so that its own
// splitting of its line gives them back and nothing in them can end the
// command or start another. What no quoting protects (%, ", control
// characters), a word that Windows could not give exactly in the code page
// the interpreter reads, and a line too long for the command are refused:
// never passed in part or changed.
static void pass_to_setup(int count, char** words) {
    for (int i = 0; i < count; ++i) {
        const char* word = words[i];
        char argument[sizeof installer.setup_command];
        char line[sizeof installer.setup_command];
        if (word == nullptr) {
            installer.setup_arguments_unconvertible = true;
        } else if (std::strlen(word) + 3 > sizeof argument) {
            installer.setup_arguments_too_long = true;
        } else if (unquotable(word)) {
            installer.setup_arguments_unsafe = true;
        } else if (!quote_argument(argument, sizeof argument, word) ||
                   !format_text(line, sizeof line, "%s %s", installer.setup_command, argument)) {
            installer.setup_arguments_too_long = true;
        } else {
            copy_text(installer.setup_command, sizeof installer.setup_command, line);
            continue;
        }
        return;
    }
}

void read_command_line(int argc, char** argv) {
    installer.debug_mode = false;
    installer.started_from_floppy = false;
    installer.option_d = installer.option_e = installer.option_f = true;
    installer.silent = false;
    installer.silent_status = status_failed;
    copy_text(installer.setup_command, sizeof installer.setup_command, "C:\\Kelmoran");
    installer.setup_arguments_unsafe = installer.setup_arguments_too_long = false;
    installer.setup_arguments_unconvertible = false;

    installer.program_name[0] = '\0';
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
        if (argv[i] != nullptr && std::strcmp(argv[i], "--") == 0) {
            pass_to_setup(argc - i - 1, argv + i + 1);
            break;
        }
        // No option word is longer than six characters, so a longer argument
        // that does not fit matches none; nor does one that Windows could not
        // give exactly.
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
        } else if (std::strcmp(word, "/S") == 0 || std::strcmp(word, "-S") == 0) {
            installer.silent = true;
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

// What the command line asks and cannot be done ends the run before it
// touches anything. Nobody can change the disk in a silent run.
static void refuse_impossible_requests() {
    if (installer.silent && installer.started_from_floppy) {
        print(
            "\n\nL'installazione automatica (/S) richiede che tutti i file di installazione "
            "siano in una cartella.\n");
    } else if (installer.setup_arguments_unsafe) {
        print(
            "\n\nUn argomento dopo -- contiene %%, \" o un carattere di controllo: non puo' "
            "essere passato al programma di installazione.\n");
    } else if (installer.setup_arguments_unconvertible) {
        print(
            "\n\nUn argomento dopo -- contiene un carattere che non puo' essere passato al "
            "programma di installazione.\n");
    } else if (installer.setup_arguments_too_long) {
        print(
            "\n\nGli argomenti dopo -- sono troppo lunghi per la riga di comando del "
            "programma di installazione.\n");
    } else {
        return;
    }
    installer.silent_status = status_invalid_command_line;
    notice_and_exit();
}

// One installation at a time on the machine: a second one would take the
// first one's live record for one left by a crash, and undo its work. The
// lock is held until the process ends, after the notice.
static void take_the_machine() {
    if (platform::hold_installation_lock()) return;
    print(
        "\n\nUn'altra installazione e' in corso: avviare di nuovo l'installazione quando "
        "quella si sara' conclusa.\n");
    installer.silent_status = status_another_running;
    notice_and_exit();
}

void run_installer() {
    // From here on, every stop puts the user's files back before its notice.
    set_run_finisher(clean_up_at_end);
    platform::watch_interruptions();
    int count = 0;
    char** words = platform::command_words(&count);
    read_command_line(count, words);
    refuse_impossible_requests();
    take_the_machine();
    // The setup program and whatever it starts are watched from here, so
    // that a silent run can wait until they have all ended.
    if (installer.silent) platform::watch_started_programs();
    complete_earlier_run();
    gather_files();
    install_product();
    finish_and_exit();
}
