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

const std::uint16_t kZip64Tag = 0x0001;
const std::uint16_t kTimestampTag = 0x5455;
const std::uint16_t kUnicodePathTag = 0x7075;

const std::uint16_t kHostUnix = 3;
const std::uint16_t kHostDarwin = 19;

const std::uint32_t kMaxed32 = 0xFFFFFFFF;
const std::uint64_t kNoEnd = ~std::uint64_t(0);

std::uint16_t get16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

std::uint32_t get32(const unsigned char* p) {
    return get16(p) | static_cast<std::uint32_t>(get16(p + 2)) << 16;
}

std::uint64_t get64(const unsigned char* p) {
    return get32(p) | static_cast<std::uint64_t>(get32(p + 4)) << 32;
}

// Whether the end record leaves its disks or its directory's place to the
// Zip64 end record: values that no archive without one can have. A count of
// 0xFFFF is left out; 65,535 entries need no Zip64.
bool defers_to_zip64(const unsigned char* end) {
    return get16(end + 4) == 0xFFFF || get16(end + 6) == 0xFFFF || get32(end + 12) == kMaxed32 ||
           get32(end + 16) == kMaxed32;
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
    std::size_t at = 0;
    if (need_uncompressed) {
        if (size - at < 8) return true;  // tolerated, like a plain 4 GiB - 1 size
        entry->uncompressed_size = get64(data + at);
        at += 8;
    }
    if (*need_compressed) {
        if (size - at < 8) return false;
        entry->compressed_size = get64(data + at);
        at += 8;
        *need_compressed = false;
    }
    if (*need_offset) {
        if (size - at < 8) return false;
        entry->local_header_offset = get64(data + at);
        *need_offset = false;
    }
    return true;
}

// The Info-ZIP Unicode path field: the UTF-8 name, valid only while the CRC
// it carries matches the name in the header.
bool read_unicode_path(const unsigned char* data, std::size_t size, ZipEntry* entry) {
    if (size < 5 || data[0] != 1 || entry->name_too_long || (entry->flags & 0x0800) != 0)
        return false;
    uLong crc = crc32(0L, entry->raw_name, static_cast<uInt>(entry->raw_name_length));
    if (get32(data + 1) != crc) return false;
    std::size_t length = size - 5;
    if (length > kMaxNameBytes) return false;
    return decode_name(data + 5, length, true, entry->name);
}

void decode_entry_name(const unsigned char* raw, std::size_t length, ZipEntry* entry) {
    bool is_utf8 = (entry->flags & 0x0800) != 0;
    std::uint16_t host = entry->made_by >> 8;
    // Unix zippers store the name in the system's own encoding, today UTF-8,
    // without setting the UTF-8 flag.
    if (!is_utf8 && (host == kHostUnix || host == kHostDarwin))
        is_utf8 = is_valid_utf8(raw, std::min(length, kMaxNameBytes));
    if (entry->name_too_long) {
        // Enough of it to name it in a message.
        std::size_t shown = 200;
        if (!decode_name(raw, shown, is_utf8, entry->name))
            decode_name(raw, shown, false, entry->name);
        std::strcat(entry->name, "...");
        return;
    }
    entry->name_invalid = !decode_name(raw, length, is_utf8, entry->name);
    // A name that is not what it claims to be is still shown as best it can.
    if (entry->name_invalid && !decode_name(raw, length, false, entry->name))
        std::strcpy(entry->name, "?");
}

// Reads the central header at offset, which must end by end, and gives where
// the next one begins. False when it is not a well-formed header.
bool read_central_header(WindowedReader& directory, std::uint64_t offset, std::uint64_t end,
                         ZipEntry* entry, std::uint64_t* next) {
    if (offset > end || end - offset < kCentralSize) return false;
    const unsigned char* h = directory.view(offset, kCentralSize);
    if (h == nullptr || get32(h) != kCentralSignature) return false;
    std::memset(entry, 0, offsetof(ZipEntry, raw_name));
    entry->made_by = get16(h + 4);
    entry->flags = get16(h + 8);
    entry->method = get16(h + 10);
    entry->dos_time = get16(h + 12);
    entry->dos_date = get16(h + 14);
    entry->crc32 = get32(h + 16);
    entry->compressed_size = get32(h + 20);
    entry->uncompressed_size = get32(h + 24);
    std::size_t name_length = get16(h + 28);
    std::size_t extra_length = get16(h + 30);
    std::size_t comment_length = get16(h + 32);
    entry->external_attributes = get32(h + 38);
    entry->local_header_offset = get32(h + 42);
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
    bool need_compressed = entry->compressed_size == kMaxed32;
    bool need_offset = entry->local_header_offset == kMaxed32;
    for (std::size_t at = 0; extra_length - at >= 4;) {
        std::uint16_t tag = get16(extra + at);
        std::size_t size = get16(extra + at + 2);
        const unsigned char* data = extra + at + 4;
        if (size > extra_length - at - 4) break;  // a cut field: the rest is ignored
        if (tag == kZip64Tag) {
            if (!read_zip64_field(data, size, entry, &need_compressed, &need_offset)) return false;
        } else if (tag == kTimestampTag) {
            if (size >= 5 && (data[0] & 1) != 0) {
                entry->has_unix_time = true;
                entry->unix_time = static_cast<std::int32_t>(get32(data + 1));
            }
        } else if (tag == kUnicodePathTag) {
            if (read_unicode_path(data, size, entry)) entry->name_invalid = false;
        }
        at += 4 + size;
    }
    // A size or offset of exactly 4 GiB - 1 without a Zip64 field is not
    // believable; an uncompressed size of that value is let through.
    return !need_compressed && !need_offset;
}

}  // namespace

