// Arbitrary bytes as an archive, through the reader and all of the
// extractor's modes, on a file system that checks how it is used against
// rules of its own: every path it is given stays below the current folder, a
// file is written only while open, only a closed temporary file ever gets a
// real name, and then only with exactly the bytes whose size and CRC-32
// (zlib's, not the extractor's) the directory gives. Driven by the input, it
// says that names exist and refuses creations, and a file it holds for the
// user is never removed or replaced without -O. Any breach, like any read or
// write out of bounds, ends the run.
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "byte_source.h"
#include "extractor.h"
#include "file_system.h"
#include "zip_archive.h"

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

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Deliberately simpler than the extractor's rule, and stricter where that
// costs nothing: no ':' at all (drive letters, streams), no leading
// separator, and no part that is empty or only dots and spaces, which covers
// ".." and what Windows would shorten to it.
void require_below_current_folder(const char* path) {
    require(std::strlen(path) < pkunzip::kMaxPath);
    require(path[0] != '\0' && !is_separator(path[0]) && std::strchr(path, ':') == nullptr);
    for (const char* part = path;;) {
        const char* end = part;
        bool only_dots_and_spaces = true;
        for (; *end != '\0' && !is_separator(*end); ++end)
            if (*end != '.' && *end != ' ') only_dots_and_spaces = false;
        require(end != part && !only_dots_and_spaces);
        if (*end == '\0') break;
        part = end + 1;
    }
}

const char* last_part(const char* path) {
    const char* last = path;
    for (const char* c = path; *c != '\0'; ++c)
        if (is_separator(*c)) last = c + 1;
    return last;
}

// What the directory says of one file: read once before the runs.
struct Expected {
    std::uint32_t crc32;
    std::uint64_t size;
    std::string last_part;
};

unsigned char g_window[1 << 17];

std::vector<Expected> files_in_directory(pkunzip::ByteSource& source) {
    std::vector<Expected> files;
    pkunzip::WindowedReader directory(source, g_window, sizeof g_window);
    pkunzip::ZipArchive archive;
    if (archive.open(directory) != pkunzip::ArchiveStatus::ok) return files;
    static pkunzip::ZipEntry entry;
    for (std::uint64_t index = 0; index < archive.entry_count(); ++index) {
        if (!archive.read_entry(index, &entry)) break;
        files.push_back({entry.crc32, entry.uncompressed_size, last_part(entry.name)});
    }
    return files;
}

bool is_temporary(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return std::strncmp(slash != nullptr ? slash + 1 : path, "~pkunzip-", 9) == 0;
}

class CheckingFileSystem final : public pkunzip::FileSystem {
public:
    CheckingFileSystem(const std::vector<Expected>& expected, std::uint32_t seed, bool overwrite)
        : expected_(expected), seed_(seed | 1), overwrite_(overwrite) {}

    bool argument_to_utf8(const char*, char*, std::size_t) override { return false; }
    pkunzip::Variable read_variable(const char*, char*, std::size_t) override {
        return pkunzip::Variable::unset;
    }
    pkunzip::ByteSource* open_archive(const char*) override { return nullptr; }
    void close_archive() override {}

    bool exists(const char* path) override {
        require_below_current_folder(path);
        return holds(path);
    }

    bool make_folder(const char* path) override {
        require_below_current_folder(path);
        return true;
    }

    pkunzip::Created create_file(const char* path) override {
        require_below_current_folder(path);
        require(is_temporary(path) && state_ == State::none);
        if (holds(path)) return pkunzip::Created::name_taken;
        if (draw() % 16 == 0) return pkunzip::Created::failed;
        std::strcpy(temporary_, path);
        bytes_.clear();
        state_ = State::open;
        return pkunzip::Created::yes;
    }

    bool write_file(const void* bytes, std::size_t length) override {
        require(state_ == State::open && length > 0);
        const unsigned char* from = static_cast<const unsigned char*>(bytes);
        bytes_.insert(bytes_.end(), from, from + length);
        return true;
    }

