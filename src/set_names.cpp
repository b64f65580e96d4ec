#include "set_names.h"

#include <cstddef>
#include <cstring>

constexpr StagingName staging_names[staging_name_count] = {
    {"C:\\PKUNZIP.EXE", NameRole::set_file, nullptr},
    {"C:\\Kelmoran.EXE", NameRole::setup_program, nullptr},
    {"C:\\Kelmoran.ZIP", NameRole::set_file, nullptr},
    {"C:\\Sarvento.ZIP", NameRole::set_file,
     "Manca il file Sarvento.ZIP: il prodotto non sara' installato.\n"},
    {"C:\\Tobrix.ZIP", NameRole::set_file,
     "Manca il file Tobrix.ZIP: le librerie di runtime non saranno installate.\n"},
    {"C:\\MSVCRT40.DLL", NameRole::library, nullptr},
    {"C:\\OLEPRO32.DLL", NameRole::library, nullptr},
    {"C:\\STKIT432.DLL", NameRole::library, nullptr},
    {"C:\\VB40032.DLL", NameRole::library, nullptr},
    {"C:\\Kelmoran.COM", NameRole::in_the_way, nullptr},
};
// A row left out would be a name of none.
static_assert(staging_names[staging_name_count - 1].path != nullptr, "a row is missing");

static char upper_case_letter(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The first length characters of both, letters a to z in any case.
static bool same_letters(const char* one, const char* other, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (upper_case_letter(one[i]) != upper_case_letter(other[i])) return false;
    }
    return true;
}

bool same_name(const char* one, const char* other) {
    std::size_t length = std::strlen(one);
    return std::strlen(other) == length && same_letters(one, other, length);
}

static bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// A dot and 1 to 8 letters or digits: an extension that a name in the record
// can carry.
static bool is_keepable_extension(const char* extension, std::size_t length) {
    if (length < 2 || length > 9 || extension[0] != '.') return false;
    for (std::size_t i = 1; i < length; ++i) {
        if (!is_letter_or_digit(extension[i])) return false;
    }
    return true;
}

// The path is already in the table or in programs, in any case.
static bool already_known(const char* path, const ProgramsInTheWay& programs) {
    for (const StagingName& name : staging_names) {
        if (same_name(name.path, path)) return true;
    }
    for (int i = 0; i < programs.count; ++i) {
        if (same_name(programs.paths[i], path)) return true;
    }
    return false;
}

// Adds both stems with the extension of length characters at extension.
static bool add_extension(const char* extension, int length, ProgramsInTheWay& programs) {
    if (!is_keepable_extension(extension, static_cast<std::size_t>(length))) return false;
    static const char* const stems[] = {"C:\\PKUNZIP", "C:\\Kelmoran"};
    for (const char* stem : stems) {
        char path[sizeof programs.paths[0]];
        int used = 0;
        for (const char* c = stem; *c != '\0'; ++c) path[used++] = *c;
        // In capitals, as the table's own names: a user's file set aside
        // comes back under the name it is set aside as.
        for (int i = 0; i < length; ++i) path[used++] = upper_case_letter(extension[i]);
        path[used] = '\0';
        if (already_known(path, programs)) continue;
        if (programs.count == most_programs_in_the_way) return false;
        for (int i = 0; i <= used; ++i) programs.paths[programs.count][i] = path[i];
        ++programs.count;
    }
    return true;
}

bool find_programs_in_the_way(const char* pathext, ProgramsInTheWay& programs,
                              const char*& offending) {
    programs.count = 0;
    offending = nullptr;
    if (pathext == nullptr || pathext[0] == '\0') pathext = ".COM;.BAT;.CMD";
    for (const char* entry = pathext; *entry != '\0';) {
        const char* end = entry;
        while (*end != '\0' && *end != ';') ++end;
        int length = static_cast<int>(end - entry);
        if (length == 4 && same_letters(entry, ".EXE", 4)) return true;
        if (length > 0 && !add_extension(entry, length, programs)) {
            offending = entry;
            return false;
        }
        entry = *end == ';' ? end + 1 : end;
    }
    return true;
}

// STEM.EXT with EXT of 1 to 8 letters or digits.
static bool is_program_of(const char* name, const char* stem) {
    std::size_t stem_length = std::strlen(stem);
    if (std::strlen(name) <= stem_length || !same_letters(name, stem, stem_length)) return false;
    const char* extension = name + stem_length;
    return is_keepable_extension(extension, std::strlen(extension));
}

bool is_record_name(const char* name) {
    for (const StagingName& own : staging_names) {
        if (same_name(own.name(), name)) return true;
    }
    return is_program_of(name, "PKUNZIP") || is_program_of(name, "Kelmoran");
}
