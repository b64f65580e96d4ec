#include "run_control.h"

#include <cstring>

#include "closing_notice.h"
#include "gathering.h"
#include "installation.h"
#include "installer_state.h"
#include "operations.h"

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
                                    std::strcmp(installer.program_name, "A:\\INSTALL.EXE") == 0;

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
        }
    }
}

void run_installer(int argc, char** argv) {
    read_command_line(argc, argv);
    gather_files();
    install_product();
    finish_and_exit();
}
