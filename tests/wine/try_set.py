#!/usr/bin/env python3
"""Runs scripts/try-set, with no terminal, on a set that scripts/make-set
makes for a test application of its own: from the folder and from the two
floppy images, then checks by their bytes what landed on try-set's machine;
and on copies of the set with one thing wrong each, which the try's verdict
must name.

usage: try_set.py <x86_64 build folder of this checkout, build/x86_64>

try-set uses its own scratch machine, build/try-set/machine, made from a
clean one it keeps beside it; $WINEPREFIX is not used.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import LIBRARIES, check, find, report, tree  # noqa: E402
from wine_machine import read_file as read, write_file as write  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TRY_SET = os.path.join(ROOT, "scripts", "try-set")
WORK = os.path.join(ROOT, "build", "try-set")
# The sample setup program, which unpacks Sarvento.ZIP into C:\Sarvento.
PRODUCT_FOLDER = "Sarvento"
ACCENTED = "Novit\u00e0.txt"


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

    def make_set(self, out, arch, *options):
        env = {name: value for name, value in os.environ.items()
               if not name.startswith("INSTALL_") and name != "SOURCE_DATE_EPOCH"}
        subprocess.run([os.path.join(ROOT, "scripts", "make-set"), "--arch", arch, self.setup,
                        self.product, self.libraries, out] + list(options),
                       env=env, stdout=subprocess.DEVNULL, check=True)
        return out


def try_set(*arguments):
    done = subprocess.run([TRY_SET] + list(arguments), stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=900)
    # try-set writes in this process's encoding, UTF-8 here.
    return done.returncode, done.stdout.decode("utf-8", "replace").replace("\r", "")


def check_landed(application, label, status, output, staged_stay):
    """The libraries, the product and C:\\ of try-set's machine, by their bytes,
    and what try-set said of them."""
    drive_c = os.path.join(WORK, "machine", "drive_c")
    windows = os.path.join(drive_c, "windows")
    clean_system = os.path.join(WORK, "clean-machine", "drive_c", "windows", "system32")
    check(status == 0 and "== INSTALL.EXE ended with exit status 2\n" in output
          and output.endswith("== a complete installation\n"),
          "%s: the installation ended, exit status 2, and try-set calls it complete" % label, output)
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
    staged = ["Kelmoran.EXE", "Kelmoran.ZIP", "PKUNZIP.EXE", "Sarvento.ZIP", "Tobrix.ZIP"]
    expected_new = sorted(["Kelmoran.LOG", PRODUCT_FOLDER] + (staged if staged_stay else []))
    check(new == expected_new and sorted(set(os.listdir(drive_c)) & set(staged + ["Kelmoran.LOG"]))
          == sorted(set(expected_new) - {PRODUCT_FOLDER}),
          "%s: C:\\ holds, and try-set names as new, %s (%s)" % (label, " ".join(expected_new), new),
          output)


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
    path = os.path.join(folder, "Tobrix.ZIP")
    with zipfile.ZipFile(path) as archive:
        info = archive.getinfo("MSVCRT40.DLL")
    data = bytearray(read(path))
    data[info.header_offset + 30 + len(info.filename.encode()) + len(info.extra)
         + info.compress_size // 2] ^= 0x55
    write(path, bytes(data))


def cut_setup_program(folder):
    # Its header is whole, so it looks like an x86_64 program; Windows
    # cannot map what is left of it.
    path = os.path.join(folder, "Kelmoran.ZIP")
    replace_archive(path, {"Kelmoran.EXE": archive_entries(path)["Kelmoran.EXE"][:4096]})


def library_left_out(folder):
    path = os.path.join(folder, "Tobrix.ZIP")
    entries = archive_entries(path)
    del entries["STKIT432.DLL"]
    replace_archive(path, entries)


def failed_tries(good, scratch):
    """A try that did not install says so in its last line, exit status 1;
    a damaged set in its only line, before anything runs."""
    cases = [
        # label, the change to folder/, whether the installer runs, the line
        # after "try-set: " (OUT: the set)
        ("a damaged archive", damaged_archive, False,
         "OUT: folder/Tobrix.ZIP is damaged (Bad CRC-32 for file 'MSVCRT40.DLL'); scripts/check-set"
         " OUT tells more"),
        ("a setup program that cannot start", cut_setup_program, True,
         "the try failed: the setup program Kelmoran.EXE could not be started"),
        ("a library left out of the set", library_left_out, True,
         # The installer stops before it places any of them.
         "the try failed: the installer stopped (its message is above); missing after the run:"
         " C:\\windows\\MSVCRT40.DLL, C:\\windows\\OLEPRO32.DLL, C:\\windows\\STKIT432.DLL,"
         " C:\\windows\\system32\\STKIT432.DLL, C:\\windows\\VB40032.DLL,"
         " C:\\windows\\system32\\VB40032.DLL"),
    ]
    for label, change, runs, line in cases:
        out = os.path.join(scratch, re.sub(r"\W+", "_", label))
        shutil.copytree(good, out)
        change(os.path.join(out, "folder"))
        status, output = try_set(out)
        last = output.splitlines()[-1] if output else ""
        check(status == 1 and last == "try-set: " + line.replace("OUT", out)
              and "Traceback" not in output
              and ("== INSTALL.EXE ended with exit status 2\n" in output) == runs
              and (runs or output.count("\n") == 1),
              "%s: the try fails, told in one line%s" % (label, "" if runs else ", before it starts"),
              output)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    build = os.path.abspath(argv[1])
    scratch = tempfile.mkdtemp(prefix="try-set-test")
    try:
        os.makedirs(os.path.join(scratch, "application"))
        application = Application(build, os.path.join(scratch, "application"))
        out = application.make_set(os.path.join(scratch, "set"), "x86_64", "--floppy")

        status, output = try_set(out)
        check_landed(application, "from the folder", status, output, staged_stay=False)
        check("== D:\\DIST holds: INSTALL.EXE Kelmoran.ZIP PKUNZIP.EXE Sarvento.ZIP Tobrix.ZIP\n"
              in output, "from the folder: the set was in D:\\DIST", output)

        status, output = try_set(out, "--floppy")
        # Started from the floppy, the installer removes the staged set too.
        check_landed(application, "from the floppy", status, output, staged_stay=False)
        check(output.count("Inserire il dischetto numero 2\n") == 1
              and "== (try-set) disk 2 is now in drive A:\n" in output,
              "from the floppy: disk 2 put in at its one prompt", output)

        folder_only = application.make_set(os.path.join(scratch, "folder-only"), "x86_64")
        for label, arguments, message in (
                ("--floppy for a set without images", [folder_only, "--floppy"],
                 "has no floppy images: make it with --floppy"),
                ("--win32 for an x86_64 set", [folder_only, "--win32"],
                 "is built for x86_64, which a 32-bit Windows cannot run; --win32 is for i686 sets")):
            status, output = try_set(*arguments)
            check(status == 1 and output.startswith("try-set: ") and output.count("\n") == 1
                  and message in output, "%s: refused in one line" % label, output)
        failed_tries(out, scratch)
    finally:
        shutil.rmtree(scratch)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
