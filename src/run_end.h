// The run's end: how every run ends, after a whole installation as after a
// stop. Any module may end the run here, for it includes nothing but the
// text, the state, the contact and the platform. The clean-up that must come
// first lives higher up: the run sequence registers it as the run's
// finisher, and this module calls it without knowing what it is.
#pragma once

// Registers what finish_and_exit does before the notice: the run's clean-up.
// The run sequence does so at its start; null registers none.
void set_run_finisher(void (*finisher)());

// Runs the registered finisher, once, then notice_and_exit. The finisher is
// taken before it runs, so that a stop during the clean-up (which calls this
// again) goes straight to the notice instead of into the clean-up again.
[[noreturn]] void finish_and_exit();

// Shows the support notice, waits for a key unless started from the floppy
// or silent, and ends the process: with status 2, or in a silent run with
// installer.silent_status. Touches nothing: also for a run that must leave
// the machine to another installation.
[[noreturn]] void notice_and_exit();