bool ZipEntry::is_encrypted() const {
    // Traditional and strong encryption, and an encrypted directory.
    return (flags & (0x0001 | 0x0040 | 0x2000)) != 0;
}

bool ZipEntry::is_folder() const {
    std::size_t length = std::strlen(name);
    return length > 0 && (name[length - 1] == '/' || name[length - 1] == '\\');
}

bool ZipEntry::is_symbolic_link() const {
    std::uint16_t host = made_by >> 8;
    bool unix_link = (host == kHostUnix || host == kHostDarwin) &&
                     ((external_attributes >> 16) & 0xF000) == 0xA000;
    bool reparse_point = (external_attributes & 0x0400) != 0;  // FILE_ATTRIBUTE_REPARSE_POINT
    return unix_link || reparse_point;
}

WindowedReader::WindowedReader(ByteSource& source, unsigned char* window, std::size_t capacity)
    : source_(source), window_(window), capacity_(capacity) {}

const unsigned char* WindowedReader::view(std::uint64_t offset, std::size_t length) {
    std::uint64_t size = source_.size();
    if (length > capacity_ || offset > size || length > size - offset) return nullptr;
    if (offset >= start_ && offset - start_ <= filled_ && length <= filled_ - (offset - start_))
        return window_ + (offset - start_);
    std::size_t fill =
        size - offset < capacity_ ? static_cast<std::size_t>(size - offset) : capacity_;
    filled_ = 0;
    if (!source_.read_at(offset, window_, fill)) return nullptr;
    start_ = offset;
    filled_ = fill;
    return window_;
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
    do {
        if (at-- == 0) return ArchiveStatus::not_zip;
    } while (get32(t + at) != kEndSignature || get16(t + at + 20) > tail - at - kEndSize);
    const unsigned char* e = t + at;
    std::uint64_t end_offset = size - tail + at;
    std::uint16_t disk = get16(e + 4);
    std::uint16_t directory_disk = get16(e + 6);
    std::uint16_t disk_entries = get16(e + 8);
    declared_count_ = get16(e + 10);
    std::uint64_t directory_size = get32(e + 12);
    std::uint64_t directory_offset = get32(e + 16);
    std::uint64_t limit = end_offset;

    const unsigned char* locator =
        end_offset >= kZip64LocatorSize
            ? directory_->view(end_offset - kZip64LocatorSize, kZip64LocatorSize)
            : nullptr;
    // The Zip64 end record, where a locator leads to one. Bytes that only
    // look like a locator, before an end record that needs none (a
    // directory's own bytes, say), lead nowhere, and the end record stands.
    const unsigned char* z = nullptr;
    std::uint64_t record = 0;
    if (locator != nullptr && get32(locator) == kZip64LocatorSignature) {
        record = get64(locator + 8);
        std::uint64_t before_locator = end_offset - kZip64LocatorSize;
        if (record <= before_locator && before_locator - record >= kZip64EndSize) {
            z = directory_->view(record, kZip64EndSize);
            if (z == nullptr) return ArchiveStatus::read_error;
            if (get32(z) != kZip64EndSignature) z = nullptr;
        }
    }
    if (z == nullptr && defers_to_zip64(e)) return ArchiveStatus::bad_zip64_locator;
    zip64_ = z != nullptr;
    if (zip64_) {
        if (get32(locator + 4) != 0 || get32(locator + 16) > 1) return ArchiveStatus::multi_disk;
        if (get32(z + 16) != 0 || get32(z + 20) != 0 || get64(z + 24) != get64(z + 32))
            return ArchiveStatus::multi_disk;
        declared_count_ = get64(z + 32);
        directory_size = get64(z + 40);
        directory_offset = get64(z + 48);
        limit = record;
    } else if (disk != 0 || directory_disk != 0 || disk_entries != declared_count_) {
        return ArchiveStatus::multi_disk;
    }
    if (directory_offset > limit || directory_size > limit - directory_offset)
        return ArchiveStatus::damaged;
    directory_start_ = directory_offset;
    directory_end_ = directory_offset + directory_size;
    return ArchiveStatus::ok;
}

