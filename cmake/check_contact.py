#!/usr/bin/env python3
"""Refuses a contact setting that the closing notice could not show.

usage: check_contact.py <setting>=<value>...

Values are UTF-8. The notice goes to a Western European console (code page
850) or to a file read in Windows' own code page (1252), so every character
must exist in both; a control character would break the notice's layout, and
an empty value would leave a blank in it.
Prints one line per refused setting, naming it, and exits 1.
"""
import os
import sys
import unicodedata

CODE_PAGES = ("cp850", "cp1252")
CANNOT_SHOW = "; the installer's console could not show it"


def problem(value):
    """Why value cannot be shown, or None when it can."""
    if not value.strip():
        return "the value is empty; the notice would show a blank in its place"
    try:
        text = value.decode("utf-8")
    except UnicodeDecodeError:
        return "is not valid UTF-8" + CANNOT_SHOW
    for character in text:
        name = unicodedata.name(character, "U+%04X" % ord(character))
        if unicodedata.category(character) == "Cc":
            return "holds a control character (%s)%s" % (name, CANNOT_SHOW)
        for code_page in CODE_PAGES:
            try:
                character.encode(code_page)
            except UnicodeEncodeError:
                return '"%s" (%s) is not in code page %s%s' % (character, name, code_page[2:],
                                                                CANNOT_SHOW)
    return None


def main(argv):
    refused = 0
    for argument in argv[1:]:
        setting, _, value = os.fsencode(argument).partition(b"=")
        reason = problem(value)
        if reason:
            sys.stderr.write("%s: %s.\n" % (setting.decode("ascii", "replace"), reason))
            refused += 1
    return 1 if refused else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
