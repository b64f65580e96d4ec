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

bool quote_for_command(char* buffer, std::size_t size, const char* path) {
    // Inside quotes the interpreter still expands %NAME%, a quote would end
    // the quoting, and a line feed the command: such a path cannot be passed
    // safely at all. No Windows name holds a control character anyway.
    bool unsafe = std::strpbrk(path, "%\"") != nullptr;
    for (const char* c = path; *c != '\0'; ++c) {
        if (static_cast<unsigned char>(*c) < 0x20) unsafe = true;
    }
    if (unsafe) {
        buffer[0] = '\0';
        return false;
    }
    // Separators split an argument; the others redirect, chain or escape.
    bool needs_quotes = std::strpbrk(path, " \t,;=&|<>^()") != nullptr;
    return format_text(buffer, size, needs_quotes ? "\"%s\"" : "%s", path);
}

void print(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    platform::write_text(text);
}
