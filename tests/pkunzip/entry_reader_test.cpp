#include "entry_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <ostream>
#include <string>

#include "file_system_doubles.h"
#include "zip_builder.h"

namespace pkunzip {
namespace {

using test::crc_of;

struct Reading {
    EntryReader::Step end;
    std::string data;  // everything handed out before the end
};

// Reads an entry whose data are bytes, at offset 0 of a file holding them,
// with small windows so that every entry takes several pieces.
Reading read_entry(const std::string& bytes, std::uint16_t method, std::uint64_t compressed_size,
                   std::uint64_t uncompressed_size, std::uint32_t crc) {
    static unsigned char window[256];
    static unsigned char output[256];
    test::MemorySource source(bytes);
    WindowedReader data(source, window, sizeof window);
    z_stream inflater = {};
    EXPECT_EQ(Z_OK, inflateInit2(&inflater, -MAX_WBITS));
    std::unique_ptr<ZipEntry> entry(new ZipEntry());
    entry->method = method;
    entry->compressed_size = compressed_size;
    entry->uncompressed_size = uncompressed_size;
    entry->crc32 = crc;
    EntryReader reader(data, inflater, output, sizeof output);
    reader.start(*entry, 0);
    Reading reading;
    const unsigned char* piece;
    std::size_t length;
    while ((reading.end = reader.next(&piece, &length)) == EntryReader::Step::data)
        reading.data.append(reinterpret_cast<const char*>(piece), length);
    inflateEnd(&inflater);
    return reading;
}

}  // namespace

void PrintTo(EntryReader::Step step, std::ostream* out) {
    static const char* const kNames[] = {"data", "done", "damaged", "bad_crc", "read_error"};
    *out << kNames[static_cast<int>(step)];
}

namespace {

struct ReaderCase {
    const char* label;
    std::string bytes;  // the file, the entry's data at its start
    std::uint16_t method;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::uint32_t crc;
    EntryReader::Step end;
    std::string data;  // what is handed out before the end, or begins it
    bool whole;        // all of data, not just a beginning of it
};

TEST(EntryReaderTest, EndsDoneOnlyWhenSizeAndCrcMatch) {
    std::string text;
    for (int i = 0; i < 200; ++i) text += "riga " + std::to_string(i) + " del file\n";
    std::string packed = test::deflate(text);
    std::uint32_t crc = crc_of(text);
    using Step = EntryReader::Step;
    const ReaderCase cases[] = {
        {"stored, right", text, kStored, text.size(), text.size(), crc, Step::done, text, true},
        {"deflated, right", packed, kDeflated, packed.size(), text.size(), crc, Step::done, text,
         true},
        {"empty deflate without data", "", kDeflated, 0, 0, crc_of(""), Step::done, "", true},
        {"stored, bad CRC", text, kStored, text.size(), text.size(), crc ^ 1, Step::bad_crc, text,
         true},
        {"deflated, bad CRC", packed, kDeflated, packed.size(), text.size(), crc ^ 1, Step::bad_crc,
         text, true},
        // Short: the data end before the size the directory gives.
        {"deflated, inflating to less", packed, kDeflated, packed.size(), text.size() + 1, crc,
         Step::damaged, text, true},
        {"stored, shorter than its size", text, kStored, text.size(), text.size() + 1, crc,
         Step::damaged, "", true},
        {"deflated, cut", packed.substr(0, packed.size() / 2), kDeflated, packed.size() / 2,
         text.size(), crc, Step::damaged, text, false},
        // Long: stopped at the size, before a byte past it is handed out.
        {"deflated, inflating to more", packed, kDeflated, packed.size(), 100, crc, Step::damaged,
         "", true},
        {"deflated, not deflate", std::string(64, '\xFF'), kDeflated, 64, 10, crc, Step::damaged,
         "", true},
        {"stored, past the end of the file", text, kStored, text.size() + 1, text.size() + 1, crc,
         Step::read_error, text, false},
    };
    for (const ReaderCase& c : cases) {
        Reading reading =
            read_entry(c.bytes, c.method, c.compressed_size, c.uncompressed_size, c.crc);
        EXPECT_EQ(c.end, reading.end) << c.label;
        if (c.whole) {
            EXPECT_EQ(c.data, reading.data) << c.label;
        } else {
            EXPECT_LT(reading.data.size(), c.data.size()) << c.label;
            EXPECT_EQ(c.data.substr(0, reading.data.size()), reading.data) << c.label;
        }
    }
}

}  // namespace
}  // namespace pkunzip
