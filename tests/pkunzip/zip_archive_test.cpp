/*
 * Exercises ZipArchive and WindowedReader on archives made in memory by test::build_zip, often
 * then spoiled at fixed byte offsets of the ZIP records. read_archive reads each one as the
 * extractor does: open through one WindowedReader for the directory, then for each entry
 * read_entry, overlaps and find_data through a second, smaller reader, gathering the results in a
 * Reading. Most tests run a table of labelled cases, so a failure names the archive that broke it.
 * Together they cover finding and checking the directory, offsets shifted by leading bytes, name
 * decoding, overlapping data and local headers that disagree with the directory.
 */
#include "zip_archive.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "file_system_doubles.h"
#include "zip_builder.h"

namespace pkunzip {
namespace {

using test::Entry;
using test::file;
using test::Layout;

// An archive read the way the extractor reads it: each entry from the
// directory, then its local header.
struct Reading {
    // Each vector below holds one item per entry, in directory order; all stay empty when open
    // fails.
    ArchiveStatus status;
    std::vector<ZipEntry> entries;
    std::vector<bool> overlaps;
    std::vector<LocalStatus> local;
    std::vector<std::uint64_t> data_offsets;
    std::vector<std::uint64_t> local_header_offsets() const {
        std::vector<std::uint64_t> offsets;
        for (const ZipEntry& entry : entries) offsets.push_back(entry.local_header_offset);
        return offsets;
    }
};

Reading read_archive(const std::string& bytes) {
    // Static so the 128 KiB and 4 KiB windows do not sit on the stack; every call shares them, so
    // read_archive must not run twice at once.
    static unsigned char directory_window[1 << 17];
    static unsigned char data_window[1 << 12];
    test::MemorySource source(bytes);
    // Two readers on one source keep the directory's window apart from the one used for local
    // headers.
    WindowedReader directory(source, directory_window, sizeof directory_window);
    WindowedReader data(source, data_window, sizeof data_window);
    ZipArchive archive;
    Reading reading;
    reading.status = archive.open(directory);
    if (reading.status != ArchiveStatus::ok) return reading;
    // On the heap, reused for every entry and copied into the Reading each time.
    std::unique_ptr<ZipEntry> entry(new ZipEntry);
    for (std::uint64_t i = 0; i < archive.entry_count(); ++i) {
        EXPECT_TRUE(archive.read_entry(i, entry.get()));
        reading.entries.push_back(*entry);
        reading.overlaps.push_back(archive.overlaps(i));
        std::uint64_t offset = 0;
        // find_data gets the entry just read and reports through offset where that entry's data
        // start.
        reading.local.push_back(archive.find_data(data, i, *entry, &offset));
        reading.data_offsets.push_back(offset);
    }
    return reading;
}

// B.TXT is stored (method 0); neither entry nor the archive has a comment, the base most byte
// edits below start from.
std::string two_files() {
    return test::build_zip({file("A.TXT", "alpha\n"), file("B.TXT", "beta\n", 0)});
}

std::string with_byte(std::string bytes, std::size_t at, char value) {
    // at() throws for a position past the end instead of writing out of bounds.
    bytes.at(at) = value;
    return bytes;
}

// The last occurrence, so an end record is found after any earlier identical bytes.
std::size_t end_record(const std::string& bytes) { return bytes.rfind("PK\x05\x06"); }

struct StructureCase {
    const char* label;
    std::string archive;
    ArchiveStatus status;
    // The entries read_archive returns, which is 0 whenever open failed.
    std::size_t count;
};

TEST(ZipArchiveTest, FindsAndChecksTheDirectory) {
    std::string two = two_files();
    std::size_t end = end_record(two);
    Layout long_comment;
    long_comment.comment = std::string(0xFFFF, 'c');
    Layout fake_end_in_comment;
    fake_end_in_comment.comment = "PK\x05\x06 not a record";
    Layout zip64 = test::zip64_end();
    Layout wrong_count;
    wrong_count.declared_count = 3;
    Layout second_disk = test::on_disk(1);
    Layout zip64_second_disk = zip64;
    zip64_second_disk.disk_number = 1;
    Layout zip64_wrong_count = zip64;
    zip64_wrong_count.declared_count = 1;
    Entry maxed_offset = file("A.TXT", "alpha\n");
    maxed_offset.offset_delta = 0xFFFFFFFF;  // the first entry lies at 0
    std::string zip64_archive = test::build_zip({file("A.TXT", "alpha\n")}, zip64);
    std::size_t locator = zip64_archive.rfind("PK\x06\x07");
    Entry lookalike =
        test::with_central_extra(file("A.TXT", "alpha\n"), test::locator_lookalike_field());
    // The last header's name, extra and comment lengths, each one byte
    // longer than the directory holds: the bytes after it are the end record.
    std::size_t last_header = two.rfind("PK\x01\x02");
    // In a central header the name, extra and comment lengths sit at 28, 30 and 32; B.TXT's 5-byte
    // name is declared as 6.
    std::string name_past_directory = with_byte(two, last_header + 28, 5 + 1);
    std::string extra_past_directory = with_byte(two, last_header + 30, 1);
    std::string comment_past_directory = with_byte(two, last_header + 32, 1);
    // Both sizes maxed, and a Zip64 field holding only the first: the bytes
    // after it (a timestamp field) are no compressed size.
    std::string one_value =
        std::string("\x01\x00\x08\x00", 4) + std::string("\x01\0\0\0\0\0\0\0", 8);
    std::string short_zip64 = test::build_zip({test::with_central_extra(
        file("A", "a", 0), one_value + test::timestamp_field(852076800))});
    std::size_t short_header = short_zip64.rfind("PK\x01\x02");
    // Bytes 20 to 27 of the central header are the compressed and uncompressed sizes, each set to
    // 0xFFFFFFFF.
    for (std::size_t at = short_header + 20; at < short_header + 28; ++at) short_zip64[at] = '\xFF';

    // In the end record bytes 12 to 15 hold the directory size, 16 to 19 its offset and 20 to 21
    // the comment length; setting byte 19 to 1 adds 16 MiB to the offset, byte 14 to 1 adds 65,536
    // to the size, and byte 20 to 9 claims a 9-byte comment the file lacks.
    const StructureCase cases[] = {
        {"two entries", two, ArchiveStatus::ok, 2},
        {"no entries", test::build_zip({}), ArchiveStatus::ok, 0},
        {"longest comment", test::build_zip({file("A", "a")}, long_comment), ArchiveStatus::ok, 1},
        {"end record inside the comment", test::build_zip({file("A", "a")}, fake_end_in_comment),
         ArchiveStatus::ok, 1},
        {"bytes after the end record", two + "trailing", ArchiveStatus::ok, 2},
        {"Zip64 end record", test::build_zip({file("A", "a"), file("B", "b")}, zip64),
         ArchiveStatus::ok, 2},
        {"not an archive", std::string(200, 'x'), ArchiveStatus::not_zip, 0},
        {"shorter than an end record", two.substr(end + 1), ArchiveStatus::not_zip, 0},
        {"empty file", "", ArchiveStatus::not_zip, 0},
        {"comment longer than the file", with_byte(two, end + 20, 9), ArchiveStatus::not_zip, 0},
        {"cut before the end record", two.substr(0, end), ArchiveStatus::not_zip, 0},
        {"directory past the end", with_byte(two, end + 19, 1), ArchiveStatus::damaged, 0},
        {"directory size too large", with_byte(two, end + 14, 1), ArchiveStatus::damaged, 0},
        {"count says three", test::build_zip({file("A", "a"), file("B", "b")}, wrong_count),
         ArchiveStatus::damaged, 0},
        {"bad central signature", with_byte(two, two.find("PK\x01\x02") + 3, 9),
         ArchiveStatus::damaged, 0},
        {"a name past the directory's end", name_past_directory, ArchiveStatus::damaged, 0},
        {"an extra field past the directory's end", extra_past_directory, ArchiveStatus::damaged,
         0},
        {"a comment past the directory's end", comment_past_directory, ArchiveStatus::damaged, 0},
        {"offset maxed without Zip64 field", test::build_zip({maxed_offset}),
         ArchiveStatus::damaged, 0},
        {"sizes maxed with a Zip64 field too short for both", short_zip64, ArchiveStatus::damaged,
         0},
        {"second disk", test::build_zip({file("A", "a")}, second_disk), ArchiveStatus::multi_disk,
         0},
        {"Zip64 second disk", test::build_zip({file("A", "a")}, zip64_second_disk),
         ArchiveStatus::multi_disk, 0},
        {"Zip64 count wrong", test::build_zip({file("A", "a"), file("B", "b")}, zip64_wrong_count),
         ArchiveStatus::damaged, 0},
        {"Zip64 locator pointing nowhere", with_byte(zip64_archive, locator + 8, 0x7F),
         ArchiveStatus::bad_zip64_locator, 0},
        {"Zip64 locator pointing at no Zip64 end record",
         with_byte(zip64_archive, zip64_archive.rfind("PK\x06\x06") + 3, 9),
         ArchiveStatus::bad_zip64_locator, 0},
        {"Zip64 locator with a spoiled signature", with_byte(zip64_archive, locator + 3, 9),
         ArchiveStatus::bad_zip64_locator, 0},
        {"Zip64 locator missing",
         zip64_archive.substr(0, locator) + zip64_archive.substr(locator + 20),
         ArchiveStatus::bad_zip64_locator, 0},
        {"bytes like a Zip64 locator before a plain end record", test::build_zip({lookalike}),
         ArchiveStatus::ok, 1},
        {"bytes like a Zip64 locator before a plain end record of a second disk",
         test::build_zip({lookalike}, second_disk), ArchiveStatus::multi_disk, 0},
    };
    // Each case is checked on both its status and how many entries it yields.
    for (const StructureCase& c : cases) {
        Reading reading = read_archive(c.archive);
        EXPECT_EQ(c.status, reading.status) << c.label;
        EXPECT_EQ(c.count, reading.entries.size()) << c.label;
    }
}

// Bytes before an archive (a mail header, a self-extracting program) leave
// every offset in it short by their length: the archive is read from where
// its end record shows that it begins, as unzip reads it.
TEST(ZipArchiveTest, ReadsAnArchiveWithBytesBeforeIt) {
    struct Kind {
        const char* label;
        std::string archive;
    };
    std::string big(70000, 'q');
    const Kind kinds[] = {
        {"stored and deflated",
         test::build_zip({file("A.TXT", "alpha\n", 0), file("B.TXT", big), test::folder("C/")})},
        {"Zip64 end record",
         test::build_zip({file("A.TXT", "alpha\n"), file("B.TXT", big, 0)}, test::zip64_end())},
        {"Zip64 entries", test::build_zip({test::as_zip64(file("A.TXT", "alpha\n")),
                                           test::as_zip64(file("B.TXT", big, 0))})},
    };
    // 4096 equals the data window and 200000 is longer than the 131,072-byte directory window.
    const std::size_t prefixes[] = {1, 4, 30, 46, 4096, 200000};
    for (const Kind& kind : kinds) {
        Reading plain = read_archive(kind.archive);
        ASSERT_EQ(ArchiveStatus::ok, plain.status) << kind.label;
        for (std::size_t length : prefixes) {
            // A prefix of "PK" bytes, as a program's own data may hold.
            std::string prefix(length, 'M');
            // For length 1 no signature fits, for 4 one is written at 0, and for longer ones one
            // at each multiple of 64.
            for (std::size_t at = 0; at + 4 <= length; at += 64)
                prefix.replace(at, 4, "PK\x03\x04");
            std::string label = std::string(kind.label) + ", " + std::to_string(length) + " bytes";
            std::string bytes = prefix + kind.archive;
            Reading reading = read_archive(bytes);
            ASSERT_EQ(ArchiveStatus::ok, reading.status) << label;
            ASSERT_EQ(plain.entries.size(), reading.entries.size()) << label;
            for (std::size_t i = 0; i < reading.entries.size(); ++i) {
                EXPECT_STREQ(plain.entries[i].name, reading.entries[i].name) << label;
                EXPECT_FALSE(reading.overlaps[i]) << label;
                EXPECT_EQ(LocalStatus::ok, reading.local[i]) << label;
                // Every offset moves by exactly the prefix length, and the 16 bytes found there
                // match those found without it.
                EXPECT_EQ(plain.local_header_offsets()[i] + length,
                          reading.entries[i].local_header_offset)
                    << label;
                EXPECT_EQ(plain.data_offsets[i] + length, reading.data_offsets[i]) << label;
                EXPECT_EQ(kind.archive.substr(plain.data_offsets[i], 16),
                          bytes.substr(reading.data_offsets[i], 16))
                    << label;
            }
        }
    }
}

// The defences hold with the prefix counted in: an offset that the prefix
// carries past the directory, or out of the file, and overlapping entries
// are refused each, the others read.
TEST(ZipArchiveTest, APrefixedArchiveKeepsEveryDefence) {
    std::string prefix(100, 'M');
    Entry past_directory = file("FAR.TXT", "far\n");
    // 1000 carries FAR's offset past the directory, and 0x7FFFFFFF below carries OUT's out of the
    // file.
    past_directory.offset_delta = 1000;
    Entry outside = file("OUT.TXT", "out\n");
    outside.offset_delta = 0x7FFFFFFF;
    Reading reading = read_archive(
        prefix + test::build_zip({file("A.TXT", "alpha\n"), past_directory, outside,
                                  test::sharing_local_of(file("B.TXT", "alpha\n"), 0)}));
    ASSERT_EQ(ArchiveStatus::ok, reading.status);
    // All four are flagged: FAR and OUT by their offsets, and A and B because B's record shares
    // A's local header.
    EXPECT_EQ((std::vector<bool>{true, true, true, true}), reading.overlaps);
    EXPECT_EQ(std::vector<LocalStatus>(4, LocalStatus::overlap), reading.local);

    // An end record whose directory offset is one off: the difference
    // taken from it is one off too, and no local header is found where
    // the entries' offsets then lead.
    std::string two = two_files();
    std::size_t end = end_record(two);
    // Byte 16 of the end record is the lowest byte of the directory offset, so adding 1 there
    // shifts that offset by one.
    Reading one_off = read_archive(prefix + with_byte(two, end + 16, two[end + 16] + 1));
    ASSERT_EQ(ArchiveStatus::ok, one_off.status);
    EXPECT_EQ(std::vector<LocalStatus>(2, LocalStatus::bad_header), one_off.local);
    // A directory that holds nothing where the end record points, and
    // nothing right before the end record either.
    std::string nowhere = with_byte(two, two.find("PK\x01\x02") + 3, 9);
    // With the first central header's signature spoiled, neither place that is looked at holds a
    // directory, so open gives damaged.
    EXPECT_EQ(ArchiveStatus::damaged, read_archive(prefix + nowhere).status);
}

TEST(ZipArchiveTest, EveryCutOfAnArchiveIsRefused) {
    std::string whole = test::build_zip({file("A.TXT", std::string(300, 'a')), file("B/", "", 0)});
    // Every length from 0 up to one byte short of the whole archive must fail, each failure
    // reported with its length.
    for (std::size_t length = 0; length < whole.size(); ++length)
        EXPECT_NE(ArchiveStatus::ok, read_archive(whole.substr(0, length)).status) << length;
}

TEST(ZipArchiveTest, ReadsTheFieldsOfEachEntry) {
    Entry zip64 = test::as_zip64(file("BIG.BIN", std::string(1000, 'z')));
    Entry dated = file("DATED.TXT", "d");
    dated.central_extra = test::timestamp_field(852076800);
    dated.dos_time = (10 << 11) | (30 << 5);
    Reading reading = read_archive(test::build_zip(
        {file("A", "a"), zip64, dated, test::folder("SUB/"), test::symbolic_link("LINK", "target"),
         test::with_flags(file("SECRET", "s"), 1)}));
    ASSERT_EQ(ArchiveStatus::ok, reading.status);
    ASSERT_EQ(6u, reading.entries.size());

    const ZipEntry& big = reading.entries[1];
    EXPECT_EQ(1000u, big.uncompressed_size);
    EXPECT_EQ(test::deflate(std::string(1000, 'z')).size(), big.compressed_size);
    // BIG's local header starts right where A's data end, the builder leaving no gap between
    // records.
    EXPECT_EQ(reading.data_offsets[0] + reading.entries[0].compressed_size,
              big.local_header_offset);
    EXPECT_EQ(LocalStatus::ok, reading.local[1]);

    const ZipEntry& time = reading.entries[2];
    // has_unix_time and unix_time come from the timestamp extra field; entry 0, which has none,
    // has has_unix_time false.
    EXPECT_TRUE(time.has_unix_time);
    EXPECT_EQ(852076800, time.unix_time);
    EXPECT_EQ(test::kDate1997, time.dos_date);
    // The DOS time packs hours from bit 11 and minutes from bit 5, here 10:30, read back
    // unchanged.
    EXPECT_EQ((10 << 11) | (30 << 5), time.dos_time);
    EXPECT_FALSE(reading.entries[0].has_unix_time);

    std::vector<bool> folders, links, encrypted_ones;
    for (const ZipEntry& entry : reading.entries) {
        folders.push_back(entry.is_folder());
        links.push_back(entry.is_symbolic_link());
        encrypted_ones.push_back(entry.is_encrypted());
    }
    // Each flag is true for just one entry: SUB/ is the folder, LINK the link, and SECRET, with
    // flag bit 0, the encrypted one.
    EXPECT_EQ((std::vector<bool>{false, false, false, true, false, false}), folders);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, true, false}), links);
    EXPECT_EQ((std::vector<bool>{false, false, false, false, false, true}), encrypted_ones);
}

