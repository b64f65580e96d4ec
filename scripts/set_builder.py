#!/usr/bin/python3
"""The checks and file work of scripts/make-set that a shell does badly.

usage: set_builder.py settings
       set_builder.py check ARCH SETUP_EXE PRODUCT_DIR LIBRARY_DIR OUT_DIR [CERT.pfx [URL]]
       set_builder.py unknown-option OPTION VALID...
       set_builder.py flag-utf8 ARCHIVE...

settings   prints the table of INSTALL_* settings (cmake/settings.tsv)
check      checks every input before anything is built, the INSTALL_*
           settings of the environment among them, the certificate and the
           timestamp server, and prints one line per problem on standard
           error (exit 1), or, when all is well, the four library files,
           every setting's value and whether the setup program is signed
           already (NUL-terminated records "library=PATH",
           "setting=NAME=VALUE" and "setup_signed=0" or 1)
unknown-option  prints the line for a mistyped option: the nearest valid one
flag-utf8  sets the UTF-8 flag of every entry whose name is not plain ASCII:
           Info-ZIP zip on Unix stores the UTF-8 bytes without it

Debian's /usr/bin/python3, which has pefile.
"""
import difflib
import os
import re
import socket
import struct
import subprocess
import sys
import time
import unicodedata
import urllib.parse

import pefile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "cmake"))
from check_contact import problem as contact_problem  # noqa: E402

LIBRARIES = ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")
# What make-set may find in an OUT_DIR it replaces: an earlier set.
SET_TOP = {"folder", "disk1.img", "disk2.img", "SHA256SUMS", "CONTENTS.txt", "LABELS.txt"}
SET_FILES = {"INSTALL.EXE", "PKUNZIP.EXE", "PKUNZIP.WWW", "Kelmoran.ZIP", "Sarvento.ZIP",
             "Tobrix.ZIP"}
MACHINES = {"i686": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_I386"],
            "x86_64": pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]}
SECURITY_DIRECTORY = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_SECURITY"]
BITS = {MACHINES["i686"]: "32-bit", MACHINES["x86_64"]: "64-bit"}
SUBSYSTEMS = (pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_GUI"],
              pefile.SUBSYSTEM_TYPE["IMAGE_SUBSYSTEM_WINDOWS_CUI"])
DEVICE_NAMES = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"} | {
    "%s%d" % (port, n) for port in ("COM", "LPT") for n in range(1, 10)}
RESERVED = set('<>:"\\|?*')
# Where the sample setup program unpacks the product; Windows' MAX_PATH less
# the terminating NUL is what a path under it may take.
PRODUCT_ROOT = "C:\\Sarvento\\"
MAX_PATH = 259
MAX_PART = 255
CONTACT = ("INSTALL_CONTACT_NAME", "INSTALL_CONTACT_EMAIL", "INSTALL_CONTACT_PHONE",
           "INSTALL_CONTACT_HOURS")


def settings_table():
    """(name, default, meaning) for every setting, in the table's order."""
    rows = []
    with open(os.path.join(ROOT, "cmake", "settings.tsv"), encoding="utf-8") as table:
        for line in table:
            name, default, meaning = line.rstrip("\n").split("\t")
            rows.append((name, default, meaning))
    return rows


def print_settings():
    rows = settings_table()
    width = max(len(name) for name, _, _ in rows)
    for name, default, meaning in rows:
        print("  %-*s  %s" % (width, name, '"%s"' % default if default else "(unset)"))
        print("  %-*s    %s" % (width, "", meaning))


def suggestion(name, names):
    """The nearest valid names, all those equally near."""
    # The common INSTALL_ would make any name look near.
    ratios = {valid: difflib.SequenceMatcher(None, name[8:], valid[8:]).ratio() for valid in names}
    best = max(ratios.values())
    if best < 0.6:
        return "make-set --help lists the settings"
    near = [valid for valid in names if ratios[valid] > best - 0.1]
    return "did you mean %s?" % " or ".join(near)


