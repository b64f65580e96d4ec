#include "entry_name.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <utility>

namespace pkunzip {
namespace {

struct NameCase {
    const char* name;
    NameVerdict verdict;
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << '"' << c.name << '"'; }

class JudgeNameTest : public testing::TestWithParam<NameCase> {};

TEST_P(JudgeNameTest, Verdict) { EXPECT_EQ(GetParam().verdict, judge_name(GetParam().name)); }

const NameCase kNames[] = {
    {"README.TXT", NameVerdict::safe},
    {"SUB/DEEP/A.TXT", NameVerdict::safe},
    {"SUB\\DEEP\\A.TXT", NameVerdict::safe},
    {"FOLDER/", NameVerdict::safe},
    {"FOLDER\\", NameVerdict::safe},
    {".hidden", NameVerdict::safe},
    {"a..b", NameVerdict::safe},
    {"...a", NameVerdict::safe},
    {" leading space", NameVerdict::safe},
    {"Societ\xC3\xA0.txt", NameVerdict::safe},
    {"CONSOLE.TXT", NameVerdict::safe},
    {"COM10", NameVerdict::safe},
    {"LPT0.TXT", NameVerdict::safe},
    {"COMA", NameVerdict::safe},
    {"NULL", NameVerdict::safe},
    {"x/AUXILIARY/y", NameVerdict::safe},
    {"./A.TXT", NameVerdict::safe},
    {".\\A.TXT", NameVerdict::safe},
    {"a/./b.txt", NameVerdict::safe},
    {"././a", NameVerdict::safe},
    {"./", NameVerdict::safe},  // the current folder itself: nothing to make
    {"./SUB/./", NameVerdict::safe},
    {"SUB/.", NameVerdict::safe},
    {"", NameVerdict::empty},
    {"A//B", NameVerdict::empty},
    {"A\\/B", NameVerdict::empty},
    {"FOLDER//", NameVerdict::empty},
    {".", NameVerdict::empty},
    {"./.", NameVerdict::empty},
    {".//A", NameVerdict::empty},
    {"..", NameVerdict::outside},
    {"../evil", NameVerdict::outside},
    {"..\\evil", NameVerdict::outside},
    {"SUB/../../evil", NameVerdict::outside},
    {"SUB/..", NameVerdict::outside},
    {"./..", NameVerdict::outside},
    {"./../evil", NameVerdict::outside},
    {"/./evil", NameVerdict::outside},
    {"./C:evil", NameVerdict::outside},  // a drive letter once "." is dropped
    {"/etc/passwd", NameVerdict::outside},
    {"\\evil", NameVerdict::outside},
    {"\\\\server\\share\\evil", NameVerdict::outside},
    {"//server/share/evil", NameVerdict::outside},
    {"\\\\?\\C:\\evil", NameVerdict::outside},
    {"C:evil", NameVerdict::outside},
    {"c:\\evil", NameVerdict::outside},
    {"z:/evil", NameVerdict::outside},
    {"CON:/../evil", NameVerdict::outside},  // climbing out is named before the rest
    {"A.TXT:hidden", NameVerdict::stream},
    {"SUB/A.TXT::$DATA", NameVerdict::stream},
    {"1:x", NameVerdict::stream},
    {"SUB/C:x", NameVerdict::stream},  // a drive letter past the first part is a stream
    {"CON", NameVerdict::device},
    {"con", NameVerdict::device},
    {"Nul.txt", NameVerdict::device},
    {"PRN.tar.gz", NameVerdict::device},
    {"aux", NameVerdict::device},
    {"COM1", NameVerdict::device},
    {"com9.log", NameVerdict::device},
    {"LPT1", NameVerdict::device},
    {"lpt9.x", NameVerdict::device},
    {"COM\xC2\xB9", NameVerdict::device},
    {"LPT\xC2\xB3.TXT", NameVerdict::device},
    {"CONIN$", NameVerdict::device},
    {"conout$.txt", NameVerdict::device},
    {"CON .txt", NameVerdict::device},
    {"SUB/NUL/A.TXT", NameVerdict::device},
    {"SUB/aux.c", NameVerdict::device},
    {"A.TXT.", NameVerdict::trailing_dot_or_space},
    {"A.TXT ", NameVerdict::trailing_dot_or_space},
    {"FOLDER./A.TXT", NameVerdict::trailing_dot_or_space},
    {"FOLDER /A.TXT", NameVerdict::trailing_dot_or_space},
    {"...", NameVerdict::trailing_dot_or_space},
    {"./A./B", NameVerdict::trailing_dot_or_space},
    {"./B ", NameVerdict::trailing_dot_or_space},
    {"A\x01.TXT", NameVerdict::bad_character},
    {"A\x1F", NameVerdict::bad_character},
    {"A\tB", NameVerdict::bad_character},
    {"A<B", NameVerdict::bad_character},
    {"A>B", NameVerdict::bad_character},
    {"A\"B", NameVerdict::bad_character},
    {"A|B", NameVerdict::bad_character},
    {"A?B", NameVerdict::bad_character},
    {"SUB/*.TXT", NameVerdict::bad_character},
};

// A row's test name spells its name out, so that a failure says which name
// broke: letters and digits as they are, every other byte as a word or in hex.
std::string spelled(const std::string& name) {
    static const char* const kWords[][2] = {
        {".", "dot"},  {"/", "slash"},  {"\\", "backslash"}, {" ", "space"}, {":", "colon"},
        {"<", "less"}, {">", "more"},   {"\"", "quote"},     {"|", "bar"},   {"?", "question"},
        {"*", "star"}, {"$", "dollar"}, {"\t", "tab"},
    };
    if (name.empty()) return "nothing";
    std::string out;
    bool in_word = false;
    for (char c : name) {
        bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (plain) {
            if (!in_word && !out.empty()) out += '_';
            out += c;
            in_word = true;
            continue;
        }
        if (!out.empty()) out += '_';
        in_word = false;
        const char* word = nullptr;
        for (const auto& pair : kWords)
            if (pair[0][0] == c) word = pair[1];
        if (word != nullptr) {
            out += word;
        } else {
            static const char kHex[] = "0123456789ABCDEF";
            unsigned char byte = static_cast<unsigned char>(c);
            out += 'x';
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        }
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(Names, JudgeNameTest, testing::ValuesIn(kNames),
                         [](const testing::TestParamInfo<NameCase>& info) {
                             return spelled(info.param.name);
                         });

TEST(EntryPathTest, DropsDotPartsAndTheFolderMark) {
    const std::pair<const char*, const char*> cases[] = {
        {"A.TXT", "A.TXT"},
        {"SUB\\DEEP\\A.TXT", "SUB/DEEP/A.TXT"},
        {"FOLDER/", "FOLDER"},
        {"./A.TXT", "A.TXT"},
        {"a/./b.txt", "a/b.txt"},
        {".\\.\\SUB\\.\\", "SUB"},
        {"./", ""},
        {"SUB/.", "SUB"},
        {".hidden/..x", ".hidden/..x"},
    };
    for (const auto& c : cases) {
        char path[64];
        entry_path(c.first, path);
        EXPECT_STREQ(c.second, path) << c.first;
    }
}

struct DecodeCase {
    std::string raw;
    bool is_utf8;
    bool valid;
    std::string decoded;
};

TEST(DecodeNameTest, Ibm437AndUtf8) {
    const DecodeCase cases[] = {
        {"PLAIN.TXT", false, true, "PLAIN.TXT"},
        {"Societ\x85.txt", false, true, "Societ\xC3\xA0.txt"},  // 0x85 is a-grave
        {"\x80\x9E\xA8\xE1\xFF", false, true, "\xC3\x87\xE2\x82\xA7\xC2\xBF\xC3\x9F\xC2\xA0"},
        {"\xB0\xDB", false, true, "\xE2\x96\x91\xE2\x96\x88"},  // shades and block
        {"Societ\xC3\xA0.txt", true, true, "Societ\xC3\xA0.txt"},
        {"\xF0\x9F\x98\x80", true, true, "\xF0\x9F\x98\x80"},  // U+1F600
        {"Societ\x85.txt", true, false, ""},                   // not UTF-8
        {"\xC0\xAF", true, false, ""},                         // overlong "/"
        {"\xE0\x80\xAF", true, false, ""},                     // overlong "/"
        {"\xED\xA0\x80", true, false, ""},                     // a surrogate
        {"\xF4\x90\x80\x80", true, false, ""},                 // past U+10FFFF
        {"\xC3", true, false, ""},                             // cut short
        {std::string("A\0B", 3), false, false, ""},
        {std::string("A\0B", 3), true, false, ""},
    };
    for (const DecodeCase& c : cases) {
        std::string out(3 * c.raw.size() + 1, 'x');
        bool valid = decode_name(reinterpret_cast<const unsigned char*>(c.raw.data()), c.raw.size(),
                                 c.is_utf8, &out[0]);
        EXPECT_EQ(c.valid, valid) << c.raw;
        if (c.valid) {
            EXPECT_EQ(c.decoded, out.c_str()) << c.raw;
        }
    }
}

// A slip in the table shows as a byte that decodes to two characters, to
// invalid UTF-8, or to the same character as another byte.
TEST(DecodeNameTest, EveryIbm437ByteIsOneCharacterOfItsOwn) {
    std::set<std::string> seen;
    for (int byte = 1; byte < 256; ++byte) {
        unsigned char raw = static_cast<unsigned char>(byte);
        char out[4] = {};
        ASSERT_TRUE(decode_name(&raw, 1, false, out));
        std::string character = out;
        int leads = 0;
        for (char c : character) leads += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        EXPECT_EQ(1, leads) << byte;
        EXPECT_TRUE(is_valid_utf8(reinterpret_cast<const unsigned char*>(out), character.size()))
            << byte;
        EXPECT_TRUE(seen.insert(character).second) << byte;
    }
}

struct ShowCase {
    std::string raw;
    bool is_utf8;
    std::string shown;
};

const ShowCase kShowCases[] = {
    {"PLAIN.TXT", false, "PLAIN.TXT"},
    {"SUB\\A.TXT", false, "SUB\\A.TXT"},     // a backslash stays as it is...
    {"SUB\\x.TXT", false, "SUB\\x5cx.TXT"},  // ...unless an "x" follows it
    {"SUB\\X.TXT", false, "SUB\\X.TXT"},
    {"\\x00", true, "\\x5cx00"},  // a stored text that looks like an escape
    {"\\x5cx00", true, "\\x5cx5cx00"},
    {"\\\\x", true, "\\\\x5cx"},
    {std::string("A\0B", 3), false, "A\\x00B"},
    {std::string("A\0B", 3), true, "A\\x00B"},
    {std::string("\\\0", 2), true, "\\\\x00"},  // a backslash before an escape
    {"A\x01"
     "B",
     false, "A\\x01B"},
    {"A\x1F"
     "B",
     true, "A\\x1fB"},
    {"A\x7F"
     "B",
     false, "A\\x7fB"},             // DEL
    {"\x1B[2J", true, "\\x1b[2J"},  // a console's escape sequence, harmless
    {"A\xC2\x9B"
     "B",
     true, "A\\xc2\\x9bB"},  // U+009B, a C1 control
    {"A\xC2\xA0"
     "B",
     true,
     "A\xC2\xA0"
     "B"},                                            // U+00A0 is no control
    {"Societ\x85.txt", false, "Societ\xC3\xA0.txt"},  // IBM 437 a-grave
    {"A\x9B"
     "B",
     false,
     "A\xC2\xA2"
     "B"},                                        // IBM 437 cent sign
    {"Societ\x85.txt", true, "Societ\\x85.txt"},  // marked UTF-8, and is not
    {"Citt\xC3\xA0\xFF", true, "Citt\xC3\xA0\\xff"},
    {"\xC0\xAF", true, "\\xc0\\xaf"},  // overlong "/"
    {"\xE2\x82", true, "\\xe2\\x82"},  // cut short
};

TEST(ShowNameTest, ControlBytesAndInvalidBytesAreEscaped) {
    for (const ShowCase& c : kShowCases) {
        char out[64];
        std::size_t written = show_name(reinterpret_cast<const unsigned char*>(c.raw.data()),
                                        c.raw.size(), c.is_utf8, out, sizeof out);
        EXPECT_EQ(c.shown, out) << c.shown;
        EXPECT_EQ(c.shown.size(), written) << c.shown;
    }
}

// Read back by the one rule of the printed form ("\x" and two digits is a
// byte, anything else is itself), every printed name gives the bytes of its
// decoded name: so two different names never print alike.
TEST(ShowNameTest, ThePrintedFormReadsBackToTheName) {
    for (const ShowCase& c : kShowCases) {
        std::string decoded;
        if (c.is_utf8) {
            decoded = c.raw;
        } else {
            for (unsigned char byte : c.raw) {
                char character[4] = {};
                ASSERT_TRUE(byte == 0 || decode_name(&byte, 1, false, character));
                decoded += byte == 0 ? std::string(1, '\0') : std::string(character);
            }
        }
        char out[64];
        show_name(reinterpret_cast<const unsigned char*>(c.raw.data()), c.raw.size(), c.is_utf8,
                  out, sizeof out);
        std::string shown = out;
        std::string read;
        for (std::size_t i = 0; i < shown.size();) {
            if (shown.compare(i, 2, "\\x") == 0) {
                ASSERT_LE(i + 4, shown.size()) << shown;
                read += static_cast<char>(std::stoi(shown.substr(i + 2, 2), nullptr, 16));
                i += 4;
            } else {
                read += shown[i++];
            }
        }
        EXPECT_EQ(decoded, read) << c.shown;
    }
}

// Cut short, the printed form keeps its escapes and characters whole.
TEST(ShowNameTest, RoomCutsBetweenEscapes) {
    const unsigned char raw[] = {'A', 0x01, 'B'};
    for (std::size_t room = 1; room <= 8; ++room) {
        char out[8];
        std::memset(out, '#', sizeof out);
        std::size_t written = show_name(raw, sizeof raw, false, out, room);
        const char* expected = room <= 1 ? "" : room <= 5 ? "A" : room == 6 ? "A\\x01" : "A\\x01B";
        EXPECT_STREQ(expected, out) << room;
        EXPECT_EQ(std::strlen(expected), written) << room;
        EXPECT_LT(written, room);
    }
}

}  // namespace
}  // namespace pkunzip