struct NameCase {
    const char* label;
    Entry entry;
    std::string name;
    bool invalid;
    bool too_long;
};

Entry named(const std::string& raw, std::uint16_t made_by, std::uint16_t flags = 0,
            const std::string& extra = "") {
    // Every entry is stored (method 0) with one byte of data, so only the name, flags, extra field
    // and made_by differ.
    Entry entry = test::with_central_extra(test::with_flags(file(raw, "x", 0), flags), extra);
    entry.made_by = made_by;
    return entry;
}

TEST(ZipArchiveTest, DecodesNamesByTheirCodePage) {
    const std::string utf8 = "Societ\xC3\xA0.txt";
    const std::string ibm437 = "Societ\x85.txt";
    // The IBM 437 name and the UTF-8 one must decode to the same UTF-8 string; a UTF-8 pair read
    // as IBM 437 becomes two characters, 5 bytes in all; 0x0800 is the flag bit the labels call
    // the UTF-8 flag.
    const NameCase cases[] = {
        {"IBM 437 from DOS", named(ibm437, test::kMadeOnDos), utf8, false, false},
        {"UTF-8 bytes from DOS are IBM 437", named(utf8, test::kMadeOnDos),
         "Societ\xE2\x94\x9C\xC3\xA1.txt", false, false},
        {"UTF-8 flag", named(utf8, test::kMadeOnDos, 0x0800), utf8, false, false},
        {"UTF-8 from Unix without the flag", named(utf8, test::kMadeOnUnix), utf8, false, false},
        {"not UTF-8 from Unix is IBM 437", named(ibm437, test::kMadeOnUnix), utf8, false, false},
        {"flagged but not UTF-8", named(ibm437, test::kMadeOnDos, 0x0800), "", true, false},
        // The bytes after the name (an extra field's tag) would complete it.
        {"UTF-8 cut short at the name's end, from Unix",
         named("ab\xC3", test::kMadeOnUnix, 0, std::string("\xA9\x00\x00\x00", 4)),
         "ab\xE2\x94\x9C", false, false},
        {"Unicode path field",
         named("SOCIET~1.TXT", test::kMadeOnDos, 0, test::unicode_path_field("SOCIET~1.TXT", utf8)),
         utf8, false, false},
        {"Unicode path field for another name",
         named("SOCIET~1.TXT", test::kMadeOnDos, 0, test::unicode_path_field("OTHER", utf8)),
         "SOCIET~1.TXT", false, false},
        {"name too long", named(std::string(kMaxNameBytes + 1, 'n'), test::kMadeOnDos),
         std::string(200, 'n') + "...", false, true},
        {"longest name", named(std::string(kMaxNameBytes, 'n'), test::kMadeOnDos),
         std::string(kMaxNameBytes, 'n'), false, false},
    };
    // A name over kMaxNameBytes is kept as its first 200 bytes plus "..." with name_too_long set,
    // while exactly kMaxNameBytes passes whole.
    for (const NameCase& c : cases) {
        Reading reading = read_archive(test::build_zip({c.entry}));
        ASSERT_EQ(ArchiveStatus::ok, reading.status) << c.label;
        const ZipEntry& entry = reading.entries.at(0);
        EXPECT_EQ(c.invalid, entry.name_invalid) << c.label;
        EXPECT_EQ(c.too_long, entry.name_too_long) << c.label;
        // An invalid name's text is not checked.
        if (!c.invalid) {
            EXPECT_EQ(c.name, entry.name) << c.label;
        }
    }
}

