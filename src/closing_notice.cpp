#include "closing_notice.h"

#include "contact.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"
#include "users_files.h"

void finish_and_exit() {
    // Also after a stop: the user's files come back wherever no copy of the
    // run's own is left in their place. What is left, the next run does.
    if (!put_back_users_files()) {
        print("\nAlcuni file sono rimasti nella cartella %s:\n", record_folder);
        print("il prossimo avvio dell'installazione li rimettera' al loro posto.\n");
        // The installation is not complete while the record stays; an
        // interruption keeps its own status, which says why.
        if (installer.silent_status != status_interrupted) installer.silent_status = status_failed;
    }
    notice_and_exit();
}

void notice_and_exit() {
    print("\n");
    print("\n");
    print("\n");
    print("Per assistenza contattare l'autore\n");
    print("                 %s\n", contact_name);
    print("       email     %s\n", contact_email);
    print("       tel.      %s (%s)\n", contact_phone, contact_hours);
    print("\n\n");
    // From the floppy nobody needs to read the screen before it closes: the
    // user is already at the prompt of A:. In a silent run nobody is there.
    if (!installer.started_from_floppy && !installer.silent) {
        print("   ... premere un tasto per continuare ...\n");
        // Not wait_for_key: Ctrl+C here ends the run as any key does.
        platform::read_key();
    }
    platform::end_process(installer.silent ? installer.silent_status : 2);
}
