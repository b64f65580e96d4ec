#include "zip_builder.h"

#include <zlib.h>

#include <stdexcept>

namespace test {

namespace {

void put16(std::string& out, std::uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void put64(std::string& out, std::uint64_t value) {
    put32(out, static_cast<std::uint32_t>(value));
    put32(out, static_cast<std::uint32_t>(value >> 32));
}

std::string field(std::uint16_t tag, const std::string& body) {
    std::string out;
    put16(out, tag);
    put16(out, static_cast<std::uint32_t>(body.size()));
    return out + body;
}

}  // namespace

std::string deflate(const std::string& data) {
    z_stream stream = {};
    if (deflateInit2(&stream, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&stream, data.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

std::string timestamp_field(std::uint32_t unix_time) {
    std::string body(1, '\x01');
    put32(body, unix_time);
    return field(0x5455, body);
}

std::string unicode_path_field(const std::string& header_name, const std::string& utf8_name) {
    std::string body(1, '\x01');
    put32(body, crc_of(header_name));
    return field(0x7075, body + utf8_name);
}

std::string locator_lookalike_field() {
    std::string body;
    put32(body, 0x07064b50);
    put32(body, 0xAFC119C8);  // the disk holding the Zip64 end record
    put64(body, 0x94BE44619C94AFC1u);
    put32(body, 0x5BC61258);  // the number of disks
    return field(0xCAFE, body);
}

std::string build_zip(const std::vector<Entry>& entries, const Layout& layout) {
    std::string out;
    std::vector<std::uint64_t> local_offsets;
    std::vector<std::string> bodies;
    for (const Entry& entry : entries) {
        std::string body = !entry.stored_bytes.empty() ? entry.stored_bytes
                           : entry.method == 8         ? deflate(entry.data)
                                                       : entry.data;
        bodies.push_back(body);
        if (entry.shares_local_of >= 0) {
            local_offsets.push_back(local_offsets.at(entry.shares_local_of));
            continue;
        }
        local_offsets.push_back(out.size());
        std::uint16_t flags = entry.flags | (entry.data_descriptor ? 0x0008 : 0);
        std::uint32_t crc = crc_of(entry.data) ^ entry.crc_xor;
        const std::string& name = entry.local_name.empty() ? entry.name : entry.local_name;
        std::string extra = entry.local_extra;
        if (entry.zip64) {
            std::string sizes;
            put64(sizes, entry.data.size());
            put64(sizes, body.size());
            extra += field(0x0001, sizes);
        }
        put32(out, 0x04034b50);
        put16(out, entry.zip64 ? 45 : 20);
        put16(out, flags);
        put16(out, entry.method);
        put16(out, entry.dos_time);
        put16(out, entry.dos_date);
        bool zeros = entry.data_descriptor;
        put32(out, zeros ? 0 : crc);
        put32(out, zeros ? 0 : entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(body.size()));
        put32(out, zeros         ? 0
                   : entry.zip64 ? 0xFFFFFFFF
                                 : static_cast<std::uint32_t>(entry.data.size()));
        put16(out, static_cast<std::uint32_t>(name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        out += name + extra + body;
        if (entry.data_descriptor) {
            put32(out, 0x08074b50);
            put32(out, crc);
            if (entry.zip64) {
                put64(out, body.size());
                put64(out, entry.data.size());
            } else {
                put32(out, static_cast<std::uint32_t>(body.size()));
                put32(out, static_cast<std::uint32_t>(entry.data.size()));
            }
        }
    }

    std::uint64_t directory_offset = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& entry = entries[i];
        std::uint64_t compressed = bodies[i].size() + entry.compressed_size_delta;
        std::uint64_t uncompressed = entry.data.size() + entry.uncompressed_size_delta;
        std::uint64_t offset = local_offsets[i] + entry.offset_delta;
        std::string extra = entry.central_extra;
        if (entry.zip64) {
            std::string values;
            put64(values, uncompressed);
            put64(values, compressed);
            put64(values, offset);
            extra += field(0x0001, values);
        }
        put32(out, 0x02014b50);
        put16(out, entry.made_by);
        put16(out, entry.zip64 ? 45 : 20);
        put16(out, entry.flags | (entry.data_descriptor ? 0x0008 : 0));
        put16(out, entry.method);
        put16(out, entry.dos_time);
        put16(out, entry.dos_date);
        put32(out, crc_of(entry.data) ^ entry.crc_xor);
        put32(out, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(compressed));
        put32(out, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(uncompressed));
        put16(out, static_cast<std::uint32_t>(entry.name.size()));
        put16(out, static_cast<std::uint32_t>(extra.size()));
        put16(out, 0);  // comment
        put16(out, 0);  // disk
        put16(out, 0);  // internal attributes
        put32(out, entry.external_attributes);
        put32(out, entry.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(offset));
        out += entry.name + extra;
    }
    std::uint64_t directory_size = out.size() - directory_offset;
    std::uint64_t count = layout.declared_count >= 0
                              ? static_cast<std::uint64_t>(layout.declared_count)
                              : entries.size();

    if (layout.zip64_end) {
        std::uint64_t record = out.size();
        put32(out, 0x06064b50);
        put64(out, 44);
        put16(out, 45);
        put16(out, 45);
        put32(out, layout.disk_number);
        put32(out, layout.disk_number);
        put64(out, count);
        put64(out, count);
        put64(out, directory_size);
        put64(out, directory_offset);
        put32(out, 0x07064b50);
        put32(out, layout.disk_number);
        put64(out, record);
        put32(out, 1);
    }
    put32(out, 0x06054b50);
    put16(out, layout.disk_number);
    put16(out, layout.disk_number);
    std::uint32_t short_count =
        layout.zip64_end ? 0xFFFF : static_cast<std::uint32_t>(count & 0xFFFF);
    put16(out, short_count);
    put16(out, short_count);
    put32(out, layout.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_size));
    put32(out, layout.zip64_end ? 0xFFFFFFFF : static_cast<std::uint32_t>(directory_offset));
    put16(out, static_cast<std::uint32_t>(layout.comment.size()));
    return out + layout.comment;
}

Entry file(const std::string& name, const std::string& data, std::uint16_t method) {
    Entry entry;
    entry.name = name;
    entry.data = data;
    entry.method = method;
    return entry;
}

Entry folder(const std::string& name) { return file(name, "", 0); }

Entry with_descriptor(Entry entry) {
    entry.data_descriptor = true;
    return entry;
}

Entry as_zip64(Entry entry) {
    entry.zip64 = true;
    return entry;
}

Entry from_unix(Entry entry) {
    entry.made_by = kMadeOnUnix;
    return entry;
}

Entry with_flags(Entry entry, std::uint16_t flags) {
    entry.flags = flags;
    return entry;
}

Entry symbolic_link(const std::string& name, const std::string& target) {
    Entry entry = from_unix(file(name, target, 0));
    entry.external_attributes = 0120777u << 16;
    return entry;
}

Entry with_local_name(Entry entry, const std::string& name) {
    entry.local_name = name;
    return entry;
}

Entry spoiled_crc(Entry entry) {
    entry.crc_xor = 1;
    return entry;
}

Entry sized(Entry entry, std::int64_t compressed_delta, std::int64_t uncompressed_delta) {
    entry.compressed_size_delta = compressed_delta;
    entry.uncompressed_size_delta = uncompressed_delta;
    return entry;
}

Entry stored_as(Entry entry, const std::string& bytes) {
    entry.stored_bytes = bytes;
    return entry;
}

Entry with_central_extra(Entry entry, const std::string& extra) {
    entry.central_extra = extra;
    return entry;
}

Entry sharing_local_of(Entry entry, int index) {
    entry.shares_local_of = index;
    return entry;
}

Layout zip64_end() {
    Layout layout;
    layout.zip64_end = true;
    return layout;
}

Layout on_disk(std::uint16_t disk) {
    Layout layout;
    layout.disk_number = disk;
    return layout;
}

std::uint32_t crc_of(const std::string& data) {
    return static_cast<std::uint32_t>(
        crc32(0L, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace test
