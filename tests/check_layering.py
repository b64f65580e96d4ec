#!/usr/bin/env python3
"""Holds every `#include "..."` of src/ and pkunzip/ to tests/layering.txt.

usage: check_layering.py [SOURCE ROOT] [LAYERING FILE]

A module (a file's name without .h or .cpp) may include its own header and
the modules of the lines below its own in its folder's list. Each include
that goes upwards, sideways or outside the list, and each file of a module
that the list does not hold, is printed as FILE:LINE: what is wrong; then
the check fails. The defaults are this checkout and its tests/layering.txt.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
SOURCE = re.compile(r"^(\w+)\.(h|cpp)$")


def read_layers(path):
    """{folder: {module: layer number, 0 at the bottom}}, from path."""
    folders = {}
    lines = None
    with open(path, encoding="utf-8") as layering:
        for text in layering:
            text = text.split("#", 1)[0].strip()
            if not text:
                continue
            if text.startswith("[") and text.endswith("]"):
                lines = folders.setdefault(text[1:-1], [])
            elif lines is None:
                raise SystemExit(f"{path}: a layer comes before any [folder]")
            else:
                lines.append(text.split())
    return {
        folder: {module: len(lines) - 1 - number
                 for number, line in enumerate(lines) for module in line}
        for folder, lines in folders.items()
    }


def problems_in(root, folder, layers):
    """The FILE:LINE lines for one folder."""
    found = []
    for file_name in sorted(os.listdir(os.path.join(root, folder))):
        source = SOURCE.match(file_name)
        if source is None:
            continue
        shown = f"{folder}/{file_name}"
        module = source.group(1)
        if module not in layers:
            found.append(f"{shown}:1: the module {module} is in no layer of [{folder}]")
            continue
        with open(os.path.join(root, folder, file_name), encoding="utf-8") as text:
            for number, line in enumerate(text, 1):
                include = INCLUDE.match(line)
                if include is None:
                    continue
                header = include.group(1)
                named = re.fullmatch(r"(\w+)\.h", header)
                other = named.group(1) if named else None
                if other == module:
                    continue
                if other not in layers:
                    found.append(f'{shown}:{number}: #include "{header}" is outside the list of [{folder}]')
                elif layers[other] >= layers[module]:
                    where = "beside" if layers[other] == layers[module] else "above"
                    found.append(f'{shown}:{number}: #include "{header}": {other} is {where} {module}')
    return found


def main(arguments):
    here = os.path.dirname(os.path.abspath(__file__))
    root = arguments[0] if arguments else os.path.dirname(here)
    layering = arguments[1] if len(arguments) > 1 else os.path.join(here, "layering.txt")
    found = []
    for folder, layers in read_layers(layering).items():
        found += problems_in(root, folder, layers)
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} against the layers in {layering}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
