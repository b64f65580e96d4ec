#include "installer_runs.h"

#include <cstring>

#include "contact.h"
#include "installer_state.h"
#include "run_control.h"

std::vector<char*> argument_vector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    return argv;
}

int run_installer_with(std::vector<std::string> arguments) {
    std::vector<char*> argv = argument_vector(arguments);
    try {
        run_installer(static_cast<int>(arguments.size()), argv.data());
    } catch (const ProcessEnded& ended) {
        return ended.status;
    }
    return -1;
}

Events closing_notice(bool with_key_wait) {
    std::string text = std::string("print: \n\n\nPer assistenza contattare l'autore\n") +
                       "                 " + contact_name + "\n" + "       email     " +
                       contact_email + "\n" + "       tel.      " + contact_phone + " (" +
                       contact_hours + ")\n" + "\n\n";
    if (!with_key_wait) return {text, "exit: 2"};
    return {text + "   ... premere un tasto per continuare ...\n", "key", "exit: 2"};
}

Events notice_after(const std::string& message, bool with_key_wait) {
    Events notice = closing_notice(with_key_wait);
    notice[0] = "print: " + message + notice[0].substr(std::strlen("print: "));
    return notice;
}

const char interpreter_missing_message[] =
    "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare "
    "l'interprete dei comandi.\n";
const char setup_missing_message[] =
    "\n\nNon e' stato possibile avviare il programma di installazione.\n";

std::string missing_file_message(const std::string& name, const std::string& folder) {
    return "\n\n\n                            ATTENZIONE\n"
           "Tutti i file di installazione devono essere posti nella stessa cartella.\n"
           "L'installazione non puo' proseguire perche' manca il file\n"
           "                            " +
           name + "\nnella cartella " + folder + "\n";
}

const char second_disk_prompt[] =
    "\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
    "(Esc per rinunciare all'installazione)\n";
const char wrong_disk_message[] = "\nNell'unita' A: non c'e' il dischetto numero 2.\n";
const char product_archive_missing_message[] =
    "Manca il file Sarvento.ZIP: il prodotto non sara' installato.\n";
const char runtime_archive_missing_message[] =
    "Manca il file Tobrix.ZIP: le librerie di runtime non saranno installate.\n";
const char given_up_message[] =
    "\n\nL'installazione e' stata interrotta: nulla e' stato installato.\n";

Events own_copy_removed(const std::string& path) {
    return {"clear read-only: " + path, "delete: " + path};
}

std::string cannot_move_message(const std::string& path) {
    return "\n\n\nL'installazione non puo' proseguire perche' non e' possibile spostare il file\n"
           "                            " +
           path + "\n";
}

Events inserted_after(Events events, const std::string& after, const std::string& added) {
    for (auto event = events.begin(); event != events.end(); ++event) {
        if (*event == after) {
            events.insert(event + 1, added);
            return events;
        }
    }
    events.push_back("<missing " + after + ">");
    return events;
}

void add_distribution_set(const std::string& folder) {
    std::string prefix = folder.back() == '\\' ? folder : folder + "\\";
    for (const char* name : {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        fake.add_file(prefix + name, std::string("original ") + name);
    }
    fake.archives["TOBRIX.ZIP"] = {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"};
    fake.archives["KELMORAN.ZIP"] = {"Kelmoran.EXE", "SETUP.LST"};
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");
}

Events library_events(const std::string& windows_folder, const std::string& system_folder) {
    Events events = {"run: PKUNZIP -D -O C:\\Tobrix"};
    for (std::string library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        events.push_back("run: copy C:\\" + library + " " + windows_folder + "\\" + library +
                         " > nul");
        events.push_back("run: copy C:\\" + library + " " + system_folder + "\\" + library +
                         " > nul");
        Events removed = own_copy_removed("C:\\" + library);
        events.insert(events.end(), removed.begin(), removed.end());
    }
    return events;
}

Events staged_file_removal() {
    Events events = {
        "print: \n\nAttendere la conclusione dell'installazione\npoi premere un tasto per "
        "continuare\n",
        "key",
    };
    for (const char* name :
         {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        Events removed = own_copy_removed(std::string("C:\\") + name);
        events.insert(events.end(), removed.begin(), removed.end());
    }
    return events;
}

Events concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