struct OverlapCase {
    const char* label;
    std::vector<Entry> entries;
    std::vector<bool> overlaps;
};

TEST(ZipArchiveTest, FindsEntriesWhoseDataOverlap) {
    Entry big = file("BIG", std::string(1000, 'b'), 0);
    Entry small = file("S1", "12345", 0);
    Entry again = test::sharing_local_of(file("AGAIN", "a"), 0);
    Entry into_next = test::sized(file("INTO", "i", 0), 40, 40);
    Entry into_directory = test::sized(file("TAIL", "t", 0), 10, 10);
    Entry inside_big = file("S2", "67890", 0);
    // 30 + 3 + 1000 counts BIG's local header, name and data and 30 + 2 + 5 those of S1, so the
    // delta takes S2 back over both records and then 10 bytes on.
    inside_big.offset_delta = -(30 + 3 + 1000 + 30 + 2 + 5) + 10;  // at offset 10 of BIG
    // Written right after BIG, and then the next: at offsets 10 and 500 of it.
    Entry early_inside_big = file("S2", "67890", 0);
    early_inside_big.offset_delta = -(30 + 3 + 1000) + 10;
    Entry late_inside_big = file("S3", "abcde", 0);
    late_inside_big.offset_delta = -(30 + 3 + 1000 + 30 + 2 + 5) + 500;
    std::vector<Entry> bomb(50, file("X", "x"));
    // Every record after the first points at entry 0's local header: 49 more readings of the same
    // data.
    for (std::size_t i = 1; i < bomb.size(); ++i) bomb[i].shares_local_of = 0;

    // In "data reaching into the directory" only TAIL is flagged, its declared 10 bytes running
    // past its 1 byte of data, while S1 before it is untouched.
    const OverlapCase cases[] = {
        {"separate entries", {big, small, file("S3", "x")}, {false, false, false}},
        {"two records, one local header", {file("A", "a"), again}, {true, true}},
        {"data reaching into the next entry", {into_next, small}, {true, true}},
        {"data reaching into the directory", {small, into_directory}, {false, true}},
        {"one entry inside another", {big, small, inside_big}, {true, false, true}},
        // The third overlaps the first only: the second ends before it starts.
        {"two entries inside a third",
         {big, early_inside_big, late_inside_big},
         {true, true, true}},
        {"fifty records on one header", bomb, std::vector<bool>(50, true)},
    };
    for (const OverlapCase& c : cases) {
        Reading reading = read_archive(test::build_zip(c.entries));
        ASSERT_EQ(ArchiveStatus::ok, reading.status) << c.label;
        EXPECT_EQ(c.overlaps, reading.overlaps) << c.label;
        // A flagged entry must also be refused by find_data with overlap.
        for (std::size_t i = 0; i < c.overlaps.size(); ++i)
            if (c.overlaps[i]) {
                EXPECT_EQ(LocalStatus::overlap, reading.local[i]) << c.label;
            }
    }
}

