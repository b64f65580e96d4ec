#!/usr/bin/env python3
"""The product's platform_win32.cpp held to the seam's promises, under Wine.

usage: real_platform.py <build folder, e.g. build/x86_64> [CASE ...]

Runs the build's tests/wine/REAL_PLATFORM.EXE (see real_platform.cpp), the
named cases or all of them, in a tmux console, which its key and Ctrl+C
cases need; types the keys and maps the drive letters it asks for, takes
the write permission away from the Unix folder of a folder it is to make
read-only (which Wine shows as the read-only attribute), tells the free
space of a folder's Unix file system, and passes on its verdict, one line
per case, which must name every case of its table asked for, with its exit
status (see case_report.py). Needs WINEPREFIX set to a scratch prefix,
never ~/.wine.
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import TIME_SCALE, TIMEOUT, Machine, answer, report, transcript_of  # noqa: E402
from case_report import judge  # noqa: E402

# The program's names, tmux's. Wine's console in a terminal holds a lone Esc
# back as the start of a longer key sequence; three make one Esc.
KEYS = {"x": ["x"], "Esc": ["Escape", "Escape", "Escape"], "Up": ["Up"]}


def lines_of(path):
    return transcript_of(path).splitlines()


def verdict(lines):
    """The program's last line, once it has written it."""
    return bool(lines) and (lines[-1].startswith("all ") or " cases failed" in lines[-1])


def main():
    if len(sys.argv) < 2:
        raise SystemExit(__doc__)
    machine = Machine(sys.argv[1])
    folder = os.path.join(machine.drive_c, "real_platform")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "cases"))
    shutil.copyfile(os.path.join(machine.build, "tests", "wine", "REAL_PLATFORM.EXE"),
                    os.path.join(folder, "REAL_PLATFORM.EXE"))
    output = os.path.join(folder, "out.txt")
    machine.start_server()
    line = (r"cd /d C:\real_platform && REAL_PLATFORM.EXE C:\real_platform\cases"
            r" C:\real_platform\REAL_PLATFORM.EXE %s > out.txt" % " ".join(sys.argv[2:]))
    with machine.console(line) as console:
        done = 0  # lines already acted on
        deadline = time.time() + TIMEOUT
        # The verdict is the program's last line, which comes within
        # seconds of the interpreter's end, if at all.
        ended = None
        while not verdict(lines_of(output)) and time.time() < deadline:
            lines = lines_of(output)
            for text in lines[done:]:
                if text.startswith("> map "):
                    letter, windows = text[len("> map "):].split(" ", 1)
                    assert windows.upper().startswith("C:\\")
                    machine.map_drive(letter[0], os.path.join(
                        machine.drive_c, *windows[3:].split("\\")))
                elif text.startswith("> unmap "):
                    machine.unmap_drives()
                elif text.startswith("> read-only "):
                    windows = text[len("> read-only "):]
                    assert windows.upper().startswith("C:\\")
                    path = os.path.join(machine.drive_c, *windows[3:].split("\\"))
                    os.chmod(path, os.stat(path).st_mode & ~0o222)
                elif text.startswith("> free "):
                    windows = text[len("> free "):]
                    assert windows.upper().startswith("C:\\")
                    path = os.path.join(machine.drive_c, *windows[3:].split("\\"))
                    disk = os.statvfs(path)
                    with open(os.path.join(path, "FREE.NEW"), "w") as f:
                        f.write("%d" % (disk.f_bavail * disk.f_frsize))
                    os.rename(os.path.join(path, "FREE.NEW"), os.path.join(path, "FREE.TXT"))
                elif text.startswith("> type "):
                    console.keys(*KEYS[text[len("> type "):]])
                elif text.startswith("> press "):
                    key = KEYS[text[len("> press "):]]
                    # Typed until the wait has taken it: the program moves on.
                    count = len(lines)
                    answer(lambda: console.keys(*key), lambda: len(lines_of(output)) > count)
            done = len(lines)
            if ended is None and console.status() is not None:
                ended = time.time()
            if ended is not None and time.time() > ended + 10 * TIME_SCALE:
                break  # no verdict
            time.sleep(0.2)
        status = console.ended(10)
    machine.unmap_drives()
    judge("REAL_PLATFORM.EXE", lines_of(output), status, sys.argv[2:])
    shutil.rmtree(folder, ignore_errors=True)
    return report()


if __name__ == "__main__":
    sys.exit(main())
