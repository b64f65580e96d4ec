#!/usr/bin/env python3
"""Checks the Wine stand-in for the setup program, before the installer leans on it.

usage: check_stand_ins.py <folder with Kelmoran.EXE>

Needs WINEPREFIX set to a scratch prefix (never ~/.wine); WINE may name the
wine binary (default /usr/lib/wine/wine64). Work happens in a fresh folder
under the prefix's drive C:, which is removed at the end.
"""
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_set import write_zip  # noqa: E402

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what)
    if not condition:
        failures.append(what)


def wine(folder, *args):
    env = dict(os.environ, WINEDEBUG="-all")
    done = subprocess.run([WINE] + list(args), cwd=folder, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return done.returncode, done.stdout.decode("latin-1"), done.stderr.decode("latin-1")


def main(argv):
    if len(argv) != 2 or not os.environ.get("WINEPREFIX"):
        sys.stderr.write(__doc__)
        return 2
    setup = os.path.join(os.path.abspath(argv[1]), "Kelmoran.EXE")
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    work = tempfile.mkdtemp(prefix="standin", dir=drive_c)
    try:
        run_checks(work, setup, drive_c)
    finally:
        shutil.rmtree(work)
    print("all checks passed" if not failures else "failed:\n  " + "\n  ".join(failures))
    return 1 if failures else 0


def run_checks(work, setup, drive_c):
    # The setup stand-in, with and without Sarvento.ZIP beside it.
    log = os.path.join(drive_c, "Kelmoran.LOG")
    for with_zip in (True, False):
        folder = os.path.join(work, "setup_%s" % with_zip)
        os.makedirs(folder)
        if with_zip:
            write_zip(os.path.join(folder, "Sarvento.ZIP"), [("SARVENTO.TXT", b"Sarvento di prova.\r\n")])
        if os.path.exists(log):
            os.remove(log)
        status, out, _ = wine(folder, setup)
        text = open(log).read() if os.path.exists(log) else ""
        word = "present" if with_zip else "absent"
        check(status == 0 and "Setup di prova: installazione di Sarvento" in out
              and text.strip() == "setup ran; Sarvento.ZIP " + word,
              "Kelmoran.EXE writes C:\\Kelmoran.LOG (%s)" % word)
    if os.path.exists(log):
        os.remove(log)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