ArchiveStatus ZipArchive::check_directory() {
    // The declared count sizes nothing: the extents grow with the headers
    // actually found in the directory's bytes.
    ZipEntry entry;
    Extent* extents = nullptr;
    std::uint64_t capacity = 0;
    std::uint64_t count = 0;
    ArchiveStatus status = ArchiveStatus::ok;
    for (std::uint64_t offset = directory_start_; offset < directory_end_;) {
        if (!read_central_header(*directory_, offset, directory_end_, &entry, &offset)) {
            status = ArchiveStatus::damaged;
            break;
        }
        if (count == capacity) {
            capacity = capacity == 0 ? 256 : 2 * capacity;
            void* grown = std::realloc(extents, capacity * sizeof(Extent));
            if (grown == nullptr) {
                status = ArchiveStatus::out_of_memory;
                break;
            }
            extents = static_cast<Extent*>(grown);
        }
        Extent& extent = extents[count];
        extent.start = entry.local_header_offset;
        extent.end = add_saturating(entry.local_header_offset, kLocalSize + entry.raw_name_length,
                                    entry.compressed_size);
        if (extent.end > directory_start_) extent.end = kNoEnd;
        extent.index = count++;
    }
    // A count past 65,535 without Zip64 keeps only its low 16 bits.
    bool count_matches = zip64_ ? count == declared_count_ : (count & 0xFFFF) == declared_count_;
    if (status == ArchiveStatus::ok && !count_matches) status = ArchiveStatus::damaged;
    if (status == ArchiveStatus::ok && count > 0) {
        limits_ = static_cast<std::uint64_t*>(std::malloc(count * sizeof(std::uint64_t)));
        if (limits_ == nullptr) status = ArchiveStatus::out_of_memory;
    }
    if (status != ArchiveStatus::ok) {
        std::free(extents);
        return status;
    }

    // Sorted by start, an extent overlaps an earlier one exactly when it
    // starts before the furthest end seen so far; both are marked.
    std::sort(extents, extents + count, [](const Extent& a, const Extent& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    for (std::uint64_t k = 0; k < count; ++k)
        limits_[extents[k].index] = k + 1 < count ? extents[k + 1].start : directory_start_;
    std::uint64_t furthest = 0;
    const Extent* owner = nullptr;
    for (std::uint64_t k = 0; k < count; ++k) {
        const Extent& extent = extents[k];
        if (extent.end == kNoEnd) limits_[extent.index] = 0;
        if (owner != nullptr && extent.start < furthest) {
            limits_[extent.index] = 0;
            limits_[owner->index] = 0;
        }
        if (owner == nullptr || extent.end > furthest) {
            furthest = extent.end;
            owner = &extent;
        }
    }
    std::free(extents);
    count_ = count;
    next_offset_ = directory_start_;
    return ArchiveStatus::ok;
}

bool ZipArchive::read_entry(std::uint64_t index, ZipEntry* entry) {
    if (index == 0) next_offset_ = directory_start_;
    return index < count_ &&
           read_central_header(*directory_, next_offset_, directory_end_, entry, &next_offset_);
}

LocalStatus ZipArchive::find_data(WindowedReader& data, std::uint64_t index, const ZipEntry& entry,
                                  std::uint64_t* data_offset) const {
    std::uint64_t limit = limits_[index];
    if (limit == 0) return LocalStatus::overlap;
    std::uint64_t offset = entry.local_header_offset;
    const unsigned char* h = data.view(offset, kLocalSize);
    if (h == nullptr) return LocalStatus::read_error;
    if (get32(h) != kLocalSignature) return LocalStatus::bad_header;
    std::uint16_t flags = get16(h + 6);
    std::uint16_t method = get16(h + 8);
    std::size_t name_length = get16(h + 26);
    std::size_t extra_length = get16(h + 28);
    if ((flags & 1) != 0 && !entry.is_encrypted()) return LocalStatus::encrypted;
    if (method != entry.method || name_length != entry.raw_name_length ||
        name_length > kMaxNameBytes)
        return LocalStatus::name_mismatch;
    const unsigned char* name = data.view(offset + kLocalSize, name_length);
    if (name == nullptr) return LocalStatus::read_error;
    if (std::memcmp(name, entry.raw_name, name_length) != 0) return LocalStatus::name_mismatch;
    std::uint64_t start = offset + kLocalSize + name_length + extra_length;
    if (start > limit || entry.compressed_size > limit - start) return LocalStatus::overlap;
    *data_offset = start;
    return LocalStatus::ok;
}

}  // namespace pkunzip
