#!/usr/bin/env python3
"""Marks a PE executable to be copied to the swap file before it runs.

usage: run_from_swap.py <file.EXE>

Sets IMAGE_FILE_REMOVABLE_RUN_FROM_SWAP and IMAGE_FILE_NET_RUN_FROM_SWAP in
the file header, which GNU ld has no option for. A non-zero image checksum is
brought up to date; a zero one (what ld writes) stays zero.
"""
import struct
import sys

REMOVABLE_RUN_FROM_SWAP = 0x0400
NET_RUN_FROM_SWAP = 0x0800


def checksum(image):
    """The PE image checksum of image, whose checksum field reads 0."""
    total = 0
    for (word,) in struct.iter_unpack("<H", image + b"\0" * (len(image) % 2)):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(image)) & 0xFFFFFFFF


def mark(image):
    """image with the flags set, or a ValueError if it is not a PE file."""
    image = bytearray(image)
    if image[:2] != b"MZ" or len(image) < 0x40:
        raise ValueError("not an executable: no MZ header")
    pe = struct.unpack_from("<I", image, 0x3C)[0]
    if image[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE executable: no PE signature")
    characteristics_at = pe + 4 + 18
    checksum_at = pe + 4 + 20 + 64  # in the optional header, for PE32 and PE32+ alike
    if len(image) < checksum_at + 4:
        raise ValueError("not a PE executable: headers cut short")
    characteristics = struct.unpack_from("<H", image, characteristics_at)[0]
    characteristics |= REMOVABLE_RUN_FROM_SWAP | NET_RUN_FROM_SWAP
    struct.pack_into("<H", image, characteristics_at, characteristics)
    if struct.unpack_from("<I", image, checksum_at)[0] != 0:
        struct.pack_into("<I", image, checksum_at, 0)
        struct.pack_into("<I", image, checksum_at, checksum(bytes(image)))
    return bytes(image)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    path = argv[1]
    with open(path, "rb") as f:
        image = f.read()
    try:
        marked = mark(image)
    except ValueError as error:
        sys.stderr.write("run_from_swap.py: %s: %s\n" % (path, error))
        return 1
    if marked != image:
        with open(path, "wb") as f:
            f.write(marked)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
