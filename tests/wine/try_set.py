#!/usr/bin/env python3
"""Runs scripts/try-set, with no terminal, on a set that scripts/make-set
makes for a test application of its own: from the folder and from the two
floppy images, silently (/S) and for the usage (/?), then checks by their
bytes what landed on try-set's machine; with Esc at the disk-2 prompt and
with a staged file held at the end; and on copies of the set with one thing
wrong each, which the try's verdict must name, or which check-set refuses
before the try (a signed program changed after signing among them).

usage: try_set.py <x86_64 build folder of this checkout, build/x86_64> [PART ...]

With names of parts (those of PARTS: installations, starts,
refused_command_lines, failed_tries, odd_words, signed_program_changed), only
those run.

try-set uses its own scratch machine, build/try-set/machine, made from a
clean one it keeps beside it; $WINEPREFIX is not used.
"""
import hashlib
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import LIBRARIES, check, find, names, report, setup_log, tree  # noqa: E402
from wine_machine import read_file as read, write_file as write  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRY_SET = os.path.join(ROOT, "scripts", "try-set")
WORK = os.path.join(ROOT, "build", "try-set")
# The sample setup program, which unpacks Sarvento.ZIP into C:\Sarvento.
PRODUCT_FOLDER = "Sarvento"
ACCENTED = "Novit\u00e0.txt"
STAGED = ["Kelmoran.EXE", "Kelmoran.ZIP", "PKUNZIP.EXE", "Sarvento.ZIP", "Tobrix.ZIP"]
# The libraries that the clean machine lacks, where the installer places them.
MISSING_LIBRARIES = ("C:\\windows\\MSVCRT40.DLL, C:\\windows\\OLEPRO32.DLL, C:\\windows\\STKIT432.DLL,"
                     " C:\\windows\\system32\\STKIT432.DLL, C:\\windows\\VB40032.DLL,"
                     " C:\\windows\\system32\\VB40032.DLL")
REFUSED = "try-set: OUT is not tried: scripts/check-set refuses it, for the reasons above"


class Application:
    """A distributor's application: the sample setup program under a name of
    its own, a product of its own, the libraries in mixed letter case."""

    def __init__(self, build, folder):
        self.setup = os.path.join(folder, "Installa Prova.exe")
        self.product = os.path.join(folder, "prodotto")
        self.libraries = os.path.join(folder, "librerie")
        shutil.copyfile(os.path.join(build, "sample", "SETUP.EXE"), self.setup)
        data = random.Random(16).getrandbits(8 * 50000).to_bytes(50000, "little")
        write(os.path.join(self.product, "PROVA.EXE"), data)
        write(os.path.join(self.product, "Dati", "Elenco clienti.txt"), b"Rossi\r\nBianchi\r\n")
        write(os.path.join(self.product, ACCENTED), b"Novit\xe0 della versione 2\r\n")
        self.library_files = {}
        for name in LIBRARIES:
            path = os.path.join(self.libraries, name[0] + name[1:].lower())
            write(path, read(os.path.join(build, "sample", "libraries", name)))
            self.library_files[name] = read(path)

    def make_set(self, out, arch, *options, env=None):
        env = dict({name: value for name, value in os.environ.items()
                    if not name.startswith("INSTALL_") and name != "SOURCE_DATE_EPOCH"}, **(env or {}))
        subprocess.run([os.path.join(ROOT, "scripts", "make-set"), "--arch", arch, self.setup,
                        self.product, self.libraries, out] + list(options),
                       env=env, stdout=subprocess.DEVNULL, check=True)
        return out


