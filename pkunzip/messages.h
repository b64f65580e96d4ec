// The extractor's words: one line of output built piece by piece, and the
// message for each way an archive, an entry's name, its local header or its
// data can fail. Every message is one line, naming what it is about.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "entry_name.h"
#include "entry_reader.h"
#include "zip_archive.h"

namespace pkunzip {

// One line of output, cut short rather than overrun.
class Line {
public:
    Line& text(const char* text) {
        while (*text != '\0' && length_ + 1 < sizeof buffer_) buffer_[length_++] = *text++;
        buffer_[length_] = '\0';
        return *this;
    }
    // The archive's path as given; only control characters, which would
    // play tricks on the console, are shown as "?".
    Line& path(const char* path) {
        for (; *path != '\0' && length_ + 1 < sizeof buffer_; ++path) {
            unsigned char c = static_cast<unsigned char>(*path);
            buffer_[length_++] = c < 0x20 || c == 0x7F ? '?' : *path;
        }
        buffer_[length_] = '\0';
        return *this;
    }
    // An entry's name as stored, in its printed form (show_name), so that
    // two different names never show alike.
    Line& name(const ZipEntry& entry) {
        if (entry.name_shown) return text(entry.name);
        length_ +=
            show_name(reinterpret_cast<const unsigned char*>(entry.name), std::strlen(entry.name),
                      true, buffer_ + length_, sizeof buffer_ - length_);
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
    char buffer_[kMaxShownName + 256];
    std::size_t length_ = 0;
};

// The extractor's lines: each text followed by the name of the archive or
// entry it is about, unless it ends with a full stop.
extern const char kArchiveHeading[];
extern const char kArchiveNameTooLong[];
extern const char kCannotOpenArchive[];
extern const char kOutOfMemory[];
extern const char kReadError[];
extern const char kExtractionInterrupted[];
extern const char kNameTooLong[];
extern const char kNameInvalid[];
extern const char kSymbolicLink[];
extern const char kOverlap[];
extern const char kInterruptedTesting[];
extern const char kTested[];
extern const char kExtracted[];
extern const char kCannotMakeFolder[];
extern const char kCannotMakeFolderFor[];
extern const char kAlreadyExists[];
extern const char kCannotCreateFile[];
extern const char kInterruptedWriting[];
extern const char kWriteError[];
extern const char kCannotName[];
extern const char kNotAllowed[];

// The closing count of a run: "Voci estratte: 3, non estratte: 1", or with
// testing "Voci verificate: 3, con errori: 1".
Line& tally(Line& line, bool testing, std::uint64_t done, std::uint64_t not_done);

// The start of the line refusing an encrypted entry or an unknown method,
// naming the method: "Non estratto, file cifrato (metodo 99, aes): ".
Line& method_refusal(Line& line, bool encrypted, std::uint16_t method);

// The listing's column heading, and its line for an entry it cannot read,
// which ends the listing and names nothing.
extern const char kListingHeading[];
extern const char kListingReadError[];

// The listing's closing line: "Voci: 3, byte in tutto: 5001".
Line& listing_total(Line& line, std::uint64_t entries, std::uint64_t bytes);

// The usage, one line each, shown for a command line without an archive;
// and the line for each other wrong command line, followed by the argument
// at fault unless it ends with a full stop.
extern const char* const kUsage[6];
extern const char kUnknownOption[];
extern const char kSecondArchive[];
extern const char kTwoModes[];

// The method's usual name ("deflate", "bzip2"), or "?".
const char* method_name(std::uint16_t method);

// The start of the line for each fault; the name of the archive or entry
// follows. name_problem gives nullptr for a safe name, local_problem for ok.
const char* archive_problem(ArchiveStatus status);
const char* name_problem(NameVerdict verdict);
const char* local_problem(LocalStatus status);
const char* data_problem(EntryReader::Step step);

}  // namespace pkunzip
