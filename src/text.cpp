#include "text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "installer_state.h"
#include "platform.h"

static bool format_list(char* buffer, std::size_t size, const char* format, va_list args) {
    int length = std::vsnprintf(buffer, size, format, args);
    if (length < 0 || static_cast<std::size_t>(length) >= size) {
        buffer[0] = '\0';
        return false;
    }
    return true;
}

bool format_text(char* buffer, std::size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool fits = format_list(buffer, size, format, args);
    va_end(args);
    return fits;
}

bool format_command(const char* format, ...) {
    va_list args;
    va_start(args, format);
    bool fits = format_list(installer.command_text, sizeof installer.command_text, format, args);
    va_end(args);
    return fits;
}

bool copy_text(char* buffer, std::size_t size, const char* text) {
    return format_text(buffer, size, "%s", text);
}

void upper_case(char* text) {
    for (; *text != '\0'; ++text) {
        if (*text >= 'a' && *text <= 'z') *text = static_cast<char>(*text - 'a' + 'A');
    }
}

bool unquotable(const char* text) {
    // Inside quotes the interpreter still expands %NAME%, a quote would end
    // the quoting, and a line feed the command: such a text cannot be passed
    // safely at all. No Windows name holds a control character anyway.
    if (std::strpbrk(text, "%\"") != nullptr) return true;
    for (const char* c = text; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) return true;
    }
    return false;
}

// Separators split an argument; the others redirect, chain or escape.
static bool needs_quotes(const char* text) {
    return std::strpbrk(text, " \t,;=&|<>^()") != nullptr;
}

bool quote_for_command(char* buffer, std::size_t size, const char* path) {
    if (unquotable(path)) {
        buffer[0] = '\0';
        return false;
    }
    return format_text(buffer, size, needs_quotes(path) ? "\"%s\"" : "%s", path);
}

bool quote_argument(char* buffer, std::size_t size, const char* word) {
    buffer[0] = '\0';
    if (unquotable(word)) return false;
    if (word[0] != '\0' && !needs_quotes(word)) return copy_text(buffer, size, word);
    // The run-time reads the backslashes before a quote in pairs, each pair
    // one backslash: unpaired, the last would make the closing quote part of
    // the word, and the words after it too. The word itself holds no quote.
    std::size_t length = std::strlen(word);
    std::size_t trailing = 0;
    while (trailing < length && word[length - 1 - trailing] == '\\') ++trailing;
    if (length + trailing + 3 > size) return false;
    char* end = buffer;
    *end++ = '"';
    std::memcpy(end, word, length);
    end += length;
    std::memset(end, '\\', trailing);
    end += trailing;
    *end++ = '"';
    *end = '\0';
    return true;
}

void print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::write_text(text);
}
