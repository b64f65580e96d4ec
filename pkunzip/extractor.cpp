#include "extractor.h"

#include <zlib.h>

#include <cstring>

namespace pkunzip {

namespace {

// Fixed buffers: memory does not grow with the size of an entry or archive.
// The directory window holds the end record with the longest comment.
unsigned char g_directory_window[1 << 17];
unsigned char g_data_window[1 << 19];
unsigned char g_output[1 << 19];

// One line of output, cut short rather than overrun.
class Line {
public:
    Line& text(const char* text) {
        while (*text != '\0' && length_ + 1 < sizeof buffer_) buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
        return *this;
    }
    // An entry's name as stored; only control characters, which would play
    // tricks on the console, are shown as "?".
    Line& name(const char* name) {
        for (; *name != '\0' && length_ + 1 < sizeof buffer_; ++name) {
            unsigned char c = static_cast<unsigned char>(*name);
            buffer_[length_++] = c < 0x20 || c == 0x7F ? '?' : *name;
        }
        buffer_[length_] = '\0';
        return *this;
    }
    Line& number(std::uint64_t value, int width = 0) {
        char digits[24];
        int count = 0;
        do {
            digits[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        for (int pad = width - count; pad > 0; --pad) text(" ");
        char shown[24];
        for (int i = 0; i < count; ++i) shown[i] = digits[count - 1 - i];
        shown[count] = '\0';
        return text(shown);
    }
    // Two digits, with a leading zero.
    Line& two_digits(unsigned value) {
        char shown[3] = {static_cast<char>('0' + value / 10 % 10),
                         static_cast<char>('0' + value % 10), '\0'};
        return text(shown);
    }
    // Eight hexadecimal digits, as CRC-32 values are shown.
    Line& hex32(std::uint32_t value) {
        char shown[9];
        for (int i = 7; i >= 0; --i, value >>= 4) shown[i] = "0123456789abcdef"[value & 0xF];
        shown[8] = '\0';
        return text(shown);
    }
    const char* c_str() const { return buffer_; }

private:
    char buffer_[kMaxNameUtf8 + 256];
    std::size_t length_ = 0;
};

const char* method_name(std::uint16_t method) {
    switch (method) {
        case 0:
            return "stored";
        case 1:
            return "shrunk";
        case 2:
        case 3:
        case 4:
        case 5:
            return "reduced";
        case 6:
            return "imploded";
        case 8:
            return "deflate";
        case 9:
            return "deflate64";
        case 10:
            return "terse";
        case 12:
            return "bzip2";
        case 14:
            return "lzma";
        case 93:
            return "zstd";
        case 95:
            return "xz";
        case 96:
            return "jpeg";
        case 97:
            return "wavpack";
        case 98:
            return "ppmd";
        case 99:
            return "aes";
        default:
            return "?";
    }
}

// Streams one entry's data, inflating deflated ones, and counts and hashes
// every byte on the way. It ends with done only when the size and CRC-32
// match the directory; it stops as soon as the data outgrow the size.
class EntryReader {
public:
    enum class Step { data, done, damaged, bad_crc, read_error };

    EntryReader(WindowedReader& data, z_stream& inflater) : data_(data), inflater_(inflater) {}

    void start(const ZipEntry& entry, std::uint64_t data_offset) {
        entry_ = &entry;
        offset_ = data_offset;
        left_ = entry.compressed_size;
        produced_ = 0;
        crc_ = crc32(0L, Z_NULL, 0);
        // Some zippers write an empty file as deflate with no data at all.
        deflated_ = entry.method == kDeflated && entry.compressed_size > 0;
        ended_ = false;
        broken_ = !deflated_ && entry.compressed_size != entry.uncompressed_size;
        if (deflated_) {
            inflateReset(&inflater_);
            inflater_.avail_in = 0;
        }
    }

    // Gives the next piece of data, or how the entry ended.
    Step next(const unsigned char** bytes, std::size_t* length) {
        if (broken_) return Step::damaged;
        return deflated_ ? next_inflated(bytes, length) : next_stored(bytes, length);
    }

private:
    Step next_stored(const unsigned char** bytes, std::size_t* length) {
        if (left_ == 0) return finish();
        const unsigned char* piece = take_input(length);
        if (piece == nullptr) return Step::read_error;
        *bytes = piece;
        return count(piece, *length);
    }

    Step next_inflated(const unsigned char** bytes, std::size_t* length) {
        for (;;) {
            if (ended_) return finish();
            if (inflater_.avail_in == 0 && left_ > 0) {
                std::size_t size;
                const unsigned char* piece = take_input(&size);
                if (piece == nullptr) return Step::read_error;
                inflater_.next_in = const_cast<unsigned char*>(piece);
                inflater_.avail_in = static_cast<uInt>(size);
            }
            inflater_.next_out = g_output;
            inflater_.avail_out = sizeof g_output;
            int result = inflate(&inflater_, Z_NO_FLUSH);
            std::size_t made = sizeof g_output - inflater_.avail_out;
            if (result == Z_STREAM_END) {
                ended_ = true;
            } else if (result == Z_BUF_ERROR) {
                // No progress with all of the entry's data given: cut short.
                if (made == 0 && inflater_.avail_in == 0 && left_ == 0) return Step::damaged;
            } else if (result != Z_OK) {
                return Step::damaged;
            }
            if (made > 0) {
                *bytes = g_output;
                *length = made;
                return count(g_output, made);
            }
        }
    }

    const unsigned char* take_input(std::size_t* size) {
        *size = left_ < data_.capacity() ? static_cast<std::size_t>(left_) : data_.capacity();
        const unsigned char* piece = data_.view(offset_, *size);
        offset_ += *size;
        left_ -= *size;
        return piece;
    }

    Step count(const unsigned char* bytes, std::size_t length) {
        if (length > entry_->uncompressed_size - produced_) return Step::damaged;
        produced_ += length;
        crc_ = crc32(crc_, bytes, static_cast<uInt>(length));
        return Step::data;
    }

    Step finish() {
        if (produced_ != entry_->uncompressed_size) return Step::damaged;
        return crc_ == entry_->crc32 ? Step::done : Step::bad_crc;
    }

    WindowedReader& data_;
    z_stream& inflater_;
    const ZipEntry* entry_ = nullptr;
    std::uint64_t offset_ = 0;
    std::uint64_t left_ = 0;
    std::uint64_t produced_ = 0;
    uLong crc_ = 0;
    bool deflated_ = false;
    bool ended_ = false;
    bool broken_ = false;
};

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

class Extraction {
public:
    Extraction(ByteSource& archive, const Options& options, FileSystem& file_system)
        : options_(options),
          fs_(file_system),
          directory_(archive, g_directory_window, sizeof g_directory_window),
          data_(archive, g_data_window, sizeof g_data_window),
          reader_(data_, inflater_) {}

    int run(const char* shown_name) {
        // An archive that cannot be used gets one line, naming it.
        ArchiveStatus status = archive_.open(directory_);
        if (status != ArchiveStatus::ok) {
            say(Line().text(archive_problem(status)).name(shown_name));
            return kArchiveUnusable;
        }
        say(Line().text("Archivio: ").name(shown_name));
        if (options_.mode == Mode::list) return list();
        std::memset(&inflater_, 0, sizeof inflater_);
        // Raw deflate with the largest window: the entry data have no zlib header.
        if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK) {
            say(Line().text("Memoria insufficiente per leggere l'archivio: ").name(shown_name));
            return kArchiveUnusable;
        }
        bool testing = options_.mode == Mode::test;
        std::uint64_t done = 0;
        std::uint64_t not_done = 0;
        bool stopped = false;
        for (std::uint64_t index = 0; index < archive_.entry_count() && !stopped; ++index) {
            // Entries without data never write, so Ctrl+C is looked for here too.
            if (fs_.interrupted()) {
                stopped = true;
                break;
            }
            if (!archive_.read_entry(index, &entry_)) {
                say(Line().text("Errore di lettura dell'archivio: ").name(shown_name));
                not_done += archive_.entry_count() - index;
                break;
            }
            Outcome outcome = testing ? test_entry(index) : extract_entry(index);
            if (outcome == Outcome::done) ++done;
            if (outcome == Outcome::not_done || outcome == Outcome::interrupted) ++not_done;
            stopped = outcome == Outcome::interrupted;
        }
        inflateEnd(&inflater_);
        if (stopped) say(Line().text("Estrazione interrotta."));
        say(Line()
                .text(testing ? "Voci verificate: " : "Voci estratte: ")
                .number(done)
                .text(testing ? ", con errori: " : ", non estratte: ")
                .number(not_done));
        return not_done == 0 && !stopped ? kAllDone : kSomeEntryNotDone;
    }

private:
    enum class Outcome { done, not_done, skipped, interrupted };

    static const char* archive_problem(ArchiveStatus status) {
        switch (status) {
            case ArchiveStatus::not_zip:
                return "Non e' un archivio ZIP, oppure e' incompleto: ";
            case ArchiveStatus::damaged:
                return "La directory dell'archivio e' danneggiata: ";
            case ArchiveStatus::multi_disk:
                return "Archivio su piu' dischi, non gestito: ";
            case ArchiveStatus::bad_zip64_locator:
                return "Il localizzatore Zip64 dell'archivio manca o e' danneggiato: ";
            case ArchiveStatus::out_of_memory:
                return "Memoria insufficiente per leggere l'archivio: ";
            case ArchiveStatus::read_error:
            case ArchiveStatus::ok:
                break;
        }
        return "Errore di lettura dell'archivio: ";
    }

    void say(const Line& line) { fs_.print(line.c_str()); }

    Outcome fail(const char* reason) {
        say(Line().text(reason).name(entry_.name));
        return Outcome::not_done;
    }

    // The reason this entry may not be written, or nullptr.
    const char* refusal(std::uint64_t index) {
        if (entry_.name_too_long) return "Rifiutato, nome troppo lungo: ";
        if (entry_.name_invalid) return "Rifiutato, nome non valido: ";
        switch (judge_name(entry_.name)) {
            case NameVerdict::safe:
                break;
            case NameVerdict::empty:
                return "Rifiutato, nome vuoto o con una parte vuota: ";
            case NameVerdict::outside:
                return "Rifiutato, finirebbe fuori dalla cartella corrente: ";
            case NameVerdict::stream:
                return "Rifiutato, il nome contiene ':' (flusso di dati alternativo): ";
            case NameVerdict::device:
                return "Rifiutato, nome riservato a un dispositivo di Windows: ";
            case NameVerdict::trailing_dot_or_space:
                return "Rifiutato, una parte del nome finisce con un punto o uno spazio: ";
            case NameVerdict::bad_character:
                return "Rifiutato, il nome contiene caratteri non ammessi: ";
        }
        if (entry_.is_symbolic_link()) return "Rifiutato, collegamento simbolico: ";
        if (archive_.overlaps(index))
            return "Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: ";
        return nullptr;
    }

    // Encrypted entries and unknown methods: the message names the method.
    bool refuse_method() {
        bool encrypted = entry_.is_encrypted();
        if (!encrypted && (entry_.method == kStored || entry_.method == kDeflated)) return false;
        say(Line()
                .text(encrypted ? "Non estratto, file cifrato (metodo "
                                : "Non estratto, metodo di compressione non gestito (metodo ")
                .number(entry_.method)
                .text(", ")
                .text(method_name(entry_.method))
                .text("): ")
                .name(entry_.name));
        return true;
    }

    // Checks the entry and its local header, and positions the reader on its data.
    Outcome prepare(std::uint64_t index) {
        if (const char* reason = refusal(index)) return fail(reason);
        if (refuse_method()) return Outcome::not_done;
        std::uint64_t data_offset = 0;
        switch (archive_.find_data(data_, index, entry_, &data_offset)) {
            case LocalStatus::ok:
                break;
            case LocalStatus::bad_header:
                return fail("Rifiutato, intestazione locale mancante o danneggiata: ");
            case LocalStatus::name_mismatch:
                return fail("Rifiutato, l'intestazione locale non corrisponde alla directory: ");
            case LocalStatus::encrypted:
                return fail("Non estratto, file cifrato secondo l'intestazione locale: ");
            case LocalStatus::overlap:
                return fail("Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: ");
            case LocalStatus::read_error:
                return fail("Errore di lettura dell'archivio: ");
        }
        reader_.start(entry_, data_offset);
        return Outcome::done;
    }

    static const char* data_problem(EntryReader::Step step) {
        if (step == EntryReader::Step::bad_crc) return "Errore, CRC non corrispondente: ";
        if (step == EntryReader::Step::read_error) return "Errore di lettura dell'archivio: ";
        return "Errore, dati danneggiati o incompleti: ";
    }

    Outcome test_entry(std::uint64_t index) {
        Outcome prepared = prepare(index);
        if (prepared != Outcome::done) return prepared;
        const unsigned char* bytes;
        std::size_t length;
        EntryReader::Step step;
        while ((step = reader_.next(&bytes, &length)) == EntryReader::Step::data)
            if (fs_.interrupted()) {
                fail("Interrotto: ");
                return Outcome::interrupted;
            }
        if (step != EntryReader::Step::done) return fail(data_problem(step));
        say(Line().text("Verificato: ").name(entry_.name));
        return Outcome::done;
    }

    Outcome extract_entry(std::uint64_t index) {
        Outcome prepared = prepare(index);
        if (prepared != Outcome::done) return prepared;
        // The stored name as a path; without -D only its last part.
        char target[kMaxNameUtf8];
        entry_path(entry_.name, target);
        bool folder = entry_.is_folder();
        if (!options_.recreate_folders) {
            if (folder) return Outcome::skipped;
            const char* last = std::strrchr(target, '/');
            if (last != nullptr) std::memmove(target, last + 1, std::strlen(last));
        }
        if (folder) {
            if (!make_folders(target, true)) return fail("Impossibile creare la cartella: ");
            return Outcome::done;
        }
        if (!make_folders(target, false)) return fail("Impossibile creare la cartella per: ");
        if (!options_.overwrite && fs_.exists(target))
            return fail("Esiste gia', lasciato com'era: ");
        return write_entry(target);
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
        if (!create_temporary(target, temporary)) return fail("Impossibile creare il file: ");
        const char* problem = fill_and_name(temporary, target);
        if (problem == nullptr) {
            say(Line().text("Estratto: ").name(entry_.name));
            return Outcome::done;
        }
        fs_.remove_file(temporary);
        fail(problem);
        return problem == kInterrupted ? Outcome::interrupted : Outcome::not_done;
    }

    static constexpr const char* kInterrupted = "Interrotto, file non estratto: ";

    // Fills the temporary file and moves it over the target; the reason it
    // could not, or nullptr.
    const char* fill_and_name(const char* temporary, const char* target) {
        const unsigned char* bytes;
        std::size_t length;
        EntryReader::Step step;
        while ((step = reader_.next(&bytes, &length)) == EntryReader::Step::data) {
            if (!fs_.write_file(bytes, length)) return "Errore di scrittura (disco pieno?): ";
            if (fs_.interrupted()) return kInterrupted;
        }
        if (step != EntryReader::Step::done) return data_problem(step);
        FileTime time = {entry_.dos_date, entry_.dos_time, entry_.has_unix_time, entry_.unix_time};
        if (!fs_.close_file(time)) return "Errore di scrittura (disco pieno?): ";
        switch (fs_.move_file(temporary, target, options_.overwrite)) {
            case Moved::yes:
                return nullptr;
            case Moved::target_exists:
                return "Esiste gia', lasciato com'era: ";
            case Moved::failed:
                break;
        }
        return "Impossibile scrivere il file con il suo nome (in uso? sola lettura?): ";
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

    int list() {
        say(Line().text("  Dimensione   Compressa  Metodo    Data       Ora    CRC-32    Nome"));
        std::uint64_t total = 0;
        std::uint64_t index = 0;
        for (; index < archive_.entry_count(); ++index) {
            if (!archive_.read_entry(index, &entry_)) {
                say(Line().text("Errore di lettura dell'archivio"));
                return kArchiveUnusable;
            }
            unsigned day = entry_.dos_date & 0x1F;
            unsigned month = (entry_.dos_date >> 5) & 0x0F;
            unsigned year = 1980 + (entry_.dos_date >> 9);
            unsigned hour = entry_.dos_time >> 11;
            unsigned minute = (entry_.dos_time >> 5) & 0x3F;
            Line line;
            line.number(entry_.uncompressed_size, 12).number(entry_.compressed_size, 12).text("  ");
            const char* method = method_name(entry_.method);
            line.text(method);
            for (std::size_t pad = std::strlen(method); pad < 8; ++pad) line.text(" ");
            line.text(entry_.is_encrypted() ? "* " : "  ");
            line.two_digits(day).text("-").two_digits(month).text("-").number(year);
            line.text(" ").two_digits(hour).text(":").two_digits(minute).text("  ");
            line.hex32(entry_.crc32).text("  ");
            say(line.name(entry_.name));
            total += entry_.uncompressed_size;
        }
        say(Line().text("Voci: ").number(index).text(", byte in tutto: ").number(total));
        return kAllDone;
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
};

}  // namespace

int process_archive(ByteSource& archive, const char* shown_name, const Options& options,
                    FileSystem& file_system) {
    Extraction extraction(archive, options, file_system);
    return extraction.run(shown_name);
}

int run(const Options& options, FileSystem& file_system) {
    char name[kMaxPath];
    if (!file_system.argument_to_utf8(options.archive, name, kMaxPath - 4)) {
        file_system.print("Nome dell'archivio troppo lungo.");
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
        file_system.print(line.text("Impossibile aprire l'archivio: ").name(name).c_str());
        return kArchiveUnusable;
    }
    int status = process_archive(*archive, name, options, file_system);
    file_system.close_archive();
    return status;
}

}  // namespace pkunzip