TEST(ZipArchiveTest, ChecksEachLocalHeaderAgainstTheDirectory) {
    // A local name that differs from the directory's, even only by being longer, gives
    // name_mismatch.
    Entry renamed = test::with_local_name(file("GOOD.TXT", "g"), "EVIL.TXT");
    Entry longer = test::with_local_name(file("GOOD.TXT", "g"), "GOOD.TXT2");
    Entry locally_encrypted = file("ENC", "e");
    // The local header alone says encrypted: set flag bit 0 after building.
    Entry padded = file("PADDED", "p", 0);
    padded.local_extra = std::string(64, '\0');  // the data then start 64 bytes later
    Entry next = file("NEXT", "n", 0);
    next.offset_delta = -32;  // where the directory alone would let PADDED end

    std::string encrypted = test::build_zip({locally_encrypted});
    // Byte 6 of the first local header is the low byte of its flags; bit 0 there marks it
    // encrypted.
    encrypted[6] |= 1;
    EXPECT_EQ((std::vector<LocalStatus>{LocalStatus::encrypted}), read_archive(encrypted).local);

    Reading reading = read_archive(test::build_zip({file("A", "a"), renamed, longer}));
    EXPECT_EQ((std::vector<LocalStatus>{LocalStatus::ok, LocalStatus::name_mismatch,
                                        LocalStatus::name_mismatch}),
              reading.local);

    std::string unsigned_header = test::build_zip({file("A", "a"), file("B", "b")});
    // Searching from 4 skips A's local header at 0, so only B's signature is spoiled.
    unsigned_header[unsigned_header.find("PK\x03\x04", 4) + 3] = 9;
    EXPECT_EQ((std::vector<LocalStatus>{LocalStatus::ok, LocalStatus::bad_header}),
              read_archive(unsigned_header).local);

    // Its data starting before NEXT, but ending inside it.
    Entry padded_longer = padded;
    padded_longer.data = "pppppppp";
    Entry next_inside = next;
    next_inside.offset_delta = -4;
    // The directory alone sees no overlap in either pair; only find_data, counting PADDED's
    // 64-byte local extra, finds PADDED's data running into NEXT, whose offset then leads to no
    // header.
    for (const std::vector<Entry>& entries :
         {std::vector<Entry>{padded, next}, std::vector<Entry>{padded_longer, next_inside}}) {
        reading = read_archive(test::build_zip(entries));
        EXPECT_EQ((std::vector<bool>{false, false}), reading.overlaps);
        EXPECT_EQ((std::vector<LocalStatus>{LocalStatus::overlap, LocalStatus::bad_header}),
                  reading.local);
    }
}

