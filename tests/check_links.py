#!/usr/bin/env python3
"""Checks that every relative link in the project's Markdown documents
resolves: the file exists and, where the link names a heading, the file has
that heading (anchors as GitHub makes them: lower case, punctuation dropped,
spaces to hyphens, a repeated heading numbered -1, -2, ...).

usage: tests/check_links.py
Prints each broken link as FILE:LINE: LINK and exits 1 if there is one.
"""
import functools
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


@functools.lru_cache(maxsize=None)
def anchors(path):
    found, seen, fenced = set(), {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            match = None if fenced else re.match(r"#{1,6} +(.*?) *#* *$", line)
            if not match:
                continue
            text = re.sub(r"[^\w\- ]", "", match.group(1).lower()).replace(" ", "-")
            count = seen.get(text, 0)
            seen[text] = count + 1
            found.add(text if count == 0 else "%s-%d" % (text, count))
    return found


def broken_links(document):
    broken, fenced = [], False
    with open(document, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            if line.startswith("```"):
                fenced = not fenced
            for target in ([] if fenced else LINK.findall(line)):
                if re.match(r"[a-z]+:", target):
                    continue
                path, _, anchor = target.partition("#")
                path = os.path.normpath(os.path.join(os.path.dirname(document), path)) if path else document
                if not os.path.exists(path) or (anchor and path.endswith(".md")
                                                and anchor not in anchors(path)):
                    broken.append("%s:%d: %s" % (os.path.relpath(document, ROOT), number, target))
    return broken


def main():
    documents = subprocess.run(["git", "ls-files", "*.md"], cwd=ROOT, check=True,
                               stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
    broken = [link for name in documents for link in broken_links(os.path.join(ROOT, name))]
    for link in broken:
        print(link)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main())
