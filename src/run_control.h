// Run control: the command line and the fixed sequence a run goes through.
// The top of the program: nothing below includes this header.
#pragma once

// Fills the installer state from the arguments, argument 0 first. A null
// argument is one that Windows could not give exactly: it matches no
// option, and after -- it is refused.
void read_command_line(int argc, char** argv);

// The whole run: command line (the platform's words), gathering,
// installation, closing notice.
[[noreturn]] void run_installer();
