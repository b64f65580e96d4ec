// Reading the structure of a ZIP archive: the end record (and its Zip64
// form), the central directory one entry at a time, and each entry's local
// header. The directory is distrusted: every offset and size is checked
// against the file before it is used, and entries whose data overlap are
// found before anything is extracted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "byte_source.h"
#include "entry_name.h"

namespace pkunzip {

enum Method : std::uint16_t { kStored = 0, kDeflated = 8 };

// One entry of the central directory, with the sizes and offset already taken
// from the Zip64 extra field where the 32-bit fields are maxed out.
struct ZipEntry {
    std::uint16_t made_by;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t dos_time;
    std::uint16_t dos_date;
    std::uint32_t crc32;
    std::uint32_t external_attributes;
    std::uint64_t compressed_size;
    std::uint64_t uncompressed_size;
    std::uint64_t local_header_offset;
    bool has_unix_time;  // from the extended timestamp field: UTC seconds
    std::int64_t unix_time;
    bool name_too_long;  // more than kMaxNameBytes; name holds a shortened form
    bool name_invalid;   // not valid UTF-8 though marked as such, or holds a NUL
    // With either of the two above, name holds the printed form (show_name),
    // since no decoded name could be made.
    bool name_shown;
    std::size_t raw_name_length;
    unsigned char raw_name[kMaxNameBytes];
    char name[kMaxShownName];  // UTF-8, as stored: "/" or "\" separators

    bool is_encrypted() const;
    bool is_folder() const;
    bool is_symbolic_link() const;
};

enum class ArchiveStatus {
    ok,
    not_zip,            // no end record: not an archive, or cut short
    damaged,            // the directory does not hold together
    multi_disk,         // spans several disks
    bad_zip64_locator,  // the end record defers to Zip64, but no locator leads there
    read_error,
    out_of_memory,
};

enum class LocalStatus {
    ok,
    bad_header,     // no local header where the directory says
    name_mismatch,  // the local header names another file, or another method
    encrypted,      // the local header says encrypted though the directory does not
    overlap,        // the data reaches into another entry or the directory
    read_error,
};

class ZipArchive {
public:
    ZipArchive() = default;
    ~ZipArchive();
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;

    // Finds the directory, checks that every entry in it is well formed and
    // notes which entries' data overlap. directory reads the directory; it
    // must stay alive while the archive is used.
    ArchiveStatus open(WindowedReader& directory);

    std::uint64_t entry_count() const { return count_; }

    // Reads the entry at index (counting from 0, in directory order) from the
    // directory; entries are read in order, each once. False on a read error.
    bool read_entry(std::uint64_t index, ZipEntry* entry);

    // Whether this entry's data overlap another's or the directory.
    bool overlaps(std::uint64_t index) const { return limits_[index] == 0; }

    // Reads the entry's local header from data and gives the offset of its
    // data once the header agrees with the directory.
    LocalStatus find_data(WindowedReader& data, std::uint64_t index, const ZipEntry& entry,
                          std::uint64_t* data_offset) const;

private:
    ArchiveStatus find_directory();
    ArchiveStatus check_directory();

    WindowedReader* directory_ = nullptr;
    std::uint64_t directory_start_ = 0;
    std::uint64_t directory_end_ = 0;
    std::uint64_t prefix_ = 0;  // bytes before the archive, which its offsets leave out
    std::uint64_t count_ = 0;
    bool zip64_ = false;
    std::uint64_t declared_count_ = 0;
    // Per entry: where the next entry's data begin (the most its own may
    // reach), or 0 when its data overlap another's.
    std::uint64_t* limits_ = nullptr;
    std::uint64_t next_offset_ = 0;
};

}  // namespace pkunzip
