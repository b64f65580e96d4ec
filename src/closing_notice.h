// The closing notice: how every run ends, after a whole installation as
// after a stop. The operations and phases below call it to stop the run;
// that is the one call that goes upwards.
#pragma once

// Completes the run's clean-up (put_back_users_files), then notice_and_exit.
[[noreturn]] void finish_and_exit();

// Shows the support notice, waits for a key unless started from the floppy
// or silent, and ends the process: with status 2, or in a silent run with
// installer.silent_status. Touches nothing: also for a run that must leave
// the machine to another installation.
[[noreturn]] void notice_and_exit();
