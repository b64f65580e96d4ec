#!/usr/bin/env python3
"""Checks what Windows reads from the programs before running any code.

usage: check_exe.py <mingw build folder>...

For every program in PROGRAMS, in each build folder: imports only from
KERNEL32.dll and msvcrt.dll, stripped, a manifest with the program's
execution level and the supported Windows versions, a version resource with
the build's names and version (read from the folder's CMakeCache.txt), the
run-from-swap flags where the program needs them, and a valid checksum if it
has one. Needs pefile (Debian's python3-pefile, for /usr/bin/python3).
"""
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
from collections import namedtuple

import pefile

Program = namedtuple("Program", "description execution_level run_from_swap")

PROGRAMS = {
    # Writes into C:\ and the System folder, and runs from a floppy that is changed.
    "INSTALL.EXE": Program("Programma di installazione", "requireAdministrator", True),
    # Started by the elevated installer, or by hand: no rights of its own.
    "PKUNZIP.EXE": Program("Estrattore di archivi ZIP", "asInvoker", False),
}

IMPORTS = ["KERNEL32.dll", "msvcrt.dll"]
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}": "Vista",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "7",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "8",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "8.1",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "10 and 11",
}
RUN_FROM_SWAP = (pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP"]
                 | pefile.IMAGE_CHARACTERISTICS["IMAGE_FILE_NET_RUN_FROM_SWAP"])
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPATIBILITY = "{urn:schemas-microsoft-com:compatibility.v1}"
failures = []


def check(condition, what, found=None):
    """Reports one assertion; found tells what was there instead."""
    if not condition and found is not None:
        what += " (found %s)" % found
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def build_settings(folder):
    cache = open(os.path.join(folder, "CMakeCache.txt"), encoding="utf-8").read()

    def setting(name):
        found = re.search(r"^%s:\w+=(.*)$" % name, cache, re.M)
        return found.group(1) if found else None

    return {name: setting(name) for name in
            ("INSTALL_VERSION", "INSTALL_COMPANY_NAME", "INSTALL_PRODUCT_NAME", "INSTALL_COPYRIGHT")}


def resource(pe, type_id, name_id=1):
    """The bytes of resource name_id of type type_id (any language), or None."""
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return None
    for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if entry.id != type_id:
            continue
        for name in entry.directory.entries:
            if name.id == name_id and name.directory.entries:
                data = name.directory.entries[0].data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def version_strings(pe):
    strings = {}
    for info in getattr(pe, "FileInfo", [[]])[0]:
        if info.Key == b"StringFileInfo":
            for table in info.StringTable:
                strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    return strings


def check_imports(label, pe):
    dlls = sorted(entry.dll.decode() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", []))
    check(dlls == IMPORTS, "%s: imports only %s" % (label, " and ".join(IMPORTS)), " ".join(dlls))


def check_stripped(label, pe):
    header = pe.FILE_HEADER
    debug = [s.Name.rstrip(b"\0").decode() for s in pe.sections
             if s.Name.startswith(b".debug") or s.Name.startswith(b"/")]
    check(header.PointerToSymbolTable == 0 and header.NumberOfSymbols == 0 and not debug,
          "%s: stripped" % label, "%d symbols, sections %s" % (header.NumberOfSymbols, debug))


def check_manifest(label, pe, program):
    data = resource(pe, pefile.RESOURCE_TYPE["RT_MANIFEST"])
    if data is None:
        check(False, "%s: has a manifest" % label)
        return
    try:
        manifest = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        check(False, "%s: manifest is well-formed XML (%s)" % (label, error))
        return
    # Windows refuses to start a program whose manifest it cannot read; Wine
    # starts it all the same, so the Wine runs prove nothing here.
    check(manifest.tag == ASM_V1 + "assembly" and manifest.get("manifestVersion") == "1.0",
          "%s: manifest is an assembly, manifestVersion 1.0" % label,
          "%s %s" % (manifest.tag, manifest.get("manifestVersion")))
    levels = manifest.findall(".//%srequestedExecutionLevel" % ASM_V3)
    found = [(level.get("level"), level.get("uiAccess")) for level in levels]
    check(found == [(program.execution_level, "false")],
          '%s: manifest asks for level="%s" uiAccess="false"' % (label, program.execution_level), found)
    ids = {entry.get("Id") for entry in manifest.findall(".//%ssupportedOS" % COMPATIBILITY)}
    missing = [name for guid, name in SUPPORTED_OS.items() if guid not in ids]
    check(not missing, "%s: manifest declares Windows %s" % (label, ", ".join(SUPPORTED_OS.values())),
          "no " + ", ".join(missing))


def check_version(label, pe, file_name, program, settings):
    version = settings["INSTALL_VERSION"]
    expected = {
        "FileDescription": program.description,
        "ProductName": settings["INSTALL_PRODUCT_NAME"],
        "CompanyName": settings["INSTALL_COMPANY_NAME"],
        "FileVersion": version,
        "ProductVersion": version,
        "OriginalFilename": file_name,
        "InternalName": os.path.splitext(file_name)[0],
    }
    strings = version_strings(pe)
    for key, value in expected.items():
        check(strings.get(key) == value, "%s: %s is %r" % (label, key, value), repr(strings.get(key)))
    # Unset, the copyright names the company and the year of the build.
    copyright = (re.escape(settings["INSTALL_COPYRIGHT"]) if settings["INSTALL_COPYRIGHT"]
                 else r"© %s \d{4}" % re.escape(settings["INSTALL_COMPANY_NAME"]))
    check(re.fullmatch(copyright, strings.get("LegalCopyright", "")) is not None,
          "%s: LegalCopyright is %s" % (label, copyright), repr(strings.get("LegalCopyright")))
    numbers = [int(part) for part in version.split(".")] + [0, 0, 0]
    fixed = getattr(pe, "VS_FIXEDFILEINFO", [None])[0]
    found = "no version resource" if fixed is None else [
        fixed.FileVersionMS >> 16, fixed.FileVersionMS & 0xFFFF,
        fixed.FileVersionLS >> 16, fixed.FileVersionLS & 0xFFFF]
    check(found == numbers[:4], "%s: file version numbers %s" % (label, numbers[:4]), found)


def check_header(label, pe, program):
    characteristics = pe.FILE_HEADER.Characteristics
    if program.run_from_swap:
        check(characteristics & RUN_FROM_SWAP == RUN_FROM_SWAP,
              "%s: runs from swap off removable media and the network" % label,
              "characteristics 0x%04x" % characteristics)
    # The linker writes a checksum; whatever changes the header must keep it true.
    check(pe.OPTIONAL_HEADER.CheckSum == 0 or pe.verify_checksum(), "%s: image checksum is valid" % label,
          "0x%08x, should be 0x%08x" % (pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum()))


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    for folder in argv[1:]:
        settings = build_settings(folder)
        for file_name, program in PROGRAMS.items():
            path = os.path.join(folder, file_name)
            label = os.path.relpath(path)
            if not os.path.isfile(path):
                check(False, "%s: exists" % label)
                continue
            pe = pefile.PE(path)
            check_imports(label, pe)
            check_stripped(label, pe)
            check_manifest(label, pe, program)
            check_version(label, pe, file_name, program, settings)
            check_header(label, pe, program)
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
