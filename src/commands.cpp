#include "commands.h"

#include <cstring>

#include "installer_state.h"
#include "platform.h"
#include "run_end.h"
#include "set_names.h"
#include "stops.h"
#include "text.h"

bool file_exists(const char* path) { return platform::is_file(path); }

static bool run_line(const char* text, int& status) {
    if (installer.debug_mode) print("%s\n", text);
    return platform::run(text, status);
}

// Nothing of the installation can happen without the interpreter; going on
// would end with the notice as if it had installed. A console event came
// to the command as well, which has ended: nothing runs any more.
static int stop_unless_started(bool started, int status) {
    if (!started) {
        print(
            "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare "
            "l'interprete dei comandi.\n");
        finish_and_exit();
    }
    if (platform::interrupted()) stop_interrupted();
    return status;
}

int run_command(const char* text) {
    int status = 0;
    bool started = run_line(text, status);
    return stop_unless_started(started, status);
}

// Runs one command line with the variable name set to value, and puts the
// user's own value, or its absence, back right after it: the setup program
// and whatever it starts see the environment the user started with. Windows
// allows a value of up to 32767 characters.
static int run_with_setting(const char* text, const char* name, const char* value) {
    static char users_setting[32768];
    bool users_set = platform::read_environment(name, users_setting, sizeof users_setting);
    platform::set_environment(name, value);
    int status = 0;
    bool started = run_line(text, status);
    platform::set_environment(name, users_set ? users_setting : nullptr);
    return stop_unless_started(started, status);
}

// The interpreter's copy asks before it replaces a file unless it runs in a
// batch file; nobody sees that question behind "> nul", and these copies
// replace files on purpose.
int run_copy_command(const char* text) { return run_with_setting(text, "COPYCMD", "/Y"); }

int copy_to(const char* source, const char* target) {
    if (installer.start_in_staging_folder && std::strcmp(target, staging_folder) == 0) {
        return copy_not_run;
    }
    if (std::strcmp(source, target) == 0) return copy_not_run;
    // The interpreter would copy the files inside it instead.
    if (platform::is_folder(source)) return copy_not_run;

    char source_argument[sizeof installer.command_text];
    char target_argument[sizeof installer.command_text];
    if (!quote_for_command(source_argument, sizeof source_argument, source) ||
        !quote_for_command(target_argument, sizeof target_argument, target)) {
        return copy_not_run;
    }
    const char* redirection = installer.debug_mode ? "" : "> nul";
    if (!format_command("copy %s %s %s", source_argument, target_argument, redirection)) {
        return copy_not_run;
    }
    return run_copy_command(installer.command_text);
}

bool copy_whole(const char* source, const char* target) {
    char target_file[sizeof installer.command_text];
    std::size_t length = std::strlen(target);
    if (length > 0 && target[length - 1] == '\\') {
        const char* name = std::strrchr(source, '\\');
        if (!format_text(target_file, sizeof target_file, "%s%s", target,
                         name != nullptr ? name + 1 : source)) {
            return copy_to(source, target) == copy_not_run;
        }
    } else if (!copy_text(target_file, sizeof target_file, target)) {
        return copy_to(source, target) == copy_not_run;
    }
    long long size = platform::file_size(source);
    bool existed = platform::is_file(target_file);
    int status = copy_to(source, target);
    if (status == copy_not_run || size < 0) return true;
    // A copy refused onto a file that is already whole (a read-only copy
    // staged before) loses nothing.
    if ((status == 0 || existed) && platform::file_size(target_file) == size) return true;
    if (!existed && platform::is_file(target_file)) platform::remove_file(target_file);
    return false;
}

// The exit statuses the interpreter gives, in place of the program's own,
// when it could not start the program at all. Wine's cmd gives 9009 for a
// missing program, a DLL, a cut or empty file, another processor's program
// and one it cannot map; Windows' cmd gives 9009 (its "is not recognized as
// an internal or external command") for a missing one, and otherwise the
// system error that refused the start: 193, ERROR_BAD_EXE_FORMAT ("is not a
// valid Win32 application": a DLL, a cut file, no program at all), and 216,
// ERROR_EXE_MACHINE_TYPE_MISMATCH (another processor's program). A program
// that itself ended with one of these would be taken for one that did not
// start; no program ends so in the ordinary way.
bool could_not_start(int status) { return status == 9009 || status == 193 || status == 216; }

int extract_archive(const char* base, const char* only) {
    if (!format_command("PKUNZIP -D -O %s", base)) return 1;
    int status = run_with_setting(installer.command_text, "PKUNZIP_ONLY", only);
    // Not a damaged archive: no extractor ran at all.
    if (could_not_start(status)) {
        print(
            "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare il "
            "programma di estrazione PKUNZIP.EXE.\n");
        finish_and_exit();
    }
    return status;
}
