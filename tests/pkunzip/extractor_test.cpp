#include "extractor.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <ostream>
#include <string>
#include <vector>

#include "command_line.h"
#include "file_system_doubles.h"
#include "zip_builder.h"

namespace pkunzip {
namespace {

using test::as_zip64;
using test::Entry;
using test::file;
using test::Files;
using test::folder;
using test::from_unix;
using test::sharing_local_of;
using test::sized;
using test::spoiled_crc;
using test::stored_as;
using test::symbolic_link;
using test::with_central_extra;
using test::with_descriptor;
using test::with_flags;
using test::with_local_name;

const char kArchiveLine[] = "Archivio: ../in/T.ZIP";

// Data that compress, but not to nothing: words from a small vocabulary.
std::string mixed_data(std::size_t size) {
    static const char* const kWords[] = {"installa ", "Tobrix ",    "libreria ", "\r\n",
                                         "cartella ", "0123456789", "file ",     "SYSTEM "};
    std::string data;
    unsigned state = 12345;
    while (data.size() < size) {
        state = state * 1103515245 + 12345;
        data += kWords[(state >> 16) % 8];
        data += static_cast<char>('A' + (state >> 8) % 26);
    }
    data.resize(size);
    return data;
}

// A CRC-32 as the listing shows it: eight lower-case hexadecimal digits.
std::string shown_crc(const std::string& data) {
    char shown[9];
    std::snprintf(shown, sizeof shown, "%08x", static_cast<unsigned>(test::crc_of(data)));
    return shown;
}

struct Result {
    int status;
    std::vector<std::string> lines;
    Files files;
};

// Writes the archive as in/T.ZIP, the files before into out/, and runs
// PKUNZIP with the options and "../in/T" in out/.
Result run_in_scratch(const std::string& archive, std::vector<std::string> arguments,
                      const Files& before, test::FaultyFileSystem& file_system,
                      const std::string& archive_argument = "../in/T") {
    test::make_folder("in");
    test::make_folder("out");
    test::write_file("in/T.ZIP", archive);
    for (const auto& item : before) {
        if (item.first.back() == '/')
            test::make_folder("out/" + item.first);
        else
            test::write_file("out/" + item.first, item.second);
    }
    EXPECT_EQ(0, chdir("out"));
    arguments.insert(arguments.begin(), "PKUNZIP");
    arguments.push_back(archive_argument);
    std::vector<const char*> argv;
    for (const std::string& argument : arguments) argv.push_back(argument.c_str());
    Result result;
    result.status = run_command_line(static_cast<int>(argv.size()), argv.data(), file_system);
    result.lines = file_system.lines;
    result.files = test::list_files(".");
    EXPECT_EQ(0, chdir(".."));
    return result;
}

struct ExtractCase {
    const char* label;
    std::vector<Entry> entries;
    std::vector<std::string> options;
    Files before;
    Files after;
    int status;
    std::vector<std::string> lines;  // between the archive line and the summary
    std::string summary;
};

void PrintTo(const ExtractCase& c, std::ostream* out) { *out << c.label; }

class ExtractTest : public testing::TestWithParam<ExtractCase> {
protected:
    test::ScratchFolder scratch_;
};

TEST_P(ExtractTest, FilesMessagesAndStatus) {
    const ExtractCase& c = GetParam();
    test::FaultyFileSystem file_system;
    Result result = run_in_scratch(test::build_zip(c.entries), c.options, c.before, file_system);
    std::vector<std::string> lines = c.lines;
    lines.insert(lines.begin(), kArchiveLine);
    lines.push_back(c.summary);
    EXPECT_EQ(lines, result.lines);
    EXPECT_EQ(c.after, result.files);
    EXPECT_EQ(c.status, result.status);
}

// Larger than every buffer of the extractor; made on first use, since every
// test runs in a process of its own.
const std::string& big_data() {
    static const std::string data = mixed_data(3 << 20);
    return data;
}

const ExtractCase kExtractCases[] = {
    {"StoredAndDeflated",
     {file("A.TXT", "alpha\n"), file("B.TXT", "beta\n", 0)},
     {"-d", "-o"},
     {},
     {{"A.TXT", "alpha\n"}, {"B.TXT", "beta\n"}},
     kAllDone,
     {"Estratto: A.TXT", "Estratto: B.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"DataDescriptors",
     {with_descriptor(file("A.TXT", "streamed\n")), with_descriptor(file("B.TXT", "too\n", 0))},
     {"-D", "-O"},
     {},
     {{"A.TXT", "streamed\n"}, {"B.TXT", "too\n"}},
     kAllDone,
     {"Estratto: A.TXT", "Estratto: B.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"Zip64Fields",
     {as_zip64(file("A.TXT", "sixty-four\n")), as_zip64(with_descriptor(file("B.TXT", "b\n")))},
     {"-d", "-o"},
     {},
     {{"A.TXT", "sixty-four\n"}, {"B.TXT", "b\n"}},
     kAllDone,
     {"Estratto: A.TXT", "Estratto: B.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"EmptyFiles",
     {file("EMPTY.TXT", ""), stored_as(file("NODATA.TXT", ""), ""), file("ZERO.TXT", "", 0)},
     {"-o"},
     {},
     {{"EMPTY.TXT", ""}, {"NODATA.TXT", ""}, {"ZERO.TXT", ""}},
     kAllDone,
     {"Estratto: EMPTY.TXT", "Estratto: NODATA.TXT", "Estratto: ZERO.TXT"},
     "Voci estratte: 3, non estratte: 0"},
    {"NestedFoldersWithD",
     {folder("EMPTY/"), folder("SUB/"), file("SUB/DEEP/A.TXT", "a\n"), file("SUB\\B.TXT", "b\n")},
     {"-d"},
     {},
     {{"EMPTY/", ""},
      {"SUB/", ""},
      {"SUB/DEEP/", ""},
      {"SUB/DEEP/A.TXT", "a\n"},
      {"SUB/B.TXT", "b\n"}},
     kAllDone,
     {"Estratto: SUB/DEEP/A.TXT", "Estratto: SUB\\B.TXT"},
     "Voci estratte: 4, non estratte: 0"},
    {"NestedFoldersWithoutD",
     {folder("EMPTY/"), file("SUB/DEEP/A.TXT", "a\n"), file("SUB\\B.TXT", "b\n")},
     {"-o"},
     {},
     {{"A.TXT", "a\n"}, {"B.TXT", "b\n"}},
     kAllDone,
     {"Estratto: SUB/DEEP/A.TXT", "Estratto: SUB\\B.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"SiblingFolderWithACommonPrefix",
     {file("SUB/DEEP/A.TXT", "a\n"), file("SU/B.TXT", "b\n"), file("SUB/C.TXT", "c\n")},
     {"-d"},
     {},
     {{"SU/", ""},
      {"SU/B.TXT", "b\n"},
      {"SUB/", ""},
      {"SUB/C.TXT", "c\n"},
      {"SUB/DEEP/", ""},
      {"SUB/DEEP/A.TXT", "a\n"}},
     kAllDone,
     {"Estratto: SUB/DEEP/A.TXT", "Estratto: SU/B.TXT", "Estratto: SUB/C.TXT"},
     "Voci estratte: 3, non estratte: 0"},
    // As an archiver makes it from ".": every name begins with "./".
    {"DotPartsWithD",
     {folder("./"), file("./A.TXT", "a\n"), folder("./SUB/"), file("./SUB/B.TXT", "b\n"),
      file("SUB/./C.TXT", "c\n"), file(".\\D.TXT", "d\n")},
     {"-d"},
     {},
     {{"A.TXT", "a\n"}, {"D.TXT", "d\n"}, {"SUB/", ""}, {"SUB/B.TXT", "b\n"}, {"SUB/C.TXT", "c\n"}},
     kAllDone,
     {"Estratto: ./A.TXT", "Estratto: ./SUB/B.TXT", "Estratto: SUB/./C.TXT", "Estratto: .\\D.TXT"},
     "Voci estratte: 6, non estratte: 0"},
    {"DotPartsWithoutD",
     {folder("./"), file("./A.TXT", "a\n"), file("./SUB/B.TXT", "b\n"), file("SUB/.", "s\n")},
     {},
     {},
     {{"A.TXT", "a\n"}, {"B.TXT", "b\n"}, {"SUB", "s\n"}},
     kAllDone,
     {"Estratto: ./A.TXT", "Estratto: ./SUB/B.TXT", "Estratto: SUB/."},
     "Voci estratte: 3, non estratte: 0"},
    // Without "." two names can be one file: the second is kept out as any
    // existing file is, or replaces the first with -O.
    {"DotPartsFoldIntoOneName",
     {file("./A.TXT", "first\n"), file("A.TXT", "second\n"), file(".", "x"), file("./.", "x")},
     {"-d"},
     {},
     {{"A.TXT", "first\n"}},
     kSomeEntryNotDone,
     {"Estratto: ./A.TXT", "Esiste gia', lasciato com'era: A.TXT",
      "Rifiutato, nome vuoto o con una parte vuota: .",
      "Rifiutato, nome vuoto o con una parte vuota: ./."},
     "Voci estratte: 1, non estratte: 3"},
    {"DotPartsFoldIntoOneNameWithO",
     {file("./A.TXT", "first\n"), file("A.TXT", "second\n")},
     {"-d", "-o"},
     {},
     {{"A.TXT", "second\n"}},
     kAllDone,
     {"Estratto: ./A.TXT", "Estratto: A.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"SameLastNameWithoutD",
     {file("ONE/A.TXT", "one\n"), file("TWO/A.TXT", "two\n")},
     {},
     {},
     {{"A.TXT", "one\n"}},
     kSomeEntryNotDone,
     {"Estratto: ONE/A.TXT", "Esiste gia', lasciato com'era: TWO/A.TXT"},
     "Voci estratte: 1, non estratte: 1"},
    {"ExistingFileKeptWithoutO",
     {file("A.TXT", "new\n"), file("B.TXT", "b\n")},
     {"-d"},
     {{"A.TXT", "old\n"}},
     {{"A.TXT", "old\n"}, {"B.TXT", "b\n"}},
     kSomeEntryNotDone,
     {"Esiste gia', lasciato com'era: A.TXT", "Estratto: B.TXT"},
     "Voci estratte: 1, non estratte: 1"},
    {"ExistingFileKeptBeforeItsDataAreRead",
     {spoiled_crc(file("A.TXT", "new\n"))},
     {},
     {{"A.TXT", "old\n"}},
     {{"A.TXT", "old\n"}},
     kSomeEntryNotDone,
     {"Esiste gia', lasciato com'era: A.TXT"},
     "Voci estratte: 0, non estratte: 1"},
    {"ExistingFileReplacedWithO",
     {file("A.TXT", "new\n"), file("SUB/B.TXT", "b\n")},
     {"-d", "-o"},
     {{"A.TXT", "old and longer\n"}, {"SUB/", ""}, {"SUB/B.TXT", "old b\n"}},
     {{"A.TXT", "new\n"}, {"SUB/", ""}, {"SUB/B.TXT", "b\n"}},
     kAllDone,
     {"Estratto: A.TXT", "Estratto: SUB/B.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    {"NonAsciiNames",
     {file("Societ\x85.txt", "ibm\n"), with_flags(file("Citt\xC3\xA0.txt", "utf\n"), 0x0800),
      from_unix(file("Perch\xC3\xA9.txt", "unix\n"))},
     {"-o"},
     {},
     {{"Societ\xC3\xA0.txt", "ibm\n"},
      {"Citt\xC3\xA0.txt", "utf\n"},
      {"Perch\xC3\xA9.txt", "unix\n"}},
     kAllDone,
     {"Estratto: Societ\xC3\xA0.txt", "Estratto: Citt\xC3\xA0.txt", "Estratto: Perch\xC3\xA9.txt"},
     "Voci estratte: 3, non estratte: 0"},
    {"EveryRefusedName",
     {file("../evil", "x"),
      file("SUB/../../evil", "x"),
      file("./../evil", "x"),
      file("/evil", "x"),
      file("\\evil", "x"),
      file("\\\\server\\share\\evil", "x"),
      file("\\\\?\\C:\\evil", "x"),
      file("C:evil", "x"),
      file("A.TXT:stream", "x"),
      file("CON.TXT", "x"),
      file("sub/lpt1/x", "x"),
      file("DOT.", "x"),
      file("SPACE ", "x"),
      file("A<B", "x"),
      file("A\x01"
           "B",
           "x"),
      file("A//B", "x"),
      symbolic_link("LINK", "/etc/passwd"),
      with_flags(file("Citt\x85.txt", "x"), 0x0800),
      file(std::string(1100, 'n'), "x"),
      file("GOOD.TXT", "ok\n")},
     {"-d", "-o"},
     {},
     {{"GOOD.TXT", "ok\n"}},
     kSomeEntryNotDone,
     {"Rifiutato, finirebbe fuori dalla cartella corrente: ../evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: SUB/../../evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: ./../evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: /evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: \\evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: \\\\server\\share\\evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: \\\\?\\C:\\evil",
      "Rifiutato, finirebbe fuori dalla cartella corrente: C:evil",
      "Rifiutato, il nome contiene ':' (flusso di dati alternativo): A.TXT:stream",
      "Rifiutato, nome riservato a un dispositivo di Windows: CON.TXT",
      "Rifiutato, nome riservato a un dispositivo di Windows: sub/lpt1/x",
      "Rifiutato, una parte del nome finisce con un punto o uno spazio: DOT.",
      "Rifiutato, una parte del nome finisce con un punto o uno spazio: SPACE ",
      "Rifiutato, il nome contiene caratteri non ammessi: A<B",
      "Rifiutato, il nome contiene caratteri non ammessi: A\\x01B",
      "Rifiutato, nome vuoto o con una parte vuota: A//B",
      "Rifiutato, collegamento simbolico: LINK",
      "Rifiutato, nome non valido: Citt\\x85.txt",
      "Rifiutato, nome troppo lungo: " + std::string(200, 'n') + "...",
      "Estratto: GOOD.TXT"},
     "Voci estratte: 1, non estratte: 19"},
    // Each name shows as stored, so no two of them show alike: a stored
    // "\x" (here a folder "A\" and a file "x01.TXT") too.
    {"RefusedNamesDifferingInAControlByteShowApart",
     {file("A\x01.TXT", "x"), file("A\x02.TXT", "x"), file(std::string("N\0A", 3), "x"),
      file(std::string("N\0B", 3), "x"), file("A\\x01.TXT", "x"),
      with_flags(file("C\xE9.TXT", "x"), 0x0800), with_flags(file("C\xC3\xA9\x01", "x"), 0x0800),
      file("GOOD.TXT", "ok\n")},
     {"-o"},
     {},
     {{"GOOD.TXT", "ok\n"}, {"x01.TXT", "x"}},
     kSomeEntryNotDone,
     {"Rifiutato, il nome contiene caratteri non ammessi: A\\x01.TXT",
      "Rifiutato, il nome contiene caratteri non ammessi: A\\x02.TXT",
      "Rifiutato, nome non valido: N\\x00A", "Rifiutato, nome non valido: N\\x00B",
      "Estratto: A\\x5cx01.TXT", "Rifiutato, nome non valido: C\\xe9.TXT",
      "Rifiutato, il nome contiene caratteri non ammessi: C\xC3\xA9\\x01", "Estratto: GOOD.TXT"},
     "Voci estratte: 2, non estratte: 6"},
    {"RefusedNamesRefusedWithoutDToo",
     {file("../evil.txt", "x"), file("GOOD.TXT", "ok\n")},
     {"-o"},
     {},
     {{"GOOD.TXT", "ok\n"}},
     kSomeEntryNotDone,
     {"Rifiutato, finirebbe fuori dalla cartella corrente: ../evil.txt", "Estratto: GOOD.TXT"},
     "Voci estratte: 1, non estratte: 1"},
    {"EncryptedAndUnknownMethods",
     {with_flags(file("SECRET.TXT", "s"), 1), with_flags(file("STRONG.TXT", "s", 0), 0x41),
      file("B.BZ2", "bz", 12), file("C.LZMA", "lz", 14), file("D.XXX", "x", 77),
      file("GOOD.TXT", "ok\n")},
     {"-o"},
     {},
     {{"GOOD.TXT", "ok\n"}},
     kSomeEntryNotDone,
     {"Non estratto, file cifrato (metodo 8, deflate): SECRET.TXT",
      "Non estratto, file cifrato (metodo 0, stored): STRONG.TXT",
      "Non estratto, metodo di compressione non gestito (metodo 12, bzip2): B.BZ2",
      "Non estratto, metodo di compressione non gestito (metodo 14, lzma): C.LZMA",
      "Non estratto, metodo di compressione non gestito (metodo 77, ?): D.XXX",
      "Estratto: GOOD.TXT"},
     "Voci estratte: 1, non estratte: 5"},
    {"LocalNameDiffers",
     {with_local_name(file("GOOD.TXT", "x"), "EVIL.TXT"), file("B.TXT", "b\n")},
     {"-o"},
     {},
     {{"B.TXT", "b\n"}},
     kSomeEntryNotDone,
     {"Rifiutato, l'intestazione locale non corrisponde alla directory: GOOD.TXT",
      "Estratto: B.TXT"},
     "Voci estratte: 1, non estratte: 1"},
    {"OverlappingEntries",
     {file("A.TXT", mixed_data(2000)), sharing_local_of(file("B.TXT", mixed_data(2000)), 0),
      file("C.TXT", "c\n")},
     {"-o"},
     {},
     {{"C.TXT", "c\n"}},
     kSomeEntryNotDone,
     {"Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: A.TXT",
      "Rifiutato, i dati si sovrappongono ad altri dati dell'archivio: B.TXT", "Estratto: C.TXT"},
     "Voci estratte: 1, non estratte: 2"},
    {"BadCrcKeepsTheOldFile",
     {spoiled_crc(file("A.TXT", "new\n")), spoiled_crc(file("B.TXT", "new\n", 0)),
      file("C.TXT", "c\n")},
     {"-o"},
     {{"A.TXT", "old\n"}},
     {{"A.TXT", "old\n"}, {"C.TXT", "c\n"}},
     kSomeEntryNotDone,
     {"Errore, CRC non corrispondente: A.TXT", "Errore, CRC non corrispondente: B.TXT",
      "Estratto: C.TXT"},
     "Voci estratte: 1, non estratte: 2"},
    {"DamagedOrLyingData",
     {stored_as(file("GARBAGE.TXT", "g"), "\xFF\xFF\xFF\xFF"),
      stored_as(file("CUT.TXT", mixed_data(20000)),
                test::deflate(mixed_data(20000)).substr(0, 1000)),
      sized(file("SMALLER.TXT", mixed_data(5000)), 0, -1),
      sized(file("LARGER.TXT", mixed_data(5000)), 0, 1),
      sized(file("STORED.TXT", "stored", 0), -1, 0), file("C.TXT", "c\n")},
     {"-o"},
     {{"SMALLER.TXT", "old\n"}},
     {{"SMALLER.TXT", "old\n"}, {"C.TXT", "c\n"}},
     kSomeEntryNotDone,
     {"Errore, dati danneggiati o incompleti: GARBAGE.TXT",
      "Errore, dati danneggiati o incompleti: CUT.TXT",
      "Errore, dati danneggiati o incompleti: SMALLER.TXT",
      "Errore, dati danneggiati o incompleti: LARGER.TXT",
      "Errore, dati danneggiati o incompleti: STORED.TXT", "Estratto: C.TXT"},
     "Voci estratte: 1, non estratte: 5"},
    {"TargetIsAFolder",
     {file("A.TXT", "a\n"), file("B.TXT", "b\n")},
     {"-o"},
     {{"A.TXT/", ""}, {"A.TXT/INSIDE", "mine\n"}},
     {{"A.TXT/", ""}, {"A.TXT/INSIDE", "mine\n"}, {"B.TXT", "b\n"}},
     kSomeEntryNotDone,
     {"Impossibile scrivere il file con il suo nome (in uso? sola lettura?): A.TXT",
      "Estratto: B.TXT"},
     "Voci estratte: 1, non estratte: 1"},
    {"FolderInTheWayIsAFile",
     {file("F/A.TXT", "a\n"), folder("G/"), file("B.TXT", "b\n")},
     {"-d", "-o"},
     {{"F", "a file\n"}, {"G", "another\n"}},
     {{"F", "a file\n"}, {"G", "another\n"}, {"B.TXT", "b\n"}},
     kSomeEntryNotDone,
     {"Impossibile creare la cartella per: F/A.TXT", "Impossibile creare la cartella: G/",
      "Estratto: B.TXT"},
     "Voci estratte: 1, non estratte: 2"},
    {"BytesLikeAZip64LocatorBeforeAPlainEnd",
     {with_central_extra(file("A.TXT", "a\n"), test::locator_lookalike_field())},
     {"-o"},
     {},
     {{"A.TXT", "a\n"}},
     kAllDone,
     {"Estratto: A.TXT"},
     "Voci estratte: 1, non estratte: 0"},
    {"NoEntries", {}, {"-d", "-o"}, {}, {}, kAllDone, {}, "Voci estratte: 0, non estratte: 0"},
    {"TestWritesNothing",
     {file("A.TXT", "a\n"), folder("SUB/"), spoiled_crc(file("SUB/B.TXT", "b\n", 0)),
      file("../evil", "x")},
     {"-t"},
     {{"A.TXT", "old\n"}},
     {{"A.TXT", "old\n"}},
     kSomeEntryNotDone,
     {"Verificato: A.TXT", "Verificato: SUB/", "Errore, CRC non corrispondente: SUB/B.TXT",
      "Rifiutato, finirebbe fuori dalla cartella corrente: ../evil"},
     "Voci verificate: 2, con errori: 2"},
};

INSTANTIATE_TEST_SUITE_P(Archives, ExtractTest, testing::ValuesIn(kExtractCases),
                         [](const testing::TestParamInfo<ExtractCase>& info) {
                             return info.param.label;
                         });

// PKUNZIP_ONLY, as INSTALL.EXE sets it for the archives of its set: only an
// entry whose landing name (as -D or its absence lands it) the variable
// lists, in any letter case, is written; every other one is left out with a
// line, and so is a folder. Status 5 says that nothing else went wrong.
struct OnlyCase {
    const char* label;
    std::string only;
    std::vector<Entry> entries;
    std::vector<std::string> options;
    Files after;  // out/ held LETTERA.TXT, the user's, before
    int status;
    std::vector<std::string> lines;  // between the archive line and the summary
    std::string summary;
};

void PrintTo(const OnlyCase& c, std::ostream* out) { *out << c.label; }

class OnlyTest : public testing::TestWithParam<OnlyCase> {
protected:
    test::ScratchFolder scratch_;
};

TEST_P(OnlyTest, WritesOnlyTheNamesListed) {
    const OnlyCase& c = GetParam();
    test::FaultyFileSystem file_system;
    file_system.variables["PKUNZIP_ONLY"] = c.only;
    Result result = run_in_scratch(test::build_zip(c.entries), c.options,
                                   {{"LETTERA.TXT", "the user's letter"}}, file_system);
    std::vector<std::string> lines = c.lines;
    lines.insert(lines.begin(), kArchiveLine);
    lines.push_back(c.summary);
    EXPECT_EQ(lines, result.lines);
    EXPECT_EQ(c.after, result.files);
    EXPECT_EQ(c.status, result.status);
}

const char kLeftOut[] = "Non estratto, il nome non e' tra quelli ammessi da PKUNZIP_ONLY: ";
const Files kLetterOnly = {{"LETTERA.TXT", "the user's letter"}};

Files with_letter(Files files) {
    files.insert({"LETTERA.TXT", "the user's letter"});
    return files;
}

const OnlyCase kOnlyCases[] = {
    {"AnEntryBeyondTheListIsLeftOut",
     "MSVCRT40.DLL;OLEPRO32.DLL",
     {file("MSVCRT40.DLL", "m"), file("LETTERA.TXT", "the archive's"), file("OLEPRO32.DLL", "o")},
     {"-D", "-O"},
     with_letter({{"MSVCRT40.DLL", "m"}, {"OLEPRO32.DLL", "o"}}),
     kNotAllowedLeftOut,
     {"Estratto: MSVCRT40.DLL", std::string(kLeftOut) + "LETTERA.TXT", "Estratto: OLEPRO32.DLL"},
     "Voci estratte: 2, non estratte: 1"},
    {"EveryEntryListed",
     "MSVCRT40.DLL;OLEPRO32.DLL",
     {file("MSVCRT40.DLL", "m"), file("OLEPRO32.DLL", "o")},
     {"-D", "-O"},
     with_letter({{"MSVCRT40.DLL", "m"}, {"OLEPRO32.DLL", "o"}}),
     kAllDone,
     {"Estratto: MSVCRT40.DLL", "Estratto: OLEPRO32.DLL"},
     "Voci estratte: 2, non estratte: 0"},
    {"LetterCaseIgnored",
     "Kelmoran.EXE",
     {file("KELMORAN.exe", "k")},
     {"-D", "-O"},
     with_letter({{"KELMORAN.exe", "k"}}),
     kAllDone,
     {"Estratto: KELMORAN.exe"},
     "Voci estratte: 1, non estratte: 0"},
    // With -D the folder part is part of where it lands.
    {"AFolderPartWithD",
     "MSVCRT40.DLL",
     {file("SUB/MSVCRT40.DLL", "m"), folder("SUB/")},
     {"-D", "-O"},
     kLetterOnly,
     kNotAllowedLeftOut,
     {std::string(kLeftOut) + "SUB/MSVCRT40.DLL", std::string(kLeftOut) + "SUB/"},
     "Voci estratte: 0, non estratte: 2"},
    {"AFolderPartWithoutD",
     "MSVCRT40.DLL",
     {file("SUB/MSVCRT40.DLL", "m"), folder("SUB/")},
     {"-O"},
     with_letter({{"MSVCRT40.DLL", "m"}}),
     kAllDone,
     {"Estratto: SUB/MSVCRT40.DLL"},
     "Voci estratte: 1, non estratte: 0"},
    // "./", the current folder itself, makes nothing.
    {"TheCurrentFolderEntry",
     "A.TXT",
     {folder("./"), file("./A.TXT", "a")},
     {"-D", "-O"},
     with_letter({{"A.TXT", "a"}}),
     kAllDone,
     {"Estratto: ./A.TXT"},
     "Voci estratte: 2, non estratte: 0"},
    // Whole names only: neither a longer name nor an empty one between two ';'.
    {"WholeNamesOnly",
     "MSVCRT40.DLL;;OLE",
     {file("MSVCRT40.DLL.BAK", "b"), file("OLEPRO32.DLL", "o"), file("MSVCRT40", "n")},
     {"-D", "-O"},
     kLetterOnly,
     kNotAllowedLeftOut,
     {std::string(kLeftOut) + "MSVCRT40.DLL.BAK", std::string(kLeftOut) + "OLEPRO32.DLL",
      std::string(kLeftOut) + "MSVCRT40"},
     "Voci estratte: 0, non estratte: 3"},
    {"SetButEmptyAllowsNothing",
     "",
     {file("LETTERA.TXT", "the archive's")},
     {"-D", "-O"},
     kLetterOnly,
     kNotAllowedLeftOut,
     {std::string(kLeftOut) + "LETTERA.TXT"},
     "Voci estratte: 0, non estratte: 1"},
    // Longer than any value Windows can hold: it cannot be read, and a
    // list that cannot be read allows nothing.
    {"UnreadableAllowsNothing",
     std::string(3 * 32768, 'A'),
     {file("LETTERA.TXT", "the archive's")},
     {"-D", "-O"},
     kLetterOnly,
     kNotAllowedLeftOut,
     {std::string(kLeftOut) + "LETTERA.TXT"},
     "Voci estratte: 0, non estratte: 1"},
    // Any other entry not extracted makes it status 1, as without the list.
    {"ALeftOutEntryBesideADamagedOne",
     "MSVCRT40.DLL",
     {spoiled_crc(file("MSVCRT40.DLL", "m")), file("LETTERA.TXT", "the archive's")},
     {"-D", "-O"},
     kLetterOnly,
     kSomeEntryNotDone,
     {"Errore, CRC non corrispondente: MSVCRT40.DLL", std::string(kLeftOut) + "LETTERA.TXT"},
     "Voci estratte: 0, non estratte: 2"},
    {"ARefusedNameIsRefusedFirst",
     "MSVCRT40.DLL",
     {file("../MSVCRT40.DLL", "m")},
     {"-D", "-O"},
     kLetterOnly,
     kSomeEntryNotDone,
     {"Rifiutato, finirebbe fuori dalla cartella corrente: ../MSVCRT40.DLL"},
     "Voci estratte: 0, non estratte: 1"},
};

INSTANTIATE_TEST_SUITE_P(Archives, OnlyTest, testing::ValuesIn(kOnlyCases),
                         [](const testing::TestParamInfo<OnlyCase>& info) {
                             return info.param.label;
                         });

class ScratchTest : public testing::Test {
protected:
    test::ScratchFolder scratch_;
};

// Testing writes nothing, and tests every entry.
TEST_F(ScratchTest, TestingIgnoresTheList) {
    test::FaultyFileSystem file_system;
    file_system.variables["PKUNZIP_ONLY"] = "NONE.TXT";
    Result result = run_in_scratch(test::build_zip({file("A.TXT", "a")}), {"-t"}, {}, file_system);
    EXPECT_EQ((std::vector<std::string>{kArchiveLine, "Verificato: A.TXT",
                                        "Voci verificate: 1, con errori: 0"}),
              result.lines);
    EXPECT_EQ(kAllDone, result.status);
}

class RunTest : public testing::Test {
protected:
    test::ScratchFolder scratch_;
    test::FaultyFileSystem file_system_;
};

TEST_F(RunTest, EntriesLargerThanEveryBuffer) {
    std::string stored = big_data().substr(0, 1500000);
    Result result = run_in_scratch(
        test::build_zip({file("BIG.TXT", big_data()), file("STORED.TXT", stored, 0)}), {"-o"}, {},
        file_system_);
    EXPECT_EQ((std::vector<std::string>{kArchiveLine, "Estratto: BIG.TXT", "Estratto: STORED.TXT",
                                        "Voci estratte: 2, non estratte: 0"}),
              result.lines);
    EXPECT_EQ((Files{{"BIG.TXT", big_data()}, {"STORED.TXT", stored}}), result.files);
    EXPECT_EQ(kAllDone, result.status);
}

// A program or a mail header before the archive: extracted, tested and
// listed as the archive alone is, stored and deflated entries alike.
TEST_F(RunTest, AnArchiveWithBytesBeforeItIsReadWhereItBegins) {
    std::string archive = std::string(5000, 'M') +
                          test::build_zip({folder("SUB/"), file("SUB/A.TXT", mixed_data(5000)),
                                           file("B.TXT", "b\n", 0)});
    struct Run {
        std::vector<std::string> options;
        std::vector<std::string> lines;
        Files files;
    };
    const Run runs[] = {
        {{"-d", "-o"},
         {kArchiveLine, "Estratto: SUB/A.TXT", "Estratto: B.TXT",
          "Voci estratte: 3, non estratte: 0"},
         {{"SUB/", ""}, {"SUB/A.TXT", mixed_data(5000)}, {"B.TXT", "b\n"}}},
        {{"-t"},
         {kArchiveLine, "Verificato: SUB/", "Verificato: SUB/A.TXT", "Verificato: B.TXT",
          "Voci verificate: 3, con errori: 0"},
         {}},
    };
    for (const Run& run : runs) {
        test::FaultyFileSystem file_system;
        Result result = run_in_scratch(archive, run.options, {}, file_system);
        EXPECT_EQ(kAllDone, result.status) << run.options[0];
        EXPECT_EQ(run.lines, result.lines) << run.options[0];
        EXPECT_EQ(run.files, result.files) << run.options[0];
        ASSERT_EQ(0, system("rm -rf in out"));
    }
    Result listed = run_in_scratch(archive, {"-l"}, {}, file_system_);
    EXPECT_EQ(kAllDone, listed.status);
    ASSERT_EQ(6u, listed.lines.size());
    EXPECT_EQ("  " + shown_crc(mixed_data(5000)) + "  SUB/A.TXT",
              listed.lines[3].substr(listed.lines[3].size() - 21));
    EXPECT_EQ("Voci: 3, byte in tutto: 5002", listed.lines[5]);
}

TEST_F(RunTest, ListsNameSizeDateMethodAndCrc) {
    Entry dated = file("SUB/A.TXT", mixed_data(5000));
    dated.dos_date = (37 << 9) | (12 << 5) | 31;  // 31 December 2017
    dated.dos_time = (23 << 11) | (59 << 5);
    Result result =
        run_in_scratch(test::build_zip({folder("SUB/"), dated, with_flags(file("S", "s", 0), 1)}),
                       {"-l"}, {}, file_system_);
    std::string compressed = std::to_string(test::deflate(mixed_data(5000)).size());
    EXPECT_EQ(
        (std::vector<std::string>{
            kArchiveLine,
            "  Dimensione   Compressa  Metodo    Data       Ora    CRC-32    Nome",
            "           0           0  stored    01-01-1997 00:00  00000000  SUB/",
            "        5000" + std::string(12 - compressed.size(), ' ') + compressed +
                "  deflate   31-12-2017 23:59  " + shown_crc(mixed_data(5000)) + "  SUB/A.TXT",
            "           1           1  stored  * 01-01-1997 00:00  1b0ecf0b  S",
            "Voci: 3, byte in tutto: 5001",
        }),
        result.lines);
    EXPECT_EQ(Files(), result.files);
    EXPECT_EQ(kAllDone, result.status);
}

TEST_F(RunTest, ArchiveNamedWithOrWithoutTheExtension) {
    std::string archive = test::build_zip({file("A.TXT", "a\n")});
    for (const char* name : {"../in/T", "../in/T.ZIP", "../in/t.zip"}) {
        test::ScratchFolder scratch;
        test::FaultyFileSystem file_system;
        if (std::string(name) == "../in/t.zip") {
            test::make_folder("in");
            test::write_file("in/t.zip", archive);
        }
        Result result = run_in_scratch(archive, {"-o"}, {}, file_system, name);
        EXPECT_EQ(kAllDone, result.status) << name;
        EXPECT_EQ((Files{{"A.TXT", "a\n"}}), result.files) << name;
    }
}

TEST_F(RunTest, TheExtensionIsTriedFirst) {
    test::make_folder("in");
    test::write_file("in/T", "not the archive");
    Result result = run_in_scratch(test::build_zip({file("A.TXT", "a\n")}), {}, {}, file_system_);
    EXPECT_EQ(kAllDone, result.status);
}

// A read that fails while the entries are listed leaves the archive as
// unusable as one that fails while its directory is checked, wherever it
// comes. The directory is larger than its window, so listing reads it again.
TEST_F(RunTest, AReadErrorAnywhereInAListingMakesTheArchiveUnusable) {
    std::vector<Entry> entries;
    for (int i = 0; i < 4000; ++i)
        entries.push_back(file("F" + std::string(40, 'x') + std::to_string(i), "", 0));
    std::string archive = test::build_zip(entries);
    Options options;
    options.mode = Mode::list;
    test::MemorySource whole(archive);
    whole.fails_from_read = 1 << 30;  // only counts
    ASSERT_EQ(kAllDone, process_archive(whole, "T.ZIP", options, file_system_));
    for (int read = 0; read < whole.reads; ++read) {
        test::MemorySource source(archive);
        source.fails_from_read = read;
        test::FaultyFileSystem file_system;
        EXPECT_EQ(kArchiveUnusable, process_archive(source, "T.ZIP", options, file_system)) << read;
        if (read == whole.reads - 1) {
            EXPECT_EQ("Errore di lettura dell'archivio", file_system.lines.back());
        }
    }
}

// A Zip64 archive whose locator gives an offset past the end of the file.
std::string zip64_locator_leading_nowhere() {
    std::string archive = test::build_zip({file("A.TXT", "a\n")}, test::zip64_end());
    archive.at(archive.rfind("PK\x06\x07") + 15) = '\x7F';
    return archive;
}

TEST_F(RunTest, ArchiveThatCannotBeUsed) {
    struct Case {
        const char* label;
        std::string archive;
        std::string argument;
        std::vector<std::string> lines;
    };
    std::string good = test::build_zip({file("A.TXT", "a\n")});
    const Case cases[] = {
        {"missing", good, "../in/NONE", {"Impossibile aprire l'archivio: ../in/NONE.ZIP"}},
        {"missing with extension",
         good,
         "../in/NONE.zip",
         {"Impossibile aprire l'archivio: ../in/NONE.zip"}},
        {"a folder", good, "..", {"Impossibile aprire l'archivio: ...ZIP"}},
        {"cut",
         good.substr(0, good.size() - 1),
         "../in/T",
         {"Non e' un archivio ZIP, oppure e' incompleto: ../in/T.ZIP"}},
        {"not an archive",
         "just text\n",
         "../in/T",
         {"Non e' un archivio ZIP, oppure e' incompleto: ../in/T.ZIP"}},
        {"Zip64 locator leading nowhere",
         zip64_locator_leading_nowhere(),
         "../in/T",
         {"Il localizzatore Zip64 dell'archivio manca o e' danneggiato: ../in/T.ZIP"}},
        {"second disk",
         test::build_zip({file("A.TXT", "a\n")}, test::on_disk(1)),
         "../in/T",
         {"Archivio su piu' dischi, non gestito: ../in/T.ZIP"}},
        {"damaged directory",
         good.substr(0, good.find("PK\x01\x02")) + good.substr(good.find("PK\x05\x06")),
         "../in/T",
         {"La directory dell'archivio e' danneggiata: ../in/T.ZIP"}},
        // Opening a FIFO would wait for a writer for ever.
        {"a FIFO", good, "../FIFO", {"Impossibile aprire l'archivio: ../FIFO.ZIP"}},
        {"a device", good, "/dev/zero", {"Impossibile aprire l'archivio: /dev/zero.ZIP"}},
    };
    for (const Case& c : cases) {
        test::ScratchFolder scratch;
        ASSERT_EQ(0, mkfifo("FIFO.ZIP", 0600));
        test::FaultyFileSystem file_system;
        Result result =
            run_in_scratch(c.archive, {"-d", "-o"}, {{"OLD", "kept\n"}}, file_system, c.argument);
        EXPECT_EQ(kArchiveUnusable, result.status) << c.label;
        EXPECT_EQ(c.lines, result.lines) << c.label;
        EXPECT_EQ((Files{{"OLD", "kept\n"}}), result.files) << c.label;
    }
}

// A full disk, a failed close, a locked target: the old file stays, the
// temporary one goes, and the next entry is still extracted.
TEST_F(RunTest, FailuresWhileWritingKeepTheOldFile) {
    struct Case {
        const char* label;
        int write_fails_at;
        int close_fails_at;
        const char* move_fails_for;
        std::string line;
        int status;  // a failed write has a status of its own
    };
    const Case cases[] = {
        {"first write", 0, -1, "", "Errore di scrittura (disco pieno?): A.TXT", kWriteFailed},
        {"later write", 2, -1, "", "Errore di scrittura (disco pieno?): A.TXT", kWriteFailed},
        {"close", -1, 0, "", "Errore di scrittura (disco pieno?): A.TXT", kWriteFailed},
        {"move", -1, -1, "A.TXT",
         "Impossibile scrivere il file con il suo nome (in uso? sola lettura?): A.TXT",
         kSomeEntryNotDone},
    };
    for (const Case& c : cases) {
        test::ScratchFolder scratch;
        test::FaultyFileSystem file_system;
        file_system.write_fails_at = c.write_fails_at;
        file_system.close_fails_at = c.close_fails_at;
        file_system.move_fails_for = c.move_fails_for;
        Result result =
            run_in_scratch(test::build_zip({file("A.TXT", big_data()), file("B.TXT", "b\n", 0)}),
                           {"-o"}, {{"A.TXT", "old\n"}}, file_system);
        EXPECT_EQ(c.status, result.status) << c.label;
        EXPECT_EQ((std::vector<std::string>{kArchiveLine, c.line, "Estratto: B.TXT",
                                            "Voci estratte: 1, non estratte: 1"}),
                  result.lines)
            << c.label;
        EXPECT_EQ((Files{{"A.TXT", "old\n"}, {"B.TXT", "b\n"}}), result.files) << c.label;
    }
}

// Creation fails on any existing name, so a leftover or a real file of the
// temporary pattern is never touched; and the temporary name is never the
// target's own, which would show a file under its real name half-written.
TEST_F(RunTest, TemporaryNameIsNeitherTheTargetNorAnExistingFile) {
    Result result =
        run_in_scratch(test::build_zip({file("A.TXT", "a\n"), file("~pkunzip-3.tmp", "entry\n")}),
                       {"-o"}, {{"~pkunzip-1.tmp", "mine\n"}}, file_system_);
    EXPECT_EQ(kAllDone, result.status);
    EXPECT_EQ((std::vector<std::string>{"~pkunzip-1.tmp", "~pkunzip-2.tmp", "~pkunzip-4.tmp"}),
              file_system_.created);
    EXPECT_EQ(
        (Files{{"A.TXT", "a\n"}, {"~pkunzip-1.tmp", "mine\n"}, {"~pkunzip-3.tmp", "entry\n"}}),
        result.files);
}

TEST_F(RunTest, InterruptionRemovesTheTemporaryFileAndStops) {
    file_system_.interrupted_after_writes = 2;
    Result result =
        run_in_scratch(test::build_zip({file("A.TXT", big_data()), file("B.TXT", "b\n")}), {"-o"},
                       {{"A.TXT", "old\n"}}, file_system_);
    EXPECT_EQ(kSomeEntryNotDone, result.status);
    EXPECT_EQ(
        (std::vector<std::string>{kArchiveLine, "Interrotto, file non estratto: A.TXT",
                                  "Estrazione interrotta.", "Voci estratte: 0, non estratte: 1"}),
        result.lines);
    EXPECT_EQ((Files{{"A.TXT", "old\n"}}), result.files);
}

TEST_F(RunTest, InterruptionBetweenEntriesStopsBeforeTheNext) {
    file_system_.interrupted_after_writes = 0;
    Result result = run_in_scratch(test::build_zip({folder("SUB/"), file("A.TXT", "a\n")}),
                                   {"-d", "-o"}, {}, file_system_);
    EXPECT_EQ(kSomeEntryNotDone, result.status);
    EXPECT_EQ((std::vector<std::string>{kArchiveLine, "Estrazione interrotta.",
                                        "Voci estratte: 0, non estratte: 0"}),
              result.lines);
    EXPECT_EQ(Files(), result.files);
}

// A signal from the terminal, in the middle of a file's writing, is an
// interruption too: the run stops, the temporary file goes, the old file
// stays. Each runs in a child process, since the handler's note stays.
struct SignalCase {
    const char* label;
    int number;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.label; }

class SignalTest : public testing::TestWithParam<SignalCase> {
protected:
    test::ScratchFolder scratch_;
};

TEST_P(SignalTest, RemovesTheTemporaryFileAndStops) {
    EXPECT_EXIT(
        {
            test::FaultyFileSystem file_system;
            file_system.signal_at_write = 2;
            file_system.signal_number = GetParam().number;
            Result result =
                run_in_scratch(test::build_zip({file("A.TXT", big_data()), file("B.TXT", "b\n")}),
                               {"-o"}, {{"A.TXT", "old\n"}}, file_system);
            std::exit(result.lines.size() == 4 && result.lines[2] == "Estrazione interrotta."
                          ? result.status
                          : 100);
        },
        testing::ExitedWithCode(kSomeEntryNotDone), "");
    EXPECT_EQ((Files{{"A.TXT", "old\n"}}), test::list_files("out"));
}

INSTANTIATE_TEST_SUITE_P(
    Signals, SignalTest,
    testing::Values(SignalCase{"SIGINT", SIGINT}, SignalCase{"SIGQUIT", SIGQUIT},
                    SignalCase{"SIGHUP", SIGHUP}, SignalCase{"SIGTERM", SIGTERM},
                    SignalCase{"SIGPIPE", SIGPIPE}),
    [](const testing::TestParamInfo<SignalCase>& info) { return std::string(info.param.label); });

// Without -O the move itself never replaces, so a file made by someone else
// while the entry is written is kept too.
TEST_F(RunTest, AFileThatAppearsMeanwhileIsKeptWithoutO) {
    file_system_.hides_existing_files = true;
    Result result = run_in_scratch(test::build_zip({file("A.TXT", "new\n")}), {"-d"},
                                   {{"A.TXT", "theirs\n"}}, file_system_);
    EXPECT_EQ(kSomeEntryNotDone, result.status);
    EXPECT_EQ((std::vector<std::string>{kArchiveLine, "Esiste gia', lasciato com'era: A.TXT",
                                        "Voci estratte: 0, non estratte: 1"}),
              result.lines);
    EXPECT_EQ((Files{{"A.TXT", "theirs\n"}}), result.files);
}

// An entry that inflates to more than the directory says is stopped before
// any byte past its size is written: the size bounds what a bomb can fill.
TEST_F(RunTest, ALyingSizeNeverWritesMoreThanItDeclares) {
    Result result = run_in_scratch(test::build_zip({sized(file("BOMB.TXT", big_data()), 0,
                                                          1000 - std::int64_t(big_data().size()))}),
                                   {"-o"}, {}, file_system_);
    EXPECT_EQ(kSomeEntryNotDone, result.status);
    EXPECT_EQ(
        (std::vector<std::string>{kArchiveLine, "Errore, dati danneggiati o incompleti: BOMB.TXT",
                                  "Voci estratte: 0, non estratte: 1"}),
        result.lines);
    EXPECT_LE(file_system_.bytes_written, 1000u);
    EXPECT_EQ(Files(), result.files);
}

class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        const char* old = std::getenv("TZ");
        had_ = old != nullptr;
        if (had_) old_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~TimeZone() {
        if (had_)
            setenv("TZ", old_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool had_;
    std::string old_;
};

TEST_F(RunTest, FilesKeepTheirModificationTime) {
    TimeZone zone("UTC");
    Entry dos = file("DOS.TXT", "d");
    dos.dos_date = (37 << 9) | (12 << 5) | 31;
    dos.dos_time = (23 << 11) | (59 << 5) | 29;  // 23:59:58
    Entry unix_time = file("UNIX.TXT", "u");
    unix_time.central_extra = test::timestamp_field(1000000000);
    Entry no_date = file("NODATE.TXT", "n");
    no_date.dos_date = 0;
    std::time_t before = std::time(nullptr);
    Result result =
        run_in_scratch(test::build_zip({dos, unix_time, no_date}), {"-o"}, {}, file_system_);
    ASSERT_EQ(kAllDone, result.status);
    struct stat status;
    ASSERT_EQ(0, stat("out/DOS.TXT", &status));
    EXPECT_EQ(1514764798, status.st_mtime);  // 2017-12-31 23:59:58 UTC
    ASSERT_EQ(0, stat("out/UNIX.TXT", &status));
    EXPECT_EQ(1000000000, status.st_mtime);
    ASSERT_EQ(0, stat("out/NODATE.TXT", &status));
    EXPECT_GE(status.st_mtime, before);
}

}  // namespace
}  // namespace pkunzip
