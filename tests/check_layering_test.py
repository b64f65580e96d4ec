#!/usr/bin/env python3
"""The layering check on small planted trees: each fault it must report, with
its file and line, the includes it must let pass, and the layer list of the
tree's ARCHITECTURE.md held to its layering file.

usage: check_layering_test.py
"""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import case_table  # noqa: E402
import check_layering  # noqa: E402

LAYERS = """# top first
[low]
top
left right   # side by side
base
[other]
alone
"""

# The layers as the planted ARCHITECTURE.md gives them, bottom to top.
ARCHITECTURE = """# Architecture

Text before the list: `top` and `nothing` here are no layers.

<!-- The layers: module names. -->

The low ones (`low/`), bottom to top:

1. `base.h`, the bottom, which `PATHEXT` and `C:\\Kelmoran.COM` do not
   change.
2. `left` and `right.h`,
   side by side.
3. `top.cpp` on top.

The other one (`other/`):

1. `alone`.

<!-- End of the layers. -->

After the list: `base` is no layer either.
"""

# The files of the planted tree besides those of a case: each module
# includes what it may.
CLEAN = {
    "ARCHITECTURE.md": ARCHITECTURE,
    "low/top.cpp": '#include "top.h"\n#include <cstdio>\n#include "left.h"\n#include "base.h"\n',
    "low/top.h": '#include "right.h"\n#include <top.h>\n',
    "low/left.cpp": '#include "left.h"\n\n#include <base.h>\n',
    "low/left.h": "",
    "low/right.h": '  #  include "base.h"\n',
    "low/base.h": "#include <cstddef>\n#include<windows.h>\n",
    "low/notes.txt": '#include "top.h"\n',  # not a source file
    "other/alone.cpp": "#include <vector>\n",
}


def drifted(*changes):
    """ARCHITECTURE.md with each old text of changes, which must be in it,
    replaced by the new one after it."""
    text = ARCHITECTURE
    for old, new in zip(changes[::2], changes[1::2]):
        assert old in text
        text = text.replace(old, new)
    return {"ARCHITECTURE.md": text}


# (what is planted, the files it changes, what the check says)
CASES = [
    ("nothing", {}, []),
    ("upwards from a header", {"low/base.h": '#include <cstddef>\n#include "left.h"\n'},
     ['low/base.h:2: #include "left.h": left is above base']),
    ("upwards from a source", {"low/left.cpp": '#include "left.h"\n#include "top.h"\n'},
     ['low/left.cpp:2: #include "top.h": top is above left']),
    ("beside", {"low/right.h": '#include "left.h"\n'},
     ['low/right.h:1: #include "left.h": left is beside right']),
    ("another folder's header", {"other/alone.cpp": '#include "base.h"\n'},
     ['other/alone.cpp:1: #include "base.h" is outside the list of [other]']),
    ("a header by its path", {"low/top.cpp": '#include "../low/base.h"\n'},
     ['low/top.cpp:1: #include "../low/base.h" is outside the list of [low]']),
    ("a header nobody listed", {"low/top.h": '#include "config.h"\n'},
     ['low/top.h:1: #include "config.h" is outside the list of [low]']),
    ("a module in no layer", {"low/extra.cpp": '#include "base.h"\n'},
     ["low/extra.cpp:1: the module extra is in no layer of [low]"]),
    ("upwards in angle brackets", {"low/base.h": "#include <cstddef>\n#include <left.h>\n"},
     ["low/base.h:2: #include <left.h>: left is above base"]),
    ("beside in angle brackets, unspaced", {"low/right.h": "#include<left.h>\n"},
     ["low/right.h:1: #include <left.h>: left is beside right"]),
    ("another folder's header in angle brackets", {"other/alone.cpp": "#include <base.h>\n"},
     ["other/alone.cpp:1: #include <base.h> is outside the list of [other]"]),
    ("a header by its path in angle brackets", {"low/top.cpp": "#include <../low/base.h>\n"},
     ["low/top.cpp:1: #include <../low/base.h> is outside the list of [low]"]),
    ("upwards, spaced after the #", {"low/left.cpp": '#  include "top.h"\n'},
     ['low/left.cpp:1: #include "top.h": top is above left']),
    ("upwards, tabs about the #", {"low/base.h": '\t#\tinclude\t"right.h"\n'},
     ['low/base.h:1: #include "right.h": right is above base']),
    ("upwards in angle brackets, spaced", {"low/left.h": "  # include  <top.h>\n"},
     ["low/left.h:1: #include <top.h>: top is above left"]),
    ("a layer's module moved up in the document",
     drifted("1. `base.h`, the bottom", "1. The bottom"),
     ["ARCHITECTURE.md:9: layer 1 of `low/` holds nothing, the list's base"]),
    ("a module put on the wrong layer of the document",
     drifted("2. `left` and `right.h`,", "2. `left`,", "3. `top.cpp` on top.", "3. `right` and `top.cpp`."),
     ["ARCHITECTURE.md:11: layer 2 of `low/` holds left, the list's left right",
      "ARCHITECTURE.md:13: layer 3 of `low/` holds right top, the list's top"]),
    ("a module on a continuation line",
     drifted("   side by side.", "   side by side, with `top`."),
     ["ARCHITECTURE.md:11: layer 2 of `low/` holds left right top, the list's left right"]),
    ("a module the list does not hold",
     drifted("1. `alone`.", "1. `alone` and `lonely`."),
     ["ARCHITECTURE.md:17: layer 1 of `other/` holds alone lonely, the list's alone"]),
    ("a layer too many in the document",
     drifted("3. `top.cpp` on top.", "3. `top.cpp`.\n4. `main.cpp` on top."),
     ["ARCHITECTURE.md:14: layer 4 of `low/` holds main, the list's nothing"]),
    ("a layer too few in the document",
     drifted("2. `left` and `right.h`,\n   side by side.\n3. `top.cpp` on top.",
             "2. `left` and `right.h`, side by side, with `top` above."),
     ["ARCHITECTURE.md:11: layer 2 of `low/` holds left right top, the list's left right",
      "ARCHITECTURE.md:11: no layer 3 of `low/`, the list's top"]),
    ("a folder missing from the document",
     drifted("The other one (`other/`):\n\n1. `alone`.\n", ""),
     ["ARCHITECTURE.md:1: no layers of `other/`, which layering.txt lists"]),
    ("a folder the list does not hold",
     drifted("<!-- End", "A third (`third/`):\n\n1. `lone`.\n\n<!-- End"),
     ["ARCHITECTURE.md:19: layers of `third/`, which layering.txt does not list"]),
    ("the document's list without its comments",
     drifted("<!-- The layers: module names. -->", ""),
     ["ARCHITECTURE.md:1: no layer list between <!-- The layers: ... and <!-- End of the layers. -->"]),
    ("a folder with no layers in the document",
     drifted("1. `alone`.\n", ""),
     ["ARCHITECTURE.md:15: no layer 1 of `other/`, the list's alone"]),
    ("no document", {"ARCHITECTURE.md": None},
     ["ARCHITECTURE.md: missing, and with it the layer list of the document"]),
]


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
            if text is None:
                continue
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write(text)
        layering = os.path.join(root, "layering.txt")
        with open(layering, "w", encoding="utf-8") as out:
            out.write(LAYERS)
        output = io.StringIO()
        with contextlib.redirect_stdout(output):
            status = check_layering.main([root, layering])
        lines = output.getvalue().splitlines()
        return status, lines[:-1] if status else lines


def main():
    return case_table.run_rows(CASES, lambda planted: check({**CLEAN, **planted}))


if __name__ == "__main__":
    sys.exit(main())
