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

// True for a name (not a path) that the recovery record may hold a file of:
// a name of the table above, in any case, or a program the interpreter
// would start in place of the run's own for a bare PKUNZIP or C:\Kelmoran,
// the stem with another extension of 1 to 8 letters or digits
// (PKUNZIP.COM, Kelmoran.BAT).
bool is_record_name(const char* name);
