#!/usr/bin/env python3
"""PKUNZIP.EXE's file_system_win32.cpp held to the seam's promises, under Wine.

usage: real_file_system.py <build folder, e.g. build/x86_64> [CASE ...]

Runs the build's tests/wine/REAL_FILE_SYSTEM.EXE (see real_file_system.cpp),
the named cases or all of them, in a fresh folder under the prefix's drive
C:, removed at the end, and passes on its verdict, one line per case, which
must name every case of its table asked for (see case_report.py). Needs
WINEPREFIX set to a scratch prefix, never ~/.wine.
"""
import os
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import Machine, report, unix_text  # noqa: E402
from case_report import judge  # noqa: E402

# Wine turns Windows names into Unix ones in the locale's encoding: with a
# plain C locale no accented name could be made at all.
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    machine = Machine(sys.argv[1])
    folder = os.path.join(machine.drive_c, "real_file_system")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "cases"))
    shutil.copyfile(os.path.join(machine.build, "tests", "wine", "REAL_FILE_SYSTEM.EXE"),
                    os.path.join(folder, "REAL_FILE_SYSTEM.EXE"))
    machine.start_server()
    status, output = machine.run([r"C:\real_file_system\REAL_FILE_SYSTEM.EXE",
                                  r"C:\real_file_system\cases"] + sys.argv[2:],
                                 cwd=folder, env=UTF8)
    judge("REAL_FILE_SYSTEM.EXE", unix_text(output).splitlines(), status, sys.argv[2:])
    shutil.rmtree(folder, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
