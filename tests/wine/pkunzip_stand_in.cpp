// PKUNZIP stand-in for running the installer under Wine. Understands only
// "PKUNZIP -D -O <base>" and archives whose entries are stored uncompressed;
// everything else is refused rather than guessed at.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <direct.h>

// Unpacks a ZIP archive of uncompressed entries into the current folder. main builds the archive
// path, reads up to the last 22+65535 bytes into g_tail, finds the end record there, and checks
// its disk fields and the central directory's bounds. walk then runs twice over the central
// directory. The first pass only validates each entry's header, name, method and data range. The
// second pass runs only if the first returned 0; it writes the files through g_copy and checks
// each CRC. Each refusal prints through fail and leads to exit status 1.
static const int kMaxName = 260;
static unsigned char g_tail[22 + 65535];  // end record plus the longest comment
static unsigned char g_copy[16384];

// Little-endian: bytes 0x34 0x12 give 0x1234.
static unsigned get16(const unsigned char* p) { return p[0] | (p[1] << 8); }
static unsigned long get32(const unsigned char* p) {
    return get16(p) | ((unsigned long)get16(p + 2) << 16);
}

static int fail(const char* what, const char* name) {
    std::fprintf(stderr, "PKUNZIP: %s%s%s\n", what, name ? ": " : "", name ? name : "");
    return 1;
}

// Refuses anything that could land outside the current folder.
static bool safe_name(const char* name) {
    if (name[0] == '\0' || name[0] == '/' || name[0] == '\\' || std::strchr(name, ':')) return false;
    // Splits on either slash and refuses a part that is exactly "..": "a/../b" fails at its second
    // part, while "a..b" and "..." pass.
    for (const char* part = name; *part;) {
        size_t len = std::strcspn(part, "/\\");
        if (len == 2 && part[0] == '.' && part[1] == '.') return false;
        part += len;
        if (*part) ++part;
    }
    return true;
}

static unsigned long crc32_update(unsigned long crc, const unsigned char* p, size_t n) {
    while (n--) {
        crc ^= *p++;
        // Reflected CRC-32. 0UL - (crc & 1) is all ones only when the low bit is set, so the
        // polynomial is XORed in only then; callers start from 0xFFFFFFFF and invert the result.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320UL & (0UL - (crc & 1)));
    }
    return crc;
}

// Creates every folder along the path; with is_dir the last part too.
static void make_folders(char* path, bool is_dir) {
    // Cuts only at backslashes, so callers convert '/' first. _mkdir results are ignored; an
    // existing folder is fine, and a failure surfaces when the file is opened.
    for (char* p = path; *p; ++p)
        if (*p == '\\') { *p = '\0'; _mkdir(path); *p = '\\'; }
    if (is_dir) _mkdir(path);
}

// Walks the central directory; with extract false it only checks every entry,
// so that one bad entry stops the run before anything is written.
static int walk(FILE* zip, long cd_offset, unsigned count, long cd_end, bool extract) {
    long pos = cd_offset;
    for (unsigned i = 0; i < count; ++i) {
        unsigned char h[46];
        char name[kMaxName + 1];
        if (pos + 46 > cd_end || std::fseek(zip, pos, SEEK_SET) || std::fread(h, 1, 46, zip) != 46 ||
            get32(h) != 0x02014b50UL)
            return fail("bad central directory", nullptr);
        unsigned name_len = get16(h + 28);
        unsigned long size = get32(h + 24), crc = get32(h + 16), local = get32(h + 42);
        if (name_len == 0 || name_len > kMaxName || std::fread(name, 1, name_len, zip) != name_len)
            return fail("bad entry name", nullptr);
        name[name_len] = '\0';
        // An embedded NUL would make safe_name check a shorter string than the stored name.
        if (std::memchr(name, '\0', name_len)) return fail("bad entry name", nullptr);
        // The next header follows this one's name, extra field and comment, whose lengths sit at
        // offsets 30 and 32.
        pos += 46 + name_len + get16(h + 30) + get16(h + 32);
        if (get16(h + 8) & 1) return fail("encrypted entry not supported", name);
        // Only method 0 with equal compressed and uncompressed sizes is accepted.
        if (get16(h + 10) != 0 || get32(h + 20) != size) return fail("compressed entry not supported", name);
        if (!safe_name(name)) return fail("unsafe entry name", name);
        unsigned char l[30];
        if (std::fseek(zip, (long)local, SEEK_SET) || std::fread(l, 1, 30, zip) != 30 ||
            get32(l) != 0x04034b50UL)
            return fail("bad local header", name);
        // Data follows the local header's own name and extra lengths, which may differ from the
        // central copy's.
        unsigned long data = local + 30 + get16(l + 26) + get16(l + 28);
        // Written as a subtraction so it cannot overflow. With cd_offset 1000, data 900 and size
        // 150, 150 > 100 is refused.
        if (data > (unsigned long)cd_offset || size > (unsigned long)cd_offset - data)
            return fail("entry data outside the archive", name);
        if (!extract) continue;

        for (char* p = name; *p; ++p) if (*p == '/') *p = '\\';
        // name_len is at least 1 here, and a trailing separator marks a folder entry.
        bool is_dir = name[name_len - 1] == '\\';
        make_folders(name, is_dir);
        if (is_dir) continue;
        std::printf("  Extracting: %s\n", name);
        FILE* out = std::fopen(name, "wb");
        if (!out) return fail("cannot create file", name);
        std::fseek(zip, (long)data, SEEK_SET);
        unsigned long left = size, sum = 0xFFFFFFFFUL;
        while (left > 0) {
            size_t n = left < sizeof g_copy ? (size_t)left : sizeof g_copy;
            if (std::fread(g_copy, 1, n, zip) != n) { std::fclose(out); return fail("read error", name); }
            if (std::fwrite(g_copy, 1, n, out) != n) { std::fclose(out); return fail("write error", name); }
            sum = crc32_update(sum, g_copy, n);
            left -= (unsigned long)n;
        }
        if (std::fclose(out) != 0) return fail("write error", name);
        // The CRC is compared only after the file is closed, so a mismatching file stays on disk.
        if ((sum ^ 0xFFFFFFFFUL) != crc) return fail("CRC error", name);
    }
    return 0;
}

