#include "closing_notice.h"

#include "contact.h"
#include "installer_state.h"
#include "operations.h"
#include "platform.h"
#include "users_files.h"

void finish_and_exit() {
    // Also after a stop: the user's files come back wherever no copy of the
    // run's own is left in their place.
    put_back_users_files();
    print("\n");
    print("\n");
    print("\n");
    print("Per assistenza contattare l'autore\n");
    print("                 %s\n", contact_name);
    print("       email     %s\n", contact_email);
    print("       tel.      %s (%s)\n", contact_phone, contact_hours);
    print("\n\n");
    // From the floppy nobody needs to read the screen before it closes: the
    // user is already at the prompt of A:.
    if (!installer.started_from_floppy) {
        print("   ... premere un tasto per continuare ...\n");
        wait_for_key();
    }
    platform::end_process(2);
}