def valid_utf8(text):
    """Whether text, as Python took it from the system, was UTF-8."""
    try:
        text.encode("utf-8")
        return True
    except UnicodeEncodeError:
        return False


def utf16_length(text):
    return len(text.encode("utf-16-le")) // 2


class Checker:
    def __init__(self, arch):
        self.arch = arch
        self.problems = []
        self.warnings = []
        self.setup_signed = False

    def problem(self, text):
        self.problems.append(text)

    # --- settings
    def settings(self, environment):
        rows = settings_table()
        names = [name for name, _, _ in rows]
        given = {name: value for name, value in environment.items() if name.startswith("INSTALL_")}
        for name in sorted(given):
            if name not in names:
                self.problem("unknown setting %s; %s" % (name, suggestion(name, names)))
        values = {}
        for name, default, _ in rows:
            value = given.get(name)
            if value is None:
                values[name] = default
                continue
            raw = os.fsencode(value)
            if not value.strip():
                self.problem("%s is empty; leave it out for its default" % name)
            elif name in CONTACT:
                reason = contact_problem(raw)
                if reason:
                    self.problem("%s: %s" % (name, reason))
            elif not valid_utf8(value) or any(unicodedata.category(c) == "Cc" for c in value):
                self.problem("%s holds a control character or is not UTF-8" % name)
            values[name] = value
        self.check_version(values["INSTALL_VERSION"])
        for disk in (1, 2):
            name = "INSTALL_DISK%d_LABEL" % disk
            if values[name].strip() and not re.fullmatch(r"[A-Z0-9 ]{1,11}", values[name]):
                self.problem("%s \"%s\" is no volume label: up to 11 upper-case letters, digits"
                             " and spaces" % (name, values[name]))
        if values["INSTALL_ICON"].strip():
            values["INSTALL_ICON"] = os.path.abspath(values["INSTALL_ICON"])
            self.check_icon(values["INSTALL_ICON"])
        if not values["INSTALL_COPYRIGHT"]:
            epoch = environment.get("SOURCE_DATE_EPOCH")
            year = time.gmtime(int(epoch) if epoch and epoch.isdigit() else None).tm_year
            values["INSTALL_COPYRIGHT"] = "\u00a9 %s %d" % (values["INSTALL_COMPANY_NAME"], year)
        return values

    def check_version(self, version):
        if not re.fullmatch(r"\d+(\.\d+){0,3}", version):
            self.problem("INSTALL_VERSION \"%s\" is not one to four numbers, e.g. 2.1" % version)
        elif any(int(number) > 65535 for number in version.split(".")):
            self.problem("INSTALL_VERSION \"%s\": a number is over 65535" % version)

    def check_icon(self, path):
        try:
            with open(path, "rb") as icon:
                header = icon.read(6)
        except OSError as error:
            self.problem("INSTALL_ICON %s: %s" % (path, error.strerror))
            return
        if len(header) < 6 or header[:4] != b"\0\0\1\0" or header[4:6] == b"\0\0":
            self.problem("INSTALL_ICON %s is not an .ico file" % path)

    # --- programs and libraries
    def portable_executable(self, label, path):
        """The parsed program at path, or None with the problem named."""
        try:
            return pefile.PE(path, fast_load=True)
        except (pefile.PEFormatError, OSError) as error:
            self.problem("%s %s is not a Windows program (%s)" % (label, path, error))
            return None

    def setup(self, path):
        if os.path.isdir(path):
            self.problem("SETUP_EXE %s is a folder, not a program" % path)
            return
        if not os.path.isfile(path):
            self.problem("SETUP_EXE %s: no such file%s" % (path, sample_hint(path)))
            return
        # A batch file cannot be started as a setup program: the installer
        # runs C:\Kelmoran.EXE, and Windows refuses one that is not a program.
        if os.path.splitext(path)[1].lower() in (".bat", ".cmd"):
            with open(path, "rb") as opened:
                if opened.read(2) != b"MZ":
                    self.problem("SETUP_EXE %s is a batch file, not a Windows program" % path)
                    return
        pe = self.portable_executable("SETUP_EXE", path)
        if pe is None:
            return
        self.setup_signed = pe.OPTIONAL_HEADER.DATA_DIRECTORY[SECURITY_DIRECTORY].Size > 0
        if pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]:
            self.problem("SETUP_EXE %s is a DLL, not a program" % path)
        elif pe.OPTIONAL_HEADER.Subsystem not in SUBSYSTEMS:
            self.problem("SETUP_EXE %s is not a console or GUI program (subsystem %d)"
                         % (path, pe.OPTIONAL_HEADER.Subsystem))
        machine = pe.FILE_HEADER.Machine
        if machine not in BITS:
            self.problem("SETUP_EXE %s is built for another processor (machine 0x%04x)" % (path, machine))
        elif self.arch == "i686" and machine == MACHINES["x86_64"]:
            self.warnings.append("SETUP_EXE %s is a 64-bit program: it cannot run on 32-bit Windows,"
                                 " which an i686 set is made for" % path)

    def libraries(self, folder):
        if not os.path.isdir(folder):
            self.problem("LIBRARY_DIR %s: no such folder%s" % (folder, sample_hint(folder)))
            return []
        found = []
        entries = sorted(os.listdir(folder))
        for library in LIBRARIES:
            matches = [os.path.join(folder, entry) for entry in entries
                       if entry.upper() == library and os.path.isfile(os.path.join(folder, entry))]
            links = [path for path in matches if os.path.islink(path)]
            for path in links:
                self.problem("LIBRARY_DIR holds %s, a symbolic link: only the library's own file"
                             " goes into a set" % path)
            if links:
                continue
            if not matches:
                self.problem("LIBRARY_DIR %s lacks %s" % (folder, library))
            elif len(matches) > 1:
                self.problem("LIBRARY_DIR %s holds %s more than once: %s"
                             % (folder, library, " ".join(matches)))
            else:
                found.append(matches[0])
                self.library(matches[0])
        return found

    def library(self, path):
        pe = self.portable_executable("LIBRARY_DIR:", path)
        if pe is None:
            return
        if not pe.FILE_HEADER.Characteristics & pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_DLL"]:
            self.problem("library %s is not a DLL" % path)
        machine = pe.FILE_HEADER.Machine
        if machine != MACHINES[self.arch]:
            self.problem("library %s is %s; an %s set needs %s libraries" % (
                path, "a %s DLL" % BITS[machine] if machine in BITS else "for another processor",
                self.arch, BITS[MACHINES[self.arch]]))

    # --- product names
    def product(self, folder):
        if not os.path.isdir(folder):
            self.problem("PRODUCT_DIR %s: no such folder" % folder)
            return
        count = 0
        # A link would bring whatever it points to into the set, anything on
        # this machine: links are refused, and never followed.
        for parent, folders, files in os.walk(folder):
            folders.sort()
            relative = os.path.relpath(parent, folder)
            seen = {}
            for name in sorted(folders + files):
                count += 1
                path = name if relative == "." else os.path.join(relative, name)
                shown = "".join("?" if unicodedata.category(c) == "Cc" else c
                                for c in path.encode("utf-8", "surrogateescape").decode("utf-8", "replace"))
                if os.path.islink(os.path.join(parent, name)):
                    self.problem("PRODUCT_DIR holds '%s', a symbolic link: only files and folders"
                                 " go into a set" % shown)
                    continue
                reason = self.name_problem(name, path)
                if reason:
                    self.problem("PRODUCT_DIR holds '%s', a name Windows cannot hold: %s" % (shown, reason))
                    continue
                twin = seen.setdefault(name.upper(), shown)
                if twin != shown:
                    self.problem("PRODUCT_DIR holds '%s' and '%s', names Windows cannot hold side by"
                                 " side: they differ only in letter case" % (twin, shown))
        if count == 0:
            self.problem("PRODUCT_DIR %s is empty" % folder)

    @staticmethod
    def name_problem(name, path):
        try:
            os.fsencode(name).decode("utf-8")
        except UnicodeDecodeError:
            return "it is not UTF-8"
        if any(unicodedata.category(c) == "Cc" for c in name):
            return "it holds a control character"
        reserved = sorted(RESERVED & set(name))
        if reserved:
            return "none of <>:\"\\|?* (it holds %s)" % "".join(reserved)
        if name[-1] in ". ":
            return "it ends in a dot or a space, which Windows drops"
        if name.split(".")[0].rstrip(" ").upper() in DEVICE_NAMES:
            return "%s names a device" % name.split(".")[0]
        if utf16_length(name) > MAX_PART:
            return "a name of more than %d characters" % MAX_PART
        windows_path = PRODUCT_ROOT + path.replace("/", "\\")
        if utf16_length(windows_path) > MAX_PATH:
            return "as %s it would be longer than %d characters" % (windows_path[:20] + "...", MAX_PATH)
        return None

    # --- where the set goes
    def out_dir(self, out, inputs):
        out_abs = os.path.realpath(out)
        for given in inputs:
            input_abs = os.path.realpath(given)
            if (input_abs + "/").startswith(out_abs.rstrip("/") + "/"):
                self.problem("OUT_DIR %s holds the input %s" % (out, given))
            elif (out_abs + "/").startswith(input_abs.rstrip("/") + "/"):
                self.problem("OUT_DIR %s lies inside the input %s" % (out, given))
        if os.path.islink(out) or (os.path.exists(out) and not os.path.isdir(out)):
            self.problem("OUT_DIR %s exists and is not a folder" % out)
            return
        if not os.path.isdir(out):
            return
        for entry in sorted(os.listdir(out)):
            path = os.path.join(out, entry)
            if entry == "folder" and os.path.isdir(path) and not os.path.islink(path):
                for name in sorted(os.listdir(path)):
                    inner = os.path.join(path, name)
                    if name not in SET_FILES or not os.path.isfile(inner) or os.path.islink(inner):
                        self.problem("OUT_DIR %s is not a set made by make-set (%s); not replacing it"
                                     % (out, inner))
                        return
            elif entry not in SET_TOP or not os.path.isfile(path) or os.path.islink(path):
                self.problem("OUT_DIR %s is not a set made by make-set (%s); not replacing it" % (out, path))
                return

    def certificate(self, path):
        if not os.path.isfile(path):
            self.problem("--sign %s: no such file" % path)
            return
        with open(path, "rb") as opened:
            head = opened.read(32)
        if not is_pkcs12(head):
            self.problem("--sign %s is not a PKCS#12 (.pfx) file; openssl pkcs12 -export makes one"
                         " from a certificate and its key" % path)
            return
        # openssl takes the password from the environment, never the command line.
        base = ["openssl", "pkcs12", "-in", path, "-noout"]
        if "SIGN_PASSWORD" in os.environ:
            base += ["-passin", "env:SIGN_PASSWORD"]
        else:
            base += ["-passin", "pass:"]
        for extra in ([], ["-legacy"]):
            if subprocess.run(base + extra, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL).returncode == 0:
                return
        if "SIGN_PASSWORD" not in os.environ:
            self.problem("--sign %s: SIGN_PASSWORD is not set; it holds the certificate's password"
                         % path)
        else:
            self.problem("--sign %s cannot be opened with the password in SIGN_PASSWORD" % path)

    def timestamp(self, url):
        """Whether the timestamp server answers at all: found now, not after the build."""
        address = urllib.parse.urlsplit(url)
        try:
            port = address.port or (443 if address.scheme == "https" else 80)
            socket.create_connection((address.hostname, port), timeout=15).close()
        except (OSError, ValueError) as error:
            reason = getattr(error, "strerror", None) or str(error) or type(error).__name__
            self.problem("--timestamp %s: the server cannot be reached (%s)" % (url, reason))


