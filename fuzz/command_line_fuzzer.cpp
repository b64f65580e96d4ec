// Any argument vector, of any lengths, through read_command_line. The input
// is the arguments separated by zero bytes, argument 0 first; an argument
// that is the one byte 0xFF stands for one that Windows could not give
// exactly in the ANSI code page, a null pointer.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "installer_runs.h"
#include "installer_state.h"
#include "run_control.h"

static std::string upper(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

static void require(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "violated: %s\n", what);
    std::abort();
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments;
    if (size > 0) arguments.emplace_back();
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.emplace_back();
        } else {
            arguments.back() += static_cast<char>(data[i]);
        }
    }
    const std::vector<std::string> given = arguments;
    std::vector<char*> argv = argument_vector(arguments);
    auto unconvertible = [&given](std::size_t i) { return given[i] == "\xFF"; };
    for (std::size_t i = 0; i < given.size(); ++i) {
        if (unconvertible(i)) argv[i] = nullptr;
    }

    reset_fake();
    installer.debug_mode = true;  // stale values must not survive
    installer.started_from_floppy = true;
    int status = -1;
    try {
        read_command_line(static_cast<int>(arguments.size()), argv.data());
    } catch (const ProcessEnded& ended) {
        status = ended.status;
    }

    // The installer's own words end at --; the rest are the setup program's.
    std::size_t own_end = 1;
    while (own_end < given.size() && given[own_end] != "--") ++own_end;
    auto own_word = [&](std::size_t i) {
        return unconvertible(i) ? std::string() : upper(given[i]);
    };

    bool help = false;
    for (std::size_t i = 1; i < own_end; ++i) {
        std::string word = own_word(i);
        help =
            help || word == "/?" || word == "-?" || word == "/H" || word == "-H" || word == "-HELP";
    }
    // Asked for help, the program prints its usage and ends, touching nothing.
    require(help == (status != -1), "the run ends at the command line only when help is asked");
    if (help) {
        require(status == 2, "the usage ends with status 2");
        for (const std::string& event : fake.events) {
            require(event.rfind("print: ", 0) == 0 || event.rfind("exit: ", 0) == 0,
                    "the usage only prints");
        }
        return 0;
    }

    std::string program = given.empty() ? "" : own_word(0);
    std::string kept = program.size() < sizeof installer.program_name ? program : "";
    require(kept == installer.program_name, "program_name is argument 0 upper-cased, or empty");
    require(given.empty() || argv[0] == nullptr || program == argv[0],
            "argument 0 is upper-cased in place");
    require(installer.started_from_floppy == (kept == "A:\\INSTALL" || kept == "A:\\INSTALL.EXE"),
            "the floppy case is A:\\INSTALL or A:\\INSTALL.EXE");
    bool debug = false, nod = false, noe = false, nof = false, silent = false;
    for (std::size_t i = 1; i < own_end; ++i) {
        std::string word = own_word(i);
        silent = silent || word == "/S" || word == "-S";
        debug = debug || word == "-DEBUG";
        nod = nod || word == "-NOD";
        noe = noe || word == "-NOE";
        nof = nof || word == "-NOF";
    }
    require(installer.debug_mode == debug,
            "-DEBUG, as a whole argument in any case, sets debug_mode");
    require(installer.option_d == !nod && installer.option_e == !noe && installer.option_f == !nof,
            "-NOD, -NOE and -NOF clear their flags");
    require(installer.silent == silent, "/S or -S, in any case, before --, makes the run silent");

    // The setup program's line: each word after -- quoted where it is empty
    // or holds a separator or a character the interpreter treats specially,
    // with the backslashes before its closing quote doubled; refused, never
    // cut or changed, where Windows could not give it exactly, where it holds
    // what quotes cannot protect, or where it is too long.
    std::string line = "C:\\Kelmoran";
    bool not_exact = false, unsafe = false, too_long = false;
    for (std::size_t i = own_end + 1; i < given.size(); ++i) {
        const std::string& word = given[i];
        if (unconvertible(i)) {
            not_exact = true;
            break;
        }
        if (word.size() + 3 > sizeof installer.setup_command) {
            too_long = true;
            break;
        }
        for (char c : word) unsafe = unsafe || c == '%' || c == '"' || (c > 0 && c < 0x20);
        if (unsafe) break;
        bool quoted = word.empty() || word.find_first_of(" \t,;=&|<>^()") != std::string::npos;
        std::size_t kept_length = word.find_last_not_of('\\') + 1;  // npos + 1: all backslashes
        std::string closing = std::string(word.size() - kept_length, '\\') + "\"";
        std::string added = line + " " + (quoted ? "\"" + word + closing : word);
        if (added.size() >= sizeof installer.setup_command) {
            too_long = true;
            break;
        }
        line = added;
    }
    require(installer.setup_arguments_unconvertible == not_exact,
            "a word after -- that Windows could not give exactly is refused");
    require(installer.setup_arguments_unsafe == unsafe,
            "a word after -- with %, \" or a control character is refused");
    require(installer.setup_arguments_too_long == too_long,
            "a setup line too long is refused, never cut");
    if (!not_exact && !unsafe && !too_long) {
        require(line == installer.setup_command, "the setup line as built");
    }
    return 0;
}
