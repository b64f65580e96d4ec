// How the Windows test programs run a table of cases and tell the caller:
// first a line "table CASE" for every case of the table, so that the
// caller can tell a case that never ran from one that was not asked for;
// then the cases named (or all of them, when none is), a line
// "ok    CASE" or "FAIL  CASE: promise" per case, then "all N cases
// passed" or "K of N cases failed". A name of no case is refused before
// anything runs.
#pragma once

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// One line on standard output, at once: the caller reads it while the
// program still runs.
inline void say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

inline bool named(const char* name, char** names, int count) {
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(names[i], name) == 0) return true;
    }
    return false;
}

// run(c) runs one case and gives the promises it found broken; remark(c)
// is what a passing line adds, or empty. The exit status: 0 when every case
// run passed, 1 when one failed, 2 for a name of no case.
template <typename Case, typename Run, typename Remark>
int run_cases(const std::vector<Case>& cases, char** names, int count, Run run, Remark remark) {
    for (int i = 0; i < count; ++i) {
        bool known = false;
        for (const Case& c : cases) known = known || std::strcmp(names[i], c.name) == 0;
        if (!known) {
            say(std::string("no case ") + names[i]);
            return 2;
        }
    }
    for (const Case& c : cases) say(std::string("table ") + c.name);
    int ran = 0;
    int failed = 0;
    for (const Case& c : cases) {
        if (count > 0 && !named(c.name, names, count)) continue;
        ++ran;
        const std::vector<std::string> broken = run(c);
        if (broken.empty()) {
            const std::string added = remark(c);
            say(std::string("ok    ") + c.name + (added.empty() ? "" : " (" + added + ")"));
            continue;
        }
        ++failed;
        for (const std::string& promise : broken)
            say(std::string("FAIL  ") + c.name + ": " + promise);
    }
    if (failed == 0) {
        say("all " + std::to_string(ran) + " cases passed");
        return 0;
    }
    say(std::to_string(failed) + " of " + std::to_string(ran) + " cases failed");
    return 1;
}
