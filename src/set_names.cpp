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
