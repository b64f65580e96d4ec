#include "set_names.h"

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
