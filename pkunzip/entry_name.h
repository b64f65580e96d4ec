// Entry names: from the bytes stored in the archive to UTF-8, and the one rule
// that decides whether a name may be created below the current folder.
#pragma once

#include <cstddef>

namespace pkunzip {

// Longer stored names are refused; no Windows path could hold them anyway.
constexpr std::size_t kMaxNameBytes = 1024;
// Room for the longest name once decoded: an IBM 437 byte takes at most three
// bytes of UTF-8.
constexpr std::size_t kMaxNameUtf8 = 3 * kMaxNameBytes + 1;

// Room for the printed form of the longest name: an escape takes four
// bytes for one, and a name cut short ends in "...".
constexpr std::size_t kMaxShownName = 4 * kMaxNameBytes + 4;

// True when text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool is_valid_utf8(const unsigned char* text, std::size_t length);

// Writes the stored name as UTF-8 into out, which holds at least
// 3 * length + 1 bytes. IBM 437 maps every byte; a name marked as UTF-8 must
// be valid UTF-8. False for invalid UTF-8 or a NUL inside the name.
bool decode_name(const unsigned char* raw, std::size_t length, bool is_utf8, char* out);

// Appends to out, which has room bytes, the printed form of a stored name,
// one that no other name has: every character as it is, except the control
// characters (below 0x20, DEL, U+0080 to U+009F) and a "\" followed by "x",
// whose bytes become "\x" and two lower-case hexadecimal digits each, so a
// "\x" in the printed form is always such an escape. A byte of a name marked
// UTF-8 that belongs to no valid sequence, NUL among them, is escaped too.
// Never splits an escape or a character; gives the bytes written, without
// the terminator it always adds.
std::size_t show_name(const unsigned char* raw, std::size_t length, bool is_utf8, char* out,
                      std::size_t room);

enum class NameVerdict {
    safe,
    empty,                  // no name at all ("", "./."), or an empty part ("A//B")
    outside,                // "..", a leading "/" or "\", a drive letter, UNC, "\\?\"
    stream,                 // ":" would name an alternate data stream
    device,                 // CON, NUL, COM1... as a part, with any extension
    trailing_dot_or_space,  // Windows would drop it and write another name
    bad_character,          // control characters and < > " | ? *
};

// Whether a decoded name may be created at that relative path, on Windows as
// on POSIX; "/" and "\" both separate parts, one trailing separator marks a
// folder, and a "." part stands for the folder it is in, so it is dropped.
NameVerdict judge_name(const char* name);

// The relative path a safe name lands at: its parts joined by "/", without
// "." parts and without the folder's trailing separator ("./" gives "").
// path holds at least strlen(name) + 1 bytes.
void entry_path(const char* name, char* path);

}  // namespace pkunzip
