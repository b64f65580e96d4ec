#!/usr/bin/env python3
"""The link check on small documents in a scratch folder: each broken link it
must report, with its file and line, and the links and code it must let pass.

usage: check_links_test.py
"""
import contextlib
import io
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import case_table  # noqa: E402
import check_links  # noqa: E402

# The documents beside the one of each case.
OTHERS = {
    "there.md": "# There\n\n## The user's files in `C:\\`\n\n## Twice\n\n## Twice\n",
    "docs/inner.md": "# Inner\n\nBack [up](../there.md#there).\n",
    "picture.png": "",
}

# (what is planted in doc.md, what the check says)
CASES = [
    ("a link on one line", "See [there](there.md).\n", []),
    ("a link on one line, to nothing", "See [gone](gone.md).\n", ["doc.md:1: gone.md"]),
    ("a wrapped link to nothing", "Text, and see [the\nmissing document](gone.md) here.\n",
     ["doc.md:2: gone.md"]),
    ("a link wrapped over three lines", "A [link\nwhose text\nwraps](gone.md#part).\n",
     ["doc.md:3: gone.md#part"]),
    ("a wrapped link that resolves", "Read [the other\ndocument](there.md) first.\n", []),
    ("the target after a line break", "Read [this](\nthere.md).\n", []),
    ("the target after a line break, to nothing", "Read [this](\ngone.md).\n", ["doc.md:2: gone.md"]),
    ("a heading", "[t](there.md#there)\n", []),
    ("a missing heading", "Line one.\n[t](there.md#nowhere)\n", ["doc.md:2: there.md#nowhere"]),
    ("a wrapped link to a missing heading", "[the\nplace](there.md#nowhere)\n",
     ["doc.md:2: there.md#nowhere"]),
    ("a heading with code in it", "[t](there.md#the-users-files-in-c)\n", []),
    ("a repeated heading", "[t](there.md#twice-1)\n", []),
    ("a heading repeated fewer times", "[t](there.md#twice-2)\n", ["doc.md:1: there.md#twice-2"]),
    ("a heading of its own", "# Here\n\n[t](#here) and [u](#not-here)\n", ["doc.md:3: #not-here"]),
    ("a folder's document and a picture", "[i](docs/inner.md) ![p](picture.png)\n", []),
    ("a picture that is not there", "![p](gone.png)\n", ["doc.md:1: gone.png"]),
    ("a link with a title", '[t](there.md "the other")\n', []),
    ("a web address", "[w](https://example.com/gone.md)\n", []),
    ("a fenced block", "```sh\n[x](gone.md)\n```\n[y](also-gone.md)\n", ["doc.md:4: also-gone.md"]),
    ("a fence of tildes, with a longer close", "~~~\n[x](gone.md)\n~~~~\n", []),
    ("a fence inside a list", "- item\n  ```\n  [x](gone.md)\n  ```\n", []),
    ("a code span", "Write `[x](gone.md)` for a link.\n", []),
    ("a code span of two backticks", "Write ``[x](`gone`.md)`` for a link.\n", []),
    ("a code span that wraps", "Write `[x]\n(gone.md)` for a link.\n", []),
    ("a link beside a code span", "`code` and [x](gone.md)\n", ["doc.md:1: gone.md"]),
    ("text over a paragraph's end is no link", "[a\n\nb](gone.md)\n", []),
]


def check(text):
    """The check's status and lines for doc.md holding text."""
    with tempfile.TemporaryDirectory() as root:
        for name, content in {**OTHERS, "doc.md": text}.items():
            os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
            with open(os.path.join(root, name), "w", encoding="utf-8") as out:
                out.write(content)
        output = io.StringIO()
        here = os.getcwd()
        os.chdir(root)
        try:
            with contextlib.redirect_stdout(output):
                status = check_links.main(["doc.md", "there.md", "docs/inner.md"])
        finally:
            os.chdir(here)
            check_links.anchors.cache_clear()
        return status, output.getvalue().splitlines()


def main():
    return case_table.run_rows(CASES, check)


if __name__ == "__main__":
    sys.exit(main())
