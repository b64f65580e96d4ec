#!/usr/bin/env python3
"""Tests of scripts/check-set on sets that scripts/make-set makes: good ones,
copies with one thing wrong each, and a sweep of one-byte damages of every
file of a set, checked side by side in one process per processor; and of the
tools' names of the set's files against the installer's own table.

usage: check_set_test.py

Run after scripts/build, which it takes the sample application and the native
extractor from. The sets live in a temporary folder, removed at the end.
"""
import importlib.machinery
import importlib.util
import multiprocessing
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from set_suite import LIBRARIES, MAKE_SET, ROOT, build, check, clean_environment, read, report, write  # noqa: E402
from distribution_set import (  # noqa: E402
    ARCHIVES, DATA_DIRECTORIES, EXTRACTOR, LIBRARY_ARCHIVE, SECURITY_ENTRY, SETUP_ARCHIVE, SETUP_PROGRAM,
    sha256)

CHECK_SET = os.path.join(ROOT, "scripts", "check-set")


def load_check_set():
    """scripts/check-set as a module, for the checks of many damaged sets in one process."""
    loader = importlib.machinery.SourceFileLoader("check_set", CHECK_SET)
    module = importlib.util.module_from_spec(importlib.util.spec_from_loader("check_set", loader))
    loader.exec_module(module)
    return module


def make_set(out, arch, *options, env=None):
    """The sample's set, from a clean environment: no settings, no fixed date."""
    subprocess.run([MAKE_SET, "--arch", arch,
                    build(arch, "sample", "SETUP.EXE"), os.path.join(ROOT, "sample", "product"),
                    build(arch, "sample", "libraries"), out] + list(options),
                   env=clean_environment(**(env or {})), stdout=subprocess.DEVNULL, check=True)
    return out


