#include "listing.h"

#include <cstring>

#include "messages.h"

namespace pkunzip {

bool list_entries(ZipArchive& archive, ZipEntry& entry, FileSystem& file_system) {
    file_system.print(kListingHeading);
    std::uint64_t total = 0;
    std::uint64_t index = 0;
    for (; index < archive.entry_count(); ++index) {
        if (!archive.read_entry(index, &entry)) {
            file_system.print(kListingReadError);
            return false;
        }
        unsigned day = entry.dos_date & 0x1F;
        unsigned month = (entry.dos_date >> 5) & 0x0F;
        unsigned year = 1980 + (entry.dos_date >> 9);
        unsigned hour = entry.dos_time >> 11;
        unsigned minute = (entry.dos_time >> 5) & 0x3F;
        Line line;
        line.number(entry.uncompressed_size, 12).number(entry.compressed_size, 12).text("  ");
        const char* method = method_name(entry.method);
        line.text(method);
        for (std::size_t pad = std::strlen(method); pad < 8; ++pad) line.text(" ");
        line.text(entry.is_encrypted() ? "* " : "  ");
        line.two_digits(day).text("-").two_digits(month).text("-").number(year);
        line.text(" ").two_digits(hour).text(":").two_digits(minute).text("  ");
        line.hex32(entry.crc32).text("  ");
        file_system.print(line.name(entry).c_str());
        total += entry.uncompressed_size;
    }
    Line closing;
    file_system.print(listing_total(closing, index, total).c_str());
    return true;
}

}  // namespace pkunzip