// A read that fails may have written over part of the window: what the
// window held before is read again, never served spoiled.
TEST(WindowedReaderTest, AFailedReadLeavesNothingOfTheOldWindow) {
    test::MemorySource source("0123456789abcdefghij");
    unsigned char window[16];
    WindowedReader reader(source, window, sizeof window);
    ASSERT_NE(nullptr, reader.view(0, 4));
    // Setting the failure point to the current count makes the very next read fail, after filling
    // the window with '?'.
    source.fails_from_read = source.reads;
    // Offset 16 lies outside the 16-byte window holding bytes 0 to 15, so a new read is needed and
    // fails.
    EXPECT_EQ(nullptr, reader.view(16, 4));
    source.fails_from_read = -1;
    // Must come from a fresh read, not from the window the failed read spoiled.
    const unsigned char* again = reader.view(0, 4);
    ASSERT_NE(nullptr, again);
    EXPECT_EQ("0123", std::string(reinterpret_cast<const char*>(again), 4));
}

// Past 65,535 entries the count needs Zip64; some zippers write only its low
// 16 bits instead, and the headers themselves still tell.
TEST(ZipArchiveTest, CountsMoreThan65535Entries) {
    // Empty stored entries keep the archive small; names E0 to E69999 let the last read be told
    // apart.
    std::vector<Entry> many(70000, file("E", "", 0));
    for (std::size_t i = 0; i < many.size(); ++i) many[i].name = "E" + std::to_string(i);
    // 65,535 entries fit the plain count, even though it is maxed.
    std::vector<Entry> most(many.begin(), many.begin() + 65535);
    struct CountCase {
        const std::vector<Entry>& entries;
        Layout layout;
    };
    // 70,000 entries with a Zip64 end record, 70,000 with only the plain count, which keeps 70000
    // - 65536 = 4464, and 65,535 entries where the plain count is exactly 0xFFFF.
    const CountCase cases[] = {{many, test::zip64_end()}, {many, Layout()}, {most, Layout()}};
    for (const CountCase& c : cases) {
        std::uint64_t count = c.entries.size();
        test::MemorySource source(test::build_zip(c.entries, c.layout));
        // Static for the same reason as in read_archive: 128 KiB kept off the stack.
        static unsigned char window[1 << 17];
        WindowedReader directory(source, window, sizeof window);
        ZipArchive archive;
        ASSERT_EQ(ArchiveStatus::ok, archive.open(directory)) << count;
        EXPECT_EQ(count, archive.entry_count());
        std::unique_ptr<ZipEntry> entry(new ZipEntry);
        for (std::uint64_t i = 0; i < archive.entry_count(); ++i)
            ASSERT_TRUE(archive.read_entry(i, entry.get()));
        // Entries were named from E0, so the last one read is E followed by count - 1, and reading
        // index count must fail.
        EXPECT_EQ("E" + std::to_string(count - 1), entry->name);
        EXPECT_FALSE(archive.read_entry(count, entry.get()));
    }
}

}  // namespace
}  // namespace pkunzip