def check_set(out, *options):
    done = subprocess.run([CHECK_SET, out] + list(options),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8")
    return done.returncode, done.stdout, done.stderr.splitlines()


def resum(out):
    """Writes SHA256SUMS afresh, as sha256sum does, for a change that the sums must not show."""
    lines = []
    for parent, folders, files in os.walk(out):
        folders.sort()
        for name in sorted(files):
            path = os.path.join(parent, name)
            relative = os.path.relpath(path, out)
            if relative != "SHA256SUMS":
                lines.append("%s  %s\n" % (sha256(path), relative))
    write(os.path.join(out, "SHA256SUMS"), "".join(lines).encode("utf-8", "surrogateescape"))


def flip_byte(path, offset):
    data = bytearray(read(path))
    data[offset] ^= 0x55
    write(path, bytes(data))


def first_entry_data_middle(path):
    """The offset of the middle byte of an archive's largest entry's compressed data."""
    with zipfile.ZipFile(path) as archive:
        info = max(archive.infolist(), key=lambda info: info.compress_size)
    data = read(path)
    name_length, extra_length = struct.unpack_from("<HH", data, info.header_offset + 26)
    return info.header_offset + 30 + name_length + extra_length + info.compress_size // 2


def offset_in_image(image, file):
    """Where the middle of file's bytes lies in a disk image that holds it."""
    data = read(file)
    piece = data[len(data) // 2:len(data) // 2 + 64]
    offset = read(image).find(piece)
    assert offset > 0, "%s not found in %s" % (file, image)
    return offset


def set_machine(path, machine):
    data = bytearray(read(path))
    struct.pack_into("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 4, machine)
    write(path, bytes(data))


def archive_byte(out):
    path = os.path.join(out, "folder", "Tobrix.ZIP")
    flip_byte(path, first_entry_data_middle(path))


def program_byte(out):
    path = os.path.join(out, "folder", "PKUNZIP.EXE")
    flip_byte(path, os.path.getsize(path) // 2)


def image_byte(out):
    image = os.path.join(out, "disk1.img")
    flip_byte(image, offset_in_image(image, os.path.join(out, "folder", "INSTALL.EXE")))


def extractor_for_i686(out):
    set_machine(os.path.join(out, "folder", "PKUNZIP.EXE"), 0x014C)
    resum(out)


def relist(out):
    """CONTENTS.txt written afresh, as make-set writes it, for archives changed on purpose."""
    listing = b""
    for name in ARCHIVES:
        listing += subprocess.run([os.path.join(ROOT, "build", "host", "pkunzip", "pkunzip"), "-L", name],
                                  cwd=os.path.join(out, "folder"), stdout=subprocess.PIPE,
                                  check=True).stdout + b"\n"
    write(os.path.join(out, "CONTENTS.txt"), listing)


def rewrite_archive(out, archive_name, entries):
    """An archive of folder/ made again with entries (name: the file whose
    bytes it holds), and SHA256SUMS with it."""
    path = os.path.join(out, "folder", archive_name)
    os.remove(path)
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, source in entries.items():
            archive.write(source, name)
    relist(out)
    resum(out)


def sample_library(arch, name):
    return build(arch, "sample", "libraries", name)


def libraries_for_i686(out):
    rewrite_archive(out, LIBRARY_ARCHIVE, {name: sample_library("i686", name) for name in LIBRARIES})


def library_left_out(out):
    rewrite_archive(out, LIBRARY_ARCHIVE, {name: sample_library("x86_64", name) for name in LIBRARIES
                                           if name != "STKIT432.DLL"})


def program_as_library(out):
    entries = {name: sample_library("x86_64", name) for name in LIBRARIES}
    entries["VB40032.DLL"] = build("x86_64", "sample", "SETUP.EXE")
    rewrite_archive(out, LIBRARY_ARCHIVE, entries)


def setup_program(source, name=SETUP_PROGRAM):
    """A change that puts the file source into Kelmoran.ZIP under name, alone."""
    return lambda out: rewrite_archive(out, SETUP_ARCHIVE, {name: source})


def folder_program(name, data):
    """A change that puts the bytes data (the file they name, for a str)
    into folder/ as name."""
    def change(out):
        write(os.path.join(out, "folder", name), read(data) if isinstance(data, str) else data)
        resum(out)
    return change


def cut_short(name, size):
    """A change that cuts the program folder/name to its first size bytes."""
    def change(out):
        path = os.path.join(out, "folder", name)
        write(path, read(path)[:size])
        resum(out)
    return change


def section_count(name, count):
    """A change that sets the section count of the program folder/name."""
    def change(out):
        path = os.path.join(out, "folder", name)
        data = bytearray(read(path))
        struct.pack_into("<H", data, struct.unpack_from("<I", data, 0x3C)[0] + 6, count)
        write(path, bytes(data))
        resum(out)
    return change


def swapped(name, source):
    """A change that puts another program of the set (folder/source) in place of folder/name."""
    return lambda out: folder_program(name, os.path.join(out, "folder", source))(out)


def short_library(out):
    """Tobrix.ZIP with VB40032.DLL cut to its first 2000 bytes."""
    cut = os.path.join(os.path.dirname(out), "VB40032.DLL cut")
    write(cut, read(sample_library("x86_64", "VB40032.DLL"))[:2000])
    entries = {name: sample_library("x86_64", name) for name in LIBRARIES}
    entries["VB40032.DLL"] = cut
    rewrite_archive(out, LIBRARY_ARCHIVE, entries)


def entry_added(archive_name, name):
    """A change that adds an entry name, README.md's bytes, to an archive of folder/."""
    def change(out):
        with zipfile.ZipFile(os.path.join(out, "folder", archive_name), "a") as archive:
            archive.write(os.path.join(ROOT, "README.md"), name)
        relist(out)
        resum(out)
    return change


def linked(name, target):
    """A change that makes the set's file name a symbolic link to target."""
    def change(out):
        os.remove(os.path.join(out, name))
        os.symlink(target, os.path.join(out, name))
    return change


def piped(name):
    def change(out):
        os.remove(os.path.join(out, name))
        os.mkfifo(os.path.join(out, name))
    return change


def sums_line(name):
    """A change that adds a checksum line for name to SHA256SUMS."""
    def change(out):
        path = os.path.join(out, "SHA256SUMS")
        write(path, read(path) + b"%s  %s\n" % (b"0" * 64, name.encode()))
    return change


def image_cut_short(out):
    image = os.path.join(out, "disk2.img")
    write(image, read(image)[:737280])
    resum(out)


def image_folder(out):
    """disk2.img with a folder added, holding a file."""
    image = os.path.join(out, "disk2.img")
    subprocess.run(["mmd", "-i", image, "::EXTRA"], check=True)
    subprocess.run(["mcopy", "-i", image, os.path.join(ROOT, "README.md"), "::EXTRA/README.MD"], check=True)
    resum(out)


def file_gone(out):
    os.remove(os.path.join(out, "folder", "Sarvento.ZIP"))


def file_added(out):
    write(os.path.join(out, "folder", "LEGGIMI.TXT"), b"added on the way\r\n")


def sums_gone(out):
    os.remove(os.path.join(out, "SHA256SUMS"))


def sums_line_garbled(out):
    path = os.path.join(out, "SHA256SUMS")
    write(path, read(path) + b"not a checksum\n")


def check_changed_copies(good, scratch, cases, what, whole):
    """Checks a copy of the good set per case (label, change, check-set
    options, the lines expected): check-set fails and names each problem in
    one line, in order, each the expected line whole or, where not whole,
    beginning with it."""
    for label, change, options, expected in cases:
        out = os.path.join(scratch, re.sub(r"[^A-Za-z0-9]+", "_", label))
        shutil.copytree(good, out)
        if change:
            change(out)
        status, _, errors = check_set(out, *options)
        found = len(errors) == len(expected) and all(
            line == "check-set: " + start if whole else line.startswith("check-set: " + start)
            for line, start in zip(errors, expected))
        check(status == 1 and found, "%s%s: reported, one line per problem:\n      %s"
              % (what, label, "\n      ".join(errors)))


def test_damaged_sets(good, web, scratch):
    """Each damage is named, one line per problem, and nothing else is."""
    tested = "folder/Tobrix.ZIP: the extractor's test fails (status 1): "
    sums_lines = len(read(os.path.join(good, "SHA256SUMS")).splitlines())
    disk1 = "disk1.img: %s differs from folder/%s"
    setup_differs = disk1 % (SETUP_ARCHIVE, SETUP_ARCHIVE)
    tobrix_differs = "disk2.img: Tobrix.ZIP differs from folder/Tobrix.ZIP"
    cases = [
        # label, change, check-set options, the lines expected, each as its start
        ("a byte of an archive's data", archive_byte, [],
         ["folder/Tobrix.ZIP: checksum differs from SHA256SUMS", tested + "Errore",
          "disk2.img: Tobrix.ZIP differs from folder/Tobrix.ZIP"]),
        ("a byte of a program", program_byte, [],
         ["folder/PKUNZIP.EXE: checksum differs from SHA256SUMS",
          "disk1.img: PKUNZIP.EXE differs from folder/PKUNZIP.EXE"]),
        ("a byte of an image, in a file's data", image_byte, [],
         ["disk1.img: checksum differs from SHA256SUMS",
          "disk1.img: INSTALL.EXE differs from folder/INSTALL.EXE"]),
        ("the extractor built for i686", extractor_for_i686, [],
         ["folder/: INSTALL.EXE is built for x86_64, PKUNZIP.EXE for i686",
          "disk1.img: PKUNZIP.EXE differs from folder/PKUNZIP.EXE"]),
        ("i686 libraries in an x86_64 set", libraries_for_i686, [],
         ["folder/Tobrix.ZIP: %s is built for i686, the set for x86_64" % name for name in LIBRARIES]
         + [tobrix_differs]),
        ("a library left out of Tobrix.ZIP", library_left_out, [],
         ["folder/Tobrix.ZIP: lacks STKIT432.DLL", tobrix_differs]),
        ("a program as a library in Tobrix.ZIP", program_as_library, [],
         ["folder/Tobrix.ZIP: VB40032.DLL is not a DLL", tobrix_differs]),
        ("INSTALL.EXE no Windows program", folder_program("INSTALL.EXE", b"MZ, and then text\r\n" * 8), [],
         ["folder/INSTALL.EXE: not a Windows program", disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        ("a DLL as the extractor", folder_program(EXTRACTOR, sample_library("x86_64", "VB40032.DLL")), [],
         ["folder/PKUNZIP.EXE: a DLL, not a program", disk1 % (EXTRACTOR, EXTRACTOR)]),
        ("the setup program under another name", setup_program(build("x86_64", "sample", "SETUP.EXE"),
                                                                "SETUP.EXE"), [],
         ["folder/Kelmoran.ZIP: lacks Kelmoran.EXE",
          "folder/Kelmoran.ZIP: holds SETUP.EXE, not a file of the set: the installer leaves it out",
          setup_differs]),
        ("a DLL as the setup program", setup_program(sample_library("x86_64", "MSVCRT40.DLL")), [],
         ["folder/Kelmoran.ZIP: Kelmoran.EXE is a DLL, not a program", setup_differs]),
        ("a setup program that is no program", setup_program(os.path.join(ROOT, "README.md")), [],
         ["folder/Kelmoran.ZIP: Kelmoran.EXE is not a Windows program", setup_differs]),
        ("a SHA256SUMS line up from the set", sums_line("../elsewhere.txt"), [],
         ["SHA256SUMS line %d: ../elsewhere.txt lies outside the set" % (sums_lines + 1)]),
        ("a SHA256SUMS line from the root", sums_line("/etc/hostname"), [],
         ["SHA256SUMS line %d: /etc/hostname lies outside the set" % (sums_lines + 1)]),
        ("an x86_64 set checked as i686", None, ["--arch", "i686"],
         ["folder/: INSTALL.EXE and PKUNZIP.EXE are built for x86_64, not i686"]),
        ("an image cut short", image_cut_short, [],
         ["disk2.img: 737280 bytes, not the 1474560 of a 1.44 MB disk"]),
        ("a folder added to an image", image_folder, [],
         ["disk2.img: holds the folder EXTRA, where a disk of the set holds its files alone"]),
        ("a file gone", file_gone, [],
         ["folder/Sarvento.ZIP: listed in SHA256SUMS, missing from the set",
          "folder/Sarvento.ZIP: missing"]),
        ("a file added", file_added, [], ["folder/LEGGIMI.TXT: not listed in SHA256SUMS"]),
        ("no SHA256SUMS", sums_gone, [], ["SHA256SUMS: missing"]),
        # label, change, options, lines: programs whole, and each the program its name says
        ("INSTALL.EXE cut to 1000 bytes", cut_short("INSTALL.EXE", 1000), [],
         ["folder/INSTALL.EXE: damaged: cut short: section 1's data runs", disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        ("INSTALL.EXE cut to 300 bytes", cut_short("INSTALL.EXE", 300), [],
         ["folder/INSTALL.EXE: damaged: its section table runs past the end of the file (300 bytes)",
          disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        ("PKUNZIP.EXE cut to 2000 bytes", cut_short(EXTRACTOR, 2000), [],
         ["folder/PKUNZIP.EXE: damaged: cut short: section ", disk1 % (EXTRACTOR, EXTRACTOR)]),
        ("INSTALL.EXE of 65535 sections", section_count("INSTALL.EXE", 0xFFFF), [],
         ["folder/INSTALL.EXE: damaged: a section count of 65535", disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        ("a library cut short", short_library, [],
         ["folder/Tobrix.ZIP: VB40032.DLL is damaged: cut short: section ", tobrix_differs]),
        ("the extractor as INSTALL.EXE", swapped("INSTALL.EXE", EXTRACTOR), [],
         ["folder/INSTALL.EXE: not INSTALL.EXE: its version resource names PKUNZIP.EXE",
          disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        ("INSTALL.EXE as the extractor", swapped(EXTRACTOR, "INSTALL.EXE"), [],
         ["folder/PKUNZIP.EXE: not PKUNZIP.EXE: its version resource names INSTALL.EXE",
          disk1 % (EXTRACTOR, EXTRACTOR)]),
        ("the setup program as INSTALL.EXE", folder_program("INSTALL.EXE", build("x86_64", "sample", "SETUP.EXE")),
         [], ["folder/INSTALL.EXE: not INSTALL.EXE: its version resource names ",
              disk1 % ("INSTALL.EXE", "INSTALL.EXE")]),
        # The archives hold the set's files alone.
        ("an extra entry in Tobrix.ZIP", entry_added(LIBRARY_ARCHIVE, "EXTRA.EXE"), [],
         ["folder/Tobrix.ZIP: holds EXTRA.EXE, not a file of the set: the installer leaves it out",
          tobrix_differs]),
        ("an extra entry in Kelmoran.ZIP", entry_added(SETUP_ARCHIVE, "AUTORUN.BAT"), [],
         ["folder/Kelmoran.ZIP: holds AUTORUN.BAT, not a file of the set: the installer leaves it out",
          setup_differs]),
        ("the setup program in small letters", setup_program(build("x86_64", "sample", "SETUP.EXE"),
                                                              "kelmoran.exe"), [],
         ["folder/Kelmoran.ZIP: holds kelmoran.exe, not Kelmoran.EXE: the names differ in letter case",
          setup_differs]),
        ("Tobrix.ZIP as Sarvento.ZIP", swapped("Sarvento.ZIP", LIBRARY_ARCHIVE), [],
         ["CONTENTS.txt: its listing of Sarvento.ZIP is not the entries folder/Sarvento.ZIP holds",
          disk1 % ("Sarvento.ZIP", "Sarvento.ZIP")]),
        # Links and special files are named, never read.
        ("an archive linked outside the set", linked("folder/Tobrix.ZIP", os.path.join(ROOT, "README.md")), [],
         ["folder/Tobrix.ZIP: a symbolic link, not a file of its own"]),
        ("an archive linked to a device", linked("folder/Tobrix.ZIP", "/dev/zero"), [],
         ["folder/Tobrix.ZIP: a symbolic link, not a file of its own"]),
        ("SHA256SUMS linked", linked("SHA256SUMS", "/dev/zero"), [],
         ["SHA256SUMS: a symbolic link, not a file of its own"]),
        ("CONTENTS.txt a named pipe", piped("CONTENTS.txt"), [], ["CONTENTS.txt: not a regular file"]),
        ("a line of SHA256SUMS garbled", sums_line_garbled, [],
         ["SHA256SUMS line %d: not a checksum line" % (len(read(os.path.join(good, "SHA256SUMS"))
                                                           .splitlines()) + 1)]),
    ]
    check_changed_copies(good, scratch, cases, "", whole=False)

    # An i686 set cannot run a 64-bit setup program; an x86_64 set runs a
    # 32-bit one under WoW64.
    check_changed_copies(web, scratch, [
        ("a 64-bit setup program in an i686 set", setup_program(build("x86_64", "sample", "SETUP.EXE")),
         [], ["folder/Kelmoran.ZIP: Kelmoran.EXE is a 64-bit program, which an i686 set cannot run:"
              " 32-bit Windows cannot start it, and on 64-bit Windows it cannot load the set's 32-bit"
              " libraries", setup_differs])], "", whole=True)
    check_changed_copies(web, scratch, [
        ("PKUNZIP.WWW cut to 2000 bytes", cut_short("PKUNZIP.WWW", 2000), [],
         ["folder/PKUNZIP.WWW: damaged: cut short: section ", disk1 % (EXTRACTOR, "PKUNZIP.WWW")]),
        ("INSTALL.EXE as PKUNZIP.WWW", swapped("PKUNZIP.WWW", "INSTALL.EXE"), [],
         ["folder/PKUNZIP.WWW: not PKUNZIP.EXE: its version resource names INSTALL.EXE",
          disk1 % (EXTRACTOR, "PKUNZIP.WWW")])], "", whole=False)

    # A file whose name is not UTF-8, listed in SHA256SUMS: its line and
    # its file are matched byte for byte.
    odd = os.path.join(scratch, "a name not UTF-8")
    shutil.copytree(good, odd)
    write(os.path.join(os.fsencode(odd), b"folder", b"a\x01\xff b"), b"added\r\n")
    resum(odd)
    status, output, errors = check_set(odd)
    check(status == 0 and errors == [], "a file named in bytes that are not UTF-8, listed: a good set (%s)"
          % (errors or output.strip()))

    # A wrong command line: a line saying what is wrong, then the usage; exit status 2.
    for label, options, expected in (
            ("an architecture of none", ["--arch", "arm"], "--arch arm: not one of i686, x86_64"),
            ("--ca without a file", ["--ca"], "--ca needs a value"),
            ("--ca a file of no certificate", ["--ca", "/etc/hostname"],
             "--ca /etc/hostname: holds no certificate in PEM form"),
            ("--ca a folder", ["--ca", scratch], "--ca %s: a folder, not a file of certificates" % scratch),
            ("a second OUT_DIR", [good], "one OUT_DIR expected, 2 given")):
        status, _, errors = check_set(good, *options)
        check(status == 2 and errors[:1] == ["check-set: " + expected],
              "command line with %s: told (%s)" % (label, errors[:1]))

    narrow = os.path.join(scratch, "32-bit setup program")
    shutil.copytree(good, narrow)
    for name in ("disk1.img", "disk2.img", "LABELS.txt"):
        os.remove(os.path.join(narrow, name))
    setup_program(build("i686", "sample", "SETUP.EXE"))(narrow)
    status, output, errors = check_set(narrow)
    check(status == 0 and errors == [] and "a good set for x86_64" in output,
          "a 32-bit setup program in an x86_64 set: a good set (%s)" % (errors or output.strip()))


# ---------------------------------------------------------------- the sweep of one-byte damages

# The byte of each field that a damage flips: the first of a signature or a
# two-byte field, the highest of a four-byte one, where a flip makes the
# value far too large. A first entry of an archive is damaged in every field
# here, the others in those that lead to the next.
LOCAL_HEADER = (("signature", 0), ("flags", 6), ("flags, high byte", 7), ("method", 8), ("CRC-32", 14),
                ("compressed size", 21), ("size", 25), ("name length", 26), ("extra length", 28),
                ("name", 30))
CENTRAL_HEADER = (("signature", 0), ("version needed", 6), ("flags", 8), ("flags, high byte", 9),
                  ("method", 10), ("CRC-32", 16), ("compressed size", 23), ("size", 27), ("name length", 28),
                  ("extra length", 30), ("comment length", 32), ("disk", 34), ("local header's offset", 42),
                  ("local header's offset, high byte", 45), ("name", 46))
LOCAL_HEADER_LINKS = (("signature", 0), ("name length", 26))
CENTRAL_HEADER_LINKS = (("signature", 0), ("local header's offset", 42))
END_RECORD = (("signature", 0), ("disk", 4), ("directory's disk", 6), ("entries on the disk", 8),
              ("entries", 10), ("directory's size", 15), ("directory's offset", 16),
              ("directory's offset, high byte", 19), ("comment length", 20))
FILE_HEADER = (("machine", 4), ("machine, high byte", 5), ("section count", 6), ("optional header's size", 20),
               ("characteristics", 22), ("characteristics, high byte", 23))
BOOT_SECTOR = (("jump", 0), ("bytes per sector", 11), ("bytes per sector, high byte", 12),
               ("sectors per cluster", 13), ("reserved sectors", 14), ("FAT count", 16),
               ("root entries", 17), ("sectors", 19), ("sectors, high byte", 20), ("media", 21),
               ("sectors per FAT", 22), ("boot signature", 38), ("boot code", 62), ("end mark", 510))
DIRECTORY_ENTRY = (("name", 0), ("attributes", 11), ("first cluster", 26), ("size, high byte", 31))
RANDOM_BYTES = 3  # per file, from a fixed seed
SEED = 1996
# Damages run through the real command as well, the first few of each file.
THROUGH_COMMAND = 2
# Damages that check-set must see with the checksums made again to match,
# in a set without disk images to compare with: every signature of an
# archive, the data of every entry (the extractor's test checks the CRC-32),
# and what a program's header says it is.
SEEN_WITHOUT_SUMS = re.compile(r"(end record|directory entry \d+|local header \d+), signature$"
                               r"|^entry \d+'s data, middle$|^(MZ|PE) signature$"
                               r"|^file header, (machine|characteristics, high byte)$")


def fields(what, at, table):
    return [("%s, %s" % (what, field), at + offset) for field, offset in table]


def zip_damages(data):
    """(what, offset): a byte of the fields of every header of an archive,
    of its directory and end record, and of each entry's data."""
    end = data.rfind(b"PK\5\6")
    count, _, directory = struct.unpack_from("<HII", data, end + 10)
    found = fields("end record", end, END_RECORD)
    at = directory
    for number in range(1, count + 1):
        compressed, = struct.unpack_from("<I", data, at + 20)
        name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        first = number == 1
        found += fields("directory entry %d" % number, at, CENTRAL_HEADER if first else CENTRAL_HEADER_LINKS)
        found += fields("local header %d" % number, local, LOCAL_HEADER if first else LOCAL_HEADER_LINKS)
        if compressed:
            start = local + 30 + sum(struct.unpack_from("<HH", data, local + 26))
            found += [("entry %d's data, %s" % (number, where), start + offset) for where, offset in
                      ((("first byte", 0),) if first else ()) + (("middle", compressed // 2),)]
        at += 46 + name_length + extra_length + comment_length
    return found


def pe_damages(data):
    """(what, offset): a byte of the fields of a program's headers that
    Windows and the tools read, and of its certificate table, if it has one."""
    header, = struct.unpack_from("<I", data, 0x3C)
    optional = header + 24
    magic, = struct.unpack_from("<H", data, optional)
    optional_size, = struct.unpack_from("<H", data, header + 20)
    security = optional + DATA_DIRECTORIES[magic] + 8 * SECURITY_ENTRY
    found = [("MZ signature", 0), ("PE header's offset", 0x3C), ("PE header's offset, high byte", 0x3F),
             ("PE signature", header)]
    found += fields("file header", header, FILE_HEADER)
    found += [("optional header's magic", optional), ("subsystem", optional + 68),
              ("certificate table's offset, high byte", security + 3),
              ("certificate table's size, high byte", security + 7),
              ("first section's place in the file", optional + optional_size + 20)]
    table, size = struct.unpack_from("<II", data, security)
    if size:
        found += [("certificate's length", table), ("certificate's length, high byte", table + 3),
                  ("certificate's revision", table + 4), ("certificate's type", table + 6),
                  ("signature's first byte", table + 8), ("signature's length", table + 9),
                  ("signature's middle", table + size // 2), ("certificate table's last byte", table + size - 1)]
    return found


def fat_damages(data):
    """(what, offset): a byte of the fields of a FAT12 image's boot sector, of
    the start of both FATs, and of every entry in use in its root folder,
    the parts of long names among them."""
    sector, = struct.unpack_from("<H", data, 11)
    reserved, = struct.unpack_from("<H", data, 14)
    fats, roots = data[16], struct.unpack_from("<H", data, 17)[0]
    per_fat, = struct.unpack_from("<H", data, 22)
    found = fields("boot sector", 0, BOOT_SECTOR)
    for number in range(fats):
        start = (reserved + number * per_fat) * sector
        found += [("FAT %d, byte %d" % (number + 1, offset), start + offset) for offset in (0, 3, 5)]
    root = (reserved + fats * per_fat) * sector
    for number in range(roots):
        entry = root + 32 * number
        if data[entry] == 0:
            break
        found += fields("root entry %d" % (number + 1), entry, DIRECTORY_ENTRY)
    return found


def text_damages(data):
    """(what, offset): the first, middle and last byte, and in each checksum
    line the separator and the end of the line."""
    found = [("first byte", 0), ("middle", len(data) // 2), ("last byte", len(data) - 1)]
    start = 0
    for number, line in enumerate(data.splitlines(True), 1):
        if re.match(rb"[0-9a-f]{64}  ", line):
            found += [("line %d, separator" % number, start + 65), ("line %d, its end" % number,
                                                                    start + len(line) - 1)]
        start += len(line)
    return found


def sweep_damages(out, names):
    """(file, what, offset) for every damage of the sweep of the files names of
    the set at out."""
    found = []
    for name in names:
        data = read(os.path.join(out, name))
        if name.endswith(".ZIP"):
            damages = zip_damages(data)
        elif name.endswith((".EXE", ".WWW")):
            damages = pe_damages(data)
        elif name.endswith(".img"):
            damages = fat_damages(data)
        else:
            damages = text_damages(data)
        chosen = random.Random("%d %s" % (SEED, name))
        damages += [("a random byte", chosen.randrange(len(data))) for _ in range(RANDOM_BYTES)]
        found += [(name, what, offset) for what, offset in damages]
    return found


sweeper = {}


def start_sweeper(good, scratch):
    """In each process of the sweep: its own copy of the good set, and check-set."""
    sweeper["out"] = tempfile.mkdtemp(prefix="sweep", dir=scratch)
    shutil.copytree(good, sweeper["out"], dirs_exist_ok=True)
    sweeper["check_set"] = load_check_set()


def damaged_check(task):
    """Flips every bit of one byte of a file of the set, with SHA256SUMS made
    again where asked, and checks the set, in this process or through the
    command: (exit status, the lines on standard error, what escaped: a
    traceback or any other text), the set then put back."""
    name, offset, sums_again, command, ca = task
    out = sweeper["out"]
    path, sums = os.path.join(out, name), os.path.join(out, "SHA256SUMS")
    data, listed = read(path), read(sums)
    damaged = bytearray(data)
    damaged[offset] ^= 0xFF
    write(path, bytes(damaged))
    try:
        if sums_again:
            resum(out)
        if command:
            done = subprocess.run([CHECK_SET, out] + (["--ca", ca] if ca else []), stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
            lines = done.stderr.splitlines()
            escaped = [line for line in lines if not line.startswith("check-set: ")]
            return done.returncode, lines, "\n".join(escaped)
        try:
            found = sweeper["check_set"].check_set(out, None, ca)[0]
        except Exception:
            return None, [], traceback.format_exc()
        return 1 if found else 0, ["check-set: " + line for line in found], ""
    finally:
        write(path, data)
        write(sums, listed)


def sweep_fault(task, what, result):
    """What is wrong with how check-set told one damage; None if nothing is.

    Every damage must end with exit status 0 or 1, in plain lines, one at
    least for a 1, each check run to its end. SHA256SUMS names every other
    file of the set, so a damage of any file but SHA256SUMS is named there,
    and one of SHA256SUMS breaks a line of it: exit status 1. With
    SHA256SUMS made again, the damages of SEEN_WITHOUT_SUMS still end with
    1; any other may be one that no check can see (a byte of an entry's
    date, of a section's name, of the boot code), and 0 is right."""
    name, _, sums_again, _, _ = task
    status, lines, escaped = result
    stopped = [line for line in lines if line.startswith("check-set: the check of ")]
    if escaped or stopped:
        return "not plain lines: %s" % (escaped or stopped[0])[-600:]
    if status not in (0, 1) or (status == 1) != bool(lines):
        return "exit status %s with %d lines" % (status, len(lines))
    if not sums_again:
        named = name == "SHA256SUMS" or "check-set: %s: checksum differs from SHA256SUMS" % name in lines
        return None if status == 1 and named else "not named as a checksum that differs: %s" % lines
    if SEEN_WITHOUT_SUMS.search(what) and status != 1:
        return "not seen"
    return None


def sweep(good, scratch, label, damages, sums_again, ca=None):
    """Checks every damage of damages (file, what, offset) of a copy of the
    good set, side by side in as many processes as there are processors;
    one line of the report per file."""
    tasks = []
    for index, (name, what, offset) in enumerate(damages):
        command = index < THROUGH_COMMAND or damages[index - THROUGH_COMMAND][0] != name
        tasks.append((name, offset, sums_again, command, ca))
    os.makedirs(scratch)
    with multiprocessing.Pool(min(8, os.cpu_count() or 1), start_sweeper, (good, scratch)) as pool:
        results = pool.map(damaged_check, tasks, chunksize=2)
    by_file = {}
    for (name, what, offset), task, result in zip(damages, tasks, results):
        by_file.setdefault(name, []).append((what, offset, task[3], sweep_fault(task, what, result)))
    for name, told in by_file.items():
        faults = ["%s (byte %d%s): %s" % (what, offset, ", the command" if command else "", fault)
                  for what, offset, command, fault in told if fault]
        check(not faults, "%s: %d one-byte damages of %s (%d through the command), each told in plain"
              " lines" % (label, len(told), name, sum(1 for one in told if one[2])), "\n".join(faults[:8]))


def test_damage_sweep(good, scratch):
    """One-byte damages of every file of a floppy set, in every structure of
    it and at random besides: never a traceback, always the damage told.
    The files of folder/ are damaged in a copy without the disk images,
    whose comparison with folder/ would tell every damage anyway."""
    top = sorted(name for name in os.listdir(good) if name != "folder")
    sweep(good, os.path.join(scratch, "floppy set"), "sweep", sweep_damages(good, top), False)
    folder_only = os.path.join(scratch, "folder only")
    shutil.copytree(good, folder_only)
    for name in ("disk1.img", "disk2.img", "LABELS.txt"):
        os.remove(os.path.join(folder_only, name))
    resum(folder_only)
    damages = sweep_damages(folder_only, ["folder/" + name for name in sorted(os.listdir(
        os.path.join(folder_only, "folder")))])
    sweep(folder_only, os.path.join(scratch, "as shipped"), "sweep", damages, False)
    sweep(folder_only, os.path.join(scratch, "sums again"), "sweep, SHA256SUMS made again",
          [damage for damage in damages if SEEN_WITHOUT_SUMS.search(damage[1])], True)


def certificate(scratch):
    """A throwaway certificate, as the distributors' guide makes one: the PEM certificate,
    the PKCS#12 file and its password."""
    key, pem, pfx = (os.path.join(scratch, name) for name in ("key.pem", "cert.pem", "cert.pfx"))
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", pem, "-days", "2", "-subj", "/CN=Rossi Software"], **quiet)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", pem, "-out", pfx,
                    "-passout", "pass:prova"], **quiet)
    return pem, pfx, "prova"


def signed_program_byte(out):
    flip_byte(os.path.join(out, "folder", "INSTALL.EXE"),
              os.path.getsize(os.path.join(out, "folder", "INSTALL.EXE")) // 3)
    resum(out)


unsigned_setup_program = setup_program(build("x86_64", "sample", "SETUP.EXE"))


def test_signed_sets(scratch):
    """Every signature verified, with the certificate given or against the
    system's authorities; a program changed after signing, and one left
    unsigned, named in one line each."""
    os.makedirs(scratch)
    pem, pfx, password = certificate(scratch)
    good = make_set(os.path.join(scratch, "good"), "x86_64", "--sign", pfx,
                    env={"SIGN_PASSWORD": password})
    status, output, errors = check_set(good, "--ca", pem)
    check(status == 0 and errors == []
          and "is a good set for x86_64: checksums, archives, programs and signatures checked\n" in output,
        "signed set, --ca its certificate: good, its signatures checked (%s)" % (errors or output))
    untrusted = ": its signature does not verify: the certificate is not trusted (self-signed" \
                " certificate); for a certificate of your own, give it with --ca"
    cases = [
        # label, change, check-set options, the lines expected, each whole
        ("a self-made certificate without --ca", None, [],
         ["folder/INSTALL.EXE" + untrusted, "folder/PKUNZIP.EXE" + untrusted,
          "Kelmoran.EXE in folder/Kelmoran.ZIP" + untrusted]),
        ("a byte of a signed program, its checksum made again", signed_program_byte, ["--ca", pem],
         ["folder/INSTALL.EXE: its signature does not verify: the program was changed after it was"
          " signed (its digest does not match)"]),
        ("an unsigned setup program in a signed set", unsigned_setup_program, ["--ca", pem],
         ["Kelmoran.EXE in folder/Kelmoran.ZIP: not signed, while folder/INSTALL.EXE and"
          " folder/PKUNZIP.EXE are"]),
    ]
    check_changed_copies(good, scratch, cases, "signed set, ", whole=True)

    # The signed programs' headers and certificate tables, damaged.
    damages = [("folder/INSTALL.EXE", what, offset)
               for what, offset in pe_damages(read(os.path.join(good, "folder", "INSTALL.EXE")))]
    for sums_again in (False, True):
        sweep(good, os.path.join(scratch, "sweep %s" % sums_again),
              "signed set, sweep%s" % (", SHA256SUMS made again" if sums_again else ""), damages,
              sums_again, ca=pem)


def test_names_are_the_installers():
    """The tools' names of the set's files and libraries are those of the
    installer's own table, src/set_names.cpp, in its order."""
    rows = re.findall(r'\{"C:\\\\([^"]+)", NameRole::(\w+)', read(os.path.join(ROOT, "src", "set_names.cpp"))
                      .decode("utf-8"))
    for role, names in (("library", LIBRARIES), ("set_file", (EXTRACTOR,) + ARCHIVES),
                        ("setup_program", (SETUP_PROGRAM,))):
        table = tuple(name for name, its_role in rows if its_role == role)
        check(table == names, "the tools' names of role %s are the installer's: %s (the installer's: %s)"
              % (role, " ".join(names), " ".join(table)))


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    test_names_are_the_installers()
    scratch = tempfile.mkdtemp(prefix="check-set-test")
    try:
        good = make_set(os.path.join(scratch, "good"), "x86_64", "--floppy")
        web = make_set(os.path.join(scratch, "web"), "i686", "--floppy", "--web")
        for label, out, arch in (("floppy set", good, "x86_64"), ("--web floppy set", web, "i686")):
            status, output, errors = check_set(out)
            check(status == 0 and errors == [] and "a good set for %s" % arch in output,
                  "%s for %s: good (%s)" % (label, arch, errors or output.strip()))
        status, _, errors = check_set(web, "--arch", "x86_64")
        check(status == 1 and errors == ["check-set: folder/: INSTALL.EXE and PKUNZIP.WWW are "
                                         "built for i686, not x86_64"],
              "--web set for i686 checked as x86_64: reported (%s)" % errors)
        test_damaged_sets(good, web, os.path.join(scratch, "damaged"))
        test_damage_sweep(good, os.path.join(scratch, "sweep"))
        test_signed_sets(os.path.join(scratch, "signed"))
    finally:
        shutil.rmtree(scratch)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
