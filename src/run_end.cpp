#include "run_end.h"

#include "contact.h"
#include "installer_state.h"
#include "platform.h"
#include "text.h"

static void (*run_finisher)() = nullptr;

void set_run_finisher(void (*finisher)()) { run_finisher = finisher; }

void finish_and_exit() {
    void (*finisher)() = run_finisher;
    run_finisher = nullptr;
    if (finisher != nullptr) finisher();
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
