#!/usr/bin/env python3
"""An accented contact name, on a console and in a file, under Wine.

usage: accented_contact.py <build folder to use, build/x86_64-accented or build/i686-accented>

Builds an INSTALL.EXE (that target alone) for the architecture the folder's
name starts with, whose contact name is "Assistenza Società", in that folder,
then runs it in a folder without a
distribution set, so that it goes straight to the closing notice: in a tmux
console, where the name must appear as such, and with its output sent to a
file, which must hold the bytes of the console's code page. Needs WINEPREFIX
set to a scratch prefix, never ~/.wine.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import InstallerMachine, build_arch, check, wait_for_file, windows_text  # noqa: E402

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NAME = "Assistenza Società"
# Wine takes its code pages from the Unix locale; C.UTF-8 also lets it write
# UTF-8 to the terminal.
LOCALE = {"LC_ALL": "C.UTF-8"}
OEM_CODE_PAGE = 437  # what Wine picks for that locale


def build(folder):
    # The architecture's own preset, in a tree of its own.
    subprocess.run(["cmake", "--preset", build_arch(folder), "-B", os.path.abspath(folder),
                    "-DINSTALL_CONTACT_NAME=" + NAME],
                   cwd=SOURCE, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", folder, "--target", "install_exe", "-j", "2"],
                   check=True, stdout=subprocess.DEVNULL)


def scenario_console(machine):
    machine.folder_without_set()
    with machine.console(r"cd /d D:\EMPTY && INSTALL.EXE", env=LOCALE) as console:
        check(console.wait_for("\n" + " " * 17 + NAME + "\n"), "console: the contact name reads " + NAME)
        console.answer("x")
        check(console.ended() == 2, "console: a key ends the run, exit status 2")


def scenario_file(machine, code_page):
    """Output sent to a file from a console whose code page is code_page."""
    machine.folder_without_set()
    output = os.path.join(machine.work, "EMPTY", "OUT.TXT")
    with machine.console(r"cd /d D:\EMPTY && chcp %d > NUL && INSTALL.EXE > OUT.TXT" % code_page,
                         env=LOCALE) as console:
        # The notice's key prompt goes to the file; the key wait stays on the console.
        written = wait_for_file(output, b"premere un tasto")
        console.answer("x", output=output)
        check(written and console.ended() == 2, "file, code page %d: the run ends" % code_page)
    expected = windows_text(machine.notice()).encode("cp%d" % code_page)
    data = open(output, "rb").read() if os.path.exists(output) else b""
    check(data.endswith(expected), "file, code page %d: the notice in that code page, byte for byte"
          % code_page)


def scenario_pipe_without_console(machine):
    machine.folder_without_set()
    status, _ = machine.cmd(r"cd /d D:\EMPTY && INSTALL.EXE > OUT.TXT", env=LOCALE)
    data = open(os.path.join(machine.work, "EMPTY", "OUT.TXT"), "rb").read()
    expected = windows_text(machine.notice()).encode("cp%d" % OEM_CODE_PAGE)
    check(status == 2 and data.endswith(expected),
          "no console: the notice in the OEM code page %d" % OEM_CODE_PAGE)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    folder = os.path.abspath(argv[1])
    build(folder)
    machine = InstallerMachine(folder)
    scenarios = [
        lambda: scenario_console(machine),
        # 850 is the Western European console's; in 1252 the letter has another byte.
        lambda: scenario_file(machine, 850),
        lambda: scenario_file(machine, 1252),
        lambda: scenario_pipe_without_console(machine),
    ]
    return machine.run_scenarios(scenarios)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
