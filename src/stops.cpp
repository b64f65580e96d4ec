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

void stop_for_failed_copy(const char* source, const char* folder) {
    const char* last_backslash = std::strrchr(source, '\\');
    const char* name = last_backslash != nullptr ? last_backslash + 1 : source;
    long long size = platform::file_size(source);
    print("\n\n\n");
    print("L'installazione non puo' proseguire perche' non e' stato possibile copiare il file\n");
    print("                            %s\n", name);
    print("nella cartella\n");
    print("                            %s\n", folder);
    // The failed copy's cut target is gone, so the room is what the copy
    // had. With room enough the folder refused the file: read-only, no
    // rights, a folder of the file's name in it, a path too long.
    long long room = platform::free_space(folder);
    if (room >= 0 && room < size) {
        print("Probabilmente il disco e' pieno.\n");
    } else {
        print("La cartella non ha accettato il file, per esempio per mancanza di permessi.\n");
    }
    finish_and_exit();
}
