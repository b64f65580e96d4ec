"""The verdict of a Windows test program that runs a table of cases (see
case_report.h), read from its output by its runner: every case that was
asked for (all of the table when none was) must have run and passed, in
the table's order, and the program must end with status 0. A case that
the program passed over, or a line that claims more than ran, fails."""
from wine_machine import check

OK = "ok    "
FAIL = "FAIL  "


def judge(program, lines, status, asked=()):
    """Passes on the program's lines of cases and checks them against its
    table; status is its exit status (None when it never ended)."""
    for text in lines:
        if text.startswith(OK) or text.startswith(FAIL):
            print(text, flush=True)
    table = [text[len("table "):] for text in lines if text.startswith("table ")]
    # A passing line may say why only one side is held to the case.
    passed = [text[len(OK):].split(" ", 1)[0] for text in lines if text.startswith(OK)]
    failed = [text[len(FAIL):].split(":", 1)[0] for text in lines if text.startswith(FAIL)]
    expected = [name for name in table if not asked or name in asked]
    missing = [name for name in expected if name not in passed and name not in failed]
    verdicts = [
        (bool(table), "%s lists its table of cases" % program),
        (not asked or all(name in table for name in asked),
         "%s knows every case asked for (%s)" % (program, " ".join(asked) or "all of the table")),
        (not missing, "%s ran every case asked for; never ran: %s"
         % (program, " ".join(missing) or "none")),
        (passed == expected and not failed,
         "%s passed every case asked for, in the table's order; failed: %s"
         % (program, " ".join(sorted(set(failed))) or "none")),
        (lines[-1:] == ["all %d cases passed" % len(expected)],
         "%s ends with all %d cases passed" % (program, len(expected))),
        (status == 0, "%s ends with exit status 0 (%s)" % (program, status)),
    ]
    # The whole output once, under the first check that failed.
    shown = "\n".join(lines)
    for kept, what in verdicts:
        check(kept, what, shown if not kept else None)
        if not kept:
            shown = None
