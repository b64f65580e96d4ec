#!/usr/bin/env python3
"""Tests of scripts/make-set, the distribution set builder, and of the sample
application that it packs.

usage: builder_test.py

Runs make-set from this checkout, which builds build/i686 and build/x86_64 as
it needs. Scratch inputs and sets live in a temporary folder, removed at the
end. Run after scripts/build, which it takes the sample application from,
with Debian's /usr/bin/python3 (pefile). Needs zip, mtools, the mingw
binutils, icoutils, openssl, osslsigncode and Wine (its prefix from
scripts/wine-prefix).
"""
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

import pefile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from set_suite import (  # noqa: E402
    LIBRARIES, MAKE_SET, ROOT, build, check, clean_environment, read, report, tree, wine_machine, write)
from distribution_set import ARCHIVES, DISK_BYTES, FOLDER_FILES as SET_FILES, image_name  # noqa: E402
from distribution_set import DISKS as DISK_FILES  # noqa: E402

ACCENTED = "Novit\u00e0.txt"  # the sample product's file with an accented name
HOST_PKUNZIP = os.path.join(ROOT, "build", "host", "pkunzip", "pkunzip")
DISKS = {image_name(disk): names for disk, names in DISK_FILES.items()}


def make_set(*args, env=None, cwd=None):
    """Runs make-set; the caller's own INSTALL_* settings and dates stay out."""
    done = subprocess.run([MAKE_SET] + list(args), env=clean_environment(**(env or {})), cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, encoding="utf-8",
                          errors="replace")
    return done.returncode, done.stdout, done.stderr


def archive(path):
    """An archive's entries by name: bytes for files, None for folders."""
    with zipfile.ZipFile(path) as opened:
        return {info.filename: None if info.is_dir() else opened.read(info)
                for info in opened.infolist()}


def archive_infos(path):
    with zipfile.ZipFile(path) as opened:
        return {info.filename: info for info in opened.infolist()}


def as_archive_names(files):
    """A tree() as the entries an archive of it holds: "/" separators, folders end in "/"."""
    return {name.replace(os.sep, "/") + ("/" if data is None else ""): data
            for name, data in files.items()}


def image_names(image):
    listing = subprocess.run(["mdir", "-b", "-i", image, "::"], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    return sorted(line[len("::/"):] for line in listing.splitlines() if line.startswith("::/"))


def image_free_bytes(image):
    listing = subprocess.run(["mdir", "-i", image, "::"], stdout=subprocess.PIPE,
                             universal_newlines=True, check=True).stdout
    return int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))


def image_file(image, name, scratch):
    copy = os.path.join(scratch, "from-image")
    subprocess.run(["mcopy", "-n", "-o", "-i", image, "::" + name, copy], check=True)
    data = read(copy)
    os.remove(copy)
    return data


