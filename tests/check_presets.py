#!/usr/bin/env python3
"""Holds the test presets of CMakePresets.json to what the test command
relies on: each one fails when it finds no test to run, so that a stage
whose tests were never registered (a label mistyped, a tree not configured
for them) fails instead of passing with nothing run.

usage: check_presets.py [PRESETS FILE]
Prints each preset that falls short and exits 1 if there is one.
"""
import json
import os
import sys


def problems(presets):
    found = []
    tests = presets.get("testPresets", [])
    if not tests:
        found.append("no test presets")
    for preset in tests:
        action = preset.get("execution", {}).get("noTestsAction")
        if action != "error":
            found.append('test preset %s: "noTestsAction" is %s, not "error"'
                         % (preset.get("name"), json.dumps(action)))
    return found


def main(arguments):
    path = arguments[0] if arguments else os.path.join(
        os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "CMakePresets.json")
    with open(path, encoding="utf-8") as presets:
        found = problems(json.load(presets))
    for problem in found:
        print("%s: %s" % (os.path.basename(path), problem))
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
