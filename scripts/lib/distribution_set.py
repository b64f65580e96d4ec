"""What a distribution set is, for every tool that makes, checks or tries
one (scripts/make-set, scripts/check-set, scripts/try-set), the Wine toolkit
and the tests: the names of its files and of the runtime libraries, what each
floppy disk holds, the reading of a Windows program's header, and the
checksum of a file.

The installer has its own table of these names, src/set_names.cpp; the set
tools' test holds LIBRARIES to it, and the sample's CMakeLists reads it.
Written for Debian's /usr/bin/python3 (make-set, for pefile) and any later
python3 alike: the standard library alone.
"""
import collections
import hashlib
import struct

INSTALLER = "INSTALL.EXE"
EXTRACTOR = "PKUNZIP.EXE"
# A --web set ships the extractor under this name; INSTALL.EXE renames it back.
WEB_EXTRACTOR = "PKUNZIP.WWW"
PROGRAMS = (INSTALLER, EXTRACTOR)
SETUP_ARCHIVE, PRODUCT_ARCHIVE, LIBRARY_ARCHIVE = ARCHIVES = (
    "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP")
# What folder/ holds: the programs and the three archives.
FOLDER_FILES = PROGRAMS + ARCHIVES
# The setup program, as it travels in Kelmoran.ZIP.
SETUP_PROGRAM = "Kelmoran.EXE"
# The runtime libraries in Tobrix.ZIP, in the order the installer places them.
LIBRARIES = ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")

# The two floppy disks: disk 1 starts the installation, disk 2 comes at its prompt.
DISKS = {1: (INSTALLER, EXTRACTOR, SETUP_ARCHIVE, PRODUCT_ARCHIVE), 2: (LIBRARY_ARCHIVE,)}
IMAGE_BYTES = 1474560  # a 1.44 MB floppy: 2880 sectors of 512 bytes
DISK_BYTES = 1457664  # what its FAT12 file system holds: 2847 clusters of 512 bytes
CLUSTER_BYTES = 512


def image_name(disk):
    """The file of a floppy's image in a set: disk1.img, disk2.img."""
    return "disk%d.img" % disk


# The machine field of a program's header, for the set's two architectures.
MACHINES = {0x014C: "i686", 0x8664: "x86_64"}
ARCHITECTURES = tuple(MACHINES.values())
BITS = {"i686": "32-bit", "x86_64": "64-bit"}
IMAGE_FILE_DLL = 0x2000
# Where the optional header's data directories start, by its magic number:
# PE32 (i686) or PE32+ (x86_64); the certificate table is their fifth entry.
DATA_DIRECTORIES = {0x10B: 96, 0x20B: 112}
SECURITY_ENTRY = 4

# What a program's header says: arch is "i686", "x86_64" or "machine
# 0xNNNN"; signed, whether it names a certificate table (an Authenticode
# signature, good or bad).
# damage, None for a program whose headers are sane and whose file holds
# every section's data, else what is wrong with it, in a few words; name,
# the OriginalFilename of its version resource, None where it gives none.
Program = collections.namedtuple("Program", "arch dll signed damage name")
# Windows loads no program of more sections than this.
LARGEST_SECTION_COUNT = 96
SECTION_BYTES = 40
ORIGINAL_FILENAME = "OriginalFilename\0".encode("utf-16-le")


def program_damage(data, offset):
    """What is wrong with the headers and sections of the program whose PE
    header is at offset of data, or None: a section count past what Windows
    loads, a section table past the end of the file, a section whose data
    the file does not hold whole."""
    if offset + 24 > len(data):
        return "its file header runs past the end of the file"
    count, = struct.unpack_from("<H", data, offset + 6)
    optional_size, = struct.unpack_from("<H", data, offset + 20)
    if count == 0 or count > LARGEST_SECTION_COUNT:
        return "a section count of %d" % count
    table = offset + 24 + optional_size
    if table + count * SECTION_BYTES > len(data):
        return "its section table runs past the end of the file (%d bytes)" % len(data)
    for number in range(count):
        size, start = struct.unpack_from("<II", data, table + number * SECTION_BYTES + 16)
        if size and start + size > len(data):
            return "cut short: section %d's data runs to byte %d, the file has %d" % (
                number + 1, start + size, len(data))
    return None


def original_filename(data):
    """The OriginalFilename of the version resource in data, None where it
    has none."""
    at = data.find(ORIGINAL_FILENAME)
    if at < 0:
        return None
    # The value follows its key, padded to a 32-bit boundary.
    at += len(ORIGINAL_FILENAME)
    at += -at % 4
    end = at
    while end + 1 < len(data) and data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le", "replace")


def read_program(data):
    """What the PE header of the bytes data says, or None where they hold
    none. Any bytes at all give one of the two, never an error."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    offset, = struct.unpack_from("<I", data, 0x3C)
    optional = offset + 24
    if optional > len(data) or data[offset:offset + 4] != b"PE\0\0":
        return None
    machine, = struct.unpack_from("<H", data, offset + 4)
    characteristics, = struct.unpack_from("<H", data, offset + 22)
    signed = False
    if optional + 2 <= len(data):
        magic, = struct.unpack_from("<H", data, optional)
        entry = optional + DATA_DIRECTORIES.get(magic, len(data)) + 8 * SECURITY_ENTRY
        if magic in DATA_DIRECTORIES and entry + 8 <= len(data):
            signed = struct.unpack_from("<I", data, entry + 4)[0] > 0
    return Program(MACHINES.get(machine, "machine 0x%04x" % machine),
                   bool(characteristics & IMAGE_FILE_DLL), signed, program_damage(data, offset),
                   original_filename(data))


def program_arch(path):
    """i686 or x86_64, for the Windows program at path; ValueError for a
    file that is none, or one for another processor."""
    with open(path, "rb") as f:
        program = read_program(f.read())
    if program is None:
        raise ValueError(path + " is no Windows program")
    if program.damage:
        raise ValueError("%s is damaged: %s" % (path, program.damage))
    if program.arch not in ARCHITECTURES:
        raise ValueError("%s is built for %s" % (path, program.arch))
    return program.arch


def sha256(path):
    """The SHA-256 of the file at path, in hexadecimal, as sha256sum prints it."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()
