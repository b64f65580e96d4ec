#include "commands.h"

#include <cstring>

#include "installer_state.h"
#include "platform.h"
#include "run_end.h"
#include "set_names.h"
#include "stops.h"
#include "text.h"

bool file_exists(const char* path) { return platform::is_file(path); }

static int run_line(const char* text) {
    if (installer.debug_mode) print("%s\n", text);
    return platform::run(text);
}

// Nothing of the installation can happen without the interpreter; going on
// would end with the notice as if it had installed. A console event came
// to the command as well, which has ended: nothing runs any more.
static int stop_unless_started(int status) {
    if (status == -1) {
        print(
            "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare "
            "l'interprete dei comandi.\n");
        finish_and_exit();
    }
    if (platform::interrupted()) stop_interrupted();
    return status;
}

int run_command(const char* text) { return stop_unless_started(run_line(text)); }

int run_copy_command(const char* text) {
    // The interpreter's copy asks before it replaces a file unless it runs
    // in a batch file; nobody sees that question behind "> nul", and these
    // copies replace files on purpose. The user's own setting is put back
    // at once, for the extractor and the setup program. Windows allows a
    // value of up to 32767 characters.
    static char users_setting[32768];
    bool users_set = platform::read_environment("COPYCMD", users_setting, sizeof users_setting);
    platform::set_environment("COPYCMD", "/Y");
    int status = run_line(text);
    platform::set_environment("COPYCMD", users_set ? users_setting : nullptr);
    return stop_unless_started(status);
}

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

int extract_archive(const char* base) {
    if (!format_command("PKUNZIP -D -O %s", base)) return 1;
    return run_command(installer.command_text);
}
