#!/usr/bin/env python3
"""The layering check on small planted trees: each fault it must report, with
its file and line, and the includes it must let pass.

usage: check_layering_test.py
"""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layering  # noqa: E402

LAYERS = """# top first
[low]
top
left right   # side by side
base
[other]
alone
"""

# The files of the planted tree besides those of a case: each module
# includes what it may.
CLEAN = {
    "low/top.cpp": '#include "top.h"\n#include <cstdio>\n#include "left.h"\n#include "base.h"\n',
    "low/top.h": '#include "right.h"\n',
    "low/left.cpp": '#include "left.h"\n\n#include "base.h"\n',
    "low/left.h": "",
    "low/right.h": '  #  include "base.h"\n',
    "low/base.h": "#include <cstddef>\n",
    "low/notes.txt": '#include "top.h"\n',  # not a source file
    "other/alone.cpp": "",
}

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
]


def check(files):
    with tempfile.TemporaryDirectory() as root:
        for name, text in files.items():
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
    failures = 0
    for label, planted, expected in CASES:
        status, said = check({**CLEAN, **planted})
        if said != expected or status != (1 if expected else 0):
            failures += 1
            print(f"FAIL  {label}: status {status}, said {said}, expected {expected}")
        else:
            print(f"ok    {label}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
