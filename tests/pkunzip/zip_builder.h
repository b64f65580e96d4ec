// Builds ZIP archives in memory for the tests, with every field that a
// damaged or hostile archive might get wrong within reach.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

const std::uint16_t kMadeOnDos = 20;                       // MS-DOS, version 2.0
const std::uint16_t kMadeOnUnix = (3 << 8) | 30;           // Unix, version 3.0
const std::uint16_t kDate1997 = (17 << 9) | (1 << 5) | 1;  // 1 January 1997

struct Entry {
    std::string name;  // the bytes stored as the name
    std::string data;
    std::uint16_t method = 8;
    std::uint16_t flags = 0;
    std::uint16_t made_by = kMadeOnDos;
    std::uint32_t external_attributes = 0;
    std::uint16_t dos_date = kDate1997;
    std::uint16_t dos_time = 0;
    bool data_descriptor = false;  // flag bit 3: zeros in the local header, a descriptor after
    bool zip64 = false;            // sizes and offset maxed out, the values in Zip64 fields
    std::string local_name;        // the local header's name, when it differs
    std::string local_extra;       // extra field of the local header only
    std::string central_extra;     // extra field of the central header only
    std::string stored_bytes;      // the bytes written as data, instead of data compressed
    std::uint32_t crc_xor = 0;     // spoils the CRC recorded in both headers
    std::int64_t compressed_size_delta = 0;  // directory's compressed size minus the real one
    std::int64_t uncompressed_size_delta = 0;
    int shares_local_of = -1;       // write no local header; use that earlier entry's
    std::int64_t offset_delta = 0;  // added to the local header offset in the directory
};

struct Layout {
    bool zip64_end = false;            // Zip64 end record and locator before the end record
    std::int64_t declared_count = -1;  // entry count written in the end record(s); -1: the real one
    std::string comment;
    std::uint16_t disk_number = 0;
};

std::string build_zip(const std::vector<Entry>& entries, const Layout& layout = Layout());

// A plain entry: deflated unless another method is given.
Entry file(const std::string& name, const std::string& data, std::uint16_t method = 8);

// A folder entry: stored, no data.
Entry folder(const std::string& name);

// Copies of an entry with one thing changed.
Entry with_descriptor(Entry entry);
Entry as_zip64(Entry entry);
Entry from_unix(Entry entry);
Entry with_flags(Entry entry, std::uint16_t flags);
Entry with_local_name(Entry entry, const std::string& name);
Entry with_central_extra(Entry entry, const std::string& extra);
Entry spoiled_crc(Entry entry);
Entry sized(Entry entry, std::int64_t compressed_delta, std::int64_t uncompressed_delta);
Entry stored_as(Entry entry, const std::string& bytes);
Entry sharing_local_of(Entry entry, int index);
// A Unix symbolic link to target.
Entry symbolic_link(const std::string& name, const std::string& target);

// Layouts: a Zip64 end record and locator; every disk number set to disk.
Layout zip64_end();
Layout on_disk(std::uint16_t disk);

// The CRC-32 of data.
std::uint32_t crc_of(const std::string& data);

// The Info-ZIP extended timestamp (0x5455) with a modification time.
std::string timestamp_field(std::uint32_t unix_time);
// The Info-ZIP Unicode path field (0x7075) for a header name.
std::string unicode_path_field(const std::string& header_name, const std::string& utf8_name);

// An extra field of no known kind whose 20 bytes of data look like a Zip64
// locator: its signature, nonsense disk numbers and an offset past any file.
// Last in the directory, it lies just before a plain end record, as bytes of
// a real archive's directory may by chance.
std::string locator_lookalike_field();

// Raw deflate, as the archive stores it.
std::string deflate(const std::string& data);

}  // namespace test
