#!/usr/bin/env python3
"""Checks the Wine stand-ins themselves, before the installer leans on them.

usage: check_stand_ins.py <folder with PKUNZIP.EXE and Kelmoran.EXE>

Needs WINEPREFIX set to a scratch prefix (never ~/.wine); WINE may name the
wine binary (default /usr/lib/wine/wine64). Work happens in a fresh folder
under the prefix's drive C:, which is removed at the end.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_set import make_set, write_zip  # noqa: E402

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


def listing(folder):
    found = {}
    for root, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def mark_encrypted(path):
    # zipfile cannot encrypt; setting the flag bit is all the stand-in looks at.
    data = bytearray(open(path, "rb").read())
    for signature, flag_at in ((b"PK\x03\x04", 6), (b"PK\x01\x02", 8)):
        at = data.find(signature)
        while at >= 0:
            data[at + flag_at] |= 1
            at = data.find(signature, at + 4)
    open(path, "wb").write(bytes(data))


def fresh(parent, name, archives=()):
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    for archive in archives:
        shutil.copy(archive, folder)
    return folder


def main(argv):
    if len(argv) != 2 or not os.environ.get("WINEPREFIX"):
        sys.stderr.write(__doc__)
        return 2
    stand_ins = os.path.abspath(argv[1])
    pkunzip = os.path.join(stand_ins, "PKUNZIP.EXE")
    drive_c = os.path.join(os.environ["WINEPREFIX"], "drive_c")
    work = tempfile.mkdtemp(prefix="standin", dir=drive_c)
    dos_work = "C:\\" + os.path.basename(work)
    try:
        run_checks(work, dos_work, pkunzip, os.path.join(stand_ins, "Kelmoran.EXE"), drive_c)
    finally:
        shutil.rmtree(work)
    print("all checks passed" if not failures else "failed:\n  " + "\n  ".join(failures))
    return 1 if failures else 0


def run_checks(work, dos_work, pkunzip, setup, drive_c):
    the_set = os.path.join(work, "set")
    make_set(the_set, pkunzip, setup)
    tobrix = os.path.join(the_set, "Tobrix.ZIP")
    expected = {name: zipfile.ZipFile(tobrix).read(name) for name in zipfile.ZipFile(tobrix).namelist()}

    # The installer's own call: base name without extension, current folder.
    folder = fresh(work, "plain", [tobrix])
    status, out, _ = wine(folder, pkunzip, "-D", "-O", "Tobrix")
    got = listing(folder)
    del got["Tobrix.ZIP"]
    check(status == 0 and got == expected, "PKUNZIP -D -O Tobrix unpacks the four files")
    check(all(("Extracting: " + name) in out for name in expected), "one line per file extracted")

    # Archive elsewhere, given with its extension in lower case: files land
    # in the current folder, not next to the archive.
    folder = fresh(work, "elsewhere")
    status, _, _ = wine(folder, pkunzip, "-D", "-O", dos_work + "\\set\\tobrix.zip")
    check(status == 0 and listing(folder) == expected, "absolute path with .zip unpacks into current folder")

    # -O: an existing file is overwritten without a question.
    folder = fresh(work, "overwrite", [tobrix])
    victim = next(iter(expected))
    with open(os.path.join(folder, victim), "wb") as f:
        f.write(b"old contents that are longer than the new ones\n")
    status, _, _ = wine(folder, pkunzip, "-D", "-O", "Tobrix")
    with open(os.path.join(folder, victim), "rb") as f:
        check(status == 0 and f.read() == expected[victim], "existing file is overwritten")

    # -D: stored folders come back, including an empty one.
    folder = fresh(work, "folders")
    write_zip(os.path.join(folder, "TREE.ZIP"),
               [("EMPTY/", b""), ("SUB/DEEP/A.TXT", b"a\n"), ("SUB/B.TXT", b"b\n")])
    status, _, _ = wine(folder, pkunzip, "-D", "-O", "TREE")
    check(status == 0 and os.path.isdir(os.path.join(folder, "EMPTY"))
          and listing(folder).get(os.path.join("SUB", "DEEP", "A.TXT")) == b"a\n",
          "stored folders are recreated")

    # A mapped drive letter works like C:.
    mapped = fresh(work, "mapped", [tobrix])
    link = os.path.join(drive_c, "..", "dosdevices", "q:")
    if os.path.lexists(link):
        os.remove(link)
    os.symlink(mapped, link)
    try:
        status, _, _ = wine(mapped, pkunzip, "-D", "-O", "Q:\\Tobrix")
        got = listing(mapped)
        del got["Tobrix.ZIP"]
        check(status == 0 and got == expected, "archive on a mapped drive")
    finally:
        os.remove(link)

    # Refusals: exit 1 and the folder left exactly as it was. A good entry
    # goes first so that a half-done extraction would show.
    refused = {
        "dotdot": [("GOOD.TXT", b"ok\n"), ("..\\evil", b"x\n")],
        "dotdot_slash": [("GOOD.TXT", b"ok\n"), ("SUB/../../evil", b"x\n")],
        "absolute": [("GOOD.TXT", b"ok\n"), ("/evil", b"x\n")],
        "absolute_bs": [("GOOD.TXT", b"ok\n"), ("\\evil", b"x\n")],
        "drive": [("GOOD.TXT", b"ok\n"), ("C:evil", b"x\n")],
    }
    for name, entries in refused.items():
        folder = fresh(work, "refuse_" + name)
        write_zip(os.path.join(folder, "BAD.ZIP"), entries)
        before = listing(folder)
        status, _, err = wine(folder, pkunzip, "-D", "-O", "BAD")
        check(status == 1 and listing(folder) == before and err.strip() != "",
              "unsafe name refused, nothing written: %r" % entries[-1][0])
    check(not os.path.exists(os.path.join(work, "evil")) and not os.path.exists(os.path.join(drive_c, "evil")),
          "no evil file outside the folders")

    folder = fresh(work, "deflated")
    write_zip(os.path.join(folder, "BAD.ZIP"), [("A.TXT", b"squeeze " * 50)], zipfile.ZIP_DEFLATED)
    before = listing(folder)
    status, _, _ = wine(folder, pkunzip, "-D", "-O", "BAD")
    check(status == 1 and listing(folder) == before, "compressed entry refused")

    folder = fresh(work, "encrypted")
    write_zip(os.path.join(folder, "BAD.ZIP"), [("A.TXT", b"secret\n")])
    mark_encrypted(os.path.join(folder, "BAD.ZIP"))
    before = listing(folder)
    status, _, _ = wine(folder, pkunzip, "-D", "-O", "BAD")
    check(status == 1 and listing(folder) == before, "encrypted entry refused")

    folder = fresh(work, "broken", [tobrix])
    data = open(os.path.join(folder, "Tobrix.ZIP"), "rb").read()
    open(os.path.join(folder, "CUT.ZIP"), "wb").write(data[:len(data) - 30])
    open(os.path.join(folder, "JUNK.ZIP"), "wb").write(b"this is not an archive\n" * 10)
    corrupt = bytearray(data)
    at = corrupt.find(expected[victim])
    corrupt[at] ^= 0xFF
    open(os.path.join(folder, "CRC.ZIP"), "wb").write(bytes(corrupt))
    for base in ("MISSING", "CUT", "JUNK", "CRC"):
        status, _, err = wine(folder, pkunzip, "-D", "-O", base)
        check(status == 1 and "PKUNZIP:" in err, "bad archive %s gives exit 1 and a message" % base)
    status, _, _ = wine(folder, pkunzip, "-X", "Tobrix")
    check(status == 1, "unknown option refused")

    # The setup stand-in, with and without Sarvento.ZIP beside it.
    log = os.path.join(drive_c, "Kelmoran.LOG")
    for with_zip in (True, False):
        folder = fresh(work, "setup_%s" % with_zip,
                       [os.path.join(the_set, "Sarvento.ZIP")] if with_zip else [])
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
