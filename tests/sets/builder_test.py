#!/usr/bin/env python3
"""Tests of scripts/make-set, the distribution set builder, and of the sample
application that it packs.

usage: builder_test.py

Runs make-set from this checkout, which builds build/i686 and build/x86_64 as
it needs. Scratch inputs and sets live in a temporary folder, removed at the
end. Run after scripts/build, which it takes the sample application from.
Needs zip, mtools and the mingw binutils.
"""
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
MAKE_SET = os.path.join(ROOT, "scripts", "make-set")
LIBRARIES = ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")
SET_FILES = ("INSTALL.EXE", "PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP")
DISKS = {"disk1.img": ["INSTALL.EXE", "PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP"],
         "disk2.img": ["Tobrix.ZIP"]}
DISK_BYTES = 1457664
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def build(arch, *parts):
    return os.path.join(ROOT, "build", arch, *parts)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def make_set(*args, env=None):
    """Runs make-set; the caller's own INSTALL_* settings and dates stay out."""
    clean_env = {name: value for name, value in os.environ.items()
                 if not name.startswith("INSTALL_") and name != "SOURCE_DATE_EPOCH"}
    clean_env.update(env or {})
    done = subprocess.run([MAKE_SET] + list(args), env=clean_env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, encoding="utf-8", errors="replace")
    return done.returncode, done.stdout, done.stderr


