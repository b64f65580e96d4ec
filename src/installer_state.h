// The installer state: what one run knows, read and written by every phase
// and by the operations below them. It lives for the whole run.
#pragma once

// Longest program path the installer keeps (the classic MAX_PATH).
constexpr int program_name_size = 261;

// The exit statuses of a silent run, the ones deployment tools read (those
// of the Windows Installer); besides them it passes on the setup program's
// own status. An interactive run always ends with 2.
constexpr int status_failed = 1603;                // a stop of the installer's own
constexpr int status_interrupted = 1602;           // Ctrl+C, Ctrl+Break, the window closed
constexpr int status_another_running = 1618;       // another installation holds the machine
constexpr int status_invalid_command_line = 1639;  // /S from the floppy, words not passable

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
    // /S: nobody at the keyboard; nothing waits for a key, and the exit
    // status tells how the run went.
    bool silent = false;
    // What a silent run exits with. A run is a failure until it has
    // completed: every stop ends with this unless it says otherwise.
    int silent_status = status_failed;
    // The setup program's command line: C:\Kelmoran, and the words after
    // -- on the installer's own, each quoted so that the setup program's
    // own splitting of its line gives it back.
    char setup_command[256] = "C:\\Kelmoran";
    // The words after -- hold what no quoting protects, or do not fit, or
    // one of them has no exact form in the ANSI code page.
    bool setup_arguments_unsafe = false;
    bool setup_arguments_too_long = false;
    bool setup_arguments_unconvertible = false;
    // The recovery record's memory of this process: the names (by their row
    // of the set's names) whose write it has begun and not yet noted, whether
    // its last clean-up found what only the user can clear, and the lines it
    // has said, by their hash.
    bool own_write_begun[16] = {};
    bool record_blocked = false;
    unsigned long long record_lines_told[96] = {};
    int record_lines_told_count = 0;
};

extern InstallerState installer;
