#include "extractor.h"

#include <zlib.h>

#include <cstring>

#include "entry_reader.h"
#include "listing.h"
#include "messages.h"
#include "zip_archive.h"

namespace pkunzip {

namespace {

// Fixed buffers: memory does not grow with the size of an entry or archive.
// The directory window holds the end record with the longest comment.
unsigned char g_directory_window[1 << 17];
unsigned char g_data_window[1 << 19];
unsigned char g_output[1 << 19];

bool ends_with_zip(const char* name) {
    std::size_t length = std::strlen(name);
    if (length < 4) return false;
    const char* tail = name + length - 4;
    return tail[0] == '.' && (tail[1] | 0x20) == 'z' && (tail[2] | 0x20) == 'i' &&
           (tail[3] | 0x20) == 'p';
}

bool same_ignoring_ascii_case(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        char x = *a >= 'A' && *a <= 'Z' ? static_cast<char>(*a + 32) : *a;
        char y = *b >= 'A' && *b <= 'Z' ? static_cast<char>(*b + 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

bool same_prefix_ignoring_ascii_case(const char* a, const char* b, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        char y = b[i] >= 'A' && b[i] <= 'Z' ? static_cast<char>(b[i] + 32) : b[i];
        if (x != y) return false;
    }
    return true;
}

// PKUNZIP_ONLY's value, in UTF-8: Windows allows 32767 UTF-16 units, and
// each takes at most three bytes.
char g_only[3 * 32768];

class Extraction {
public:
    Extraction(ByteSource& archive, const Options& options, FileSystem& file_system)
        : options_(options),
          fs_(file_system),
          directory_(archive, g_directory_window, sizeof g_directory_window),
          data_(archive, g_data_window, sizeof g_data_window),
          reader_(data_, inflater_, g_output, sizeof g_output) {}

    int run(const char* shown_name) {
        // An archive that cannot be used gets one line, naming it.
        ArchiveStatus status = archive_.open(directory_);
        if (status != ArchiveStatus::ok) {
            say(Line().text(archive_problem(status)).path(shown_name));
            return kArchiveUnusable;
        }
        say(Line().text(kArchiveHeading).path(shown_name));
        if (options_.mode == Mode::list)
            return list_entries(archive_, entry_, fs_) ? kAllDone : kArchiveUnusable;
        std::memset(&inflater_, 0, sizeof inflater_);
        // Raw deflate with the largest window: the entry data have no zlib header.
        if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
            say(Line().text(kOutOfMemory).path(shown_name));
            return kArchiveUnusable;
        }
        bool testing = options_.mode == Mode::test;
        std::uint64_t done = 0;
        std::uint64_t not_done = 0;
        std::uint64_t left_out = 0;
        bool stopped = false;
        for (std::uint64_t index = 0; index < archive_.entry_count() && !stopped; ++index) {
            // Entries without data never write, so Ctrl+C is looked for here too.
            if (fs_.interrupted()) {
                stopped = true;
                break;
            }
            if (!archive_.read_entry(index, &entry_)) {
                say(Line().text(kReadError).path(shown_name));
                not_done += archive_.entry_count() - index;
                break;
            }
            Outcome outcome = testing ? test_entry(index) : extract_entry(index);
            if (outcome == Outcome::done) ++done;
            if (outcome == Outcome::not_done || outcome == Outcome::interrupted) ++not_done;
            if (outcome == Outcome::left_out) ++left_out;
            stopped = outcome == Outcome::interrupted;
        }
        inflateEnd(&inflater_);
        if (stopped) say(Line().text(kExtractionInterrupted));
        Line count;
        say(tally(count, testing, done, not_done + left_out));
        if (write_failed_) return kWriteFailed;
        if (not_done != 0 || stopped) return kSomeEntryNotDone;
        return left_out == 0 ? kAllDone : kNotAllowedLeftOut;
    }

private:
    enum class Outcome { done, not_done, skipped, interrupted, left_out };

    void say(const Line& line) { fs_.print(line.c_str()); }

    Outcome fail(const char* reason) {
        say(Line().text(reason).name(entry_));
        return Outcome::not_done;
    }

    // The reason this entry may not be written, or nullptr.
    const char* refusal(std::uint64_t index) {
        if (entry_.name_too_long) return kNameTooLong;
        if (entry_.name_invalid) return kNameInvalid;
        if (const char* problem = name_problem(judge_name(entry_.name))) return problem;
        if (entry_.is_symbolic_link()) return kSymbolicLink;
        if (archive_.overlaps(index)) return kOverlap;
        return nullptr;
    }

    // Encrypted entries and unknown methods: the message names the method.
    bool refuse_method() {
        bool encrypted = entry_.is_encrypted();
        if (!encrypted && (entry_.method == kStored || entry_.method == kDeflated)) return false;
        Line line;
        say(method_refusal(line, encrypted, entry_.method).name(entry_));
        return true;
    }

    // Checks the entry and its local header, and positions the reader on its data.
    Outcome prepare(std::uint64_t index) {
        if (const char* reason = refusal(index)) return fail(reason);
        return position(index);
    }

    // Checks the method and the local header of an entry whose name is safe,
    // and positions the reader on its data.
    Outcome position(std::uint64_t index) {
        if (refuse_method()) return Outcome::not_done;
        std::uint64_t data_offset = 0;
        LocalStatus local = archive_.find_data(data_, index, entry_, &data_offset);
        if (local != LocalStatus::ok) return fail(local_problem(local));
        reader_.start(entry_, data_offset);
        return Outcome::done;
    }

    Outcome test_entry(std::uint64_t index) {
        Outcome prepared = prepare(index);
        if (prepared != Outcome::done) return prepared;
        const unsigned char* bytes;
        std::size_t length;
        EntryReader::Step step;
        while ((step = reader_.next(&bytes, &length)) == EntryReader::Step::data)
            if (fs_.interrupted()) {
                fail(kInterruptedTesting);
                return Outcome::interrupted;
            }
        if (step != EntryReader::Step::done) return fail(data_problem(step));
        say(Line().text(kTested).name(entry_));
        return Outcome::done;
    }

    Outcome extract_entry(std::uint64_t index) {
        if (const char* reason = refusal(index)) return fail(reason);
        // The stored name as a path; without -D only its last part.
        char target[kMaxNameUtf8];
        entry_path(entry_.name, target);
        bool folder = entry_.is_folder();
        if (!options_.recreate_folders) {
            if (folder) return Outcome::skipped;
            const char* last = std::strrchr(target, '/');
            if (last != nullptr) std::memmove(target, last + 1, std::strlen(last));
        }
        if (!may_write(target, folder)) {
            say(Line().text(kNotAllowed).name(entry_));
            return Outcome::left_out;
        }
        Outcome positioned = position(index);
        if (positioned != Outcome::done) return positioned;
        if (folder) {
            if (!make_folders(target, true)) return fail(kCannotMakeFolder);
            return Outcome::done;
        }
        if (!make_folders(target, false)) return fail(kCannotMakeFolderFor);
        if (!options_.overwrite && fs_.exists(target)) return fail(kAlreadyExists);
        return write_entry(target);
    }

    // Whether an entry may land at target. With PKUNZIP_ONLY set, only a file
    // whose landing path is one of its names, in any letter case, may; a
    // folder may not either, except the current folder itself ("./"), which
    // makes nothing.
    bool may_write(const char* target, bool folder) const {
        if (options_.only == nullptr) return true;
        if (folder) return target[0] == '\0';
        const char* name = options_.only;
        for (;;) {
            const char* end = std::strchr(name, ';');
            std::size_t length =
                end != nullptr ? static_cast<std::size_t>(end - name) : std::strlen(name);
            if (length == std::strlen(target) &&
                same_prefix_ignoring_ascii_case(name, target, length))
                return true;
            if (end == nullptr) return false;
            name = end + 1;
        }
    }

    // Makes every folder on the way to path, and path itself with last; the
    // folder made last time is remembered, so a run of entries in one folder
    // costs no calls.
    bool make_folders(const char* path, bool last) {
        char folder[kMaxNameUtf8];
        std::strcpy(folder, path);
        if (!last) {
            char* slash = std::strrchr(folder, '/');
            if (slash == nullptr) return true;
            *slash = '\0';
        }
        std::size_t length = std::strlen(folder);
        if (length == 0) return true;
        if (std::strncmp(known_folder_, folder, length) == 0 &&
            (known_folder_[length] == '\0' || known_folder_[length] == '/'))
            return true;
        for (char* c = folder;; ++c) {
            if (*c == '/' || *c == '\0') {
                char kept = *c;
                *c = '\0';
                if (!fs_.make_folder(folder)) return false;
                *c = kept;
                if (kept == '\0') break;
            }
        }
        std::strcpy(known_folder_, folder);
        return true;
    }

    // Writes the data to a new temporary file beside the target and gives it
    // the target's name only once the reader has found them whole. Whatever
    // goes wrong after its creation, the temporary file goes.
    Outcome write_entry(const char* target) {
        char temporary[kMaxNameUtf8 + 32];
        if (!create_temporary(target, temporary)) return fail(kCannotCreateFile);
        const char* problem = fill_and_name(temporary, target);
        if (problem == nullptr) {
            say(Line().text(kExtracted).name(entry_));
            return Outcome::done;
        }
        fs_.remove_file(temporary);
        fail(problem);
        return problem == kInterruptedWriting ? Outcome::interrupted : Outcome::not_done;
    }

    const char* write_failed() {
        write_failed_ = true;
        return kWriteError;
    }

    // Fills the temporary file and moves it over the target; the reason it
    // could not, or nullptr.
    const char* fill_and_name(const char* temporary, const char* target) {
        const unsigned char* bytes;
        std::size_t length;
        EntryReader::Step step;
        while ((step = reader_.next(&bytes, &length)) == EntryReader::Step::data) {
            if (!fs_.write_file(bytes, length)) return write_failed();
            if (fs_.interrupted()) return kInterruptedWriting;
        }
        if (step != EntryReader::Step::done) return data_problem(step);
        FileTime time = {entry_.dos_date, entry_.dos_time, entry_.has_unix_time, entry_.unix_time};
        if (!fs_.close_file(time)) return write_failed();
        switch (fs_.move_file(temporary, target, options_.overwrite)) {
            case Moved::yes:
                return nullptr;
            case Moved::target_exists:
                return kAlreadyExists;
            case Moved::failed:
                break;
        }
        return kCannotName;
    }

    // A new file in the target's folder, under a name that is not the
    // target's: a leftover or a real file of that name is never touched,
    // since creation fails on any existing name and the next number is tried.
    bool create_temporary(const char* target, char* temporary) {
        const char* slash = std::strrchr(target, '/');
        std::size_t folder_length = slash == nullptr ? 0 : slash + 1 - target;
        const char* target_name = target + folder_length;
        for (int attempt = 0; attempt < 1000; ++attempt) {
            std::memcpy(temporary, target, folder_length);
            Line name;
            name.text("~pkunzip-").number(++temporary_number_).text(".tmp");
            std::strcpy(temporary + folder_length, name.c_str());
            if (same_ignoring_ascii_case(name.c_str(), target_name)) continue;
            Created created = fs_.create_file(temporary);
            if (created == Created::yes) return true;
            if (created == Created::failed) return false;
        }
        return false;
    }

    const Options& options_;
    FileSystem& fs_;
    WindowedReader directory_;
    WindowedReader data_;
    ZipArchive archive_;
    z_stream inflater_;
    EntryReader reader_;
    ZipEntry entry_;
    char known_folder_[kMaxNameUtf8] = "";
    unsigned temporary_number_ = 0;
    bool write_failed_ = false;
};

}  // namespace

int process_archive(ByteSource& archive, const char* shown_name, const Options& options,
                    FileSystem& file_system) {
    Extraction extraction(archive, options, file_system);
    return extraction.run(shown_name);
}

int run(const Options& given, FileSystem& file_system) {
    Options options = given;
    // A value that cannot be read allows nothing: ignoring it would write
    // what the program that set it wanted kept out.
    switch (file_system.read_variable("PKUNZIP_ONLY", g_only, sizeof g_only)) {
        case Variable::unset:
            break;
        case Variable::read:
            options.only = g_only;
            break;
        case Variable::too_long:
            options.only = "";
            break;
    }
    char name[kMaxPath];
    if (!file_system.argument_to_utf8(options.archive, name, kMaxPath - 4)) {
        file_system.print(kArchiveNameTooLong);
        return kArchiveUnusable;
    }
    std::size_t length = std::strlen(name);
    ByteSource* archive = nullptr;
    if (!ends_with_zip(name)) {
        std::strcpy(name + length, ".ZIP");
        archive = file_system.open_archive(name);
        if (archive == nullptr) {
            std::strcpy(name + length, ".zip");
            archive = file_system.open_archive(name);
        }
        if (archive == nullptr) name[length] = '\0';
    }
    if (archive == nullptr) archive = file_system.open_archive(name);
    if (archive == nullptr) {
        if (!ends_with_zip(name)) std::strcpy(name + length, ".ZIP");
        Line line;
        file_system.print(line.text(kCannotOpenArchive).path(name).c_str());
        return kArchiveUnusable;
    }
    int status = process_archive(*archive, name, options, file_system);
    file_system.close_archive();
    return status;
}

}  // namespace pkunzip
