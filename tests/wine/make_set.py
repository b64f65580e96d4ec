#!/usr/bin/env python3
"""Builds a distribution set for running the installer under Wine.

usage: make_set.py <folder> <PKUNZIP.EXE> <Kelmoran.EXE>

The set holds PKUNZIP.EXE and three deflated archives.
"""
import os
import shutil
import sys
import zipfile

# A fixed date keeps the archives byte-for-byte the same from run to run.
DATE = (1997, 1, 1, 0, 0, 0)


def write_zip(path, entries, method=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", method) as archive:
        for name, data in entries:
            info = zipfile.ZipInfo(name, DATE)
            info.compress_type = method
            archive.writestr(info, data)


def make_set(folder, pkunzip, setup):
    os.makedirs(folder, exist_ok=True)
    shutil.copyfile(pkunzip, os.path.join(folder, "PKUNZIP.EXE"))
    with open(setup, "rb") as f:
        setup_exe = f.read()
    write_zip(os.path.join(folder, "Kelmoran.ZIP"), [
        ("Kelmoran.EXE", setup_exe),
        ("README.TXT", b"Kelmoran di prova: programma di setup finto.\r\n"),
    ])
    write_zip(os.path.join(folder, "Sarvento.ZIP"), [
        ("SARVENTO.TXT", b"Sarvento di prova.\r\n"),
        ("LEGGIMI.TXT", b"File di dati finto per le prove.\r\n"),
    ])
    write_zip(os.path.join(folder, "Tobrix.ZIP"), [
        (name, ("stand-in %s\n" % name).encode("ascii"))
        for name in ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")
    ])


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    make_set(*argv[1:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
