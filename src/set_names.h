// The names the run has to do with in the staging folder, in one table that
// gathering, installation and the recovery record all read: the files of the
// distribution set, the setup program, the runtime libraries, and the one
// name that only stands in the way.
#pragma once

// The root of drive C:, where the distribution set is gathered and installed.
inline constexpr char staging_folder[] = "C:\\";

// What a name in the staging folder is to the run.
enum class NameRole {
    // One of the set's four files, staged by gathering. Started in the
    // staging folder itself, these there are the set, not copies of the run.
    set_file,
    // Comes out of the product's archive, over whatever file of that name is
    // there, and is run.
    setup_program,
    // Comes out of the runtime-library archive and is placed into the
    // Windows and System folders.
    library,
    // Never written: C:\Kelmoran.COM, which the interpreter would run for
    // "C:\Kelmoran" before the setup program.
    in_the_way,
};

struct StagingName {
    const char* path;  // in full, in the staging folder
    NameRole role;
    // What a run without this file of the set says, for the two files that
    // it can do without; null for the others.
    const char* when_missing;

    // The name alone, as the set's file is called in the folder it comes from.
    const char* name() const { return path + sizeof staging_folder - 1; }
    // The run writes it, and marks it in the recovery record.
    bool written() const { return role != NameRole::in_the_way; }
    // Staged in the staging folder, and removed from it after the setup.
    bool staged() const { return role == NameRole::set_file || role == NameRole::setup_program; }
};

// In the order of the removal of the staged files; the set's files in the
// order of their staging, the libraries in the order of their placing.
constexpr int staging_name_count = 10;
extern const StagingName staging_names[staging_name_count];

// The run names two programs bare: PKUNZIP, which the interpreter looks for
// in the staging folder (the current one) first, and C:\Kelmoran. For each it
// tries the extensions of PATHEXT in their order, so a user's C:\PKUNZIP.COM
// or C:\Kelmoran.BAT would run in place of the .EXE the run means. These
// programs in the way are never written; the run keeps them in the record.
constexpr int most_programs_in_the_way = 16;
struct ProgramsInTheWay {
    int count = 0;
    // C:\Kelmoran. and an extension of at most 8 letters or digits.
    char paths[most_programs_in_the_way][24] = {};
};

// The programs in the way, other than the table's, for PATHEXT as the run's
// commands see it (null when unset): each stem with every extension listed
// before .EXE (all of them when .EXE is not listed). Unset or empty,
// Windows' interpreter tries .COM before .EXE and Wine's .BAT, .COM and .CMD,
// so all three are in the way. False, with offending pointing into pathext,
// at an extension listed before .EXE that is no dot and 1 to 8 letters or
// digits, or when there are more than fit: the run cannot keep such names.
bool find_programs_in_the_way(const char* pathext, ProgramsInTheWay& programs,
                              const char*& offending);

// Whether two names or paths are the same to Windows' file system here:
// letters a to z in any case.
bool same_name(const char* one, const char* other);

// True for a name (not a path) that the recovery record may hold a file of:
// a name of the table above, in any case, or a program the interpreter
// would start in place of the run's own for a bare PKUNZIP or C:\Kelmoran,
// the stem with another extension of 1 to 8 letters or digits
// (PKUNZIP.COM, Kelmoran.BAT).
bool is_record_name(const char* name);
