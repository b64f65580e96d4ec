#!/usr/bin/env python3
"""Holds every include of a project header in src/ and pkunzip/ to
tests/layering.txt, and the layer list of ARCHITECTURE.md to the same file.

usage: check_layering.py [SOURCE ROOT] [LAYERING FILE]

A module (a file's name without .h or .cpp) may include its own header and
the modules of the lines below its own in its folder's list. Each include
that goes upwards, sideways or outside the list, and each file of a module
that the list does not hold, is printed as FILE:LINE: what is wrong; then
the check fails. An include of a project header counts in either form,
"name.h" or <name.h>, however it is spaced; <name.h> of a name that no
folder of the list holds is the system's. ARCHITECTURE.md (in SOURCE ROOT)
must give each folder's layers, bottom to top, with the same modules on each
as the list, or its differences are printed too. The defaults are this
checkout and its tests/layering.txt.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]*)"|<([^>]*)>)')
SOURCE = re.compile(r"^(\w+)\.(h|cpp)$")
# ARCHITECTURE.md's layer list lies between these two comments.
LIST_BEGINS = "<!-- The layers:"
LIST_ENDS = "<!-- End of the layers. -->"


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


def read_lines(path):
    """{folder: [set of modules of each line, bottom first]}, from path."""
    layers = read_layers(path)
    return {
        folder: [{module for module, layer in modules.items() if layer == number}
                 for number in range(max(modules.values()) + 1)]
        for folder, modules in layers.items() if modules
    }


def project_headers(root, folders):
    """The names of the headers that the listed folders hold or make."""
    names = set()
    for folder, layers in folders.items():
        names.update(f"{module}.h" for module in layers)
        path = os.path.join(root, folder)
        if os.path.isdir(path):
            names.update(name for name in os.listdir(path) if name.endswith(".h"))
    return names


def problems_in(root, folder, layers, headers):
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
                header = include.group(1) if include.group(1) is not None else include.group(2)
                written = f'"{header}"' if include.group(1) is not None else f"<{header}>"
                if include.group(2) is not None and os.path.basename(header) not in headers:
                    continue
                named = re.fullmatch(r"(\w+)\.h", header)
                other = named.group(1) if named else None
                if other == module:
                    continue
                if other not in layers:
                    found.append(f"{shown}:{number}: #include {written} is outside the list of [{folder}]")
                elif layers[other] >= layers[module]:
                    where = "beside" if layers[other] == layers[module] else "above"
                    found.append(f"{shown}:{number}: #include {written}: {other} is {where} {module}")
    return found


def documented_lines(path):
    """{folder: [(line number, set of modules of each layer)], bottom first}
    and {folder: its line number}, from the layer list of the document at
    path: each folder's list begins at a line that names the folder as
    `folder/`, each layer is a numbered item, and its modules are the names
    in backticks that are written as modules are (lower case, with .h or
    .cpp or without)."""
    folders, where, lines, inside = {}, {}, None, False
    with open(path, encoding="utf-8") as document:
        for number, text in enumerate(document, 1):
            if text.startswith(LIST_BEGINS):
                inside = True
            elif text.startswith(LIST_ENDS):
                inside = False
            elif inside:
                folder = re.search(r"`(\w+)/`", text)
                item = re.match(r"\d+\.\s", text)
                if folder and not item:
                    lines = folders.setdefault(folder.group(1), [])
                    where.setdefault(folder.group(1), number)
                elif item and lines is not None:
                    lines.append((number, set()))
                if lines and (item or text.startswith(" ")):
                    lines[-1][1].update(re.findall(r"`([a-z][a-z0-9_]*)(?:\.h|\.cpp)?`", text))
    return folders, where


def architecture_problems(path, layering):
    """How the document's layer list differs from the layering file's."""
    shown = os.path.basename(path)
    if not os.path.isfile(path):
        return [f"{shown}: missing, and with it the layer list of the document"]
    documented, where = documented_lines(path)
    if not documented:
        return [f"{shown}:1: no layer list between {LIST_BEGINS} ... and {LIST_ENDS}"]
    found = []
    listed = read_lines(layering)
    for folder in sorted(set(listed) | set(documented)):
        if folder not in documented:
            found.append(f"{shown}:1: no layers of `{folder}/`, which {os.path.basename(layering)} lists")
            continue
        if folder not in listed:
            found.append(f"{shown}:{where[folder]}: layers of `{folder}/`, "
                         f"which {os.path.basename(layering)} does not list")
            continue
        for layer, (number, modules) in enumerate(documented[folder]):
            expected = listed[folder][layer] if layer < len(listed[folder]) else set()
            if modules != expected:
                found.append(f"{shown}:{number}: layer {layer + 1} of `{folder}/` holds "
                             f"{' '.join(sorted(modules)) or 'nothing'}, the list's "
                             f"{' '.join(sorted(expected)) or 'nothing'}")
        last = documented[folder][-1][0] if documented[folder] else where[folder]
        for layer in range(len(documented[folder]), len(listed[folder])):
            found.append(f"{shown}:{last}: no layer {layer + 1} of `{folder}/`, "
                         f"the list's {' '.join(sorted(listed[folder][layer]))}")
    return found


def main(arguments):
    here = os.path.dirname(os.path.abspath(__file__))
    root = arguments[0] if arguments else os.path.dirname(here)
    layering = arguments[1] if len(arguments) > 1 else os.path.join(here, "layering.txt")
    found = []
    folders = read_layers(layering)
    headers = project_headers(root, folders)
    for folder, layers in folders.items():
        found += problems_in(root, folder, layers, headers)
    found += architecture_problems(os.path.join(root, "ARCHITECTURE.md"), layering)
    for problem in found:
        print(problem)
    if found:
        print(f"{len(found)} against the layers in {layering}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
