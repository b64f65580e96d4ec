// The sample application's setup program: the Kelmoran.EXE that INSTALL.EXE
// extracts and starts as C:\Kelmoran. It shows, on screen and in the log
// C:\Kelmoran.LOG, that the installation really worked: where it was
// started, that the product archive was staged beside it, that the product
// unpacks with the staged extractor, and which runtime libraries answer.
//
// The log has one "key=value" line per fact, for the tests to read.
//
// Words passed after the installer's "--" reach it as its own arguments;
// the tests use three, each followed by a number: "exit N" ends it with
// status N, "hold N" leaves a program running that holds C:\Kelmoran.ZIP
// open for N seconds, "wait N" makes it wait N seconds before it ends.
// Without arguments it does what it always did. It ends with 1603 when the
// product archive is there and does not unpack.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "sample_library.h"

namespace {

const char* const kProductArchive = "C:\\Sarvento.ZIP";
const char* const kProductFolder = "C:\\Sarvento";
const char* const kExtractor = "C:\\PKUNZIP.EXE";
const char* const kLogPath = "C:\\Kelmoran.LOG";
// The set's libraries, which CMake reads from the installer's table of names.
const char* const kLibraries[] = {SAMPLE_LIBRARIES};

// Every fact goes to the screen in words and to the log as a line.
FILE* g_log = nullptr;

void log_line(const char* key, const char* value) {
    if (g_log) std::fprintf(g_log, "%s=%s\n", key, value);
}

void report_current_folder() {
    char folder[MAX_PATH + 1];
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) std::strcpy(folder, "(sconosciuta)");
    std::printf("Cartella corrente: %s\n", folder);
    log_line("cartella", folder);
}

bool report_product_archive() {
    DWORD attributes = GetFileAttributesA(kProductArchive);
    bool present =
        attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    std::printf("%s %s\n", kProductArchive, present ? "presente" : "non trovato");
    log_line("Sarvento.ZIP", present ? "presente" : "assente");
    return present;
}

