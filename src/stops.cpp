#include "stops.h"

#include <cstring>

#include "installer_state.h"
#include "platform.h"
#include "run_end.h"
#include "text.h"

void stop_interrupted() {
    installer.silent_status = status_interrupted;
    print("\n\nInstallazione interrotta.\n");
    finish_and_exit();
}

// A relative path in full, from the current folder, so that the user can
// find the file; as it is where that does not fit.
static void tell_held(const char* path) {
    char folder[261];
    char full[300];
    bool relative = std::strchr(path, ':') == nullptr && path[0] != '\\';
    if (relative && platform::current_folder(folder, sizeof folder)) {
        std::size_t length = std::strlen(folder);
        const char* separator = length > 0 && folder[length - 1] == '\\' ? "" : "\\";
        if (format_text(full, sizeof full, "%s%s%s", folder, separator, path)) path = full;
    }
    print("Il file %s e' in uso da un altro programma: chiuderlo, poi riavviare l'installazione.\n",
          path);
}

void stop_for_failed_copy(const char* source, const char* folder, const char* target) {
    const char* last_backslash = std::strrchr(source, '\\');
    const char* name = last_backslash != nullptr ? last_backslash + 1 : source;
    long long size = platform::file_size(source);
    print("\n\n\n");
    print("L'installazione non puo' proseguire perche' non e' stato possibile copiare il file\n");
    print("                            %s\n", name);
    print("nella cartella\n");
    print("                            %s\n", folder);
    // A file held open by another program (an archive still open in a
    // viewer, an antivirus scanning it) is neither the folder's fault nor
    // the disk's: the user can close it.
    if (platform::held_by_another_program(source, false)) {
        tell_held(source);
        finish_and_exit();
    }
    if (platform::held_by_another_program(target, true)) {
        tell_held(target);
        finish_and_exit();
    }
    // The failed copy's cut target is gone, so the room is what the copy
    // had. With room enough the folder refused the file: read-only, no
    // rights, a folder of the file's name in it, a path too long. Where
    // Windows cannot tell the room, either may be true.
    long long room = platform::free_space(folder);
    if (room < 0) {
        print(
            "Il disco potrebbe essere pieno, oppure la cartella potrebbe non aver accettato il "
            "file, per esempio per mancanza di permessi.\n");
    } else if (room < size) {
        print("Probabilmente il disco e' pieno.\n");
    } else {
        print("La cartella non ha accettato il file, per esempio per mancanza di permessi.\n");
    }
    finish_and_exit();
}
