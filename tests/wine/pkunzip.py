#!/usr/bin/env python3
"""Runs PKUNZIP.EXE under Wine on archives made by Debian's zip, and one
made by bsdtar, held against what Info-ZIP unzip makes of it natively.

usage: pkunzip.py <build folder, holding PKUNZIP.EXE: build/x86_64 or build/i686> [PART...]

PART names the parts to run, all by default: archives (the archives and
their trees), command_lines (the table of command lines,
tests/pkunzip/command_lines.txt).

Needs WINEPREFIX set to a scratch prefix (never ~/.wine); WINE may name the
wine binary (default /usr/lib/wine/wine64). Work happens in a fresh folder
under the prefix's drive C:, which is removed at the end.
"""
import os
import resource
import shutil
import signal
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import Machine, check, report, tree, unix_text  # noqa: E402
from wine_machine import TIMEOUT, WINE  # noqa: E402

# Wine turns Windows names into Unix ones in the locale's encoding: with a
# plain C locale no accented name could be made at all.
UTF8 = {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
TEMPORARY_PREFIX = "~pkunzip-"
ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# The one table of command lines, which the native unit test reads too.
COMMAND_LINES = os.path.join(ROOT, "tests", "pkunzip", "command_lines.txt")


def wine(machine, folder, *args):
    """Runs a program in the Unix folder; its status and output, in plain line feeds."""
    status, output = machine.run(args, cwd=folder)
    return status, unix_text(output)


def with_largest_file(machine, folder, largest, *args):
    """As wine(), but no file of the program's may grow past largest bytes: a
    write beyond fails as it would on a full disk."""
    def limit():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # the write fails instead
        resource.setrlimit(resource.RLIMIT_FSIZE, (largest, largest))
    done = subprocess.run([WINE] + list(args), cwd=folder, env=machine.env,
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL, preexec_fn=limit, timeout=TIMEOUT)
    return done.returncode, unix_text(done.stdout.decode("latin-1"))


def on_console(machine, folder, line):
    """Runs a cmd line on a console in the Unix folder, and gives its last screen."""
    with machine.console(line, cwd=folder) as console:
        console.ended(60)
        return console.screen()


def make_tree(folder, files):
    for name, data in files.items():
        path = os.path.join(folder, name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)


def debian_zip(archive, folder, *options, stream=False):
    """Zips the whole of folder with Debian's zip, recursing, names as they are."""
    env = dict(os.environ, **UTF8)
    names = sorted(os.listdir(folder))
    if stream:
        # Written to a pipe, zip cannot seek back: every entry gets a data descriptor.
        with open(archive, "wb") as out:
            subprocess.run(["zip", "-q", "-r", "-", *options, *names], cwd=folder, env=env,
                           stdout=out, check=True)
    else:
        subprocess.run(["zip", "-q", "-r", *options, archive, *names], cwd=folder, env=env, check=True)


def fresh(parent, name):
    folder = os.path.join(parent, name)
    os.makedirs(folder)
    return folder


def no_temporary_left(folder):
    return not any(TEMPORARY_PREFIX in name for name in tree(folder))


def mixed_data(size):
    words = [b"installa ", b"Tobrix ", b"libreria ", b"\r\n", b"cartella ", b"0123456789"]
    out = bytearray()
    state = 1
    while len(out) < size:
        state = (state * 1103515245 + 12345) & 0x7FFFFFFF
        out += words[state % len(words)] + bytes([65 + state % 26])
    return bytes(out[:size])


def run_checks(machine, work, dos_work, pkunzip):
    source = fresh(work, "source")
    files = {
        "README.TXT": b"leggimi\r\n",
        os.path.join("SUB", "DEEP", "A.TXT"): b"a\n" * 1000,
        os.path.join("SUB", "B.TXT"): b"b\n",
        "BIG.BIN": mixed_data(3 << 20),
    }
    make_tree(source, files)
    os.makedirs(os.path.join(source, "EMPTY"))
    expected = tree(source)
    nested = os.path.join(work, "NESTED.ZIP")
    debian_zip(nested, source)

    # The installer's own call: an absolute path without the extension; the
    # files land in the current folder, not beside the archive.
    folder = fresh(work, "installer_call")
    status, out = wine(machine, folder, pkunzip, "-D", "-O", dos_work + "\\NESTED")
    check(status == 0 and tree(folder) == expected,
          "PKUNZIP -D -O C:\\...\\NESTED recreates the deflated nested folders")
    check("Estratto: SUB/DEEP/A.TXT\n" in out and out.endswith("Voci estratte: 7, non estratte: 0\n"),
          "one line per file and a summary")
    source_time = int(os.stat(os.path.join(source, "SUB", "B.TXT")).st_mtime)
    check(int(os.stat(os.path.join(folder, "SUB", "B.TXT")).st_mtime) == source_time,
          "an extracted file keeps its modification time")

    # Lower-case options, the archive named with its extension, in the folder.
    folder = fresh(work, "lower_case")
    shutil.copy(nested, os.path.join(folder, "NESTED.ZIP"))
    status, _ = wine(machine, folder, pkunzip, "-d", "-o", "NESTED.ZIP")
    got = tree(folder)
    del got["NESTED.ZIP"]
    check(status == 0 and got == expected, "pkunzip -d -o NESTED.ZIP")

    # Without -D the folder part goes.
    folder = fresh(work, "flat")
    status, _ = wine(machine, folder, pkunzip, dos_work + "\\NESTED.ZIP")
    check(status == 0 and sorted(tree(folder)) == ["A.TXT", "B.TXT", "BIG.BIN", "README.TXT"],
          "without -D the files land without their folders")

    # -O replaces an existing file; without it the file is kept and named.
    folder = fresh(work, "overwrite")
    make_tree(folder, {"README.TXT": b"an older and longer readme\r\n"})
    status, out = wine(machine, folder, pkunzip, "-D", dos_work + "\\NESTED")
    check(status == 1 and "Esiste gia', lasciato com'era: README.TXT\n" in out
          and tree(folder)["README.TXT"] == b"an older and longer readme\r\n",
          "without -O an existing file is kept, and a line names it")
    status, _ = wine(machine, folder, pkunzip, "-D", "-O", dos_work + "\\NESTED")
    check(status == 0 and tree(folder) == expected, "with -O an existing file is replaced")

    # Names beyond ASCII arrive with their characters.
    accented = fresh(work, "accented_source")
    make_tree(accented, {"Societ\u00e0.txt": b"s\n", os.path.join("Perch\u00e9", "Citt\u00e0.txt"): b"c\n"})
    archive = os.path.join(work, "ACCENTED.ZIP")
    debian_zip(archive, accented)
    folder = fresh(work, "accented")
    status, out = wine(machine, folder, pkunzip, "-d", "-o", dos_work + "\\ACCENTED")
    check(status == 0 and tree(folder) == tree(accented),
          "Societ\u00e0.txt and Perch\u00e9\\Citt\u00e0.txt land with the right characters")
    check("Estratto: Societ\x85.txt\n" in out, "to a pipe, names go in the console's code page (437)")
    folder = fresh(work, "accented_console")
    screen = on_console(machine, folder, "%s -d -o %s\\ACCENTED" % (pkunzip, dos_work))
    check("Estratto: Societ\u00e0.txt" in screen and "Estratto: Perch\u00e9/Citt\u00e0.txt" in screen,
          "on a console, names show with their characters")

    # A program before the archive, as in a self-extracting one: read from
    # where the archive begins, extracted and tested as the archive alone.
    folder = fresh(work, "prefixed")
    with open(os.path.join(folder, "SELF.ZIP"), "wb") as f:
        f.write(open(pkunzip, "rb").read() + open(nested, "rb").read())
    status, out = wine(machine, folder, pkunzip, "-d", "-o", "SELF")
    got = tree(folder)
    del got["SELF.ZIP"]
    check(status == 0 and got == expected, "an archive behind a program extracts its whole tree", out)
    status, out = wine(machine, folder, pkunzip, "-t", "SELF")
    check(status == 0 and "Verificato: BIG.BIN\n" in out, "an archive behind a program tests whole", out)

    # Streamed (data descriptors) and Zip64 forms of the same tree.
    for label, options, stream in (("streamed, with data descriptors", (), True),
                                   ("forced Zip64", ("-fz",), False)):
        archive = os.path.join(work, "FORM.ZIP")
        if os.path.exists(archive):
            os.remove(archive)
        debian_zip(archive, source, *options, stream=stream)
        folder = fresh(work, "form_%d" % stream)
        status, _ = wine(machine, folder, pkunzip, "-d", "-o", dos_work + "\\FORM")
        check(status == 0 and tree(folder) == expected, "archive %s" % label)

    # bsdtar run on "." names every entry "./...", the folder "./" among
    # them: extracted under Wine, the same tree as Info-ZIP unzip makes.
    dot_source = fresh(work, "dot_source")
    make_tree(dot_source, dict(files, **{"Perch\u00e9 no.txt": b"p\n"}))
    os.makedirs(os.path.join(dot_source, "EMPTY"))
    archive = os.path.join(work, "DOT.ZIP")
    subprocess.run(["bsdtar", "--format", "zip", "-cf", archive, "."], cwd=dot_source,
                   env=dict(os.environ, **UTF8), check=True)
    with zipfile.ZipFile(archive) as made:
        stored = made.namelist()
    native = fresh(work, "dot_native")
    subprocess.run(["unzip", "-q", archive, "-d", native], env=dict(os.environ, **UTF8), check=True)
    check("./" in stored and all(name.startswith("./") for name in stored)
          and tree(native) == tree(dot_source),
          "bsdtar's archive of \".\": every name starts with ./, and unzip extracts the tree")
    folder = fresh(work, "dot")
    status, out = wine(machine, folder, pkunzip, "-D", "-O", dos_work + "\\DOT")
    check(status == 0 and tree(folder) == tree(native),
          "bsdtar's archive of \".\" extracts under Wine to the tree unzip makes", out)

    # An entry that climbs out of the folder: refused, nothing written
    # outside, the other entries still extracted.
    climbing = fresh(work, "climbing_source")
    make_tree(climbing, {"GOOD.TXT": b"ok\n", os.path.join("zz", "evil.txt"): b"evil\n"})
    archive = os.path.join(work, "CLIMB.ZIP")
    debian_zip(archive, climbing, "-D")
    data = open(archive, "rb").read()
    check(data.count(b"zz/evil.txt") == 2, "climbing archive: both headers found")
    open(archive, "wb").write(data.replace(b"zz/evil.txt", b"../evil.txt"))
    folder = fresh(work, "inner")
    folder = fresh(folder, "climb")
    status, out = wine(machine, folder, pkunzip, "-d", "-o", dos_work + "\\CLIMB")
    check(status == 1 and "Rifiutato, finirebbe fuori dalla cartella corrente: ../evil.txt\n" in out
          and tree(folder) == {"GOOD.TXT": b"ok\n"}
          and not os.path.exists(os.path.join(folder, "..", "evil.txt")),
          "an entry climbing out is refused, nothing is written outside")

    # A cut archive: a non-zero status, and nothing written at all.
    data = open(nested, "rb").read()
    for label, cut in (("at the end", len(data) - 10), ("in the middle", len(data) // 2)):
        folder = fresh(work, "cut_%d" % cut)
        open(os.path.join(folder, "CUT.ZIP"), "wb").write(data[:cut])
        status, out = wine(machine, folder, pkunzip, "-d", "-o", "CUT")
        check(status == 2 and out == "Non e' un archivio ZIP, oppure e' incompleto: CUT.ZIP\n"
              and sorted(tree(folder)) == ["CUT.ZIP"],
              "an archive cut %s: one line, status 2, no file written" % label)

    # Damaged data in a big entry: the old file stays whole, no temporary left.
    folder = fresh(work, "corrupt")
    corrupt = bytearray(data)
    corrupt[data.find(b"BIG.BIN") + 4000] ^= 0x55
    open(os.path.join(folder, "BAD.ZIP"), "wb").write(bytes(corrupt))
    make_tree(folder, {"BIG.BIN": b"the old big file\n"})
    status, out = wine(machine, folder, pkunzip, "-d", "-o", "BAD")
    check(status == 1 and tree(folder)["BIG.BIN"] == b"the old big file\n"
          and no_temporary_left(folder) and tree(folder)["README.TXT"] == b"leggimi\r\n",
          "damaged data: old file kept, no half-written or temporary file")

    # A write that fails (the disk full): the old file stays whole, no
    # temporary is left, and the status tells the installer why.
    folder = fresh(work, "full_disk")
    make_tree(folder, {"BIG.BIN": b"the old big file\n"})
    status, out = with_largest_file(machine, folder, 1 << 20, pkunzip, "-d", "-o",
                                    dos_work + "\\NESTED")
    check(status == 4 and "Errore di scrittura (disco pieno?): BIG.BIN\n" in out
          and tree(folder)["BIG.BIN"] == b"the old big file\n" and no_temporary_left(folder)
          and tree(folder)["README.TXT"] == b"leggimi\r\n",
          "a write that fails: status 4, a line naming it, old file kept, no temporary left")

    # Listing and testing write nothing.
    folder = fresh(work, "list_and_test")
    status, out = wine(machine, folder, pkunzip, "-l", dos_work + "\\NESTED")
    check(status == 0 and "deflate" in out and "SUB/DEEP/A.TXT\n" in out and tree(folder) == {},
          "-l lists the archive and writes nothing")
    status, out = wine(machine, folder, pkunzip, "-T", dos_work + "\\NESTED")
    check(status == 0 and "Verificato: BIG.BIN\n" in out and tree(folder) == {},
          "-T tests every entry and writes nothing")

    # A wrong command line or a missing archive: one line and a non-zero status.
    status, out = wine(machine, folder, pkunzip, "-X", "NESTED")
    check(status == 3 and out.count("\n") == 1, "an unknown option: one line, status 3")
    status, out = wine(machine, folder, pkunzip, "-d", "-o", "MISSING")
    check(status == 2 and out == "Impossibile aprire l'archivio: MISSING.ZIP\n",
          "a missing archive: one line, status 2")

    # PKUNZIP_ONLY, as the installer sets it: only the names it lists, in any
    # letter case, are written where -D lands them; every other entry, a
    # folder too, is left out and named, the user's file of its name kept,
    # and status 5 says so.
    folder = fresh(work, "only")
    make_tree(folder, {"BIG.BIN": b"the user's own\n"})
    status, out = machine.run([pkunzip, "-D", "-O", dos_work + "\\NESTED"], cwd=folder,
                              env={"PKUNZIP_ONLY": "readme.txt;A.TXT"})
    out = unix_text(out)
    left_out = "Non estratto, il nome non e' tra quelli ammessi da PKUNZIP_ONLY: "
    check(status == 5 and tree(folder) == {"README.TXT": b"leggimi\r\n",
                                           "BIG.BIN": b"the user's own\n"}
          and left_out + "BIG.BIN\n" in out and left_out + "SUB/DEEP/A.TXT\n" in out
          and left_out + "EMPTY/\n" in out and "Estratto: README.TXT\n" in out
          and no_temporary_left(folder),
          "PKUNZIP_ONLY: the listed name written, the rest left out and named, status 5", out)

    # A mapped drive letter works like C:.
    mapped = fresh(work, "mapped")
    shutil.copy(nested, os.path.join(mapped, "NESTED.ZIP"))
    machine.map_drive("Q", mapped)
    try:
        status, _ = wine(machine, mapped, pkunzip, "-D", "-O", "Q:\\NESTED")
        got = tree(mapped)
        del got["NESTED.ZIP"]
        check(status == 0 and got == expected, "archive on a mapped drive")
    finally:
        machine.unmap_drives()


def read_command_lines():
    """The rows of the table: status, words, effect, line (see its head)."""
    rows = []
    with open(COMMAND_LINES, encoding="utf-8") as f:
        for text in f.read().split("\n"):
            if not text or text.startswith("#"):
                continue
            status, words, effect, line = text.split("\t")
            rows.append((int(status), words, effect, line))
    return rows


def run_command_lines(machine, work, pkunzip):
    """Every row of the table of command lines, run as a setup program's batch
    file runs it: PKUNZIP by name, through the interpreter, in a folder
    holding the archive; its status, and what it did or printed."""
    source = fresh(work, "table_source")
    files = {"A.TXT": b"a\r\n", os.path.join("SUB", "B.TXT"): b"b\r\n"}
    make_tree(source, files)
    archive = os.path.join(work, "TABLE.ZIP")
    debian_zip(archive, source)
    unpacked = {"A.TXT": files["A.TXT"], "SUB": None, os.path.join("SUB", "B.TXT"): files[os.path.join("SUB", "B.TXT")]}
    flat = {"A.TXT": files["A.TXT"], "B.TXT": files[os.path.join("SUB", "B.TXT")]}
    rows = read_command_lines()
    check(len(rows) > 0, "the table of command lines has rows")
    for number, (status, words, effect, line) in enumerate(rows):
        folder = fresh(work, "line_%d" % number)
        shutil.copy(pkunzip, os.path.join(folder, "PKUNZIP.EXE"))
        shutil.copy(archive, os.path.join(folder, "ARC.ZIP"))
        os.makedirs(os.path.join(folder, "Due parole"))
        shutil.copy(archive, os.path.join(folder, "Due parole", "ARC.ZIP"))
        with open(os.path.join(folder, "RUN.BAT"), "w", newline="\r\n") as f:
            f.write("@PKUNZIP %s\n" % line)
        before = tree(folder)
        got, out = machine.run(["cmd", "/c", "RUN.BAT"], cwd=folder)
        out = unix_text(out)
        made = {name: data for name, data in tree(folder).items() if name not in before}
        what = "PKUNZIP %s (the words %s)" % (line, words.replace("|", ", ") or "none")
        mode = effect.split()[0]
        if status != 0:
            did = out.split("\n")[0] == effect and made == {}
        elif mode == "extract":
            did = made == (unpacked if "D" in effect.split() else flat)
        elif mode == "list":
            did = "SUB/B.TXT\n" in out and made == {}
        else:
            did = "Verificato: SUB/B.TXT\n" in out and made == {}
        check(got == status and did, "%s: status %d, %s" % (what, status, effect), out)


PARTS = ("archives", "command_lines")


def main(argv):
    parts = argv[2:] or PARTS
    if len(argv) < 2 or not os.environ.get("WINEPREFIX") or any(p not in PARTS for p in parts):
        sys.stderr.write(__doc__)
        return 2
    machine = Machine(argv[1], env=UTF8)
    pkunzip = os.path.join(machine.build, "PKUNZIP.EXE")
    work = tempfile.mkdtemp(prefix="pkunzip", dir=machine.drive_c)
    machine.start_server()
    try:
        if "archives" in parts:
            run_checks(machine, work, "C:\\" + os.path.basename(work), pkunzip)
        if "command_lines" in parts:
            run_command_lines(machine, work, pkunzip)
    finally:
        shutil.rmtree(work)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