// Runs the extractor with the product folder as its current folder, which is
// where it puts what it unpacks. False when the product did not come out
// whole: the folder could not be made, the extractor did not start or did
// not end with 0 (a full disk among the causes).
bool extract_product() {
    bool extracted = false;
    char outcome[80];
    if (!CreateDirectoryA(kProductFolder, nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        std::snprintf(outcome, sizeof outcome, "cartella non creata (errore %lu)",
                      static_cast<unsigned long>(GetLastError()));
    } else {
        std::printf("Estrazione di %s in %s con %s\n", kProductArchive, kProductFolder, kExtractor);
        std::fflush(stdout);
        char command_line[80];
        std::snprintf(command_line, sizeof command_line, "\"%s\" -D -O %s", kExtractor,
                      kProductArchive);
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process = {};
        if (!CreateProcessA(kExtractor, command_line, nullptr, nullptr, TRUE, 0, nullptr,
                            kProductFolder, &startup, &process)) {
            std::snprintf(outcome, sizeof outcome, "PKUNZIP non avviato (errore %lu)",
                          static_cast<unsigned long>(GetLastError()));
        } else {
            WaitForSingleObject(process.hProcess, INFINITE);
            DWORD status = 1;
            GetExitCodeProcess(process.hProcess, &status);
            CloseHandle(process.hThread);
            CloseHandle(process.hProcess);
            extracted = status == 0;
            if (status == 0) {
                std::strcpy(outcome, "riuscita");
            } else {
                std::snprintf(outcome, sizeof outcome, "non riuscita (stato %lu)",
                              static_cast<unsigned long>(status));
            }
        }
    }
    std::printf("Estrazione del prodotto: %s\n", outcome);
    log_line("prodotto", kProductFolder);
    log_line("estrazione", outcome);
    return extracted;
}

// LoadLibrary takes the first library of that name on the search path. Where
// that is the system's own (some systems ship libraries of these names), it
// lacks the sample function, and the installer rightly left it in place.
void report_library(const char* name) {
    char outcome[MAX_PATH + 80];
    HMODULE library = LoadLibraryA(name);
    if (library == nullptr) {
        std::snprintf(outcome, sizeof outcome, "non trovata (errore %lu)",
                      static_cast<unsigned long>(GetLastError()));
        std::printf("%s: libreria non trovata\n", name);
    } else {
        char path[MAX_PATH + 1];
        DWORD length = GetModuleFileNameA(library, path, sizeof path);
        if (length == 0 || length >= sizeof path) std::strcpy(path, "?");
        auto answer = reinterpret_cast<sample_library_name_function>(
            reinterpret_cast<void*>(GetProcAddress(library, SAMPLE_LIBRARY_FUNCTION)));
        // The path goes on a line of its own: it is long, and a console is narrow.
        if (answer == nullptr) {
            std::snprintf(outcome, sizeof outcome, "di sistema (%s)", path);
            std::printf("%s: risponde la libreria di sistema, non quella di esempio\n", name);
        } else {
            std::snprintf(outcome, sizeof outcome, "risponde %s (%s)", answer(), path);
            std::printf("%s: risponde %s, la libreria di esempio\n", name, answer());
        }
        std::printf("%*s%s\n", static_cast<int>(std::strlen(name)) + 2, "", path);
        FreeLibrary(library);
    }
    log_line(name, outcome);
}

// INSTALL.EXE sets COPYCMD for the commands it runs; the setup program,
// started by one of them, sees it too.
void report_copycmd() {
    const char* value = std::getenv("COPYCMD");
    if (value == nullptr) {
        std::printf("COPYCMD non e' impostata\n");
        log_line("COPYCMD", "non impostata");
    } else {
        // Quoted, so that an empty value differs from none.
        std::printf("COPYCMD vale \"%s\"\n", value);
        if (g_log) std::fprintf(g_log, "COPYCMD=\"%s\"\n", value);
    }
}

// The program left running by "hold": this same program, started again
// with "--holder N", detached and with none of its handles, so that the
// installer's output ends when the installer does. Opened without
// FILE_SHARE_DELETE, the file cannot be deleted while it is held.
int hold_archive(unsigned seconds) {
    HANDLE file = CreateFileA("C:\\Kelmoran.ZIP", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
    Sleep(seconds * 1000);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
    return 0;
}

void start_holder(unsigned seconds) {
    char program[MAX_PATH + 1];
    DWORD length = GetModuleFileNameA(nullptr, program, sizeof program);
    if (length == 0 || length >= sizeof program) return;
    char command_line[MAX_PATH + 40];
    std::snprintf(command_line, sizeof command_line, "\"%s\" --holder %u", program, seconds);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (CreateProcessA(program, command_line, nullptr, nullptr, FALSE,
                       DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, "C:\\", &startup,
                       &process)) {
        std::printf("Avviato un programma che tiene aperto C:\\Kelmoran.ZIP per %u secondi\n",
                    seconds);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
}

// The arguments as received, one per line: the tests check the quoting.
void log_arguments(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        char key[24];
        std::snprintf(key, sizeof key, "argomento%d", i);
        log_line(key, argv[i]);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--holder") == 0) {
        return hold_archive(static_cast<unsigned>(std::atoi(argv[2])));
    }
    std::printf("Kelmoran: programma di installazione di esempio di Sarvento\n");
    g_log = std::fopen(kLogPath, "w");
    if (g_log == nullptr) std::printf("Impossibile scrivere %s\n", kLogPath);

    report_current_folder();
    bool failed = false;
    if (report_product_archive()) {
        failed = !extract_product();
    } else {
        log_line("estrazione", "non eseguita");
    }
    for (const char* name : kLibraries) report_library(name);
    report_copycmd();
    log_arguments(argc, argv);

    int status = 0;
    for (int i = 1; i + 1 < argc; ++i) {
        unsigned number = static_cast<unsigned>(std::atoi(argv[i + 1]));
        if (std::strcmp(argv[i], "exit") == 0) status = static_cast<int>(number);
        if (std::strcmp(argv[i], "hold") == 0) start_holder(number);
        if (std::strcmp(argv[i], "wait") == 0) Sleep(number * 1000);
    }

    if (g_log == nullptr || std::fclose(g_log) != 0) return 1;
    std::printf("Registro scritto in %s\n", kLogPath);
    // A product that did not unpack is not installed, whatever was asked:
    // 1603, the Windows Installer's "fatal error during installation",
    // which a deployment tool reads as a failure.
    if (failed) {
        std::printf("Installazione non riuscita: il prodotto non e' stato estratto.\n");
        return 1603;
    }
    return status;
}
