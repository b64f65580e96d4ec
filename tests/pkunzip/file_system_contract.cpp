#include "file_system_contract.h"

#include <cstdint>
#include <string>
#include <vector>

using pkunzip::Created;
using pkunzip::FileSystem;
using pkunzip::FileTime;
using pkunzip::Moved;

void FileSystemChecks::expect(bool kept, const char* promise, int line) {
    if (!kept) broken.push_back("line " + std::to_string(line) + ": " + promise);
}

namespace {

// 2001-09-09 01:46:40 UTC. The DOS fields say 1995-06-15 12:00:00, so a
// file that gets them instead shows it.
const std::int64_t kUnixTime = 1000000000;
const FileTime kTime = {(15 << 9) | (6 << 5) | 15, 12 << 11, true, kUnixTime};

// A file of that content made through the seam; false if any step fails.
bool put(FileSystem& files, const std::string& path, const std::string& content) {
    if (files.create_file(path.c_str()) != Created::yes) return false;
    bool written = files.write_file(content.data(), content.size());
    return files.close_file(kTime) && written;
}

// The file's bytes as the extractor reads an archive; "<none>" when it
// does not open.
std::string content(FileSystem& files, const std::string& path) {
    pkunzip::ByteSource* source = files.open_archive(path.c_str());
    if (source == nullptr) return "<none>";
    std::string bytes(static_cast<std::size_t>(source->size()), '\0');
    bool read = bytes.empty() || source->read_at(0, &bytes[0], bytes.size());
    files.close_archive();
    return read ? bytes : "<unreadable>";
}

// make_folder is true only for a folder once it is done, and makes nothing
// where a name is there already.
bool is_folder(FileSystem& files, const std::string& path) {
    return files.exists(path.c_str()) && files.make_folder(path.c_str());
}

// A create that should have failed, if it made a file, leaves no output
// file open for the next case.
void close_if_made(FileSystem& files, Created created) {
    if (created == Created::yes) files.close_file(kTime);
}

void creating_a_new_file(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string path = machine.scratch() + "/NEW.TXT";
    FILE_SYSTEM_CHECK(checks, !files.exists(path.c_str()));
    FILE_SYSTEM_CHECK(checks, files.create_file(path.c_str()) == Created::yes);
    FILE_SYSTEM_CHECK(checks, files.close_file(kTime));
    FILE_SYSTEM_CHECK(checks, files.exists(path.c_str()));
    FILE_SYSTEM_CHECK(checks, content(files, path).empty());
}

// A name that is there, file or folder, is never opened for writing: the
// user's file keeps its bytes.
void creating_where_a_name_is_taken(FileSystem& files, FileSystemMachine& machine,
                                    FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "/TAKEN.TXT";
    std::string sub = folder + "/SUB";
    FILE_SYSTEM_CHECK(checks, put(files, file, "the user's own"));
    Created over_file = files.create_file(file.c_str());
    close_if_made(files, over_file);
    FILE_SYSTEM_CHECK(checks, over_file == Created::name_taken);
    FILE_SYSTEM_CHECK(checks, content(files, file) == "the user's own");

    FILE_SYSTEM_CHECK(checks, files.make_folder(sub.c_str()));
    Created over_folder = files.create_file(sub.c_str());
    close_if_made(files, over_folder);
    FILE_SYSTEM_CHECK(checks, over_folder == Created::name_taken);
    FILE_SYSTEM_CHECK(checks, is_folder(files, sub));
}

// Where the folder is missing, or is a file, no name is taken: the
// extractor must not go on looking for a free one there.
void creating_where_no_folder_is(FileSystem& files, FileSystemMachine& machine,
                                 FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "/FILE.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, file, "kept"));
    Created in_missing = files.create_file((folder + "/NONE/NEW.TXT").c_str());
    close_if_made(files, in_missing);
    FILE_SYSTEM_CHECK(checks, in_missing == Created::failed);
    FILE_SYSTEM_CHECK(checks, !files.exists((folder + "/NONE").c_str()));
    Created in_file = files.create_file((file + "/NEW.TXT").c_str());
    close_if_made(files, in_file);
    FILE_SYSTEM_CHECK(checks, in_file == Created::failed);
    FILE_SYSTEM_CHECK(checks, content(files, file) == "kept");
}

// Every byte value, in writes of several sizes, one past 64 KiB; the Unix
// time wins over the DOS fields.
void writing_and_closing(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string path = machine.scratch() + "/DATA.BIN";
    std::string data;
    for (int i = 0; i < 200000; ++i) data.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    FILE_SYSTEM_CHECK(checks, files.create_file(path.c_str()) == Created::yes);
    FILE_SYSTEM_CHECK(checks, files.write_file(data.data(), 1));
    FILE_SYSTEM_CHECK(checks, files.write_file(data.data() + 1, 99999));
    FILE_SYSTEM_CHECK(checks, files.write_file(data.data() + 100000, 100000));
    FILE_SYSTEM_CHECK(checks, files.close_file(kTime));
    FILE_SYSTEM_CHECK(checks, content(files, path) == data);
    FILE_SYSTEM_CHECK(checks, machine.modified(path) == kUnixTime);
}

// The DOS fields are local time: the file's time is theirs shifted by the
// machine's time zone, a whole number of quarter hours and at most 14 hours.
void a_dos_modification_time(FileSystem& files, FileSystemMachine& machine,
                             FileSystemChecks& checks) {
    std::string path = machine.scratch() + "/DOS.TXT";
    // 2001-09-09 01:46:40 local time.
    const FileTime dos = {(21 << 9) | (9 << 5) | 9, (1 << 11) | (46 << 5) | 20, false, 0};
    FILE_SYSTEM_CHECK(checks, files.create_file(path.c_str()) == Created::yes);
    FILE_SYSTEM_CHECK(checks, files.write_file("dos", 3));
    FILE_SYSTEM_CHECK(checks, files.close_file(dos));
    long long shift = machine.modified(path) - kUnixTime;
    FILE_SYSTEM_CHECK(checks, shift % 900 == 0);
    FILE_SYSTEM_CHECK(checks, shift >= -14 * 3600 && shift <= 14 * 3600);
    FILE_SYSTEM_CHECK(checks, content(files, path) == "dos");
}

// The archive is read at any offset; a read that runs past the end fails.
void reading_an_archive(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string path = machine.scratch() + "/ARCHIVE.ZIP";
    FILE_SYSTEM_CHECK(checks, put(files, path, "0123456789"));
    pkunzip::ByteSource* source = files.open_archive(path.c_str());
    FILE_SYSTEM_CHECK(checks, source != nullptr);
    if (source == nullptr) return;
    char buffer[4] = {};
    FILE_SYSTEM_CHECK(checks, source->size() == 10);
    FILE_SYSTEM_CHECK(checks, source->read_at(6, buffer, 4));
    FILE_SYSTEM_CHECK(checks, std::string(buffer, 4) == "6789");
    FILE_SYSTEM_CHECK(checks, source->read_at(3, buffer, 2));
    FILE_SYSTEM_CHECK(checks, std::string(buffer, 2) == "34");
    FILE_SYSTEM_CHECK(checks, !source->read_at(8, buffer, 4));
    FILE_SYSTEM_CHECK(checks, !source->read_at(10, buffer, 1));
    files.close_archive();
}

// Only a file opens as an archive.
void opening_what_is_no_file(FileSystem& files, FileSystemMachine& machine,
                             FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    FILE_SYSTEM_CHECK(checks, files.open_archive(folder.c_str()) == nullptr);
    FILE_SYSTEM_CHECK(checks, files.open_archive((folder + "/ABSENT.ZIP").c_str()) == nullptr);
    FILE_SYSTEM_CHECK(checks, files.open_archive((folder + "/NONE/A.ZIP").c_str()) == nullptr);
}

// Removed once closed, and also while still open, when the extractor gives
// up on a file half written.
void removing_files(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string closed = folder + "/CLOSED.TXT";
    std::string open = folder + "/OPEN.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, closed, "closed"));
    files.remove_file(closed.c_str());
    FILE_SYSTEM_CHECK(checks, !files.exists(closed.c_str()));

    FILE_SYSTEM_CHECK(checks, files.create_file(open.c_str()) == Created::yes);
    FILE_SYSTEM_CHECK(checks, files.write_file("half", 4));
    files.remove_file(open.c_str());
    FILE_SYSTEM_CHECK(checks, !files.exists(open.c_str()));
    FILE_SYSTEM_CHECK(checks, machine.names(folder).empty());
    // And the name is free again.
    FILE_SYSTEM_CHECK(checks, put(files, open, "again"));
    FILE_SYSTEM_CHECK(checks, content(files, open) == "again");
}

// Without replace, a file there stops the move and both keep their bytes.
void moving_onto_a_file(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "/FROM.TXT";
    std::string to = folder + "/TO.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, from, "the new one"));
    FILE_SYSTEM_CHECK(checks, put(files, to, "the user's own"));
    FILE_SYSTEM_CHECK(checks,
                      files.move_file(from.c_str(), to.c_str(), false) == Moved::target_exists);
    FILE_SYSTEM_CHECK(checks, content(files, from) == "the new one");
    FILE_SYSTEM_CHECK(checks, content(files, to) == "the user's own");
}

// A folder stops the move too, and is not replaced even with replace.
void moving_onto_a_folder(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "/FROM.TXT";
    std::string to = folder + "/TAKEN";
    FILE_SYSTEM_CHECK(checks, put(files, from, "the new one"));
    FILE_SYSTEM_CHECK(checks, files.make_folder(to.c_str()));
    FILE_SYSTEM_CHECK(checks,
                      files.move_file(from.c_str(), to.c_str(), false) == Moved::target_exists);
    FILE_SYSTEM_CHECK(checks, files.move_file(from.c_str(), to.c_str(), true) != Moved::yes);
    FILE_SYSTEM_CHECK(checks, content(files, from) == "the new one");
    FILE_SYSTEM_CHECK(checks, is_folder(files, to));
}

// The file keeps its bytes and its time under the new name.
void moving_to_a_free_name(FileSystem& files, FileSystemMachine& machine,
                           FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "/FROM.TXT";
    std::string to = folder + "/TO.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, from, "moved"));
    FILE_SYSTEM_CHECK(checks, files.move_file(from.c_str(), to.c_str(), false) == Moved::yes);
    FILE_SYSTEM_CHECK(checks, !files.exists(from.c_str()));
    FILE_SYSTEM_CHECK(checks, content(files, to) == "moved");
    FILE_SYSTEM_CHECK(checks, machine.modified(to) == kUnixTime);
}

void moving_with_replace(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "/FROM.TXT";
    std::string to = folder + "/TO.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, from, "the new one"));
    FILE_SYSTEM_CHECK(checks, put(files, to, "the old one"));
    FILE_SYSTEM_CHECK(checks, files.move_file(from.c_str(), to.c_str(), true) == Moved::yes);
    FILE_SYSTEM_CHECK(checks, !files.exists(from.c_str()));
    FILE_SYSTEM_CHECK(checks, content(files, to) == "the new one");
    FILE_SYSTEM_CHECK(checks, machine.names(folder) == std::vector<std::string>{"TO.TXT"});
}

// No source, or no folder to move into: failed, never target_exists, which
// would send the extractor looking for another name.
void moves_that_cannot_be(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "/FILE.TXT";
    std::string absent = folder + "/ABSENT.TXT";
    std::string elsewhere = folder + "/NONE/FILE.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, file, "stays"));
    for (bool replace : {false, true}) {
        FILE_SYSTEM_CHECK(checks, files.move_file(absent.c_str(), (folder + "/OTHER.TXT").c_str(),
                                                  replace) == Moved::failed);
        FILE_SYSTEM_CHECK(
            checks, files.move_file(file.c_str(), elsewhere.c_str(), replace) == Moved::failed);
    }
    FILE_SYSTEM_CHECK(checks, content(files, file) == "stays");
    FILE_SYSTEM_CHECK(checks, machine.names(folder) == std::vector<std::string>{"FILE.TXT"});
}

void what_exists(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string file = folder + "/FILE.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, file, "x"));
    FILE_SYSTEM_CHECK(checks, files.exists(file.c_str()));
    FILE_SYSTEM_CHECK(checks, files.exists(folder.c_str()));
    FILE_SYSTEM_CHECK(checks, !files.exists((folder + "/ABSENT").c_str()));
    FILE_SYSTEM_CHECK(checks, !files.exists((folder + "/NONE/ABSENT").c_str()));
    FILE_SYSTEM_CHECK(checks, !files.exists((file + "/ABSENT").c_str()));
}

// True when a folder is there afterwards; a file of the name stays a file.
void making_folders(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string made = folder + "/MADE";
    std::string file = folder + "/FILE.TXT";
    FILE_SYSTEM_CHECK(checks, files.make_folder(made.c_str()));
    FILE_SYSTEM_CHECK(checks, files.exists(made.c_str()));
    FILE_SYSTEM_CHECK(checks, files.make_folder(made.c_str()));
    FILE_SYSTEM_CHECK(checks, files.make_folder((made + "/DEEPER").c_str()));
    FILE_SYSTEM_CHECK(checks, !files.make_folder((folder + "/NONE/DEEPER").c_str()));
    FILE_SYSTEM_CHECK(checks, !files.exists((folder + "/NONE").c_str()));
    FILE_SYSTEM_CHECK(checks, put(files, file, "x"));
    FILE_SYSTEM_CHECK(checks, !files.make_folder(file.c_str()));
    FILE_SYSTEM_CHECK(checks, content(files, file) == "x");
}

// Entries' names arrive in UTF-8 and land as those very characters, seen
// so by any other program, not as the bytes of some code page.
void accented_names(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string name = folder + "/Novit\xC3\xA0.txt";
    std::string sub = folder + "/Citt\xC3\xA0";
    std::string moved = sub + "/Perch\xC3\xA9.txt";
    FILE_SYSTEM_CHECK(checks, put(files, name, "caff\xC3\xA8"));
    FILE_SYSTEM_CHECK(checks, files.exists(name.c_str()));
    FILE_SYSTEM_CHECK(checks,
                      machine.names(folder) == std::vector<std::string>{"Novit\xC3\xA0.txt"});
    Created again = files.create_file(name.c_str());
    close_if_made(files, again);
    FILE_SYSTEM_CHECK(checks, again == Created::name_taken);
    FILE_SYSTEM_CHECK(checks, files.make_folder(sub.c_str()));
    FILE_SYSTEM_CHECK(checks, files.move_file(name.c_str(), moved.c_str(), false) == Moved::yes);
    FILE_SYSTEM_CHECK(checks, !files.exists(name.c_str()));
    FILE_SYSTEM_CHECK(checks, files.exists(moved.c_str()));
    FILE_SYSTEM_CHECK(checks, machine.names(sub) == std::vector<std::string>{"Perch\xC3\xA9.txt"});
    FILE_SYSTEM_CHECK(checks, content(files, moved) == "caff\xC3\xA8");
}

// A name that differs from the user's file only in case, accents too, is
// that file on Windows: it is taken.
void names_that_differ_in_case(FileSystem& files, FileSystemMachine& machine,
                               FileSystemChecks& checks) {
    std::string folder = machine.scratch();
    std::string from = folder + "/FROM.TXT";
    FILE_SYSTEM_CHECK(checks, put(files, folder + "/Novit\xC3\xA0.txt", "the user's own"));
    FILE_SYSTEM_CHECK(checks, files.exists((folder + "/NOVIT\xC3\x80.TXT").c_str()));
    Created over = files.create_file((folder + "/novit\xC3\xA0.TXT").c_str());
    close_if_made(files, over);
    FILE_SYSTEM_CHECK(checks, over == Created::name_taken);
    FILE_SYSTEM_CHECK(checks, put(files, from, "the new one"));
    FILE_SYSTEM_CHECK(checks, files.move_file(from.c_str(), (folder + "/NOVIT\xC3\x80.TXT").c_str(),
                                              false) == Moved::target_exists);
    FILE_SYSTEM_CHECK(checks, content(files, folder + "/Novit\xC3\xA0.txt") == "the user's own");
    FILE_SYSTEM_CHECK(checks, content(files, from) == "the new one");
}

// A variable reads back as set, accented letters in UTF-8; one too long
// for the buffer is told, never cut; one removed is unset.
void reading_a_variable(FileSystem& files, FileSystemMachine& machine, FileSystemChecks& checks) {
    const char* name = "PKUNZIP_CONTRACT";
    const char* value = "MSVCRT40.DLL;Novit\xC3\xA0.txt";
    char buffer[64];
    machine.set_variable(name, nullptr);
    FILE_SYSTEM_CHECK(checks,
                      files.read_variable(name, buffer, sizeof buffer) == pkunzip::Variable::unset);
    machine.set_variable(name, value);
    FILE_SYSTEM_CHECK(checks,
                      files.read_variable(name, buffer, sizeof buffer) == pkunzip::Variable::read);
    FILE_SYSTEM_CHECK(checks, std::string(buffer) == value);
    // 24 bytes and the terminator.
    FILE_SYSTEM_CHECK(checks, files.read_variable(name, buffer, 25) == pkunzip::Variable::read);
    FILE_SYSTEM_CHECK(checks, files.read_variable(name, buffer, 24) == pkunzip::Variable::too_long);
    machine.set_variable(name, nullptr);
    FILE_SYSTEM_CHECK(checks,
                      files.read_variable(name, buffer, sizeof buffer) == pkunzip::Variable::unset);
}

}  // namespace