def disk_bytes_over(folder, names):
    used = sum((os.path.getsize(os.path.join(folder, name)) + 511) // 512 * 512 for name in names)
    return used - DISK_BYTES


def random_bytes(size):
    return random.Random(size).getrandbits(8 * size).to_bytes(size, "little")


def settings_table():
    with open(os.path.join(ROOT, "cmake", "settings.tsv"), encoding="utf-8") as table:
        return [line.rstrip("\n").split("\t") for line in table]


def printed_settings(output):
    """The settings make-set says it built with."""
    block = output.split("== INSTALL.EXE built with:\n", 1)[1]
    return dict(line.strip().split("=", 1) for line in block.splitlines() if line.startswith("   "))


def default_settings(year):
    found = {name: default for name, default, _ in settings_table()}
    found["INSTALL_COPYRIGHT"] = "\u00a9 %s %d" % (found["INSTALL_COMPANY_NAME"], year)
    return found


def version_resource(path):
    """A program's version strings, its four file version numbers, and the
    bytes of its icon images (RT_ICON), as Windows reads them."""
    pe = pefile.PE(path)
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    fixed = pe.VS_FIXEDFILEINFO[0]
    numbers = [fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
               fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
    icons = []
    resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
    for entry in resources:
        if entry.id == pefile.RESOURCE_TYPE["RT_ICON"]:
            for name in entry.directory.entries:
                for language in name.directory.entries:
                    icons.append(pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size))
    return strings, numbers, sorted(icons)


def png(size, colour):
    """A square PNG image of one colour."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    rows = b"".join(b"\0" + bytes(colour) * size for _ in range(size))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


def icon_images(path):
    """The image bytes an .ico file holds, one per size."""
    data = read(path)
    count, = struct.unpack_from("<H", data, 4)
    images = []
    for index in range(count):
        size, offset = struct.unpack_from("<II", data, 6 + 16 * index + 8)
        images.append(data[offset:offset + size])
    return sorted(images)


def build_trees():
    """When each build tree was last configured or built: make-set touches
    these whenever it configures or builds."""
    found = {}
    for folder in (build("i686"), build("x86_64"), os.path.join(ROOT, "build", "host")):
        for name in ("CMakeCache.txt", "Makefile", "INSTALL.EXE", "PKUNZIP.EXE",
                     os.path.join("pkunzip", "pkunzip")):
            path = os.path.join(folder, name)
            found[path] = os.stat(path).st_mtime_ns if os.path.exists(path) else None
    return found


def check_set_files(label, out, floppy, product="Applicazione", labels=("DISCO 1", "DISCO 2")):
    """SHA256SUMS, CONTENTS.txt and, for floppies, LABELS.txt and the volume labels."""
    shipped = sorted(os.path.relpath(os.path.join(parent, name), out)
                     for parent, _, files in os.walk(out) for name in files if name != "SHA256SUMS")
    sums = read(os.path.join(out, "SHA256SUMS")).decode()
    check(sorted(re.findall(r"^[0-9a-f]{64}  (.+)$", sums, re.M)) == shipped
          and len(sums.splitlines()) == len(shipped),
          "%s: SHA256SUMS names every other file of the set, relative to OUT_DIR" % label)
    verified = subprocess.run(["sha256sum", "--strict", "-c", "SHA256SUMS"], cwd=out,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
    check(verified.returncode == 0 and verified.stdout.count(": OK\n") == len(shipped),
          "%s: sha256sum -c accepts SHA256SUMS (%s)" % (label, verified.stdout.strip()[-200:]))

    # Each archive's listing by the native extractor, run in folder/, then an
    # empty line; every entry's size, CRC-32 and date are those in the archive.
    contents = read(os.path.join(out, "CONTENTS.txt")).decode("utf-8")
    expected = ""
    for name in ARCHIVES:
        expected += subprocess.run([HOST_PKUNZIP, "-L", name], cwd=os.path.join(out, "folder"),
                                   stdout=subprocess.PIPE, check=True).stdout.decode("utf-8") + "\n"
    check(contents == expected, "%s: CONTENTS.txt is the extractor's listing of each archive" % label)
    for name in ARCHIVES:
        for info in zipfile.ZipFile(os.path.join(out, "folder", name)).infolist():
            line = "%12d%12d  %-8s  %02d-%02d-%04d %02d:%02d  %08x  %s" % (
                info.file_size, info.compress_size, "deflate" if info.compress_type == 8 else "stored",
                info.date_time[2], info.date_time[1], info.date_time[0], info.date_time[3],
                info.date_time[4], info.CRC, info.filename)
            check(line in contents.splitlines(),
                  "%s: CONTENTS.txt lists %s %s with size, CRC-32 and date" % (label, name, info.filename))

    check(os.path.exists(os.path.join(out, "LABELS.txt")) == floppy,
          "%s: LABELS.txt %s" % (label, "written" if floppy else "only with floppies"))
    if floppy:
        check(read(os.path.join(out, "LABELS.txt")).decode("utf-8")
              == "%s\nDisco 1 di 2\nPer installare: A:\\INSTALL\n\n%s\nDisco 2 di 2\n"
                 "Per installare: A:\\INSTALL\n" % (product, product),
              "%s: LABELS.txt names the product, the disk and A:\\INSTALL" % label)
        for disk, volume in zip((1, 2), labels):
            shown = subprocess.run(["mlabel", "-s", "-i", os.path.join(out, "disk%d.img" % disk), "::"],
                                   stdout=subprocess.PIPE, universal_newlines=True, check=True).stdout
            check(shown.strip() == "Volume label is %s" % volume,
                  "%s: disk%d.img has the volume label %s (%s)" % (label, disk, volume, shown.strip()))


def wine_run(arguments, folder):
    """Runs a Windows program under Wine in a Unix folder: its exit status and output."""
    return wine_machine().run(arguments, cwd=folder, timeout=300, with_stderr=True)


class Inputs:
    """A distributor's own copy of the sample application, free to change.

    The libraries come in mixed letter case and the setup program under a
    name of its own, as a distributor's might."""

    LIBRARY_NAMES = ("msvcrt40.dll", "Olepro32.Dll", "STKIT432.DLL", "vb40032.DLL")

    def __init__(self, folder, arch="i686"):
        self.folder = folder
        self.setup = os.path.join(folder, "Setup Sarvento.exe")
        self.product = os.path.join(folder, "product")
        self.libraries = os.path.join(folder, "libraries")
        os.makedirs(self.libraries)
        shutil.copyfile(build(arch, "sample", "SETUP.EXE"), self.setup)
        shutil.copytree(os.path.join(ROOT, "sample", "product"), self.product)
        for upper, name in zip(LIBRARIES, self.LIBRARY_NAMES):
            shutil.copyfile(build(arch, "sample", "libraries", upper),
                            os.path.join(self.libraries, name))

    def paths(self):
        return [self.setup, self.product, self.libraries]

    def library(self, upper):
        return os.path.join(self.libraries, self.LIBRARY_NAMES[LIBRARIES.index(upper)])


def test_sample_binaries():
    """The sample setup program and libraries: static, stripped, plain imports."""
    for arch in ("i686", "x86_64"):
        objdump = "%s-w64-mingw32-objdump" % arch
        nm = "%s-w64-mingw32-nm" % arch
        libraries = build(arch, "sample", "libraries")
        check(sorted(os.listdir(libraries)) == sorted(LIBRARIES),
              "%s sample: the libraries folder holds the four libraries alone" % arch)
        for path in [build(arch, "sample", "SETUP.EXE")] + [os.path.join(libraries, name)
                                                            for name in LIBRARIES]:
            label = "%s sample %s" % (arch, os.path.basename(path))
            dump = subprocess.run([objdump, "-p", path], stdout=subprocess.PIPE,
                                  universal_newlines=True, check=True).stdout
            imports = sorted(re.findall(r"^\tDLL Name: (.*)$", dump, re.M))
            check(imports == ["KERNEL32.dll", "msvcrt.dll"],
                  "%s imports only KERNEL32.dll and msvcrt.dll (%s)" % (label, imports))
            symbols = subprocess.run([nm, path], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                     universal_newlines=True).stdout
            check("no symbols" in symbols, "%s is stripped" % label)
            if path.endswith(".DLL"):
                exports = re.findall(r"^\t\[\s*\d+\] (\S+)$", dump, re.M)
                check(exports == ["sample_library_name"],
                      "%s exports sample_library_name alone (%s)" % (label, exports))


def test_floppy_set(scratch):
    """The sample set for shipping, with its floppy images; options first."""
    inputs = Inputs(os.path.join(scratch, "inputs"))
    dated = os.path.join(inputs.product, "LEGGIMI.TXT")
    date = (2001, 2, 3, 4, 5, 6)
    stamp = time.mktime(date + (0, 0, -1))
    os.utime(dated, (stamp, stamp))
    out = os.path.join(scratch, "parent", "set")

    status, output, errors = make_set("--floppy", *inputs.paths(), out)
    check(status == 0, "floppy set: made (%s)" % errors.strip())
    folder = os.path.join(out, "folder")
    check(sorted(os.listdir(out)) == ["CONTENTS.txt", "LABELS.txt", "SHA256SUMS", "disk1.img",
                                      "disk2.img", "folder"],
          "floppy set: OUT_DIR holds folder/, the two images, checksums, listings and labels")
    check_set_files("floppy set", out, floppy=True)
    check(printed_settings(output) == default_settings(time.gmtime().tm_year),
          "floppy set: built with the default of every setting, and says so")
    check(sorted(os.listdir(folder)) == sorted(SET_FILES), "floppy set: folder/ holds the set")
    for name in ("INSTALL.EXE", "PKUNZIP.EXE"):
        check(read(os.path.join(folder, name)) == read(build("i686", name)),
              "floppy set: %s is the i686 build" % name)

    kelmoran = archive(os.path.join(folder, "Kelmoran.ZIP"))
    check(kelmoran == {"Kelmoran.EXE": read(inputs.setup)},
          "floppy set: Kelmoran.ZIP holds the setup program as Kelmoran.EXE")
    check(archive_infos(os.path.join(folder, "Kelmoran.ZIP"))["Kelmoran.EXE"].compress_type
          == zipfile.ZIP_DEFLATED, "floppy set: Kelmoran.EXE is deflated")
    check(archive(os.path.join(folder, "Sarvento.ZIP")) == as_archive_names(tree(inputs.product)),
          "floppy set: Sarvento.ZIP holds the product's files and folders")
    check(archive_infos(os.path.join(folder, "Sarvento.ZIP"))["LEGGIMI.TXT"].date_time == date,
          "floppy set: a product file keeps its date")
    # Flagged UTF-8, the name reads the same to every extractor.
    accented = archive_infos(os.path.join(folder, "Sarvento.ZIP")).get(ACCENTED)
    check(accented is not None and accented.flag_bits & 0x800,
          "floppy set: %s is stored under its UTF-8 name with the UTF-8 flag" % ACCENTED)
    plain = archive_infos(os.path.join(folder, "Sarvento.ZIP"))["LEGGIMI.TXT"]
    check(not plain.flag_bits & 0x800, "floppy set: a plain ASCII name goes without the flag")
    check(archive(os.path.join(folder, "Tobrix.ZIP"))
          == {name: read(inputs.library(name)) for name in LIBRARIES},
          "floppy set: Tobrix.ZIP holds the libraries under upper-case names")

    printed_free = dict(re.findall(r"^\s+(disk\d\.img)\s+\d+ bytes, (\d+) bytes free", output, re.M))
    for image, names in DISKS.items():
        path = os.path.join(out, image)
        check(image_names(path) == sorted(names), "floppy set: %s lists exactly %s (%s)"
              % (image, " ".join(names), image_names(path)))
        check(all(image_file(path, name, scratch) == read(os.path.join(folder, name))
                  for name in names), "floppy set: %s holds the set's own files" % image)
        check(printed_free.get(image) == str(image_free_bytes(path)),
              "floppy set: the bytes free printed for %s are the disk's own (%s)"
              % (image, printed_free.get(image)))
    for name in SET_FILES:
        size = os.path.getsize(os.path.join(folder, name))
        check(re.search(r"folder/%s\s+%d bytes" % (re.escape(name), size), output) is not None,
              "floppy set: %s printed with its size" % name)
    return inputs, out


def test_replaced_by_web_set(scratch, out):
    """A second set in the same OUT_DIR, x86_64 and --web, options among the
    paths, with a 32-bit setup program, which 64-bit Windows runs under WoW64."""
    inputs = Inputs(os.path.join(scratch, "inputs"), arch="x86_64")
    shutil.copyfile(build("i686", "sample", "SETUP.EXE"), inputs.setup)
    old_images = os.path.join(out, "disk1.img")
    status, _, errors = make_set(inputs.setup, "--web", inputs.product, inputs.libraries, out,
                                 "--arch", "x86_64")
    check(status == 0 and errors == "", "web set: made, with no word of the 32-bit setup program (%s)"
          % errors.strip())
    check(archive(os.path.join(out, "folder", "Kelmoran.ZIP")) == {"Kelmoran.EXE": read(inputs.setup)},
          "web set: the 32-bit setup program is in Kelmoran.ZIP")
    folder = os.path.join(out, "folder")
    check(sorted(os.listdir(out)) == ["CONTENTS.txt", "SHA256SUMS", "folder"]
          and not os.path.exists(old_images),
          "web set: nothing of the earlier set is left beside it")
    check(sorted(os.listdir(folder))
          == sorted(["PKUNZIP.WWW" if name == "PKUNZIP.EXE" else name for name in SET_FILES]),
          "web set: folder/ holds PKUNZIP.WWW in place of PKUNZIP.EXE")
    check(read(os.path.join(folder, "PKUNZIP.WWW")) == read(build("x86_64", "PKUNZIP.EXE"))
          and read(os.path.join(folder, "INSTALL.EXE")) == read(build("x86_64", "INSTALL.EXE")),
          "web set: INSTALL.EXE and the extractor are the x86_64 builds")
    check(os.listdir(os.path.dirname(out)) == [os.path.basename(out)],
          "web set: no scratch folder left beside OUT_DIR")


def test_same_inputs_same_set(scratch):
    """With SOURCE_DATE_EPOCH the set depends on the inputs' contents alone."""
    epoch = {"SOURCE_DATE_EPOCH": "852076800"}  # 1997-01-01 00:00 UTC
    sets = []
    for run in ("first", "second"):
        inputs = Inputs(os.path.join(scratch, run))
        stamp = time.time() - (0 if run == "first" else 86400)
        for parent, folders, files in os.walk(inputs.folder):
            for name in folders + files:
                os.utime(os.path.join(parent, name), (stamp, stamp))
        os.chmod(inputs.setup, 0o755 if run == "first" else 0o600)
        out = os.path.join(scratch, run + "-set")
        status, _, errors = make_set(*inputs.paths(), out, "--floppy", env=epoch)
        check(status == 0, "fixed date: %s set made (%s)" % (run, errors.strip()))
        sets.append(tree(out))
    check(sets[0] == sets[1] and len(sets[0]) == len(SET_FILES) + 6,
          "fixed date: two sets from equal inputs are byte for byte the same")
    for name in ("INSTALL.EXE", "PKUNZIP.EXE"):
        strings = version_resource(os.path.join(scratch, "first-set", "folder", name))[0]
        check(strings.get("LegalCopyright") == "\u00a9 Distributore 1997",
              "fixed date: %s's copyright has the year of that date (%r)"
              % (name, strings.get("LegalCopyright")))
    infos = archive_infos(os.path.join(scratch, "first-set", "folder", "Sarvento.ZIP"))
    check(all(info.date_time == (1997, 1, 1, 0, 0, 0) for info in infos.values()),
          "fixed date: every archive entry carries that date")


def test_settings(scratch):
    """Settings from the environment reach both programs and the disks; a
    second set without them has the defaults again, nothing carried over."""
    inputs = Inputs(os.path.join(scratch, "inputs"))
    icon = os.path.join(scratch, "icona.ico")
    pictures = []
    for size, colour in ((16, (200, 30, 30, 255)), (32, (30, 30, 200, 255))):
        pictures.append(os.path.join(scratch, "icona%d.png" % size))
        write(pictures[-1], png(size, colour))
    subprocess.run(["icotool", "-c", "-o", icon] + pictures, check=True)
    given = {
        "INSTALL_CONTACT_NAME": "Contatto di prova 4711",
        "INSTALL_COMPANY_NAME": "Rossi Software",
        "INSTALL_PRODUCT_NAME": "Contabilit\u00e0",
        "INSTALL_VERSION": "2.1.7",
        "INSTALL_COPYRIGHT": "\u00a9 1996-2001 Rossi Software",
        "INSTALL_ICON": icon,
        "INSTALL_DISK1_LABEL": "CONTAB 1",
    }
    out = os.path.join(scratch, "set")
    status, output, errors = make_set(*inputs.paths(), out, "--floppy", env=given)
    check(status == 0, "settings: set made (%s)" % errors.strip())
    expected = default_settings(time.gmtime().tm_year)
    expected.update(given)
    check(printed_settings(output) == expected, "settings: make-set prints every setting it built with")
    folder = os.path.join(out, "folder")
    check(given["INSTALL_CONTACT_NAME"].encode() in read(os.path.join(folder, "INSTALL.EXE")),
          "settings: INSTALL.EXE carries the contact name")
    for name in ("INSTALL.EXE", "PKUNZIP.EXE"):
        strings, numbers, icons = version_resource(os.path.join(folder, name))
        check(numbers == [2, 1, 7, 0] and strings.get("FileVersion") == "2.1.7"
              and strings.get("ProductVersion") == "2.1.7",
              "settings: %s has version 2.1.7 (%s, %s)" % (name, numbers, strings.get("FileVersion")))
        check(strings.get("LegalCopyright") == given["INSTALL_COPYRIGHT"]
              and strings.get("CompanyName") == "Rossi Software"
              and strings.get("ProductName") == given["INSTALL_PRODUCT_NAME"],
              "settings: %s names the copyright, company and accented product" % name)
        check(icons == (icon_images(icon) if name == "INSTALL.EXE" else []),
              "settings: %s %s" % (name, "carries the icon's two images" if name == "INSTALL.EXE"
                                   else "has no icon"))
    check_set_files("settings", out, floppy=True, product=given["INSTALL_PRODUCT_NAME"],
                    labels=("CONTAB 1", "DISCO 2"))

    status, output, errors = make_set(*inputs.paths(), out)
    check(status == 0, "no carry-over: second set made (%s)" % errors.strip())
    check(printed_settings(output) == default_settings(time.gmtime().tm_year),
          "no carry-over: the second set is built with the defaults")
    check(given["INSTALL_CONTACT_NAME"].encode() not in read(os.path.join(folder, "INSTALL.EXE")),
          "no carry-over: INSTALL.EXE has the default contact again")
    for name in ("INSTALL.EXE", "PKUNZIP.EXE"):
        strings, numbers, icons = version_resource(os.path.join(folder, name))
        check(numbers == [1, 0, 0, 0] and strings.get("CompanyName") == "Distributore" and not icons,
              "no carry-over: %s has the default version and company, and no icon" % name)


def test_help():
    """--help lists every setting of the table, as the distributors' guide does."""
    done = subprocess.run([MAKE_SET, "--help"], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          universal_newlines=True)
    check(done.returncode == 0 and "usage: scripts/make-set" in done.stdout and not done.stderr,
          "--help: the usage on standard output, status 0")
    guide = read(os.path.join(ROOT, "docs", "distributing.md")).decode("utf-8")
    for name, default, meaning in settings_table():
        check(re.search(r"^  %s\s+%s\n\s+%s$" % (name, re.escape('"%s"' % default if default else "(unset)"),
                                                   re.escape(meaning)), done.stdout, re.M) is not None,
              "--help: lists %s with its default and meaning" % name)
        check("| `%s` | %s | %s |" % (name, "`%s`" % default if default else "unset", meaning) in guide,
              "docs/distributing.md: the table of settings has %s as the help has it" % name)


def test_signed_set(scratch):
    """A set signed with a throwaway certificate verifies, and still runs."""
    password = "prova-%d" % random.Random().randrange(10 ** 9)
    key, certificate, pfx = (os.path.join(scratch, name) for name in ("key.pem", "cert.pem", "cert.pfx"))
    env = dict(os.environ, SIGN_PASSWORD=password)
    quiet = dict(stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                    "-out", certificate, "-days", "2", "-subj", "/CN=Rossi Software/O=Rossi Software"],
                   **quiet)
    subprocess.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", certificate, "-out", pfx,
                    "-passout", "env:SIGN_PASSWORD"], env=env, **quiet)
    inputs = Inputs(os.path.join(scratch, "inputs"), arch="x86_64")

    # A wrong password, none, or a timestamp server that does not answer is
    # found before anything is built.
    for label, options, env, message in (
            ("a wrong password", [], {"SIGN_PASSWORD": "sbagliata"},
             "make-set: --sign %s cannot be opened with the password in SIGN_PASSWORD" % pfx),
            ("no password", [], {}, "make-set: --sign %s: SIGN_PASSWORD is not set" % pfx),
            ("an unreachable timestamp server", ["--timestamp", "http://127.0.0.1:9/tsa"],
             {"SIGN_PASSWORD": password},
             "make-set: --timestamp http://127.0.0.1:9/tsa: the server cannot be reached")):
        trees = build_trees()
        status, _, errors = make_set(*inputs.paths(), os.path.join(scratch, "refused"), "--arch", "x86_64",
                                     "--sign", pfx, *options, env=env)
        check(status == 1 and errors.startswith(message) and errors.count("\n") == 1
              and build_trees() == trees and not os.path.exists(os.path.join(scratch, "refused"))
              and ("sbagliata" not in errors and password not in errors),
              "signed set: %s refused in one line before building (%s)" % (label, errors.strip()))

    out = os.path.join(scratch, "set")
    status, output, errors = make_set(*inputs.paths(), out, "--arch", "x86_64", "--sign", pfx,
                                      env={"SIGN_PASSWORD": password})
    check(status == 0, "signed set: made (%s)" % errors.strip())
    check(password not in output + errors, "signed set: the password is never printed")
    folder = os.path.join(out, "folder")
    kelmoran = os.path.join(scratch, "Kelmoran.EXE")
    write(kelmoran, archive(os.path.join(folder, "Kelmoran.ZIP"))["Kelmoran.EXE"])

    def verify(path, ca):
        return subprocess.run(["osslsigncode", "verify", "-CAfile", ca, "-in", path],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)

    programs = [(name, os.path.join(folder, name), build("x86_64", name))
                for name in ("INSTALL.EXE", "PKUNZIP.EXE")] + [("Kelmoran.EXE", kelmoran, inputs.setup)]
    for name, path, unsigned in programs:
        verified = verify(path, certificate)
        check(verified.returncode == 0 and "Signature verification: ok" in verified.stdout
              and "sha256" in verified.stdout.lower() and "Rossi Software" in verified.stdout,
              "signed set: osslsigncode verifies %s, SHA-256, signed by the certificate (%s)"
              % (name, verified.stdout.strip().splitlines()[-1:]))
        check(read(path) != read(unsigned), "signed set: %s differs from the unsigned one" % name)
    check(archive(os.path.join(folder, "Tobrix.ZIP"))
          == {name: read(inputs.library(name)) for name in LIBRARIES},
          "signed set: the runtime libraries are packed as they came, unsigned")
    check_set_files("signed set", out, floppy=False)

    # A setup program that its maker signed keeps that signature, and no other.
    maker_key, maker_certificate = (os.path.join(scratch, "maker-" + name)
                                    for name in ("key.pem", "cert.pem"))
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", maker_key,
                    "-out", maker_certificate, "-days", "2", "-subj", "/CN=Autore del setup"], **quiet)
    subprocess.run(["osslsigncode", "sign", "-certs", maker_certificate, "-key", maker_key,
                    "-in", inputs.setup, "-out", inputs.setup + ".signed"], **quiet)
    os.replace(inputs.setup + ".signed", inputs.setup)
    status, output, errors = make_set(*inputs.paths(), os.path.join(scratch, "pre-signed"), "--arch",
                                      "x86_64", "--sign", pfx, env={"SIGN_PASSWORD": password})
    shipped = archive(os.path.join(scratch, "pre-signed", "folder", "Kelmoran.ZIP")).get("Kelmoran.EXE")
    check(status == 0 and shipped == read(inputs.setup)
          and "== the setup program is signed already; its signature is kept\n" in output,
          "signed set: a setup program signed by its maker travels as it came, and make-set says so (%s)"
          % errors.strip())

    status, shown = wine_run([os.path.join(folder, "PKUNZIP.EXE"), "-T", "Tobrix.ZIP"], folder)
    check(status == 0 and "VB40032.DLL" in shown,
          "signed set: the signed PKUNZIP.EXE tests Tobrix.ZIP under Wine (%d)" % status)
    empty = os.path.join(scratch, "empty")
    os.makedirs(empty)
    status, shown = wine_run([os.path.join(folder, "INSTALL.EXE")], empty)
    check(status == 2 and "Per assistenza contattare l'autore" in shown,
          "signed set: the signed INSTALL.EXE runs to its notice under Wine (%d)" % status)


