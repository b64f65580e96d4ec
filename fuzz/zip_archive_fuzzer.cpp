// Arbitrary bytes as an archive, through the reader and all of the
// extractor's modes, on a file system that keeps nothing but checks how it
// is used: every path it is given stays below the current folder, a file is
// written only while open, and only a closed temporary file ever gets a real
// name. Any breach, like any read or write out of bounds, ends the run.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "entry_name.h"
#include "extractor.h"
#include "file_system.h"

namespace {

class MemorySource final : public pkunzip::ByteSource {
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() override { return size_; }
    bool read_at(std::uint64_t offset, void* buffer, std::size_t length) override {
        if (offset > size_ || length > size_ - offset) return false;
        std::memcpy(buffer, data_ + offset, length);
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

void require(bool condition) {
    if (!condition) std::abort();
}

void require_below_current_folder(const char* path) {
    require(std::strlen(path) < pkunzip::kMaxPath);
    require(pkunzip::judge_name(path) == pkunzip::NameVerdict::safe);
}

bool is_temporary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : path, "~pkunzip-", 9) == 0;
}

class CheckingFileSystem final : public pkunzip::FileSystem {
public:
    bool argument_to_utf8(const char*, char*, std::size_t) override { return false; }
    pkunzip::ByteSource* open_archive(const char*) override { return nullptr; }
    void close_archive() override {}

    bool exists(const char* path) override {
        require_below_current_folder(path);
        return false;
    }

    bool make_folder(const char* path) override {
        require_below_current_folder(path);
        return true;
    }

    pkunzip::Created create_file(const char* path) override {
        require_below_current_folder(path);
        require(is_temporary(path) && state_ == State::none);
        std::strcpy(temporary_, path);
        state_ = State::open;
        return pkunzip::Created::yes;
    }

    bool write_file(const void*, std::size_t length) override {
        require(state_ == State::open && length > 0);
        return true;
    }

    bool close_file(const pkunzip::FileTime&) override {
        require(state_ == State::open);
        state_ = State::closed;
        return true;
    }

    void remove_file(const char* path) override {
        require(state_ != State::none && std::strcmp(path, temporary_) == 0);
        state_ = State::none;
    }

    pkunzip::Moved move_file(const char* from, const char* to, bool) override {
        require_below_current_folder(to);
        require(state_ == State::closed && std::strcmp(from, temporary_) == 0 &&
                std::strcmp(from, to) != 0);
        state_ = State::none;
        return pkunzip::Moved::yes;
    }

    void print(const char* line) override { require(std::strlen(line) < 8192); }
    bool interrupted() override { return false; }

    void finish() { require(state_ == State::none); }

private:
    enum class State { none, open, closed };
    State state_ = State::none;
    char temporary_[pkunzip::kMaxPath] = "";
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    pkunzip::Options options[4];
    options[0].mode = pkunzip::Mode::list;
    options[1].mode = pkunzip::Mode::test;
    options[2].recreate_folders = true;
    options[2].overwrite = true;
    for (const pkunzip::Options& each : options) {
        CheckingFileSystem file_system;
        pkunzip::process_archive(source, "FUZZ.ZIP", each, file_system);
        file_system.finish();
    }
    return 0;
}
