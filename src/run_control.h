// Run control: the command line and the fixed sequence a run goes through.
// The top of the program: nothing below includes this header.
#pragma once

// Fills the installer state from the arguments.
void read_command_line(int argc, char** argv);

// The whole run: command line, gathering, installation, closing notice.
[[noreturn]] void run_installer(int argc, char** argv);
