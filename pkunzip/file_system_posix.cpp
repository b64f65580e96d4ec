// The file-system seam on POSIX calls, for the native build: the unit tests,
// the fuzzer's neighbours and the benchmark run the extractor through it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <initializer_list>

#include "file_system.h"

namespace pkunzip {

namespace {

volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void note_interruption(int) { g_interrupted = 1; }

class PosixArchive final : public ByteSource {
public:
    bool open(const char* path) {
        close();
        // Opening a FIFO waits for a writer, and opening a device may do
        // something of its own: only a regular file is opened. O_NONBLOCK
        // keeps a FIFO put in its place meanwhile from blocking the open,
        // and fstat below refuses it; reads of a regular file ignore it.
        struct stat named;
        if (stat(path, &named) != 0 || !S_ISREG(named.st_mode)) return false;
        fd_ = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return false;
        struct stat status;
        if (fstat(fd_, &status) != 0 || !S_ISREG(status.st_mode)) {
            close();
            return false;
        }
        size_ = static_cast<std::uint64_t>(status.st_size);
        posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
        return true;
    }

    void close() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        size_ = 0;
    }

    std::uint64_t size() override { return size_; }

    bool read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
        char* into = static_cast<char*>(buffer);
        while (length > 0) {
            ssize_t got = pread(fd_, into, length, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            into += got;
            offset += static_cast<std::uint64_t>(got);
            length -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

// The DOS fields are local time; false when they do not make a date.
bool dos_to_unix(std::uint16_t date, std::uint16_t time, std::time_t* seconds) {
    struct tm local;
    std::memset(&local, 0, sizeof local);
    local.tm_year = 80 + (date >> 9);
    local.tm_mon = ((date >> 5) & 0x0F) - 1;
    local.tm_mday = date & 0x1F;
    local.tm_hour = time >> 11;
    local.tm_min = (time >> 5) & 0x3F;
    local.tm_sec = (time & 0x1F) * 2;
    local.tm_isdst = -1;
    if (local.tm_mon < 0 || local.tm_mon > 11 || local.tm_mday == 0) return false;
    *seconds = std::mktime(&local);
    return *seconds != static_cast<std::time_t>(-1);
}

class PosixFileSystem final : public FileSystem {
public:
    bool argument_to_utf8(const char* argument, char* utf8, std::size_t size) override {
        std::size_t length = std::strlen(argument);
        if (length >= size) return false;
        std::memcpy(utf8, argument, length + 1);
        return true;
    }

    Variable read_variable(const char* name, char* utf8, std::size_t size) override {
        const char* value = std::getenv(name);
        if (value == nullptr) return Variable::unset;
        std::size_t length = std::strlen(value);
        if (length >= size) return Variable::too_long;
        std::memcpy(utf8, value, length + 1);
        return Variable::read;
    }

    ByteSource* open_archive(const char* path) override {
        return archive_.open(path) ? &archive_ : nullptr;
    }

    void close_archive() override { archive_.close(); }

    bool exists(const char* path) override {
        struct stat status;
        // Whatever cannot be looked at counts as there, so it is left alone.
        return lstat(path, &status) == 0 || (errno != ENOENT && errno != ENOTDIR);
    }

    bool make_folder(const char* path) override {
        if (mkdir(path, 0777) == 0) return true;
        struct stat status;
        return errno == EEXIST && stat(path, &status) == 0 && S_ISDIR(status.st_mode);
    }

    Created create_file(const char* path) override {
        output_ = ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (output_ >= 0) return Created::yes;
        return errno == EEXIST ? Created::name_taken : Created::failed;
    }

    bool write_file(const void* data, std::size_t length) override {
        const char* from = static_cast<const char*>(data);
        while (length > 0) {
            ssize_t written = write(output_, from, length);
            if (written < 0 && errno == EINTR) continue;
            if (written <= 0) return false;
            from += written;
            length -= static_cast<std::size_t>(written);
        }
        return true;
    }

    bool close_file(const FileTime& time) override {
        struct timespec times[2];
        times[0].tv_sec = 0;
        times[0].tv_nsec = UTIME_OMIT;
        times[1].tv_nsec = 0;
        std::time_t seconds = 0;
        bool known = time.has_unix_time ? (seconds = static_cast<std::time_t>(time.unix_time), true)
                                        : dos_to_unix(time.dos_date, time.dos_time, &seconds);
        times[1].tv_sec = seconds;
        bool timed = !known || futimens(output_, times) == 0;
        bool closed = ::close(output_) == 0;
        output_ = -1;
        return timed && closed;
    }

    void remove_file(const char* path) override {
        if (output_ >= 0) ::close(output_);
        output_ = -1;
        unlink(path);
    }

    Moved move_file(const char* from, const char* to, bool replace) override {
        if (replace) return rename(from, to) == 0 ? Moved::yes : Moved::failed;
        // A second name, then the first one goes: an existing target stops it.
        if (link(from, to) != 0) return errno == EEXIST ? Moved::target_exists : Moved::failed;
        unlink(from);
        return Moved::yes;
    }

    void print(const char* line) override {
        std::fputs(line, stdout);
        std::fputc('\n', stdout);
    }

    bool interrupted() override { return g_interrupted != 0; }

private:
    PosixArchive archive_;
    int output_ = -1;
};

PosixFileSystem g_file_system;
bool g_handlers_set = false;

}  // namespace

const char* native_command_line() { return nullptr; }

FileSystem& native_file_system() {
    if (!g_handlers_set) {
        struct sigaction action;
        std::memset(&action, 0, sizeof action);
        action.sa_handler = note_interruption;
        // Every signal that ends a program run from a terminal: Ctrl+C and
        // Ctrl+\, a closed terminal, a kill, and a reader of the output
        // gone away (its default would end the program mid-file too).
        for (int number : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE})
            sigaction(number, &action, nullptr);
        g_handlers_set = true;
    }
    return g_file_system;
}

}  // namespace pkunzip
