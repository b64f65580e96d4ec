#!/usr/bin/env python3
"""Checks that every relative link in the project's Markdown documents
resolves: the file exists and, where the link names a heading, the file has
that heading (anchors as GitHub makes them: lower case, punctuation dropped,
spaces to hyphens, a repeated heading numbered -1, -2, ...).

usage: tests/check_links.py [DOCUMENT...]
Prints each broken link as FILE:LINE: LINK and exits 1 if there is one. A
link's text may wrap over lines; links inside code, fenced or in backticks,
are only examples. The default documents are the checkout's *.md files.
"""
import functools
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
# The text of a link may wrap, but not over an empty line: a paragraph ends
# there. The target follows the closing bracket at once.
LINK = re.compile(r"\[((?:[^\]\n]|\n(?![ \t]*\n))*)\]\(\s*([^)\s]+)[^)]*\)")
FENCE = re.compile(r" {0,3}(`{3,}|~{3,})")
CODE_SPAN = re.compile(r"(`+)((?:(?!\n[ \t]*\n)[\s\S])*?)(?<!`)\1(?!`)")


def blank(text):
    """The text with its newlines only, so that line numbers stay."""
    return re.sub(r"[^\n]", " ", text)


def without_fences(text):
    """A document with its fenced blocks blanked out."""
    lines, fence = [], None
    for line in text.splitlines(keepends=True):
        opening = FENCE.match(line)
        if fence is None and opening:
            fence = opening.group(1)
            lines.append(blank(line))
        elif fence is not None:
            closing = FENCE.match(line)
            if closing and closing.group(1)[0] == fence[0] and len(closing.group(1)) >= len(fence) \
                    and not line.strip().strip(fence[0]):
                fence = None
            lines.append(blank(line))
        else:
            lines.append(line)
    return "".join(lines)


def without_code(text):
    """A document with its fenced blocks and code spans blanked out."""
    return CODE_SPAN.sub(lambda span: blank(span.group(0)), without_fences(text))


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def anchors(path):
    found, seen = set(), {}
    # A heading's code spans count: their text is in its anchor.
    for line in without_fences(read(path)).splitlines():
        match = re.match(r"#{1,6} +(.*?) *#* *$", line)
        if not match:
            continue
        text = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
        count = seen.get(text, 0)
        seen[text] = count + 1
        found.add(text if count == 0 else "%s-%d" % (text, count))
    return found


def broken_links(document, root=ROOT):
    broken = []
    text = without_code(read(document))
    for link in LINK.finditer(text):
        target = link.group(2)
        if re.match(r"[a-z]+:", target):
            continue
        path, _, anchor = target.partition("#")
        path = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
        if not os.path.exists(path) or (anchor and path.endswith(".md") and anchor not in anchors(path)):
            number = text.count("\n", 0, link.start(2)) + 1
            broken.append("%s:%d: %s" % (os.path.relpath(document, root), number, target))
    return broken


def main(arguments):
    if arguments:
        documents, root = [os.path.abspath(name) for name in arguments], os.getcwd()
    else:
        listed = subprocess.run(["git", "ls-files", "*.md"], cwd=ROOT, check=True,
                                stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
        documents, root = [os.path.join(ROOT, name) for name in listed], ROOT
    broken = [link for document in documents for link in broken_links(document, root)]
    for link in broken:
        print(link)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
