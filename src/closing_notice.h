// The closing notice: how every run ends, after a whole installation as
// after a stop. The operations and phases below call it to stop the run;
// that is the one call that goes upwards.
#pragma once

// Puts back the user's files, shows the support notice, waits for a key
// unless started from the floppy, and ends the process with status 2.
[[noreturn]] void finish_and_exit();
