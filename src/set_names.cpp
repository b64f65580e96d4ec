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

static bool same_letters(const char* one, const char* other, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        char a = one[i] >= 'a' && one[i] <= 'z' ? static_cast<char>(one[i] - 'a' + 'A') : one[i];
        char b =
            other[i] >= 'a' && other[i] <= 'z' ? static_cast<char>(other[i] - 'a' + 'A') : other[i];
        if (a != b) return false;
    }
    return true;
}

static bool is_letter_or_digit(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

static char upper_case_letter(char c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

// The entry of length characters at extension is .EXE, in any case.
static bool is_exe(const char* extension, int length) {
    const char exe[] = ".EXE";
    if (length != 4) return false;
    for (int i = 0; i < 4; ++i) {
        if (upper_case_letter(extension[i]) != exe[i]) return false;
    }
    return true;
}

// The path is already in the table or in programs, in any case.
static bool already_known(const char* path, const ProgramsInTheWay& programs) {
    auto same = [](const char* one, const char* other) {
        for (; *one != '\0' && *other != '\0'; ++one, ++other) {
            if (upper_case_letter(*one) != upper_case_letter(*other)) return false;
        }
        return *one == *other;
    };
    for (const StagingName& name : staging_names) {
        if (same(name.path, path)) return true;
    }
    for (int i = 0; i < programs.count; ++i) {
        if (same(programs.paths[i], path)) return true;
    }
    return false;
}

// Adds both stems with the extension of length characters at extension.
static bool add_extension(const char* extension, int length, ProgramsInTheWay& programs) {
    if (length < 2 || length > 9 || extension[0] != '.') return false;
    for (int i = 1; i < length; ++i) {
        if (!is_letter_or_digit(extension[i])) return false;
    }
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
        if (is_exe(entry, length)) return true;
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
    if (std::strlen(name) <= stem_length || !same_letters(name, stem, stem_length) ||
        name[stem_length] != '.') {
        return false;
    }
    const char* extension = name + stem_length + 1;
    std::size_t length = std::strlen(extension);
    if (length < 1 || length > 8) return false;
    for (std::size_t i = 0; i < length; ++i) {
        if (!is_letter_or_digit(extension[i])) return false;
    }
    return true;
}

bool is_record_name(const char* name) {
    std::size_t length = std::strlen(name);
    for (const StagingName& own : staging_names) {
        if (std::strlen(own.name()) == length && same_letters(own.name(), name, length)) {
            return true;
        }
    }
    return is_program_of(name, "PKUNZIP") || is_program_of(name, "Kelmoran");
}
