#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine on real distribution sets.

usage: end_to_end.py <x86_64 build folder>

The build folder holds INSTALL.EXE, PKUNZIP.EXE, stand_ins/ (the setup
program's stand-in) and CMakeCache.txt (for the contact lines of the notice). Needs WINEPREFIX set to a scratch prefix, never
~/.wine. Every scenario starts from a clean drive C: of that prefix; the
distribution sets live in folders mapped as drive letters.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_set import make_set  # noqa: E402

WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
WINDOWS = os.path.join(DRIVE_C, "windows")
SYSTEM = os.path.join(WINDOWS, "system32")  # the 64-bit build's System folder
SET = ("PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP")
LIBRARIES = ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")
TIMEOUT = 120  # a copy that stops on a question would hang for ever
failures = []


def check(condition, what):
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def find(folder, name):
    """The path of name in folder, ignoring case as Windows does; None if absent."""
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def read(folder, name):
    path = find(folder, name)
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def digest(folder, name):
    data = read(folder, name)
    return None if data is None else hashlib.sha256(data).hexdigest()


class Machine:
    def __init__(self, build):
        self.build = build
        self.work = os.path.join(build, "end_to_end")
        self.stand_ins = os.path.join(build, "stand_ins")
        self.extractor = os.path.join(build, "PKUNZIP.EXE")
        self.installer = os.path.join(build, "INSTALL.EXE")
        # Wine's own libraries of these names must never be replaced.
        self.system_libraries = {name: digest(SYSTEM, name) for name in LIBRARIES}

    def clean(self):
        """Removes whatever an earlier scenario left in C: and its folders."""
        for name in SET + LIBRARIES + ("Kelmoran.EXE", "Kelmoran.LOG", "README.TXT", "INSTALL.EXE"):
            for folder in (DRIVE_C, WINDOWS):
                path = find(folder, name)
                if path:
                    os.remove(path)
        for name, original in self.system_libraries.items():
            if original is None and find(SYSTEM, name):
                os.remove(find(SYSTEM, name))
        for entry in os.listdir(DRIVE_C):  # the user's files that a run moved aside
            if ".salvato" in entry.lower():
                os.remove(os.path.join(DRIVE_C, entry))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def distribution_set(self, folder):
        make_set(folder, self.extractor, os.path.join(self.stand_ins, "Kelmoran.EXE"))
        shutil.copyfile(self.installer, os.path.join(folder, "INSTALL.EXE"))

    def folder_without_set(self):
        """D:\\EMPTY, holding nothing but INSTALL.EXE."""
        empty = os.path.join(self.work, "EMPTY")
        os.makedirs(empty)
        shutil.copyfile(self.installer, os.path.join(empty, "INSTALL.EXE"))
        self.map_drive("D", self.work)

    def map_drive(self, letter, folder):
        link = os.path.join(PREFIX, "dosdevices", letter.lower() + ":")
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(folder, link)

    def run(self, line, extra_env=None):
        """Runs a cmd line with no console: every key wait ends at once."""
        env = dict(os.environ, WINEDEBUG="-all", **(extra_env or {}))
        try:
            done = subprocess.run([WINE, "cmd", "/c", line], cwd=DRIVE_C, env=env,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.DEVNULL, timeout=TIMEOUT)
        except subprocess.TimeoutExpired as stopped:
            subprocess.run([os.path.join(os.path.dirname(WINE), "wineserver"), "-k"], env=env)
            return None, (stopped.stdout or b"").decode("latin-1")
        return done.returncode, done.stdout.decode("latin-1")


def contact_lines(build):
    cache = open(os.path.join(build, "CMakeCache.txt")).read()
    value = {field: re.search(r"^INSTALL_CONTACT_%s:STRING=(.*)$" % field, cache, re.M).group(1)
             for field in ("NAME", "EMAIL", "PHONE", "HOURS")}
    return ("                 %s\n       email     %s\n       tel.      %s (%s)\n"
            % (value["NAME"], value["EMAIL"], value["PHONE"], value["HOURS"]))


def notice(build, with_key_wait=True):
    text = "\n\n\nPer assistenza contattare l'autore\n" + contact_lines(build) + "\n\n"
    if with_key_wait:
        text += "   ... premere un tasto per continuare ...\n"
    return text


def windows_text(text):
    return text.replace("\n", "\r\n")


def scenario_missing_file(machine):
    machine.folder_without_set()
    status, output = machine.run(r"cd /d D:\EMPTY && INSTALL.EXE -debug")
    check(status == 2, "missing file: exit status 2")
    expected = ("\n\n\n                            ATTENZIONE\n"
                "Tutti i file di installazione devono essere posti nella stessa cartella.\n"
                "L'installazione non puo' proseguire perche' manca il file\n"
                "                            PKUNZIP.EXE\n" + notice(machine.build))
    check(output == windows_text(expected), "missing file: message and notice byte for byte")


def scenario_folder_run(machine):
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    os.rename(os.path.join(dist, "PKUNZIP.EXE"), os.path.join(dist, "PKUNZIP.WWW"))
    original = {name: read(dist, name) for name in ("PKUNZIP.WWW",) + SET[1:]}
    with open(os.path.join(DRIVE_C, "PKUNZIP.EXE"), "wb") as f:
        f.write(b"left over from an earlier run")
    with open(os.path.join(WINDOWS, "VB40032.DLL"), "wb") as f:
        f.write(b"installed")
    machine.map_drive("D", machine.work)

    # With /-Y the interpreter's copy would ask before replacing a file.
    status, output = machine.run(r"cd /d D:\DIST && D:\DIST\INSTALL.EXE", {"COPYCMD": "/-Y"})
    check(status == 2, "folder run: ends, with exit status 2")
    # The question itself goes to "> nul"; what shows is a run that never ends.
    check(status is not None and "Overwrite" not in output,
          "folder run: no copy asks before replacing (the run did not hang)")
    check(output.endswith(windows_text("\n\nAttendere la conclusione dell'installazione\n"
                                       "poi premere un tasto per continuare\n" + notice(machine.build))),
          "folder run: end-of-installation prompt, then the notice")
    check(read(DRIVE_C, "Kelmoran.LOG") == b"setup ran; Sarvento.ZIP present\r\n",
          "folder run: setup program ran in C:\\ with the product archive beside it")
    for name in LIBRARIES:
        stand_in = ("stand-in %s\n" % name).encode()
        if name == "VB40032.DLL":
            check(read(WINDOWS, name) == b"installed", "folder run: installed VB40032.DLL kept")
        else:
            check(read(WINDOWS, name) == stand_in, "folder run: %s placed in Windows folder" % name)
        if machine.system_libraries[name] is None:
            check(read(SYSTEM, name) == stand_in, "folder run: %s placed in System folder" % name)
        else:
            check(digest(SYSTEM, name) == machine.system_libraries[name],
                  "folder run: System folder's own %s kept" % name)
        check(find(DRIVE_C, name) is None, "folder run: extracted %s removed from C:\\" % name)
    for name in SET[1:] + ("Kelmoran.EXE",):
        check(find(DRIVE_C, name) is None, "folder run: staged %s removed from C:\\" % name)
    check(read(DRIVE_C, "PKUNZIP.EXE") == b"left over from an earlier run",
          "folder run: the C:\\PKUNZIP.EXE that was there before is back")
    check(find(DRIVE_C, "README.TXT") is not None, "folder run: setup's other files stay")
    check(read(dist, "PKUNZIP.EXE") == original["PKUNZIP.WWW"] and find(dist, "PKUNZIP.WWW") is None,
          "folder run: PKUNZIP.WWW restored as PKUNZIP.EXE")
    check(all(read(dist, name) == original[name] for name in SET[1:]),
          "folder run: the set in D:\\DIST is untouched")


def scenario_start_in_root_of_c(machine, label, line):
    machine.distribution_set(DRIVE_C)
    original = {name: read(DRIVE_C, name) for name in SET}
    machine.map_drive("E", "../drive_c")
    status, output = machine.run(line)
    check(status == 2, "%s: exit status 2" % label)
    check(read(DRIVE_C, "Kelmoran.LOG") is not None, "%s: setup program ran" % label)
    check("Attendere la conclusione" not in output, "%s: no end-of-installation prompt" % label)
    check(all(read(DRIVE_C, name) == original[name] for name in SET),
          "%s: the user's own set in C:\\ is not removed" % label)


def scenario_floppy(machine):
    floppy = os.path.join(machine.work, "FLOPPY")
    machine.distribution_set(floppy)
    machine.map_drive("A", floppy)
    status, output = machine.run(r"cd /d C:\users && A:\INSTALL")
    check(status == 2, "floppy run: exit status 2")
    intake = ("\nAttendere la copia dei file\n"
              "   ... copia file PKUNZIP.EXE  ...\n"
              "   ... copia file Kelmoran.ZIP ...\n"
              "   ... copia file Sarvento.ZIP...\n"
              "\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
              "   ... copia file Tobrix.ZIP   ...\n")
    check(output.startswith(windows_text(intake)), "floppy run: progress lines and disk 2 prompt")
    check(output.endswith(windows_text(notice(machine.build, with_key_wait=False))),
          "floppy run: notice without key prompt")
    check(all(read(DRIVE_C, name) == read(floppy, name) for name in SET),
          "floppy run: the set stays in C:\\")
    check(read(DRIVE_C, "Kelmoran.LOG") is not None, "floppy run: setup program ran")


class Console:
    """INSTALL.EXE in a tmux pane: a real console whose keys tmux types."""

    def __init__(self, machine, line):
        self.session = "install-e2e-%d" % os.getpid()
        self.status_file = os.path.join(machine.work, "status")
        # Wine's console reads the terminal through Wine's own standard input,
        # so only a redirection made inside Windows leaves the console there.
        command = ("cd %s && WINEDEBUG=-all %s cmd /c '%s'; echo $? > %s"
                   % (DRIVE_C, WINE, line, self.status_file))
        subprocess.run(["tmux", "new-session", "-d", "-s", self.session, "-x", "120", "-y", "50",
                        command], check=True)

    def screen(self):
        return subprocess.run(["tmux", "capture-pane", "-p", "-t", self.session],
                              stdout=subprocess.PIPE).stdout.decode("latin-1")

    def wait_for(self, text, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if text in self.screen():
                return True
            if self.status() is not None:
                return False
            time.sleep(0.3)
        return False

    def keys(self, *keys):
        subprocess.run(["tmux", "send-keys", "-t", self.session] + list(keys), check=True)

    def status(self):
        if not os.path.exists(self.status_file):
            return None
        text = open(self.status_file).read().strip()
        return int(text) if text else None

    def ended(self, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline and self.status() is None:
            time.sleep(0.3)
        return self.status()

    def close(self):
        subprocess.run(["tmux", "kill-session", "-t", self.session], stderr=subprocess.DEVNULL)


def scenario_key_waits(machine):
    machine.folder_without_set()
    console = Console(machine, r"cd /d D:\EMPTY && INSTALL.EXE < NUL")
    try:
        check(console.wait_for("premere un tasto per continuare"), "console: notice shown")
        time.sleep(2)
        check(console.status() is None, "console: redirected standard input does not end the wait")
        console.keys("x")
        check(console.ended() == 2, "console: a key ends the wait, exit status 2")
    finally:
        console.close()

    os.remove(console.status_file)
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    console = Console(machine, r"cd /d D:\DIST && INSTALL.EXE")
    try:
        check(console.wait_for("Attendere la conclusione"), "console: end-of-installation prompt")
        time.sleep(1)
        check(console.status() is None and find(DRIVE_C, "Tobrix.ZIP") is not None,
              "console: staged files stay until a key is pressed")
        # A cursor key gives two codes: the second ends the notice's wait.
        console.keys("Up")
        check(console.ended() == 2, "console: one cursor key ends both waits")
        check(find(DRIVE_C, "Tobrix.ZIP") is None, "console: staged files removed after the key")
    finally:
        console.close()


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    machine = Machine(os.path.abspath(argv[1]))
    scenarios = [
        lambda: scenario_missing_file(machine),
        lambda: scenario_folder_run(machine),
        lambda: scenario_start_in_root_of_c(machine, "start in E:\\ (mapped onto C:\\)",
                                            r"cd /d E:\ && E:\INSTALL.EXE"),
        lambda: scenario_start_in_root_of_c(machine, "start in c:\\", r"cd /d c:\ && INSTALL.EXE"),
        lambda: scenario_floppy(machine),
        lambda: scenario_key_waits(machine),
    ]
    for scenario in scenarios:
        machine.clean()
        scenario()
    machine.clean()
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