def test_refusals(scratch, good_set):
    """Bad inputs: a clear message, a failing status, and nothing written.

    Each case runs for an OUT_DIR in a parent that does not exist yet, which
    must stay absent. The missing libraries also run over an earlier set,
    which must stay as it was. Every one is refused before make-set
    configures or builds anything."""

    def remove_libraries(inputs):
        os.remove(inputs.library("STKIT432.DLL"))
        os.remove(inputs.library("MSVCRT40.DLL"))

    def second_library(inputs):
        shutil.copyfile(inputs.library("STKIT432.DLL"), os.path.join(inputs.libraries, "stkit432.dll"))

    def product_file(name):
        return lambda inputs: write(os.path.join(inputs.product, "DATI", name), b"x\r\n")

    def setup_bytes(data):
        return lambda inputs: write(inputs.setup, data)

    def short_setup(inputs):
        write(inputs.setup, read(inputs.setup)[:2000])

    def dll_as_setup(inputs):
        shutil.copyfile(inputs.library("OLEPRO32.DLL"), inputs.setup)

    def wide_setup(inputs):
        shutil.copyfile(build("x86_64", "sample", "SETUP.EXE"), inputs.setup)

    def wide_libraries(inputs):
        for name in ("OLEPRO32.DLL", "VB40032.DLL"):
            shutil.copyfile(build("x86_64", "sample", "libraries", name), inputs.library(name))

    def program_as_library(inputs):
        shutil.copyfile(inputs.setup, inputs.library("VB40032.DLL"))

    def empty_product(inputs):
        shutil.rmtree(inputs.product)
        os.makedirs(inputs.product)

    def letter_case_twins(inputs):
        write(os.path.join(inputs.product, "DATI", "esempio.dat"), b"x\r\n")

    def long_path(inputs):
        deep = os.path.join(inputs.product, *["cartella%02d" % n for n in range(24)])
        write(os.path.join(deep, "file.txt"), b"x\r\n")

    def not_an_icon(inputs):
        write(os.path.join(inputs.folder, "icona.ico"), b"not an icon")

    def link_in_product(inputs):
        os.symlink("/etc/passwd", os.path.join(inputs.product, "DATI", "passwd"))

    def linked_folder_in_product(inputs):
        os.symlink("/etc", os.path.join(inputs.product, "sistema"))

    def linked_library(inputs):
        os.rename(inputs.library("OLEPRO32.DLL"), os.path.join(inputs.folder, "elsewhere.dll"))
        os.symlink(os.path.join(inputs.folder, "elsewhere.dll"), inputs.library("OLEPRO32.DLL"))

    def folder_as_setup(inputs):
        inputs.setup = os.path.join(inputs.folder, "Setup")
        os.makedirs(inputs.setup)

    def batch_as_setup(inputs):
        inputs.setup = os.path.join(inputs.folder, "SETUP.BAT")
        write(inputs.setup, b"@echo off\r\ncopy A:\\*.* C:\\\r\n")

    def pipe_in_product(inputs):
        os.mkfifo(os.path.join(inputs.product, "DATI", "tubo"))

    def file_as_libraries(inputs):
        shutil.rmtree(inputs.libraries)
        write(inputs.libraries, b"a file\r\n")

    def pipe_as_setup(inputs):
        os.remove(inputs.setup)
        os.mkfifo(inputs.setup)

    def pem_certificate(inputs):
        write(os.path.join(inputs.folder, "cert.pem"),
              b"-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----\n")

    cases = [
        # label, change to the inputs, options, environment, exit status, the
        # lines the message must hold, whether to run over an earlier set too
        ("libraries missing", remove_libraries, [], {}, 1,
         ["lacks MSVCRT40.DLL", "lacks STKIT432.DLL"], True),
        ("library there twice", second_library, [], {}, 1, ["STKIT432.DLL more than once"], False),
        ("setup program that is no program", setup_bytes(b"not a program\r\n"), [], {}, 1,
         ["is not a Windows program"], False),
        ("setup program of 7 bytes starting MZ", setup_bytes(b"MZ\x90\0\3\0\0"), [], {}, 1,
         ["is not a Windows program"], False),
        ("a setup program cut short", short_setup, [], {}, 1,
         ["Setup Sarvento.exe is damaged: cut short: section "], False),
        ("a DLL as the setup program", dll_as_setup, [], {}, 1, ["is a DLL, not a program"], False),
        ("a 64-bit setup program in an i686 set", wide_setup, [], {}, 1,
         ["Setup Sarvento.exe is a 64-bit program, which an i686 set cannot run: 32-bit Windows cannot"
          " start it, and on 64-bit Windows it cannot load the set's 32-bit libraries"], True),
        ("64-bit libraries in an i686 set", wide_libraries, [], {}, 1,
         ["Olepro32.Dll is a 64-bit DLL; an i686 set needs 32-bit libraries",
          "vb40032.DLL is a 64-bit DLL"], False),
        ("a program as a library", program_as_library, [], {}, 1, ["vb40032.DLL is not a DLL"], False),
        ("product folder empty", empty_product, [], {}, 1, ["is empty"], False),
        ("names that differ in letter case", letter_case_twins, [], {}, 1,
         ["'DATI/ESEMPIO.DAT' and 'DATI/esempio.dat', names Windows cannot hold side by side"], False),
        ("a path too long", long_path, [], {}, 1,
         ["%s', a name Windows cannot hold: as C:" % name for name in ("cartella22", "cartella23", "file.txt")],
         False),
        ("unknown option", None, ["--floppies"], {}, 2,
         ["unknown option --floppies; did you mean --floppy? (make-set --help shows them all)"], False),
        ("mistyped option", None, ["--flopy"], {}, 2,
         ["unknown option --flopy; did you mean --floppy? (make-set --help shows them all)"], False),
        ("an option like none", None, ["--zzz"], {}, 2,
         ["unknown option --zzz; make-set --help shows them all"], False),
        ("a link in the product folder", link_in_product, [], {}, 1,
         ["PRODUCT_DIR holds 'DATI/passwd', a symbolic link: only files and folders go into a set"],
         True),
        ("a linked folder in the product folder", linked_folder_in_product, [], {}, 1,
         ["PRODUCT_DIR holds 'sistema', a symbolic link"], False),
        ("a link in the library folder", linked_library, [], {}, 1,
         ["Olepro32.Dll, a symbolic link: only the library's own file goes into a set"], False),
        ("a folder as the setup program", folder_as_setup, [], {}, 1,
         ["Setup is a folder, not a program"], False),
        ("a batch file as the setup program", batch_as_setup, [], {}, 1,
         ["SETUP.BAT is a batch file, not a Windows program"], False),
        ("a named pipe in the product folder", pipe_in_product, [], {}, 1,
         ["PRODUCT_DIR holds 'DATI/tubo', not a file or folder"], False),
        ("a file as the library folder", file_as_libraries, [], {}, 1, ["libraries is not a folder"], False),
        ("a named pipe as the setup program", pipe_as_setup, [], {}, 1,
         ["Setup Sarvento.exe is not a regular file"], False),
        ("a PEM certificate", pem_certificate, ["--sign", "cert.pem"], {"SIGN_PASSWORD": "x"}, 1,
         ["--sign cert.pem is not a PKCS#12 (.pfx) file"], False),
        ("unknown architecture", None, ["--arch", "arm"], {}, 1, ["unknown architecture 'arm'"], False),
        ("misspelt settings", None, [], {"INSTALL_CONTACT_EMIAL": "a@example.it",
                                         "INSTALL_PRODUCT_VERSION": "2.0"}, 1,
         ["unknown setting INSTALL_CONTACT_EMIAL; did you mean INSTALL_CONTACT_EMAIL?",
          "unknown setting INSTALL_PRODUCT_VERSION; did you mean INSTALL_PRODUCT_NAME or INSTALL_VERSION?"],
         False),
        ("empty settings", None, [], {"INSTALL_CONTACT_PHONE": "", "INSTALL_CONTACT_NAME": " "}, 1,
         ["INSTALL_CONTACT_PHONE is empty", "INSTALL_CONTACT_NAME is empty"], False),
        ("a version of five numbers", None, [], {"INSTALL_VERSION": "1.2.3.4.5"}, 1,
         ['INSTALL_VERSION "1.2.3.4.5" is not one to four numbers'], False),
        ("a version number over 65535", None, [], {"INSTALL_VERSION": "2.65536"}, 1,
         ["a number is over 65535"], False),
        ("a contact the console cannot show", None, [], {"INSTALL_CONTACT_NAME": "Assistenza \u20ac"}, 1,
         ["INSTALL_CONTACT_NAME: \"\u20ac\" (EURO SIGN) is not in code page 850"], False),
        ("a volume label in lower case", None, [], {"INSTALL_DISK2_LABEL": "disco due"}, 1,
         ['INSTALL_DISK2_LABEL "disco due" is no volume label'], False),
        ("an icon that is none", not_an_icon, [], {"INSTALL_ICON": "icona.ico"}, 1,
         ["is not an .ico file"], False),
        ("a certificate that is not there", None, ["--sign", "nessuno.pfx"], {}, 1,
         ["--sign nessuno.pfx: no such file"], False),
        ("several problems at once", setup_bytes(b"MZ"), [], {"INSTALL_ICONA": "x"}, 1,
         ["unknown setting INSTALL_ICONA; did you mean INSTALL_ICON?", "is not a Windows program"], False),
    ]
    for name in ("AUX.TXT", "nul", "Com1.log", "CONOUT$", "a:b.txt", "perche?.txt", "tre punti...",
                 "spazio ", "riga\nnuova"):
        shown = name.replace("\n", "?")
        cases.append(("product file named %r" % name, product_file(name), [], {}, 1,
                      ["'DATI/%s', a name Windows cannot hold" % shown], False))

    runs = [(case, False) for case in cases] + [(case, True) for case in cases if case[-1]]
    for (label, change, options, env, expected_status, messages, _), over_earlier_set in runs:
        where = os.path.join(scratch, re.sub(r"\W+", "_", label), str(over_earlier_set))
        inputs = Inputs(os.path.join(where, "inputs"))
        if change:
            change(inputs)
        parent = os.path.join(where, "parent")
        out = os.path.join(parent, "set")
        if over_earlier_set:
            shutil.copytree(good_set, out)
        before = tree(where)
        trees = build_trees()
        status, _, errors = make_set(*inputs.paths(), out, *options, env=env, cwd=inputs.folder)
        after_label = "over an earlier set" if over_earlier_set else "new OUT_DIR"
        lines = errors.splitlines()
        missing = [message for message in messages if not any(message in line for line in lines)]
        check(status == expected_status and not missing,
              "refused, %s (%s): status %d, %r" % (label, after_label, status, missing or lines[:3]))
        if expected_status == 2:
            check(len(lines) == 1, "refused, %s (%s): in one line, not the usage (%d lines)"
                  % (label, after_label, len(lines)))
        else:
            check(len(lines) == len(messages), "refused, %s (%s): one line per problem (%d lines)"
                  % (label, after_label, len(lines)))
        check(tree(where) == before, "refused, %s (%s): nothing written" % (label, after_label))
        check(build_trees() == trees, "refused, %s (%s): before anything was built" % (label, after_label))

    # Too few paths: the usage text, and no set.
    status, _, errors = make_set(*Inputs(os.path.join(scratch, "few")).paths())
    check(status == 2 and "usage: scripts/make-set SETUP_EXE" in errors,
          "three paths: usage shown, status 2")