def sample_hint(path):
    """For an input named in this checkout's build folders, the command that makes it."""
    relative = os.path.relpath(os.path.abspath(path), ROOT)
    if relative.split(os.sep)[0] == "build":
        return " (the sample's build outputs: scripts/build makes them)"
    return ""


def is_pkcs12(head):
    """Whether the bytes start a PKCS#12 file: a DER SEQUENCE whose first
    element is the INTEGER 3, the format's version. A PEM certificate or key
    is text and fails at once."""
    if len(head) < 5 or head[0] != 0x30:
        return False
    at = 2 + (head[1] & 0x7F if head[1] & 0x80 else 0)
    return head[at:at + 3] == b"\x02\x01\x03"


def check(argv):
    if len(argv) not in (5, 6, 7):
        sys.stderr.write(__doc__)
        return 2
    arch, setup, product, libraries, out = argv[:5]
    checker = Checker(arch)
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if epoch is not None and not epoch.isdigit():
        checker.problem("SOURCE_DATE_EPOCH is not a number of seconds")
    values = checker.settings(os.environ)
    checker.setup(setup)
    checker.product(product)
    found = checker.libraries(libraries)
    checker.out_dir(out, [setup, product, libraries])
    if len(argv) >= 6:
        checker.certificate(argv[5])
    if len(argv) == 7:
        checker.timestamp(argv[6])
    for warning in checker.warnings:
        sys.stderr.write("make-set: warning: %s\n" % warning)
    for problem in checker.problems:
        sys.stderr.write("make-set: %s\n" % problem)
    if checker.problems:
        return 1
    out_stream = sys.stdout.buffer
    for path in found:
        out_stream.write(b"library=" + os.fsencode(path) + b"\0")
    for name, value in values.items():
        out_stream.write(b"setting=" + os.fsencode("%s=%s" % (name, value)) + b"\0")
    out_stream.write(b"setup_signed=%d\0" % checker.setup_signed)
    return 0