const std::vector<FileSystemCase> file_system_cases = {
    {"creating_a_new_file", creating_a_new_file, nullptr},
    {"creating_where_a_name_is_taken", creating_where_a_name_is_taken, nullptr},
    {"creating_where_no_folder_is", creating_where_no_folder_is, nullptr},
    {"writing_and_closing", writing_and_closing, nullptr},
    {"a_dos_modification_time", a_dos_modification_time, nullptr},
    {"reading_an_archive", reading_an_archive, nullptr},
    {"opening_what_is_no_file", opening_what_is_no_file, nullptr},
    {"removing_files", removing_files, nullptr},
    {"moving_onto_a_file", moving_onto_a_file, nullptr},
    {"moving_onto_a_folder", moving_onto_a_folder, nullptr},
    {"moving_to_a_free_name", moving_to_a_free_name, nullptr},
    {"moving_with_replace", moving_with_replace, nullptr},
    {"moves_that_cannot_be", moves_that_cannot_be, nullptr},
    {"what_exists", what_exists, nullptr},
    {"making_folders", making_folders, nullptr},
    {"accented_names", accented_names, nullptr},
    {"reading_a_variable", reading_a_variable, nullptr},
    {"names_that_differ_in_case", names_that_differ_in_case,
     "POSIX names are bytes, so there a name in other case is another file"},
};