def try_set(*arguments, checked=False):
    """try-set's exit status and output; with checked, for a set made to be
    one that check-set refuses (a stand-in program, a cut one), the try goes
    on as it does in the emulated machine, whose set was checked outside."""
    env = dict(os.environ, TRY_SET_CHECKED="1") if checked else None
    done = subprocess.run([TRY_SET] + list(arguments), stdin=subprocess.DEVNULL, env=env,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    # try-set writes in this process's encoding, UTF-8 here.
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")


DRIVE_C = os.path.join(WORK, "machine", "drive_c")


def last_line(output):
    return output.splitlines()[-1] if output else ""


def check_landed(application, label, status, output, exit_status=2,
                 closing="== a complete installation"):
    """The libraries, the product and C:\\ of try-set's machine, by their bytes,
    and what try-set said of them."""
    drive_c = DRIVE_C
    windows = os.path.join(drive_c, "windows")
    clean_system = os.path.join(WORK, "clean-machine", "drive_c", "windows", "system32")
    check(status == 0 and "== INSTALL.EXE ended with exit status %d\n" % exit_status in output
          and last_line(output) == closing,
          "%s: the installation ended, exit status %d, and try-set says %r"
          % (label, exit_status, closing), output)
    check("Estratto: %s\n" % ACCENTED in output,
          "%s: the extractor's line for %s shows the name as the customer sees it" % (label, ACCENTED),
          output)
    check("== C:\\Kelmoran.LOG, written by the setup program:\n   cartella=C:\\\n" in output,
          "%s: try-set shows the setup program's log" % label, output)
    for name in LIBRARIES:
        for folder, place in ((windows, "C:\\windows"),
                              (os.path.join(windows, "system32"), "C:\\windows\\system32")):
            own = read(find(clean_system, name)) if folder.endswith("system32") else None
            if own is None:
                expected, verdict = application.library_files[name], "the set's, placed by the installer"
            else:
                expected, verdict = own, "the machine's own, left alone"
            check(read(find(folder, name)) == expected,
                  "%s: %s\\%s is %s" % (label, place, name, verdict))
            check("   %s\\%s: %s\n" % (place, name, verdict) in output,
                  "%s: try-set says %s\\%s is %s" % (label, place, name, verdict), output)
    check(tree(os.path.join(drive_c, PRODUCT_FOLDER)) == tree(application.product),
          "%s: the product unpacked into C:\\%s, byte for byte" % (label, PRODUCT_FOLDER))
    left = re.search(r"^== left in C:\\ \(\+ new since the run began\): (.*)$", output, re.M)
    new = sorted(entry.split("\\")[0][1:] for entry in left.group(1).split("  ")
                 if entry.startswith("+")) if left else None
    expected_new = sorted(["Kelmoran.LOG", PRODUCT_FOLDER])
    check(new == expected_new and sorted(set(os.listdir(drive_c)) & set(STAGED + ["Kelmoran.LOG"]))
          == ["Kelmoran.LOG"],
          "%s: C:\\ holds, and try-set names as new, %s (%s)" % (label, " ".join(expected_new), new),
          output)


def resum(out):
    """Writes SHA256SUMS afresh, as sha256sum does, for a change that the sums must not show."""
    lines = []
    for parent, folders, files in os.walk(out):
        folders.sort()
        for name in sorted(files):
            relative = os.path.relpath(os.path.join(parent, name), out)
            if relative != "SHA256SUMS":
                lines.append("%s  %s\n" % (hashlib.sha256(read(os.path.join(parent, name))).hexdigest(),
                                           relative))
    write(os.path.join(out, "SHA256SUMS"), "".join(lines).encode())


def replace_archive(path, entries):
    """Writes the archive at path afresh with these entries (name: bytes)."""
    os.remove(path)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in entries.items():
            archive.writestr(name, data)


def archive_entries(path):
    with zipfile.ZipFile(path) as archive:
        return {name: archive.read(name) for name in archive.namelist()}


def damaged_archive(folder):
    # The sums are not made again: check-set names the archive all the same.
    path = os.path.join(folder, "Tobrix.ZIP")
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo("MSVCRT40.DLL")
    data = bytearray(read(path))
    data[info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
         + info.compress_size // 2] ^= 0x55
    write(path, bytes(data))


def cut_setup_program(folder):
    # Its header is whole, so it looks like an x86_64 program; Windows
    # cannot map what is left of it. Nothing that check-set reads shows it.
    path = os.path.join(folder, "Kelmoran.ZIP")
    replace_archive(path, {"Kelmoran.EXE": archive_entries(path)["Kelmoran.EXE"][:4096]})
    resum(os.path.dirname(folder))


def another_program_as_installer(folder):
    # A stand-in for an INSTALL.EXE that ends with a status of its own: the
    # sample setup program, which ends with the one its words ask for.
    shutil.copyfile(os.path.join(folder, "..", "..", "application", "Installa Prova.exe"),
                    os.path.join(folder, "INSTALL.EXE"))
    resum(os.path.dirname(folder))


def library_left_out(folder):
    path = os.path.join(folder, "Tobrix.ZIP")
    entries = archive_entries(path)
    del entries["STKIT432.DLL"]
    replace_archive(path, entries)


def failed_tries(good, scratch):
    """A try that did not install says so in its last line, exit status 1,
    with the whole exit status as the interpreter saw it; a set that
    check-set refuses is not tried, check-set's lines shown."""
    cases = [
        # label, the change to folder/, the installer's arguments, whether
        # the installer runs, the exit status told, the last line (OUT: the
        # set), a line of check-set's that must be shown
        ("a damaged archive", damaged_archive, [], None, REFUSED,
         "check-set: folder/Tobrix.ZIP: the extractor's test fails"),
        ("a library left out of the set", library_left_out, [], None, REFUSED,
         "check-set: folder/Tobrix.ZIP: lacks STKIT432.DLL"),
        ("a setup program that cannot start", cut_setup_program, [], 2,
         "try-set: the try failed: the setup program Kelmoran.EXE could not be started", None),
        ("a setup program that cannot start, /S", cut_setup_program, ["/S"], 1603,
         "try-set: the try failed: INSTALL.EXE /S ended with exit status 1603: the installation"
         " failed, or the setup program's own 1603; the setup program Kelmoran.EXE could not be"
         " started", None),
        # 3010 reaches a Unix parent of Wine as 194.
        ("an INSTALL.EXE that ends with 3010", another_program_as_installer, ["exit", "3010"], 3010,
         "try-set: the try failed: INSTALL.EXE ended with exit status 3010, where a run without /S"
         " ends with 2; missing after the run: " + MISSING_LIBRARIES, None),
        # The stand-in writes its log and ends with 0 whatever it is asked.
        ("an INSTALL.EXE asked for the usage that installs", another_program_as_installer, ["/?"], 0,
         "try-set: the try failed: INSTALL.EXE ended with exit status 0, where the usage ends with 2;"
         " the usage was not shown; the usage wrote into the machine: C:\\Kelmoran.LOG", None),
    ]
    for label, change, arguments, told, line, check_set_line in cases:
        out = os.path.join(scratch, re.sub(r"\W+", "_", label))
        shutil.copytree(good, out)
        change(os.path.join(out, "folder"))
        # The runs are of programs check-set rightly refuses: what is
        # judged here is try-set's verdict of the run itself.
        runs = told is not None
        status, output = try_set(out, *arguments, checked=runs)
        check(status == 1 and last_line(output) == line.replace("OUT", out)
              and "Traceback" not in output
              and ("== INSTALL.EXE ended with exit status %s\n" % told in output) == runs
              and ("== running" in output) == runs
              and (check_set_line is None or check_set_line in output),
              "%s: %s, told in one line" % (label, "the try fails" if runs else "not tried"), output)


def signed_program_changed(application, scratch):
    """A signed INSTALL.EXE with a byte changed after signing, its checksum
    made again: check-set, given the certificate through try-set, refuses
    it for its signature, and nothing runs."""
    certificate, pfx = (os.path.join(scratch, name) for name in ("cert.pem", "cert.pfx"))
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
                    os.path.join(scratch, "key.pem"), "-out", certificate, "-days", "2",
                    "-subj", "/CN=Rossi Software"], **quiet)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", os.path.join(scratch, "key.pem"),
                    "-in", certificate, "-out", pfx, "-passout", "pass:prova"], **quiet)
    out = application.make_set(os.path.join(scratch, "signed"), "x86_64", "--sign", pfx,
                               env={"SIGN_PASSWORD": "prova"})
    program = os.path.join(out, "folder", "INSTALL.EXE")
    data = bytearray(read(program))
    data[len(data) // 3] ^= 0x55
    write(program, bytes(data))
    resum(out)
    status, output = try_set(out, "--ca", certificate)
    label = "a signed INSTALL.EXE changed after signing"
    check(status == 1 and last_line(output) == REFUSED.replace("OUT", out)
          and "check-set: folder/INSTALL.EXE: its signature does not verify: the program was changed"
              " after it was signed" in output
          and "self-signed" not in output and "== running" not in output,
          "%s: refused before the try, for its signature alone (--ca passed on)" % label, output)


def starts(application, out):
    """The starts that end with no installation, each judged by what it
    should do: the usage, a stop the user chose, a held staged file left."""
    clean_c = sorted(os.listdir(os.path.join(WORK, "clean-machine", "drive_c")))
    cases = [
        # label, try-set's arguments, its exit status, its last line, what
        # the machine's C:\ then holds beyond the clean one's
        ("/? from the folder", ["/?"], 0,
         "== the usage, as asked: shown, exit status 2, nothing written", []),
        ("-help from the floppy", ["--floppy", "-help"], 0,
         "== the usage, as asked: shown, exit status 2, nothing written", []),
        ("Esc at the disk-2 prompt", ["--floppy", "--give-up"], 0,
         "== no installation: a stop the user chose (Esc at the disk-2 prompt); nothing of the set"
         " is left in C:\\", []),
        # The setup program leaves a program running, itself started again,
        # that holds C:\Kelmoran.ZIP; try-set tries again, then gives up
        # with Esc, and the two stay for the record.
        ("a staged file held at the end of a floppy run", ["--floppy", "--", "hold", "40"], 1,
         "try-set: the try failed: the set is left in C:\\: INSTALL.SALVATI Kelmoran.EXE Kelmoran.ZIP",
         ["INSTALL.SALVATI", "Kelmoran.EXE", "Kelmoran.LOG", "Kelmoran.ZIP", PRODUCT_FOLDER]),
    ]
    for label, arguments, expected_status, line, left in cases:
        status, output = try_set(out, *arguments)
        usage = arguments[-1] in ("/?", "-help")
        check(status == expected_status and last_line(output) == line
              and "== INSTALL.EXE ended with exit status 2\n" in output
              and ("INSTALL installa l'applicazione" in output) == usage,
              "%s: exit status %d, told as %r" % (label, expected_status, line), output)
        found = sorted(set(os.listdir(DRIVE_C)) - set(clean_c))
        check(found == left, "%s: C:\\ then holds %s (%s)" % (label, left or "nothing new", found))
        if left == []:
            for folder in ("windows", os.path.join("windows", "system32")):
                check(names(os.path.join(DRIVE_C, folder))
                      == names(os.path.join(WORK, "clean-machine", "drive_c", folder)),
                      "%s: nothing new in C:\\%s" % (label, folder))


def installations(application, out):
    """From the folder and from the floppy, and silently: complete, the
    whole exit status told."""
    status, output = try_set(out)
    check_landed(application, "from the folder", status, output)
    check("== D:\\DIST holds: INSTALL.EXE Kelmoran.ZIP PKUNZIP.EXE Sarvento.ZIP Tobrix.ZIP\n"
          in output, "from the folder: the set was in D:\\DIST", output)
    check("is a good set for x86_64 and its two disks" in output,
          "from the folder: check-set passed the set first", output)

    status, output = try_set(out, "--floppy")
    # Started from the floppy, the installer removes the staged set too.
    check_landed(application, "from the floppy", status, output)
    check(output.count("Inserire il dischetto numero 2\n") == 1
          and "== (try-set) disk 2 is now in drive A:\n" in output,
          "from the floppy: disk 2 put in at its one prompt", output)

    # A deployment tool's start, and one asking for a restart: the whole
    # status, where a Unix parent of Wine would see 194.
    for label, arguments, exit_status, closing in (
            ("/S -- /quiet", ["/S", "--", "/quiet"], 0, "== a complete installation"),
            ("-s asking for a restart", ["-s", "--", "exit", "3010"], 3010,
             "== a complete installation; the setup program asks for a restart (exit status 3010)")):
        status, output = try_set(out, *arguments)
        check_landed(application, label, status, output, exit_status, closing)


def refused_command_lines(folder_only):
    """Command lines refused before any try: in one line, exit status 1 for
    a set that cannot be tried so, 2 for a wrong command line (its line,
    then the usage). What follows -- is the installer's, none of it
    try-set's own: a folder that is no set is told as such."""
    no_set = os.path.join(folder_only, "folder")
    for label, arguments, exit_status, message in (
            ("--floppy for a set without images", [folder_only, "--floppy"], 1,
             "try-set: %s has no floppy images: make it with --floppy" % folder_only),
            ("--win32 for an x86_64 set", [folder_only, "--win32"], 1,
             "try-set: %s is built for x86_64, which a 32-bit Windows cannot run; --win32 is for i686"
             " sets" % folder_only),
            ("try-set's options after --", [no_set, "/S", "--", "--floppy", "--win32", "--help", "--ca"],
             1, "try-set: %s holds no folder/INSTALL.EXE: not a set made by make-set" % no_set),
            ("--give-up without --floppy", [folder_only, "--give-up"], 2,
             "try-set: --give-up is for a floppy try: give --floppy too"),
            ("--wrong-disk without --floppy", [folder_only, "/S", "--wrong-disk"], 2,
             "try-set: --wrong-disk is for a floppy try: give --floppy too"),
            ("--wrong-disk and --give-up", [folder_only, "--floppy", "--wrong-disk", "--give-up"], 2,
             "try-set: --wrong-disk and --give-up answer the same prompt: give one"),
            ("--ca without its FILE", [folder_only, "--ca"], 2,
             "try-set: --ca needs a FILE of PEM certificates"),
            ("no OUT_DIR", ["--floppy"], 2, "try-set: no OUT_DIR: the set to try"),
            ("a word with a !", [folder_only, "/S", "--", "a", "a!b"], 2,
             "try-set: the installer's word 'a!b' holds a !, which the batch file cannot pass on as"
             " it is: not tried")):
        status, output = try_set(*arguments)
        lines = output.splitlines()
        check(status == exit_status and lines[:1] == [message]
              and (len(lines) == 1 if exit_status == 1 else lines[1].startswith("usage: ")),
              "%s: refused in one line, exit status %d" % (label, exit_status), output)


# Words that the interpreter would take for commands, quoting or variables
# if they were not passed on as they are. The injection would write
# C:\INJ.TXT; "& cmd /c rem" would end the batch file's line with 0.
INJECTION = "x&echo INJ>C:\\INJ.TXT"
ODD_WORDS = ["exit", "1603", "&", "cmd", "/c", "rem", "Rossi & Figli", "a^b", "C:\\my dir\\", "",
             INJECTION, "b|c", "(x)", "<", ">", "2>x", "^", "a\\\\b", "a b\\", "citt\u00e0"]
# Beyond them, what the installer refuses after -- (% and quotes), for an
# INSTALL.EXE that is the sample setup program.
ODD_WORDS_TO_A_STAND_IN = ODD_WORDS + ["a\tb", "100%", '"q"', "%PATH%", "%%", 'a"b\\', '\\"',
                                        '\\\\"x', "^&", "%TRY_SET_ARGUMENTS%"]


def odd_words(good, scratch):
    """The installer's words reach it as they are, whatever they hold: the
    setup program's log shows each one, the injection writes nothing, and
    the exit status told is the setup program's own."""
    for label, change, arguments, told, line in (
            ("odd words after /S --", None, ["/S", "--"] + ODD_WORDS, 1603,
             "try-set: the try failed: INSTALL.EXE /S ended with exit status 1603: the installation"
             " failed, or the setup program's own 1603"),
            ("odd words to a stand-in INSTALL.EXE", another_program_as_installer,
             ODD_WORDS_TO_A_STAND_IN, 1603, None)):
        out = os.path.join(scratch, re.sub(r"\W+", "_", label))
        shutil.copytree(good, out)
        if change:
            change(os.path.join(out, "folder"))
        # A stand-in INSTALL.EXE is a set check-set rightly refuses.
        status, output = try_set(out, *arguments, checked=change is not None)
        words = arguments[2:] if arguments[0] == "/S" else arguments
        log = setup_log(read(os.path.join(DRIVE_C, "Kelmoran.LOG")))
        got = [log.get("argomento%d" % i) for i in range(1, len(words) + 2)]
        check(got == words + [None], "%s: the setup program gets each word as given (%s)" % (label, got),
              output)
        check(status == 1 and "== INSTALL.EXE ended with exit status %d\n" % told in output
              and (line is None or last_line(output) == line),
              "%s: exit status %d told, the setup program's own" % (label, told), output)
        check(find(DRIVE_C, "INJ.TXT") is None,
              "%s: the injection wrote nothing" % label, output)


# The parts, in the order they run; names of them after the build folder
# run only those.
PARTS = ("installations", "starts", "refused_command_lines", "failed_tries", "odd_words",
         "signed_program_changed")


def main(argv):
    if len(argv) < 2 or any(name not in PARTS for name in argv[2:]):
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    parts = argv[2:] or PARTS
    scratch = tempfile.mkdtemp(prefix="try-set-test")
    try:
        os.makedirs(os.path.join(scratch, "application"))
        application = Application(build, os.path.join(scratch, "application"))
        out = application.make_set(os.path.join(scratch, "set"), "x86_64", "--floppy")
        folder_only = application.make_set(os.path.join(scratch, "folder-only"), "x86_64")
        runs = {"installations": lambda: installations(application, out),
                "starts": lambda: starts(application, out),
                "refused_command_lines": lambda: refused_command_lines(folder_only),
                "failed_tries": lambda: failed_tries(folder_only, scratch),
                "odd_words": lambda: odd_words(folder_only, scratch),
                "signed_program_changed": lambda: signed_program_changed(application, scratch)}
        for part in parts:
            runs[part]()
    finally:
        shutil.rmtree(scratch)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
