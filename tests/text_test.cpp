#include "text.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// A quoting that fills its buffer to the last byte fits; one byte less and
// it is refused, leaving an empty text: never a cut argument, and never a
// byte written beyond the size given.
struct QuotingCase {
    const char* label;
    bool for_a_program;  // quote_argument; else quote_for_command
    std::string text;
    std::size_t size;  // of the buffer, terminator included
    bool fits;
    std::string quoted;  // what the buffer holds afterwards
};

void PrintTo(const QuotingCase& c, std::ostream* os) { *os << c.label; }

class QuotingTest : public ::testing::TestWithParam<QuotingCase> {};

TEST_P(QuotingTest, FitsToTheLastByteAndNoFurther) {
    const QuotingCase& c = GetParam();
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    bool fits = c.for_a_program ? quote_argument(buffer, c.size, c.text.c_str())
                                : quote_for_command(buffer, c.size, c.text.c_str());
    EXPECT_EQ(c.fits, fits);
    EXPECT_EQ(c.quoted, std::string(buffer, strnlen(buffer, c.size)));
    EXPECT_EQ(std::string(sizeof buffer - c.size, '#'), std::string(buffer + c.size, buffer + 64));
}

INSTANTIATE_TEST_SUITE_P(
    Limits, QuotingTest,
    ::testing::Values(
        QuotingCase{"PlainWordFillsTheBuffer", true, "abc", 4, true, "abc"},
        QuotingCase{"PlainWordOneOver", true, "abc", 3, false, ""},
        QuotingCase{"QuotedWordFillsTheBuffer", true, "a b", 6, true, "\"a b\""},
        QuotingCase{"QuotedWordOneOver", true, "a b", 5, false, ""},
        // The backslash before the closing quote is doubled, and counts.
        QuotingCase{"DoubledBackslashFillsTheBuffer", true, "a b\\", 8, true, "\"a b\\\\\""},
        QuotingCase{"DoubledBackslashOneOver", true, "a b\\", 7, false, ""},
        QuotingCase{"EmptyWordFillsTheBuffer", true, "", 3, true, "\"\""},
        QuotingCase{"EmptyWordOneOver", true, "", 2, false, ""},
        QuotingCase{"UnquotablePercentFitsNowhere", true, "a%b", 64, false, ""},
        QuotingCase{"PathFillsTheBuffer", false, "C:\\x", 5, true, "C:\\x"},
        QuotingCase{"PathOneOver", false, "C:\\x", 4, false, ""},
        QuotingCase{"QuotedPathFillsTheBuffer", false, "C:\\a b\\", 10, true, "\"C:\\a b\\\""},
        QuotingCase{"QuotedPathOneOver", false, "C:\\a b\\", 9, false, ""}),
    [](const ::testing::TestParamInfo<QuotingCase>& info) { return info.param.label; });

}  // namespace