def tree(folder):
    """Every file (its bytes) and folder (None) under folder, by relative path."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder)] = None
        for name in files:
            path = os.path.join(parent, name)
            found[os.path.relpath(path, folder)] = read(path)
    return found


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
    check(sorted(os.listdir(out)) == ["disk1.img", "disk2.img", "folder"],
          "floppy set: OUT_DIR holds folder/ and the two images")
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


def test_replaced_by_web_set(inputs, out):
    """A second set in the same OUT_DIR, x86_64 and --web, options among the paths."""
    old_images = os.path.join(out, "disk1.img")
    status, _, errors = make_set(inputs.setup, "--web", inputs.product, inputs.libraries, out,
                                 "--arch", "x86_64")
    check(status == 0, "web set: made (%s)" % errors.strip())
    folder = os.path.join(out, "folder")
    check(sorted(os.listdir(out)) == ["folder"] and not os.path.exists(old_images),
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
    check(sets[0] == sets[1] and len(sets[0]) == len(SET_FILES) + 3,
          "fixed date: two sets from equal inputs are byte for byte the same")
    infos = archive_infos(os.path.join(scratch, "first-set", "folder", "Sarvento.ZIP"))
    check(all(info.date_time == (1997, 1, 1, 0, 0, 0) for info in infos.values()),
          "fixed date: every archive entry carries that date")


def test_contact_from_environment(scratch):
    """INSTALL_* settings in the environment reach INSTALL.EXE."""
    cache = os.path.join(build("i686"), "CMakeCache.txt")
    before = re.search(r"^INSTALL_CONTACT_NAME:STRING=(.*)$", read(cache).decode(), re.M).group(1)
    inputs = Inputs(os.path.join(scratch, "inputs"))
    out = os.path.join(scratch, "set")
    name = "Contatto di prova 4711"
    try:
        status, output, errors = make_set(*inputs.paths(), out, env={"INSTALL_CONTACT_NAME": name})
        check(status == 0, "contact: set made (%s)" % errors.strip())
        check(name.encode() in read(os.path.join(out, "folder", "INSTALL.EXE")),
              "contact: INSTALL.EXE carries the name from the environment")
        check("INSTALL_CONTACT_NAME=" + name in output, "contact: the settings used are printed")
    finally:
        # Put back the build's own setting for whatever runs next.
        subprocess.run(["cmake", "-S", ROOT, "-B", build("i686"),
                        "-DINSTALL_CONTACT_NAME=" + before], stdout=subprocess.DEVNULL, check=True)
        subprocess.run(["cmake", "--build", build("i686")], stdout=subprocess.DEVNULL, check=True)


def test_refusals(scratch, good_set):
    """Bad inputs: a clear message, a failing status, and nothing written.

    Each case runs for an OUT_DIR in a parent that does not exist yet, which
    must stay absent. The missing library and the disks too full also run over
    an earlier set, which must stay as it was."""

    def remove_library(inputs):
        os.remove(inputs.library("STKIT432.DLL"))

    def second_library(inputs):
        shutil.copyfile(inputs.library("STKIT432.DLL"), os.path.join(inputs.libraries, "stkit432.dll"))

    def big_product(inputs):
        write(os.path.join(inputs.product, "DATI", "GRANDE.DAT"), random_bytes(1400000))

    def big_library(inputs):
        write(inputs.library("VB40032.DLL"), random_bytes(1500000))

    def product_file(name):
        return lambda inputs: write(os.path.join(inputs.product, "DATI", name), b"x\r\n")

    def text_setup(inputs):
        write(inputs.setup, b"not a program\r\n")

    def empty_product(inputs):
        shutil.rmtree(inputs.product)
        os.makedirs(inputs.product)

    def over_message(disk, names, inputs):
        # The same inputs as a folder set, which has no size limit, give the sizes.
        folder_set = os.path.join(inputs.folder, "folder-set")
        status, _, _ = make_set(*inputs.paths(), folder_set)
        check(status == 0, "a set too large for a disk is still made without --floppy")
        over = disk_bytes_over(os.path.join(folder_set, "folder"), names)
        shutil.rmtree(folder_set)
        return "disk %d (disk%d.img) is %d bytes over" % (disk, disk, over)

    cases = [
        # label, change to the inputs, options, exit status, message (or a function
        # of the inputs), whether to run over an earlier set too
        ("library missing", remove_library, [], 1, "lacks STKIT432.DLL", True),
        ("library there twice", second_library, [], 1, "STKIT432.DLL more than once", False),
        ("product too large for disk 1", big_product, ["--floppy"], 1,
         lambda inputs: over_message(1, DISKS["disk1.img"], inputs), True),
        ("libraries too large for disk 2", big_library, ["--floppy"], 1,
         lambda inputs: over_message(2, DISKS["disk2.img"], inputs), True),
        ("setup program that is no program", text_setup, [], 1, "is not a Windows program", False),
        ("product folder empty", empty_product, [], 1, "is empty", False),
        ("unknown option", None, ["--floppies"], 2, "unknown option --floppies", False),
        ("unknown architecture", None, ["--arch", "arm"], 1, "unknown architecture 'arm'", False),
    ]
    for name in ("AUX.TXT", "nul", "Com1.log", "a:b.txt", "perche?.txt", "tre punti...",
                 "spazio ", "citt\u00e0.txt", "riga\nnuova"):
        cases.append(("product file named %r" % name, product_file(name), [], 1,
                      "'DATI/%s', a name Windows cannot hold" % name, False))

    runs = [(case, False) for case in cases] + [(case, True) for case in cases if case[-1]]
    for (label, change, options, expected_status, message, _), over_earlier_set in runs:
        where = os.path.join(scratch, re.sub(r"\W+", "_", label), str(over_earlier_set))
        inputs = Inputs(os.path.join(where, "inputs"))
        if change:
            change(inputs)
        expected = message(inputs) if callable(message) else message
        parent = os.path.join(where, "parent")
        out = os.path.join(parent, "set")
        if over_earlier_set:
            shutil.copytree(good_set, out)
        before = tree(where)
        status, _, errors = make_set(*inputs.paths(), out, *options)
        after_label = "over an earlier set" if over_earlier_set else "new OUT_DIR"
        check(status == expected_status and expected in errors,
              "refused, %s (%s): status %d, %r" % (label, after_label, status,
                                                   errors.strip().split("\n")[0]))
        check(tree(where) == before, "refused, %s (%s): nothing written" % (label, after_label))

    # Too few paths: the usage text, and no set.
    status, _, errors = make_set(*Inputs(os.path.join(scratch, "few")).paths())
    check(status == 2 and "usage: scripts/make-set SETUP_EXE" in errors,
          "three paths: usage shown, status 2")


def test_protected_out_dir(scratch):
    """An OUT_DIR that is not an earlier set, or overlaps an input, is never replaced."""
    inputs = Inputs(os.path.join(scratch, "inputs"))
    own = os.path.join(scratch, "documents")
    write(os.path.join(own, "folder", "INSTALL.EXE"), b"an earlier set, it seems")
    write(os.path.join(own, "lettera.doc"), b"the user's own letter")
    cases = [
        ("a folder of the user's own", own, "is not a set made by make-set"),
        ("the product folder", inputs.product, "holds the input"),
        ("a folder inside the product", os.path.join(inputs.product, "DATI"), "lies inside"),
        ("a folder inside the libraries", os.path.join(inputs.libraries, "set"), "lies inside"),
        ("a file", inputs.setup, "holds the input"),
    ]
    for label, out, message in cases:
        before = tree(scratch)
        status, _, errors = make_set(*inputs.paths(), out)
        check(status == 1 and message in errors,
              "OUT_DIR %s: refused (%s)" % (label, errors.strip()))
        check(tree(scratch) == before, "OUT_DIR %s: nothing changed" % label)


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

        good_inputs, good_set = test_floppy_set(part("floppy"))
        test_sample_binaries()
        kept = os.path.join(part("kept"), "set")
        shutil.copytree(good_set, kept)
        test_refusals(part("refusals"), kept)
        test_protected_out_dir(part("protected"))
        test_same_inputs_same_set(part("dates"))
        test_contact_from_environment(part("contact"))
        test_replaced_by_web_set(good_inputs, good_set)
    finally:
        shutil.rmtree(scratch)
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