def flag_utf8(path):
    """Sets bit 11 in the central and local header of every non-ASCII name."""
    with open(path, "r+b") as archive:
        data = bytearray(archive.read())
        end = data.rfind(b"PK\5\6")
        if end < 0:
            raise SystemExit("%s: no ZIP directory" % path)
        count, _, directory = struct.unpack_from("<HII", data, end + 10)
        at = directory
        for _ in range(count):
            if data[at:at + 4] != b"PK\1\2":
                raise SystemExit("%s: damaged ZIP directory" % path)
            flags, = struct.unpack_from("<H", data, at + 8)
            name_length, extra_length, comment_length = struct.unpack_from("<HHH", data, at + 28)
            local, = struct.unpack_from("<I", data, at + 42)
            name = bytes(data[at + 46:at + 46 + name_length])
            if any(byte >= 0x80 for byte in name):
                name.decode("utf-8")  # the product check let only UTF-8 through
                struct.pack_into("<H", data, at + 8, flags | 0x800)
                local_flags, = struct.unpack_from("<H", data, local + 6)
                struct.pack_into("<H", data, local + 6, local_flags | 0x800)
            at += 46 + name_length + extra_length + comment_length
        archive.seek(0)
        archive.write(data)


def main(argv):
    if len(argv) >= 2 and argv[1] == "settings":
        print_settings()
        return 0
    if len(argv) >= 2 and argv[1] == "check":
        return check(argv[2:])
    if len(argv) >= 4 and argv[1] == "unknown-option":
        given, valid = argv[2], argv[3:]
        near = difflib.get_close_matches(given, valid, n=1, cutoff=0.6)
        hint = ("did you mean %s? (make-set --help shows them all)" % near[0] if near
                else "make-set --help shows them all")
        sys.stderr.write("make-set: unknown option %s; %s\n" % (given, hint))
        return 0
    if len(argv) >= 3 and argv[1] == "flag-utf8":
        for path in argv[2:]:
            flag_utf8(path)
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
