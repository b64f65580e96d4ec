// The installer state: what one run knows, read and written by every phase
// and by the operations below them. It lives for the whole run.
#pragma once

// Longest program path the installer keeps (the classic MAX_PATH).
constexpr int program_name_size = 261;

struct InstallerState {
    bool debug_mode = false;           // echo commands, show copy output, print the folders
    bool started_from_floppy = false;  // started from disk 1: A:\INSTALL.EXE
    // Cleared by -NOD, -NOE and -NOF; read by nothing yet beyond their cascade.
    bool option_d = true;
    bool option_e = true;
    bool option_f = true;
    char program_name[program_name_size] = "";  // argument 0, upper-cased
    char start_folder[81] = "";                 // current folder when gathering began
    // The start folder is the root of drive C: itself, in whatever spelling:
    // the set then already lies in the staging folder and must not be removed.
    bool start_in_staging_folder = false;
    char system_folder[80] = "";
    char windows_folder[80] = "";
    char command_text[256] = "";  // the command line being built
};

extern InstallerState installer;
