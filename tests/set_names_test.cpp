#include "set_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct InTheWayCase {
    const char* pathext;  // null: unset
    bool keepable;
    std::vector<std::string> programs;  // beyond the table's C:\Kelmoran.COM
    const char* offending;              // where refused: the rest of PATHEXT from there
};

class ProgramsInTheWayTest : public ::testing::TestWithParam<InTheWayCase> {};

TEST_P(ProgramsInTheWayTest, AreTheStemsWithEachExtensionTriedBeforeExe) {
    const InTheWayCase& c = GetParam();
    ProgramsInTheWay programs;
    const char* offending = nullptr;
    EXPECT_EQ(c.keepable, find_programs_in_the_way(c.pathext, programs, offending));
    std::vector<std::string> found(programs.paths, programs.paths + programs.count);
    if (c.keepable) {
        EXPECT_EQ(c.programs, found);
        EXPECT_EQ(nullptr, offending);
    } else {
        ASSERT_NE(nullptr, offending);
        EXPECT_EQ(std::string(c.offending), offending);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pathext, ProgramsInTheWayTest,
    ::testing::Values(
        // Unset or empty: Windows' interpreter tries .COM first, Wine's
        // .BAT, .COM and .CMD.
        InTheWayCase{nullptr,
                     true,
                     {"C:\\PKUNZIP.COM", "C:\\PKUNZIP.BAT", "C:\\Kelmoran.BAT", "C:\\PKUNZIP.CMD",
                      "C:\\Kelmoran.CMD"},
                     nullptr},
        InTheWayCase{"",
                     true,
                     {"C:\\PKUNZIP.COM", "C:\\PKUNZIP.BAT", "C:\\Kelmoran.BAT", "C:\\PKUNZIP.CMD",
                      "C:\\Kelmoran.CMD"},
                     nullptr},
        // Windows' own setting: only .COM comes before .EXE.
        InTheWayCase{".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC",
                     true,
                     {"C:\\PKUNZIP.COM"},
                     nullptr},
        InTheWayCase{".exe;.com", true, {}, nullptr},
        // In any case (named in capitals), and an empty entry is none.
        InTheWayCase{";.bat;;.Exe;.COM", true, {"C:\\PKUNZIP.BAT", "C:\\Kelmoran.BAT"}, nullptr},
        // Without .EXE every extension listed comes before it.
        InTheWayCase{".PY;.CMD",
                     true,
                     {"C:\\PKUNZIP.PY", "C:\\Kelmoran.PY", "C:\\PKUNZIP.CMD", "C:\\Kelmoran.CMD"},
                     nullptr},
        InTheWayCase{
            ".A1234567;.EXE", true, {"C:\\PKUNZIP.A1234567", "C:\\Kelmoran.A1234567"}, nullptr},
        // What the record cannot hold under such a name is refused, never cut.
        InTheWayCase{".COM;.A12345678;.EXE", false, {}, ".A12345678;.EXE"},
        InTheWayCase{"COM;.EXE", false, {}, "COM;.EXE"},
        InTheWayCase{".;.EXE", false, {}, ".;.EXE"},
        InTheWayCase{".C++;.EXE", false, {}, ".C++;.EXE"},
        InTheWayCase{". COM;.EXE", false, {}, ". COM;.EXE"},
        // Nine extensions give seventeen names, one more than the record keeps.
        InTheWayCase{".A;.B;.C;.D;.E;.F;.G;.H;.I;.EXE", false, {}, ".I;.EXE"}));

}  // namespace
