#include "zip_archive.h"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace pkunzip {

namespace {

const std::uint32_t kEndSignature = 0x06054b50;
const std::uint32_t kZip64LocatorSignature = 0x07064b50;
const std::uint32_t kZip64EndSignature = 0x06064b50;
const std::uint32_t kCentralSignature = 0x02014b50;
const std::uint32_t kLocalSignature = 0x04034b50;
const std::size_t kEndSize = 22;
const std::size_t kZip64LocatorSize = 20;
const std::size_t kZip64EndSize = 56;
const std::size_t kCentralSize = 46;
const std::size_t kLocalSize = 30;
const std::size_t kMaxComment = 0xFFFF;

// General purpose flag bits.
const std::uint16_t kFlagEncrypted = 0x0001;
const std::uint16_t kFlagStrongEncryption = 0x0040;
const std::uint16_t kFlagUtf8 = 0x0800;
const std::uint16_t kFlagMaskedDirectory = 0x2000;  // an encrypted central directory

// Extra field tags.
const std::uint16_t kZip64Tag = 0x0001;
const std::uint16_t kTimestampTag = 0x5455;
const std::uint16_t kUnicodePathTag = 0x7075;
const std::uint8_t kTimestampHasModification = 0x01;
const std::uint8_t kUnicodePathVersion = 1;

// The host system, in the high byte of "made by".
const std::uint16_t kHostUnix = 3;
const std::uint16_t kHostDarwin = 19;

// External attributes: the Unix mode in the high half, the DOS ones below.
const std::uint32_t kUnixTypeMask = 0xF000;
const std::uint32_t kUnixSymbolicLink = 0xA000;
const std::uint32_t kDosReparsePoint = 0x0400;  // FILE_ATTRIBUTE_REPARSE_POINT

const std::uint16_t kMaxed16 = 0xFFFF;
const std::uint32_t kMaxed32 = 0xFFFFFFFF;
const std::uint64_t kNoEnd = ~std::uint64_t(0);

// Little-endian fields taken in order, as the records lay them out. Callers
// view the whole record before reading it.
class Fields {
public:
    explicit Fields(const unsigned char* at) : at_(at) {}
    std::uint8_t u8() { return *at_++; }
    std::uint16_t u16() {
        std::uint16_t value = static_cast<std::uint16_t>(at_[0] | at_[1] << 8);
        at_ += 2;
        return value;
    }
    std::uint32_t u32() {
        std::uint32_t low = u16();
        return low | static_cast<std::uint32_t>(u16()) << 16;
    }
    std::uint64_t u64() {
        std::uint64_t low = u32();
        return low | static_cast<std::uint64_t>(u32()) << 32;
    }
    void skip(std::size_t length) { at_ += length; }

private:
    const unsigned char* at_;
};

struct EndRecord {
    std::uint32_t signature;
    std::uint16_t disk;
    std::uint16_t directory_disk;
    std::uint16_t disk_entries;
    std::uint16_t entries;
    std::uint32_t directory_size;
    std::uint32_t directory_offset;
    std::uint16_t comment_length;
};

EndRecord read_end_record(const unsigned char* bytes) {
    Fields f(bytes);
    EndRecord r;
    r.signature = f.u32();
    r.disk = f.u16();
    r.directory_disk = f.u16();
    r.disk_entries = f.u16();
    r.entries = f.u16();
    r.directory_size = f.u32();
    r.directory_offset = f.u32();
    r.comment_length = f.u16();
    return r;
}

// Whether the end record leaves its disks or its directory's place to the
// Zip64 end record: values that no archive without one can have. A count of
// 0xFFFF is left out; 65,535 entries need no Zip64.
bool defers_to_zip64(const EndRecord& end) {
    return end.disk == kMaxed16 || end.directory_disk == kMaxed16 ||
           end.directory_size == kMaxed32 || end.directory_offset == kMaxed32;
}

struct Zip64Locator {
    std::uint32_t signature;
    std::uint32_t record_disk;
    std::uint64_t record_offset;
    std::uint32_t disks;
};

Zip64Locator read_zip64_locator(const unsigned char* bytes) {
    Fields f(bytes);
    Zip64Locator r;
    r.signature = f.u32();
    r.record_disk = f.u32();
    r.record_offset = f.u64();
    r.disks = f.u32();
    return r;
}

struct Zip64End {
    std::uint32_t signature;
    std::uint32_t disk;
    std::uint32_t directory_disk;
    std::uint64_t disk_entries;
    std::uint64_t entries;
    std::uint64_t directory_size;
    std::uint64_t directory_offset;
};

Zip64End read_zip64_end(const unsigned char* bytes) {
    Fields f(bytes);
    Zip64End r;
    r.signature = f.u32();
    f.skip(8 + 2 + 2);  // record size, made by, version needed
    r.disk = f.u32();
    r.directory_disk = f.u32();
    r.disk_entries = f.u64();
    r.entries = f.u64();
    r.directory_size = f.u64();
    r.directory_offset = f.u64();
    return r;
}

struct LocalHeader {
    std::uint32_t signature;
    std::uint16_t flags;
    std::uint16_t method;
    std::uint16_t name_length;
    std::uint16_t extra_length;
};

LocalHeader read_local_header(const unsigned char* bytes) {
    Fields f(bytes);
    LocalHeader r;
    r.signature = f.u32();
    f.skip(2);  // version needed
    r.flags = f.u16();
    r.method = f.u16();
    f.skip(2 + 2 + 4 + 4 + 4);  // time, date, CRC-32 and sizes: the directory's count
    r.name_length = f.u16();
    r.extra_length = f.u16();
    return r;
}

// Where an entry's header and data lie in the file, for the overlap check.
struct Extent {
    std::uint64_t start;
    std::uint64_t end;  // kNoEnd when the data would run past the directory
    std::uint64_t index;
};

// a + b + c, or kNoEnd when that does not fit.
std::uint64_t add_saturating(std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    if (b > kNoEnd - a) return kNoEnd;
    a += b;
    if (c > kNoEnd - a) return kNoEnd;
    return a + c;
}

// Takes the 64-bit values of the Zip64 extra field for the fields that are
// maxed out, in the order the format gives them. False when one is missing.
bool read_zip64_field(const unsigned char* data, std::size_t size, ZipEntry* entry,
                      bool* need_compressed, bool* need_offset) {
    bool need_uncompressed = entry->uncompressed_size == kMaxed32;
    Fields f(data);
    std::size_t at = 0;
    if (need_uncompressed) {
        if (size - at < 8) return true;  // tolerated, like a plain 4 GiB - 1 size
        entry->uncompressed_size = f.u64();
        at += 8;
    }
    if (*need_compressed) {
        if (size - at < 8) return false;
        entry->compressed_size = f.u64();
        at += 8;
        *need_compressed = false;
    }
    if (*need_offset) {
        if (size - at < 8) return false;
        entry->local_header_offset = f.u64();
        *need_offset = false;
    }
    return true;
}

// The Info-ZIP Unicode path field: the UTF-8 name, valid only while the CRC
// it carries matches the name in the header.
bool read_unicode_path(const unsigned char* data, std::size_t size, ZipEntry* entry) {
    if (size < 5 || entry->name_too_long || (entry->flags & kFlagUtf8) != 0) return false;
    Fields f(data);
    if (f.u8() != kUnicodePathVersion) return false;
    uLong crc = crc32(0L, entry->raw_name, static_cast<uInt>(entry->raw_name_length));
    if (f.u32() != crc) return false;
    std::size_t length = size - 5;
    if (length > kMaxNameBytes) return false;
    return decode_name(data + 5, length, true, entry->name);
}

// The Info-ZIP extended timestamp: flags, then the modification time first.
void read_timestamp(const unsigned char* data, std::size_t size, ZipEntry* entry) {
    if (size < 5) return;
    Fields f(data);
    if ((f.u8() & kTimestampHasModification) == 0) return;
    entry->has_unix_time = true;
    entry->unix_time = static_cast<std::int32_t>(f.u32());
}

bool from_unix_host(std::uint16_t made_by) {
    std::uint16_t host = made_by >> 8;
    return host == kHostUnix || host == kHostDarwin;
}

void decode_entry_name(const unsigned char* raw, std::size_t length, ZipEntry* entry) {
    bool is_utf8 = (entry->flags & kFlagUtf8) != 0;
    // Unix zippers store the name in the system's own encoding, today UTF-8,
    // without setting the UTF-8 flag.
    if (!is_utf8 && from_unix_host(entry->made_by))
        is_utf8 = is_valid_utf8(raw, std::min(length, kMaxNameBytes));
    entry->name_shown = false;
    if (entry->name_too_long) {
        // Enough of it to name it in a message.
        std::size_t shown = show_name(raw, 200, is_utf8, entry->name, sizeof entry->name - 3);
        std::memcpy(entry->name + shown, "...", 4);
        entry->name_shown = true;
        return;
    }
    entry->name_invalid = !decode_name(raw, length, is_utf8, entry->name);
    // A name that is not what it claims to be is still shown, byte for byte.
    if (entry->name_invalid) {
        show_name(raw, length, is_utf8, entry->name, sizeof entry->name);
        entry->name_shown = true;
    }
}

// Walks the extra fields the entry needs: Zip64 values, the timestamp and
// the Unicode path. False when a maxed size or offset finds no Zip64 value.
bool read_extra_fields(const unsigned char* extra, std::size_t extra_length, ZipEntry* entry) {
    bool need_compressed = entry->compressed_size == kMaxed32;
    bool need_offset = entry->local_header_offset == kMaxed32;
    for (std::size_t at = 0; extra_length - at >= 4;) {
        Fields f(extra + at);
        std::uint16_t tag = f.u16();
        std::size_t size = f.u16();
        const unsigned char* data = extra + at + 4;
        if (size > extra_length - at - 4) break;  // a cut field: the rest is ignored
        if (tag == kZip64Tag) {
            if (!read_zip64_field(data, size, entry, &need_compressed, &need_offset)) return false;
        } else if (tag == kTimestampTag) {
            read_timestamp(data, size, entry);
        } else if (tag == kUnicodePathTag) {
            if (read_unicode_path(data, size, entry))
                entry->name_invalid = entry->name_shown = false;
        }
        at += 4 + size;
    }
    // A size or offset of exactly 4 GiB - 1 without a Zip64 field is not
    // believable; an uncompressed size of that value is let through.
    return !need_compressed && !need_offset;
}

// Reads the central header at offset, which must end by end, and gives where
// the next one begins. False when it is not a well-formed header.
// prefix: the bytes before the archive, which the offsets do not count.
bool read_central_header(WindowedReader& directory, std::uint64_t offset, std::uint64_t end,
                         std::uint64_t prefix, ZipEntry* entry, std::uint64_t* next) {
    if (offset > end || end - offset < kCentralSize) return false;
    const unsigned char* h = directory.view(offset, kCentralSize);
    if (h == nullptr) return false;
    Fields f(h);
    if (f.u32() != kCentralSignature) return false;
    std::memset(entry, 0, offsetof(ZipEntry, raw_name));
    entry->made_by = f.u16();
    f.skip(2);  // version needed
    entry->flags = f.u16();
    entry->method = f.u16();
    entry->dos_time = f.u16();
    entry->dos_date = f.u16();
    entry->crc32 = f.u32();
    entry->compressed_size = f.u32();
    entry->uncompressed_size = f.u32();
    std::size_t name_length = f.u16();
    std::size_t extra_length = f.u16();
    std::size_t comment_length = f.u16();
    f.skip(2 + 2);  // disk where the entry starts, internal attributes
    entry->external_attributes = f.u32();
    entry->local_header_offset = f.u32();
    std::uint64_t total = kCentralSize + name_length + extra_length + comment_length;
    if (end - offset < total) return false;
    *next = offset + total;

    const unsigned char* raw = directory.view(offset + kCentralSize, name_length);
    if (raw == nullptr) return false;
    entry->raw_name_length = name_length;
    entry->name_too_long = name_length > kMaxNameBytes;
    std::memcpy(entry->raw_name, raw, std::min(name_length, kMaxNameBytes));
    decode_entry_name(raw, name_length, entry);

    const unsigned char* extra = directory.view(offset + kCentralSize + name_length, extra_length);
    if (extra == nullptr) return false;
    if (!read_extra_fields(extra, extra_length, entry)) return false;
    // Past the end of what can be, it lands outside the file: refused there.
    entry->local_header_offset = add_saturating(entry->local_header_offset, prefix, 0);
    return true;
}

bool central_header_at(WindowedReader& directory, std::uint64_t offset) {
    const unsigned char* h = directory.view(offset, 4);
    return h != nullptr && Fields(h).u32() == kCentralSignature;
}

// Every entry's extent, in directory order, into a list that grows with the
// headers actually found; the declared count sizes nothing.
ArchiveStatus collect_extents(WindowedReader& directory, std::uint64_t start, std::uint64_t end,
                              std::uint64_t prefix, Extent** extents, std::uint64_t* count) {
    ZipEntry entry;
    std::uint64_t capacity = 0;
    *extents = nullptr;
    *count = 0;
    for (std::uint64_t offset = start; offset < end;) {
        if (!read_central_header(directory, offset, end, prefix, &entry, &offset))
            return ArchiveStatus::damaged;
        if (*count == capacity) {
            capacity = capacity == 0 ? 256 : 2 * capacity;
            void* grown = std::realloc(*extents, capacity * sizeof(Extent));
            if (grown == nullptr) return ArchiveStatus::out_of_memory;
            *extents = static_cast<Extent*>(grown);
        }
        Extent& extent = (*extents)[*count];
        extent.start = entry.local_header_offset;
        extent.end = add_saturating(entry.local_header_offset, kLocalSize + entry.raw_name_length,
                                    entry.compressed_size);
        if (extent.end > start) extent.end = kNoEnd;
        extent.index = (*count)++;
    }
    return ArchiveStatus::ok;
}

// Gives each entry the start of the next extent as its limit, and 0 to
// those that overlap another or run into the directory. Sorted by start, an
// extent overlaps an earlier one exactly when it starts before the furthest
// end seen so far; both are marked.
void mark_overlaps(Extent* extents, std::uint64_t count, std::uint64_t directory_start,
                   std::uint64_t* limits) {
    std::sort(extents, extents + count, [](const Extent& a, const Extent& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (std::uint64_t k = 0; k < count; ++k)
        limits[extents[k].index] = k + 1 < count ? extents[k + 1].start : directory_start;
    std::uint64_t furthest = 0;
    const Extent* owner = nullptr;
    for (std::uint64_t k = 0; k < count; ++k) {
        const Extent& extent = extents[k];
        if (extent.end == kNoEnd) limits[extent.index] = 0;
        if (owner != nullptr && extent.start < furthest) {
            limits[extent.index] = 0;
            limits[owner->index] = 0;
        }
        if (owner == nullptr || extent.end > furthest) {
            furthest = extent.end;
            owner = &extent;
        }
    }
}

}  // namespace

bool ZipEntry::is_encrypted() const {
    return (flags & (kFlagEncrypted | kFlagStrongEncryption | kFlagMaskedDirectory)) != 0;
}

bool ZipEntry::is_folder() const {
    std::size_t length = std::strlen(name);
    return length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
}

bool ZipEntry::is_symbolic_link() const {
    bool unix_link = from_unix_host(made_by) &&
                     ((external_attributes >> 16) & kUnixTypeMask) == kUnixSymbolicLink;
    bool reparse_point = (external_attributes & kDosReparsePoint) != 0;
    return unix_link || reparse_point;
}

ZipArchive::~ZipArchive() { std::free(limits_); }

ArchiveStatus ZipArchive::open(WindowedReader& directory) {
    directory_ = &directory;
    std::free(limits_);
    limits_ = nullptr;
    count_ = 0;
    ArchiveStatus status = find_directory();
    return status == ArchiveStatus::ok ? check_directory() : status;
}

ArchiveStatus ZipArchive::find_directory() {
    std::uint64_t size = directory_->size();
    if (size < kEndSize) return ArchiveStatus::not_zip;
    std::size_t tail =
        size < kEndSize + kMaxComment ? static_cast<std::size_t>(size) : kEndSize + kMaxComment;
    const unsigned char* t = directory_->view(size - tail, tail);
    if (t == nullptr) return ArchiveStatus::read_error;
    // The last end record whose comment fits in what follows it.
    std::size_t at = tail - kEndSize + 1;
    EndRecord end;
    do {
        if (at-- == 0) return ArchiveStatus::not_zip;
        end = read_end_record(t + at);
    } while (end.signature != kEndSignature || end.comment_length > tail - at - kEndSize);
    std::uint64_t end_offset = size - tail + at;
    declared_count_ = end.entries;
    std::uint64_t directory_size = end.directory_size;
    std::uint64_t directory_offset = end.directory_offset;
    std::uint64_t limit = end_offset;

    // The Zip64 end record, where a locator leads to one. Bytes that only
    // look like a locator, before an end record that needs none (a
    // directory's own bytes, say), lead nowhere, and the end record stands.
    const unsigned char* l =
        end_offset >= kZip64LocatorSize
            ? directory_->view(end_offset - kZip64LocatorSize, kZip64LocatorSize)
            : nullptr;
    Zip64Locator locator = {};
    if (l != nullptr) locator = read_zip64_locator(l);
    const unsigned char* z = nullptr;
    std::uint64_t record_offset = locator.record_offset;
    if (locator.signature == kZip64LocatorSignature) {
        std::uint64_t before_locator = end_offset - kZip64LocatorSize;
        if (locator.record_offset <= before_locator &&
            before_locator - locator.record_offset >= kZip64EndSize) {
            z = directory_->view(locator.record_offset, kZip64EndSize);
            if (z == nullptr) return ArchiveStatus::read_error;
            if (read_zip64_end(z).signature != kZip64EndSignature) z = nullptr;
        }
        // Bytes before the archive move the record, which the locator does
        // not count: it is then found right before the locator.
        if (z == nullptr && before_locator >= kZip64EndSize &&
            before_locator - kZip64EndSize > locator.record_offset) {
            record_offset = before_locator - kZip64EndSize;
            z = directory_->view(record_offset, kZip64EndSize);
            if (z == nullptr) return ArchiveStatus::read_error;
            if (read_zip64_end(z).signature != kZip64EndSignature) z = nullptr;
        }
    }
    if (z == nullptr && defers_to_zip64(end)) return ArchiveStatus::bad_zip64_locator;
    zip64_ = z != nullptr;
    if (zip64_) {
        Zip64End record = read_zip64_end(z);
        if (locator.record_disk != 0 || locator.disks > 1) return ArchiveStatus::multi_disk;
        if (record.disk != 0 || record.directory_disk != 0 || record.disk_entries != record.entries)
            return ArchiveStatus::multi_disk;
        declared_count_ = record.entries;
        directory_size = record.directory_size;
        directory_offset = record.directory_offset;
        limit = record_offset;
    } else if (end.disk != 0 || end.directory_disk != 0 || end.disk_entries != declared_count_) {
        return ArchiveStatus::multi_disk;
    }
    // Bytes before the archive (a mail header, a self-extracting program)
    // push the whole of it back: the directory then lies right before its
    // end record rather than where the end record says, and every offset
    // of the archive is short by the same difference.
    prefix_ = 0;
    if (directory_size <= limit && limit - directory_size > directory_offset &&
        !central_header_at(*directory_, directory_offset) &&
        central_header_at(*directory_, limit - directory_size)) {
        prefix_ = limit - directory_size - directory_offset;
        directory_offset += prefix_;
    }
    if (directory_offset > limit || directory_size > limit - directory_offset)
        return ArchiveStatus::damaged;
    directory_start_ = directory_offset;
    directory_end_ = directory_offset + directory_size;
    return ArchiveStatus::ok;
}

ArchiveStatus ZipArchive::check_directory() {
    Extent* extents = nullptr;
    std::uint64_t count = 0;
    ArchiveStatus status =
        collect_extents(*directory_, directory_start_, directory_end_, prefix_, &extents, &count);
    // A count past 65,535 without Zip64 keeps only its low 16 bits.
    bool count_matches = zip64_ ? count == declared_count_ : (count & 0xFFFF) == declared_count_;
    if (status == ArchiveStatus::ok && !count_matches) status = ArchiveStatus::damaged;
    if (status == ArchiveStatus::ok && count > 0) {
        limits_ = static_cast<std::uint64_t*>(std::malloc(count * sizeof(std::uint64_t)));
        if (limits_ == nullptr) status = ArchiveStatus::out_of_memory;
    }
    if (status == ArchiveStatus::ok) mark_overlaps(extents, count, directory_start_, limits_);
    std::free(extents);
    if (status != ArchiveStatus::ok) return status;
    count_ = count;
    next_offset_ = directory_start_;
    return ArchiveStatus::ok;
}

bool ZipArchive::read_entry(std::uint64_t index, ZipEntry* entry) {
    if (index == 0) next_offset_ = directory_start_;
    return index < count_ && read_central_header(*directory_, next_offset_, directory_end_, prefix_,
                                                 entry, &next_offset_);
}

LocalStatus ZipArchive::find_data(WindowedReader& data, std::uint64_t index, const ZipEntry& entry,
                                  std::uint64_t* data_offset) const {
    std::uint64_t limit = limits_[index];
    if (limit == 0) return LocalStatus::overlap;
    std::uint64_t offset = entry.local_header_offset;
    const unsigned char* h = data.view(offset, kLocalSize);
    if (h == nullptr) return LocalStatus::read_error;
    LocalHeader local = read_local_header(h);
    if (local.signature != kLocalSignature) return LocalStatus::bad_header;
    std::size_t name_length = local.name_length;
    if ((local.flags & kFlagEncrypted) != 0 && !entry.is_encrypted()) return LocalStatus::encrypted;
    if (local.method != entry.method || name_length != entry.raw_name_length ||
        name_length > kMaxNameBytes)
        return LocalStatus::name_mismatch;
    const unsigned char* name = data.view(offset + kLocalSize, name_length);
    if (name == nullptr) return LocalStatus::read_error;
    if (std::memcmp(name, entry.raw_name, name_length) != 0) return LocalStatus::name_mismatch;
    std::uint64_t start = offset + kLocalSize + name_length + local.extra_length;
    if (start > limit || entry.compressed_size > limit - start) return LocalStatus::overlap;
    *data_offset = start;
    return LocalStatus::ok;
}

}  // namespace pkunzip
