#include "installer_runs.h"

#include <cstdio>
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
    fake.words = std::move(arguments);
    try {
        run_installer();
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
    return {"clear read-only: " + path, "delete: " + path,
            "rmdir: " + std::string("C:\\INSTALL.SALVATI\\") + path.substr(3) + ".copia"};
}

std::string identity_text(const std::string& file, const std::string& content) {
    std::string path = fake.canonical(file);
    int made = fake.made_count(path, content);
    unsigned long long number = FakePlatform::number_for(path, content, made > 0 ? made - 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%zX.%llX.%llX", content.size(), FakePlatform::volume_of(path),
                  number);
    return text;
}

std::string identity_of(const std::string& name, const std::string& content) {
    return mark_of(name) + "\\" + identity_text("C:\\" + name, content);
}

std::string usual_content(const std::string& name) {
    if (name == "Kelmoran.EXE") return "from KELMORAN.ZIP";
    if (name.size() > 4 && name.substr(name.size() - 4) == ".DLL") return "from TOBRIX.ZIP";
    return "original " + name;
}

std::string identity_of(const std::string& name) { return identity_of(name, usual_content(name)); }

std::string own_copy_noted(const std::string& name) { return "mkdir: " + identity_of(name); }

Events noted_copy_removed(const std::string& path) {
    return {"clear read-only: " + path, "delete: " + path, "rmdir: " + identity_of(path.substr(3)),
            "rmdir: " + mark_of(path.substr(3))};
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
    fake.archives["KELMORAN.ZIP"] = {"Kelmoran.EXE"};
    fake.add_file("C:\\WINDOWS\\SYSTEM\\KERNEL32.DLL");
}

std::string temporary_entry(const std::string& library, const std::string& folder) {
    bool system = fake.canonical(folder) == fake.canonical(fake.system_folder);
    return in_record(library + ".incompleto" + (system ? "2" : "1"));
}

Events library_placed(const std::string& library, const std::string& folder) {
    std::string target = folder + "\\" + library;
    return library_placed_by("run: copy C:\\" + library + " " + target + ".incompleto > nul",
                             library, folder, "from TOBRIX.ZIP");
}

Events library_placed_by(const std::string& copy_line, const std::string& library,
                         const std::string& folder, const std::string& content) {
    std::string target = folder + "\\" + library;
    std::string entry = temporary_entry(library, folder);
    std::string identity = entry + "\\" + identity_text(target + ".incompleto", content);
    return {"mkdir: " + entry,    copy_line,
            "mkdir: " + identity, "move: " + target + ".incompleto -> " + target,
            "rmdir: " + identity, "rmdir: " + entry};
}

Events library_events(const std::string& windows_folder, const std::string& system_folder) {
    Events events = {"run: PKUNZIP -D -O C:\\Tobrix"};
    for (std::string library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        events.push_back(own_copy_noted(library));
    }
    for (std::string library : {"MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL"}) {
        events =
            concat({events, library_placed(library, windows_folder),
                    library_placed(library, system_folder), noted_copy_removed("C:\\" + library)});
    }
    return events;
}

const char record_folder_path[] = "C:\\INSTALL.SALVATI";

const std::vector<std::string> own_file_names = {
    "PKUNZIP.EXE",  "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP",
    "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL",  "Kelmoran.COM",
};

std::string in_record(const std::string& name) {
    return std::string(record_folder_path) + "\\" + name;
}

std::string mark_of(const std::string& name) { return in_record(name) + ".copia"; }

std::string set_aside_event(const std::string& name);

static bool listed(const std::vector<std::string>& names, const std::string& name) {
    for (const std::string& candidate : names) {
        if (candidate == name) return true;
    }
    return false;
}

const char record_sign_path[] = "C:\\INSTALL.SALVATI\\INSTALL.REGISTRO";

const std::vector<std::string> set_file_names = {"PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP",
                                                 "Tobrix.ZIP"};

Events record_made(const std::vector<std::string>& users_files, bool start_in_staging_folder) {
    Events events = {std::string("mkdir: ") + record_folder_path,
                     std::string("mkdir: ") + record_sign_path};
    for (const std::string& name : own_file_names) {
        if (start_in_staging_folder && listed(set_file_names, name)) continue;
        if (listed(users_files, name)) events.push_back(set_aside_event(name));
        if (name != "Kelmoran.COM") events.push_back("mkdir: " + mark_of(name));
    }
    return events;
}

std::string set_aside_event(const std::string& name) {
    return "move: C:\\" + name + " -> " + in_record(name);
}

std::string put_back_event(const std::string& name) {
    return "move: " + in_record(name) + " -> C:\\" + name;
}

Events record_closed(const std::vector<std::string>& marked, const std::vector<std::string>& back,
                     const std::vector<std::string>& deleted) {
    return record_closed_noted(marked, back, deleted, deleted);
}

Events record_closed_noted(const std::vector<std::string>& marked,
                           const std::vector<std::string>& back,
                           const std::vector<std::string>& deleted,
                           const std::vector<std::string>& noted) {
    Events events;
    for (const std::string& name : own_file_names) {
        if (listed(deleted, name)) {
            events.push_back("clear read-only: C:\\" + name);
            events.push_back("delete: C:\\" + name);
        }
        if (listed(noted, name)) events.push_back("rmdir: " + identity_of(name));
        if (listed(marked, name)) events.push_back("rmdir: " + mark_of(name));
        if (listed(back, name)) events.push_back(put_back_event(name));
    }
    events.push_back(std::string("rmdir: ") + record_sign_path);
    events.push_back(std::string("rmdir: ") + record_folder_path);
    return events;
}

Events staged_file_removal(const std::vector<std::string>& unnoted) {
    Events events = {
        "print: \n\nAttendere la conclusione dell'installazione\npoi premere un tasto per "
        "continuare\n",
        "key",
    };
    for (const char* name :
         {"PKUNZIP.EXE", "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP"}) {
        std::string path = std::string("C:\\") + name;
        Events removed = listed(unnoted, name) ? own_copy_removed(path) : noted_copy_removed(path);
        events.insert(events.end(), removed.begin(), removed.end());
    }
    return events;
}

Events concat(std::initializer_list<Events> parts) {
    Events all;
    for (const Events& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

const std::vector<std::string> written_names = {
    "PKUNZIP.EXE",  "Kelmoran.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP",
    "MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL",
};

Events stopped_with(const std::string& message, const std::vector<std::string>& marked,
                    const std::vector<std::string>& back, const std::vector<std::string>& deleted,
                    bool with_key_wait) {
    return concat({{"print: " + message},
                   record_closed(marked, back, deleted),
                   closing_notice(with_key_wait)});
}