def test_too_large_for_floppies(scratch, good_set):
    """A set too large for a disk: how much must go, found before the build,
    and OUT_DIR left as it was, an earlier set byte for byte."""

    def big_product(inputs):
        write(os.path.join(inputs.product, "DATI", "GRANDE.DAT"), random_bytes(1400000))

    def big_library(inputs):
        # Data appended to a DLL leave it a DLL.
        write(inputs.library("VB40032.DLL"), read(inputs.library("VB40032.DLL")) + random_bytes(1500000))

    cases = [(1, big_product, {"Sarvento.ZIP": "the product", "Kelmoran.ZIP": "the setup program"}),
             (2, big_library, {"Tobrix.ZIP": "the libraries"})]
    for disk, change, shrink in cases:
        where = os.path.join(scratch, "disk%d" % disk)
        inputs = Inputs(os.path.join(where, "inputs"))
        change(inputs)
        # The same inputs without floppies: the files whose sizes the message tells.
        status, _, errors = make_set(*inputs.paths(), os.path.join(where, "folder-only"))
        check(status == 0, "disk %d too full: the set without floppies is made (%s)" % (disk, errors))
        folder = os.path.join(where, "folder-only", "folder")
        names = DISKS["disk%d.img" % disk]
        over = disk_bytes_over(folder, names)
        for over_earlier_set in (False, True):
            label = "disk %d too full%s" % (disk, " (over an earlier set)" if over_earlier_set else "")
            out = os.path.join(where, str(over_earlier_set), "set")
            if over_earlier_set:
                shutil.copytree(good_set, out)
            before = tree(os.path.dirname(out))
            trees = build_trees()
            status, _, errors = make_set(*inputs.paths(), out, "--floppy")
            check(status == 1 and errors.endswith(
                "make-set: the set does not fit on the floppy disks; %s was left as it was\n" % out),
                "%s: make-set fails, saying OUT_DIR was left as it was (%d, %s)" % (label, status, errors))
            check(tree(os.path.dirname(out)) == before,
                  "%s: %s" % (label, "the earlier set is byte for byte as it was" if over_earlier_set
                               else "nothing written"))
            check(build_trees() == trees, "%s: found before anything was built" % label)
            check(over > 0 and "disk %d (disk%d.img) is %d bytes over" % (disk, disk, over) in errors,
                  "%s: the message names the disk and the bytes over (%s)" % (label, errors.strip()))
            for name, what in shrink.items():
                size = os.path.getsize(os.path.join(folder, name))
                # Its clusters must shed the bytes over; the slack in its last one counts.
                lose = over - ((size + 511) // 512 * 512 - size)
                check("%s (%s)%s %d bytes" % (name, what, " must lose" if name != "Kelmoran.ZIP" else "", lose)
                      in errors, "%s: the message says %s must lose %d bytes" % (label, name, lose))


def test_protected_out_dir(scratch):
    """An OUT_DIR that is not an earlier set, or overlaps an input, is never replaced."""
    inputs = Inputs(os.path.join(scratch, "inputs"))
    own = os.path.join(scratch, "documents")
    write(os.path.join(own, "folder", "INSTALL.EXE"), b"an earlier set, it seems")
    write(os.path.join(own, "lettera.doc"), b"the user's own letter")
    earlier = os.path.join(scratch, "earlier set")
    write(os.path.join(earlier, "SHA256SUMS"), b"")
    write(os.path.join(earlier, "folder", "INSTALL.EXE"), b"an earlier set")
    cases = [
        ("a folder of the user's own", own, "is not a set made by make-set"),
        ("the product folder", inputs.product, "holds the input"),
        ("a folder inside the product", os.path.join(inputs.product, "DATI"), "lies inside"),
        ("a folder inside the libraries", os.path.join(inputs.libraries, "set"), "lies inside"),
        ("a file", inputs.setup, "holds the input"),
        ("a folder inside an earlier set", os.path.join(earlier, "folder", "sub"), "lies inside the set"),
    ]
    for label, out, message in cases:
        before = tree(scratch)
        status, _, errors = make_set(*inputs.paths(), out)
        check(status == 1 and message in errors,
              "OUT_DIR %s: refused (%s)" % (label, errors.strip()))
        check(tree(scratch) == before, "OUT_DIR %s: nothing changed" % label)


def test_fresh_clone(scratch):
    """The README's first command in a fresh clone, which has no build folder:
    scripts/demo builds what it needs and installs the sample's set."""
    clone = os.path.join(scratch, "clone")
    listed = subprocess.run(["git", "-C", ROOT, "ls-files", "-z"], stdout=subprocess.PIPE,
                            check=True).stdout.decode("utf-8").split("\0")
    for name in filter(None, listed):
        # The files of this checkout as they are now, committed or not.
        if os.path.lexists(os.path.join(ROOT, name)):
            os.makedirs(os.path.dirname(os.path.join(clone, name)), exist_ok=True)
            shutil.copy2(os.path.join(ROOT, name), os.path.join(clone, name), follow_symlinks=False)
    started = time.time()
    done = subprocess.run([os.path.join(clone, "scripts", "demo")], cwd=clone, env=clean_environment(),
                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=1800)
    output = done.stdout.decode("utf-8", "replace").replace("\r", "")
    print("      (the demo in a fresh clone: %d s)" % (time.time() - started))
    check(done.returncode == 0
          and "== building the sample application for x86_64 in build/x86_64\n" in output
          and "== INSTALL.EXE ended with exit status 2\n" in output
          and "   estrazione=riuscita\n" in output,
          "fresh clone: scripts/demo builds the sample and installs its set (%d)" % done.returncode,
          output[-3000:])


def main(argv):
    if len(argv) != 1:
        sys.stderr.write(__doc__)
        return 2
    scratch = tempfile.mkdtemp(prefix="make-set-test")
    try:
        def part(name):
            folder = os.path.join(scratch, name)
            os.makedirs(folder)
            return folder

        _, good_set = test_floppy_set(part("floppy"))
        test_help()
        test_sample_binaries()
        kept = os.path.join(part("kept"), "set")
        shutil.copytree(good_set, kept)
        test_refusals(part("refusals"), kept)
        test_too_large_for_floppies(part("too-large"), kept)
        test_protected_out_dir(part("protected"))
        test_replaced_by_web_set(part("web"), good_set)
        test_signed_set(part("signed"))
        # These rebuild INSTALL.EXE and PKUNZIP.EXE; the last leaves the defaults.
        test_same_inputs_same_set(part("dates"))
        test_settings(part("settings"))
        test_fresh_clone(part("fresh-clone"))
    finally:
        shutil.rmtree(scratch)
    return report()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
