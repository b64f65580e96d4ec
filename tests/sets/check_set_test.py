#!/usr/bin/env python3
"""Tests of scripts/check-set on sets that scripts/make-set makes: good ones,
and copies with one thing wrong each.

usage: check_set_test.py

Run after scripts/build, which it takes the sample application and the native
extractor from. The sets live in a temporary folder, removed at the end.
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from set_suite import LIBRARIES, MAKE_SET, ROOT, build, check, clean_environment, read, report, write  # noqa: E402


def make_set(out, arch, *options, env=None):
    """The sample's set, from a clean environment: no settings, no fixed date."""
    subprocess.run([MAKE_SET, "--arch", arch,
                    build(arch, "sample", "SETUP.EXE"), os.path.join(ROOT, "sample", "product"),
                    build(arch, "sample", "libraries"), out] + list(options),
                   env=clean_environment(**(env or {})), stdout=subprocess.DEVNULL, check=True)
    return out


def check_set(out, *options):
    done = subprocess.run([os.path.join(ROOT, "scripts", "check-set"), out] + list(options),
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
                lines.append("%s  %s\n" % (hashlib.sha256(read(path)).hexdigest(), relative))
    write(os.path.join(out, "SHA256SUMS"), "".join(lines).encode())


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


def libraries_for_i686(out):
    tobrix = os.path.join(out, "folder", "Tobrix.ZIP")
    os.remove(tobrix)
    with zipfile.ZipFile(tobrix, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in LIBRARIES:
            archive.write(build("i686", "sample", "libraries", name), name)
    resum(out)


def image_cut_short(out):
    image = os.path.join(out, "disk2.img")
    write(image, read(image)[:737280])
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


def test_damaged_sets(good, scratch):
    """Each damage is named, one line per problem, and nothing else is."""
    tested = "folder/Tobrix.ZIP: the extractor's test fails (status 1): "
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
         + ["disk2.img: Tobrix.ZIP differs from folder/Tobrix.ZIP"]),
        ("an x86_64 set checked as i686", None, ["--arch", "i686"],
         ["folder/: INSTALL.EXE and PKUNZIP.EXE are built for x86_64, not i686"]),
        ("an image cut short", image_cut_short, [],
         ["disk2.img: 737280 bytes, not the 1474560 of a 1.44 MB disk"]),
        ("a file gone", file_gone, [],
         ["folder/Sarvento.ZIP: listed in SHA256SUMS, missing from the set",
          "folder/Sarvento.ZIP: missing"]),
        ("a file added", file_added, [], ["folder/LEGGIMI.TXT: not listed in SHA256SUMS"]),
        ("no SHA256SUMS", sums_gone, [], ["SHA256SUMS: missing"]),
        ("a line of SHA256SUMS garbled", sums_line_garbled, [],
         ["SHA256SUMS line %d: not a checksum line" % (len(read(os.path.join(good, "SHA256SUMS"))
                                                           .splitlines()) + 1)]),
    ]
    check_changed_copies(good, scratch, cases, "", whole=False)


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


def unsigned_setup_program(out):
    kelmoran = os.path.join(out, "folder", "Kelmoran.ZIP")
    os.remove(kelmoran)
    with zipfile.ZipFile(kelmoran, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.write(build("x86_64", "sample", "SETUP.EXE"), "Kelmoran.EXE")
    resum(out)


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


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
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
        test_damaged_sets(good, os.path.join(scratch, "damaged"))
        test_signed_sets(os.path.join(scratch, "signed"))
    finally:
        shutil.rmtree(scratch)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
