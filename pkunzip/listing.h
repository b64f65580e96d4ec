// The listing of -L: one line per entry with its sizes, method, date, time,
// CRC-32 and name, then the count and the total size.
#pragma once

#include "file_system.h"
#include "zip_archive.h"

namespace pkunzip {

// Lists the open archive's entries, reading each into entry. False when the
// directory cannot be read to its end; the listing then ends with a line
// saying so.
bool list_entries(ZipArchive& archive, ZipEntry& entry, FileSystem& file_system);

}  // namespace pkunzip