    bool close_file(const pkunzip::FileTime&) override {
        require(state_ == State::open);
        state_ = State::closed;
        return true;
    }

    void remove_file(const char* path) override {
        require(state_ != State::none && std::strcmp(path, temporary_) == 0);
        require(!users_file(path));
        state_ = State::none;
    }

    pkunzip::Moved move_file(const char* from, const char* to, bool replace) override {
        require_below_current_folder(to);
        require(state_ == State::closed && std::strcmp(from, temporary_) == 0 &&
                std::strcmp(from, to) != 0);
        // Another program may make the name between the check and the move.
        if (!holds(to) && draw() % 16 == 0) users_[to] = true;
        if (holds(to) && !replace) return pkunzip::Moved::target_exists;
        require(!holds(to) || overwrite_);
        require_expected_bytes(to);
        users_[to] = false;
        made_.insert(to);
        state_ = State::none;
        return pkunzip::Moved::yes;
    }

    void print(const char* line) override { require(std::strlen(line) < 8192); }
    bool interrupted() override { return false; }

    void finish() { require(state_ == State::none); }

private:
    enum class State { none, open, closed };

    bool holds(const char* path) { return made_.count(path) != 0 || users_file(path); }

    // Whether the user had a file of that name before the run, decided the
    // first time the name comes up and kept from then on.
    bool users_file(const char* path) {
        auto found = users_.find(path);
        if (found == users_.end()) found = users_.emplace(path, draw() % 8 == 0).first;
        return found->second;
    }

    // The input decides, through its hash, which names exist and which
    // creations fail; the same input always takes the same path.
    std::uint32_t draw() {
        seed_ ^= seed_ << 13;
        seed_ ^= seed_ >> 17;
        seed_ ^= seed_ << 5;
        return seed_;
    }

    // Entries are extracted in directory order, so the file being named is
    // a later entry than the one named before, with the same last part.
    void require_expected_bytes(const char* to) {
        std::uint32_t crc = static_cast<std::uint32_t>(crc32(0L, Z_NULL, 0));
        for (std::size_t done = 0; done < bytes_.size();) {
            uInt length = static_cast<uInt>(std::min<std::size_t>(bytes_.size() - done, 1 << 30));
            crc = static_cast<std::uint32_t>(crc32(crc, bytes_.data() + done, length));
            done += length;
        }
        for (; next_ < expected_.size(); ++next_) {
            const Expected& file = expected_[next_];
            if (file.crc32 == crc && file.size == bytes_.size() && file.last_part == last_part(to))
                break;
        }
        require(next_ < expected_.size());
        ++next_;
    }

    const std::vector<Expected>& expected_;
    std::size_t next_ = 0;
    std::uint32_t seed_;
    bool overwrite_;
    std::map<std::string, bool> users_;  // names looked at: the user's or free
    std::set<std::string> made_;         // names this run gave to files
    std::vector<unsigned char> bytes_;
    State state_ = State::none;
    char temporary_[pkunzip::kMaxPath] = "";
};

std::uint32_t hash(const std::uint8_t* data, std::size_t size) {
    std::uint32_t value = 2166136261u;
    for (std::size_t i = 0; i < size; ++i) value = (value ^ data[i]) * 16777619u;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemorySource source(data, size);
    std::vector<Expected> expected = files_in_directory(source);
    std::uint32_t seed = hash(data, size);
    pkunzip::Options options[4];
    options[0].mode = pkunzip::Mode::list;
    options[1].mode = pkunzip::Mode::test;
    options[2].recreate_folders = true;
    options[2].overwrite = true;
    for (const pkunzip::Options& each : options) {
        CheckingFileSystem file_system(expected, seed, each.overwrite);
        pkunzip::process_archive(source, "FUZZ.ZIP", each, file_system);
        file_system.finish();
    }
    return 0;
}
