/*
 * Test doubles over the native seam and the host file system: ScratchFolder gives each test a
 * temporary current folder and removes it, list_files snapshots a tree into a path-to-content map,
 * and FaultyFileSystem forwards each call to native_file_system() while its counters and the
 * public fields a test sets make one chosen call fail, raise a signal or report an interruption.
 * MemorySource serves an archive held in a string and can start failing reads from a chosen call
 * on.
 */
#include "file_system_doubles.h"

#include <dirent.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace test {

namespace {

// nftw with FTW_DEPTH hands over a folder's entries before the folder, so remove() finds each
// folder already empty; a nonzero result stops the walk.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }

void collect(const std::string& root, const std::string& relative, Files* files) {
    std::string folder = relative.empty() ? root : root + "/" + relative;
    DIR* listing = opendir(folder.c_str());
    if (listing == nullptr) throw std::runtime_error("cannot list " + folder);
    while (dirent* item = readdir(listing)) {
        std::string name = item->d_name;
        if (name == "." || name == "..") continue;
        std::string path = relative.empty() ? name : relative + "/" + name;
        struct stat status;
        // lstat, so a symbolic link to a folder is stored as a file rather than descended into.
        lstat((root + "/" + path).c_str(), &status);
        // A folder gets a key ending in "/" with empty content, e.g. "SUB/", and then its contents
        // under keys such as "SUB/NAME".
        if (S_ISDIR(status.st_mode)) {
            (*files)[path + "/"] = "";
            collect(root, path, files);
        } else {
            std::ifstream in(root + "/" + path, std::ios::binary);
            std::ostringstream content;
            content << in.rdbuf();
            (*files)[path] = content.str();
        }
    }
    closedir(listing);
}

}  // namespace

ScratchFolder::ScratchFolder() {
    char previous[4096];
    if (getcwd(previous, sizeof previous) == nullptr) throw std::runtime_error("getcwd");
    previous_ = previous;
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr ? base : "/tmp") + "/pkunzip-test-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("mkdtemp");
    path_ = name.data();
    // The test runs from inside the folder until the destructor changes back.
    if (chdir(path_.c_str()) != 0) throw std::runtime_error("chdir");
}

ScratchFolder::~ScratchFolder() {
    if (chdir(previous_.c_str()) != 0) std::perror("chdir");
    // Leaves the folder before deleting it; FTW_PHYS removes links themselves, never what they
    // point at, and 16 caps the descriptors nftw holds open.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

Files list_files(const std::string& folder) {
    Files files;
    collect(folder, "", &files);
    return files;
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out) throw std::runtime_error("cannot write " + path);
}

void make_folder(const std::string& path) {
    // EEXIST is taken as success.
    if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot make " + path);
}

bool FaultyFileSystem::argument_to_utf8(const char* argument, char* utf8, std::size_t size) {
    return real_.argument_to_utf8(argument, utf8, size);
}

pkunzip::Variable FaultyFileSystem::read_variable(const char* name, char* utf8, std::size_t size) {
    auto variable = variables.find(name);
    if (variable == variables.end()) return pkunzip::Variable::unset;
    // The buffer must also hold the terminator: a 24-byte value needs size 25, and size 24 gives
    // too_long.
    if (variable->second.size() >= size) return pkunzip::Variable::too_long;
    std::memcpy(utf8, variable->second.c_str(), variable->second.size() + 1);
    return pkunzip::Variable::read;
}

pkunzip::ByteSource* FaultyFileSystem::open_archive(const char* path) {
    return real_.open_archive(path);
}

void FaultyFileSystem::close_archive() { real_.close_archive(); }

bool FaultyFileSystem::exists(const char* path) {
    return !hides_existing_files && real_.exists(path);
}

bool FaultyFileSystem::make_folder(const char* path) { return real_.make_folder(path); }

pkunzip::Created FaultyFileSystem::create_file(const char* path) {
    created.push_back(path);
    return real_.create_file(path);
}

bool FaultyFileSystem::write_file(const void* data, std::size_t length) {
    // The signal comes before the count moves, so signal_at_write 0 fires before the first write,
    // which still goes ahead if the handler returns.
    if (writes == signal_at_write) std::raise(signal_number);
    // Every call is counted, the failing one too; bytes_written counts only the bytes passed on to
    // the real seam.
    if (writes++ == write_fails_at) return false;
    bytes_written += length;
    return real_.write_file(data, length);
}

bool FaultyFileSystem::close_file(const pkunzip::FileTime& time) {
    bool closed = real_.close_file(time);
    // The real close always happens first; closes only moves when it succeeded, so a failed real
    // close does not count toward close_fails_at.
    return closed && closes++ != close_fails_at;
}

void FaultyFileSystem::remove_file(const char* path) { real_.remove_file(path); }

pkunzip::Moved FaultyFileSystem::move_file(const char* from, const char* to, bool replace) {
    // Compared as whole strings; the empty default matches only an empty target.
    if (to == move_fails_for) return pkunzip::Moved::failed;
    return real_.move_file(from, to, replace);
}

void FaultyFileSystem::print(const char* line) { lines.push_back(line); }

bool FaultyFileSystem::interrupted() {
    // Once writes reaches the threshold this stays true, since writes only grows.
    return (interrupted_after_writes >= 0 && writes >= interrupted_after_writes) ||
           real_.interrupted();
}

bool MemorySource::read_at(std::uint64_t offset, void* buffer, std::size_t length) {
    // reads is counted only while a failure point is set.
    if (fails_from_read >= 0 && reads++ >= fails_from_read) {
        std::memset(buffer, '?', length);
        return false;
    }
    // Written so that offset + length cannot overflow: with 10 bytes, offset 8 and length 4 fail
    // as 4 > 2, while offset 10 and length 0 succeed.
    if (offset > bytes_.size() || length > bytes_.size() - offset) return false;
    std::memcpy(buffer, bytes_.data() + offset, length);
    return true;
}

}  // namespace test
