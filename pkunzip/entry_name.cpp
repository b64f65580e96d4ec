#include "entry_name.h"

#include <cstring>

namespace pkunzip {

namespace {

// The upper half of IBM code page 437; the lower half is ASCII.
const unsigned short kCp437High[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

char* put_utf8(unsigned code, char* out) {
    if (code < 0x80) {
        *out++ = static_cast<char>(code);
    } else if (code < 0x800) {
        *out++ = static_cast<char>(0xC0 | (code >> 6));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    } else {
        *out++ = static_cast<char>(0xE0 | (code >> 12));
        *out++ = static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        *out++ = static_cast<char>(0x80 | (code & 0x3F));
    }
    return out;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool is_dot(const char* part, std::size_t length) { return length == 1 && part[0] == '.'; }

// The length of the valid UTF-8 sequence that starts text, or 0.
std::size_t utf8_sequence(const unsigned char* text, std::size_t left) {
    unsigned char lead = text[0];
    std::size_t extra;
    unsigned code;
    unsigned least;
    if (lead < 0x80) return 1;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, code = lead & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (left <= extra) return 0;
    for (std::size_t k = 1; k <= extra; ++k) {
        if ((text[k] & 0xC0) != 0x80) return 0;
        code = (code << 6) | (text[k] & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return extra + 1;
}

bool is_control(const unsigned char* sequence, std::size_t length) {
    if (length == 1) return sequence[0] < 0x20 || sequence[0] == 0x7F;
    return length == 2 && sequence[0] == 0xC2 && sequence[1] < 0xA0;
}

bool is_drive_letter(char c) { return (c | 0x20) >= 'a' && (c | 0x20) <= 'z'; }

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool same_ignoring_case(const char* text, std::size_t length, const char* upper_word) {
    if (std::strlen(upper_word) != length) return false;
    for (std::size_t i = 0; i < length; ++i)
        if (upper(text[i]) != upper_word[i]) return false;
    return true;
}

// Windows opens the device, not a file, for these names whatever follows the
// first dot, and after dropping trailing spaces: "nul.txt", "CON .log".
bool is_device_name(const char* part, std::size_t length) {
    std::size_t base = 0;
    while (base < length && part[base] != '.') ++base;
    while (base > 0 && part[base - 1] == ' ') --base;
    static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
    for (const char* device : kDevices)
        if (same_ignoring_case(part, base, device)) return true;
    if (base < 4) return false;
    bool com = same_ignoring_case(part, 3, "COM");
    bool lpt = same_ignoring_case(part, 3, "LPT");
    if (!com && !lpt) return false;
    const char* digit = part + 3;
    std::size_t digit_length = base - 3;
    if (digit_length == 1) return digit[0] >= '1' && digit[0] <= '9';
    // Superscript one, two and three count as digits too.
    return digit_length == 2 && digit[0] == '\xC2' &&
           (digit[1] == '\xB9' || digit[1] == '\xB2' || digit[1] == '\xB3');
}

bool is_bad_character(unsigned char c) { return c < 0x20 || std::strchr("<>\"|?*", c) != nullptr; }

}  // namespace

bool is_valid_utf8(const unsigned char* text, std::size_t length) {
    for (std::size_t i = 0; i < length;) {
        std::size_t taken = utf8_sequence(text + i, length - i);
        if (taken == 0) return false;
        i += taken;
    }
    return true;
}

std::size_t show_name(const unsigned char* raw, std::size_t length, bool is_utf8, char* out,
                      std::size_t room) {
    if (room == 0) return 0;
    std::size_t written = 0;
    for (std::size_t i = 0; i < length;) {
        char shown[16];
        char* end = shown;
        std::size_t taken = 1;
        if (raw[i] >= 0x80 && !is_utf8) {
            end = put_utf8(kCp437High[raw[i] - 0x80], shown);
        } else {
            taken = utf8_sequence(raw + i, length - i);
        }
        bool escaped = taken == 0 || is_control(raw + i, taken) ||
                       (raw[i] == '\\' && i + 1 < length && raw[i + 1] == 'x');
        if (taken == 0) taken = 1;
        if (escaped) {
            for (std::size_t k = 0; k < taken; ++k) {
                *end++ = '\\';
                *end++ = 'x';
                *end++ = "0123456789abcdef"[raw[i + k] >> 4];
                *end++ = "0123456789abcdef"[raw[i + k] & 0xF];
            }
        } else if (end == shown) {
            std::memcpy(shown, raw + i, taken);
            end = shown + taken;
        }
        std::size_t size = static_cast<std::size_t>(end - shown);
        if (size >= room - written) break;
        std::memcpy(out + written, shown, size);
        written += size;
        i += taken;
    }
    out[written] = '\0';
    return written;
}

bool decode_name(const unsigned char* raw, std::size_t length, bool is_utf8, char* out) {
    if (std::memchr(raw, 0, length) != nullptr) return false;
    if (is_utf8) {
        if (!is_valid_utf8(raw, length)) return false;
        std::memcpy(out, raw, length);
        out[length] = '\0';
        return true;
    }
    for (std::size_t i = 0; i < length; ++i)
        out = put_utf8(raw[i] < 0x80 ? raw[i] : kCp437High[raw[i] - 0x80], out);
    *out = '\0';
    return true;
}

NameVerdict judge_name(const char* name) {
    std::size_t length = std::strlen(name);
    if (length == 0) return NameVerdict::empty;
    if (is_separator(name[0])) return NameVerdict::outside;
    // A folder entry ends in one separator; it marks the kind, not a part.
    bool folder = is_separator(name[length - 1]);
    if (folder) --length;

    NameVerdict found = NameVerdict::safe;
    bool any_part = false;
    std::size_t start = 0;
    while (start <= length) {
        std::size_t end = start;
        while (end < length && !is_separator(name[end])) ++end;
        const char* part = name + start;
        std::size_t part_length = end - start;
        start = end + 1;
        // "." is the folder it stands in: no part at all ("./A.TXT" is "A.TXT").
        if (is_dot(part, part_length)) continue;
        if (part_length == 2 && part[0] == '.' && part[1] == '.') return NameVerdict::outside;
        // A drive letter counts only where the path begins.
        if (!any_part && part_length >= 2 && is_drive_letter(part[0]) && part[1] == ':')
            return NameVerdict::outside;
        any_part = true;
        // Climbing out outranks everything, so later parts are still looked
        // at; otherwise the first fault found is the one reported.
        if (found == NameVerdict::safe) {
            if (part_length == 0) {
                found = NameVerdict::empty;
            } else if (std::memchr(part, ':', part_length) != nullptr) {
                found = NameVerdict::stream;
            } else if (is_device_name(part, part_length)) {
                found = NameVerdict::device;
            } else if (part[part_length - 1] == '.' || part[part_length - 1] == ' ') {
                found = NameVerdict::trailing_dot_or_space;
            } else {
                for (std::size_t i = 0; i < part_length; ++i)
                    if (is_bad_character(static_cast<unsigned char>(part[i])))
                        found = NameVerdict::bad_character;
            }
        }
    }
    // Only a folder may be the current folder itself ("./"); a file needs a name.
    if (!any_part && !folder) return NameVerdict::empty;
    return found;
}

void entry_path(const char* name, char* path) {
    std::size_t length = std::strlen(name);
    if (length > 0 && is_separator(name[length - 1])) --length;
    char* out = path;
    std::size_t start = 0;
    while (start < length) {
        std::size_t end = start;
        while (end < length && !is_separator(name[end])) ++end;
        if (!is_dot(name + start, end - start)) {
            if (out != path) *out++ = '/';
            std::memcpy(out, name + start, end - start);
            out += end - start;
        }
        start = end + 1;
    }
    *out = '\0';
}

}  // namespace pkunzip