int main(int argc, char** argv) {
    const char* base = nullptr;
    for (int i = 1; i < argc; ++i) {
        // -D and -O in either case are accepted and ignored. Any other dash word, or a second
        // name, is a usage error.
        if (!std::strcmp(argv[i], "-D") || !std::strcmp(argv[i], "-d") ||
            !std::strcmp(argv[i], "-O") || !std::strcmp(argv[i], "-o")) continue;
        if (argv[i][0] == '-' || base) return fail("usage: PKUNZIP -D -O <archive>", nullptr);
        base = argv[i];
    }
    if (!base) return fail("usage: PKUNZIP -D -O <archive>", nullptr);
    char path[kMaxName + 5];
    size_t len = std::strlen(base);
    if (len > kMaxName) return fail("archive path too long", nullptr);
    std::strcpy(path, base);
    // Case-insensitive: "A.zip" is kept, while "A" becomes "A.ZIP". path has room for 260
    // characters, ".ZIP" and the terminator.
    if (len < 4 || _stricmp(path + len - 4, ".ZIP") != 0) std::strcat(path, ".ZIP");

    FILE* zip = std::fopen(path, "rb");
    if (!zip) return fail("cannot open archive", path);
    std::printf("PKUNZIP stand-in: %s\n", path);
    std::fseek(zip, 0, SEEK_END);
    long file_size = std::ftell(zip);
    // An archive shorter than the buffer is read whole; under 22 bytes it cannot hold an end
    // record.
    long tail = file_size < (long)sizeof g_tail ? file_size : (long)sizeof g_tail;
    std::fseek(zip, file_size - tail, SEEK_SET);
    if (tail < 22 || std::fread(g_tail, 1, (size_t)tail, zip) != (size_t)tail) {
        std::fclose(zip);
        return fail("not a ZIP archive", path);
    }
    // The end record is the last signature whose comment reaches the end exactly.
    long at = -1;
    // Scans backward, so the match nearest the end wins.
    for (long i = tail - 22; i >= 0 && at < 0; --i)
        if (get32(g_tail + i) == 0x06054b50UL && i + 22 + (long)get16(g_tail + i + 20) == tail) at = i;
    int status = 1;
    if (at < 0) {
        fail("not a ZIP archive", path);
    } else {
        const unsigned char* e = g_tail + at;
        long eocd = file_size - tail + at;
        unsigned long cd_size = get32(e + 12), cd_offset = get32(e + 16);
        // Disk numbers must be zero and this disk's entry count must equal the total.
        if (get16(e + 4) != 0 || get16(e + 6) != 0 || get16(e + 8) != get16(e + 10))
            fail("multi-disk archives not supported", path);
        else if (cd_offset > (unsigned long)eocd || cd_size > (unsigned long)eocd - cd_offset)
            fail("bad central directory", path);
        else if ((status = walk(zip, (long)cd_offset, get16(e + 10), (long)(cd_offset + cd_size), false)) == 0)
            status = walk(zip, (long)cd_offset, get16(e + 10), (long)(cd_offset + cd_size), true);
    }
    std::fclose(zip);
    return status;
}
