#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine on real distribution sets.

usage: end_to_end.py <x86_64 build folder of this checkout, build/x86_64>

The sets are the sample application's, made by scripts/make-set --arch
x86_64 from that build folder, whose CMakeCache.txt also gives the contact
lines of the notice. Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
Every scenario starts from a clean drive C: of that prefix; the distribution
sets live in folders mapped as drive letters.
"""
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
PREFIX = os.environ["WINEPREFIX"]
DRIVE_C = os.path.join(PREFIX, "drive_c")
WINDOWS = os.path.join(DRIVE_C, "windows")
SYSTEM = os.path.join(WINDOWS, "system32")  # the 64-bit build's System folder
SET = ("PKUNZIP.EXE", "Kelmoran.ZIP", "Sarvento.ZIP", "Tobrix.ZIP")
LIBRARIES = ("MSVCRT40.DLL", "OLEPRO32.DLL", "STKIT432.DLL", "VB40032.DLL")
TIMEOUT = 120  # a copy that stops on a question would hang for ever
PRODUCT = os.path.join(ROOT, "sample", "product")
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


def tree(folder):
    """Every file (its bytes) and folder (None) under folder, by relative path."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder)] = None
        for name in files:
            with open(os.path.join(parent, name), "rb") as f:
                found[os.path.relpath(os.path.join(parent, name), folder)] = f.read()
    return found


def setup_log(text):
    """The sample setup program's C:\\Kelmoran.LOG: one key=value line per fact."""
    if text is None:
        return {}
    lines = text.decode("latin-1").replace("\r\n", "\n").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line)


class Machine:
    def __init__(self, build):
        self.build = build
        self.work = os.path.join(build, "end_to_end")
        self.sets = os.path.join(build, "end_to_end_sets")
        self.installer = os.path.join(build, "INSTALL.EXE")
        self.sample_libraries = os.path.join(build, "sample", "libraries")
        # Wine's own libraries of these names must never be replaced.
        self.system_libraries = {name: digest(SYSTEM, name) for name in LIBRARIES}
        self.made = {}

    def clean(self):
        """Removes whatever an earlier scenario left in C: and its folders."""
        for name in SET + LIBRARIES + ("Kelmoran.EXE", "Kelmoran.LOG", "INSTALL.EXE"):
            for folder in (DRIVE_C, WINDOWS):
                path = find(folder, name)
                if path:
                    os.remove(path)
        shutil.rmtree(os.path.join(DRIVE_C, "Sarvento"), ignore_errors=True)
        for name, original in self.system_libraries.items():
            if original is None and find(SYSTEM, name):
                os.remove(find(SYSTEM, name))
        for entry in os.listdir(DRIVE_C):  # the user's files that a run moved aside
            if ".salvato" in entry.lower():
                os.remove(os.path.join(DRIVE_C, entry))
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)

    def made_set(self, *options):
        """The sample set that scripts/make-set makes with these options, made once."""
        if options not in self.made:
            out = os.path.join(self.sets, "-".join(option.strip("-") for option in options) or "plain")
            shutil.rmtree(out, ignore_errors=True)
            done = subprocess.run(
                [os.path.join(ROOT, "scripts", "make-set"), "--arch", "x86_64",
                 os.path.join(self.build, "sample", "SETUP.EXE"), PRODUCT, self.sample_libraries,
                 out] + list(options), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
            if done.returncode != 0:
                raise RuntimeError("make-set failed: " + done.stderr.decode("latin-1"))
            self.made[options] = out
        return self.made[options]

    def distribution_set(self, folder, *options):
        """Puts the files of the set's folder/ into folder."""
        os.makedirs(folder, exist_ok=True)
        made = os.path.join(self.made_set(*options), "folder")
        for name in os.listdir(made):
            shutil.copyfile(os.path.join(made, name), os.path.join(folder, name))

    def floppy_disks(self):
        """The two images of the floppy set, each unpacked with mtools into a folder of its own."""
        made = self.made_set("--floppy")
        disks = []
        for number in (1, 2):
            disk = os.path.join(self.work, "DISK%d" % number)
            os.makedirs(disk)
            subprocess.run(["mcopy", "-s", "-m", "-i", os.path.join(made, "disk%d.img" % number),
                            "::*", disk + "/"], check=True)
            disks.append(disk)
        return disks

    def sample_library(self, name):
        return read(self.sample_libraries, name)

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


def check_libraries(machine, label, kept_in_windows=()):
    """Each library placed in both folders where it was missing, from Tobrix.ZIP."""
    for name in LIBRARIES:
        if name in kept_in_windows:
            check(read(WINDOWS, name) == b"installed", "%s: installed %s kept" % (label, name))
        else:
            check(read(WINDOWS, name) == machine.sample_library(name),
                  "%s: %s placed in the Windows folder" % (label, name))
        if machine.system_libraries[name] is None:
            check(read(SYSTEM, name) == machine.sample_library(name),
                  "%s: %s placed in the System folder" % (label, name))
        else:
            check(digest(SYSTEM, name) == machine.system_libraries[name],
                  "%s: the System folder's own %s (Wine's) left unchanged" % (label, name))


def check_setup_log(machine, label, copycmd):
    """The sample setup program ran in C:\\, unpacked the product, and found every library."""
    log = setup_log(read(DRIVE_C, "Kelmoran.LOG"))
    check(log.get("cartella") == "C:\\" and log.get("Sarvento.ZIP") == "presente",
          "%s: setup program ran in C:\\ with Sarvento.ZIP beside it (%s)" % (label, log))
    check(log.get("estrazione") == "riuscita" and tree(os.path.join(DRIVE_C, "Sarvento")) == tree(PRODUCT),
          "%s: the product unpacked into C:\\Sarvento with C:\\PKUNZIP.EXE" % label)
    # LoadLibrary looks in the System folder first: there Wine's own libraries
    # answer, where it has them, and the sample's everywhere else.
    for name in LIBRARIES:
        path = "C:\\windows\\system32\\" + name
        if machine.system_libraries[name] is None:
            expected = "risponde %s (%s)" % (name, path)
        else:
            expected = "di sistema (%s)" % path
        check(log.get(name, "").lower() == expected.lower(),
              "%s: the setup log has %s answering: %s" % (label, name, log.get(name)))
    check(log.get("COPYCMD") == copycmd,
          "%s: the setup program sees the user's COPYCMD, %s" % (label, copycmd))


def scenario_web_set_in_folder(machine):
    """A set made with --web, started from D:\\DIST, with COPYCMD=/-Y set."""
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist, "--web")
    original = tree(dist)
    with open(os.path.join(DRIVE_C, "PKUNZIP.EXE"), "wb") as f:
        f.write(b"left over from an earlier run")
    with open(os.path.join(WINDOWS, "VB40032.DLL"), "wb") as f:
        f.write(b"installed")
    machine.map_drive("D", machine.work)

    # With /-Y the interpreter's copy would ask before replacing a file.
    label = "web set from D:\\DIST"
    status, output = machine.run(r"cd /d D:\DIST && D:\DIST\INSTALL.EXE", {"COPYCMD": "/-Y"})
    check(status == 2, "%s: ends, with exit status 2" % label)
    # The question itself goes to "> nul"; what shows is a run that never ends.
    check(status is not None and "Overwrite" not in output,
          "%s: no copy asks before replacing (the run did not hang)" % label)
    check(output.endswith(windows_text("\n\nAttendere la conclusione dell'installazione\n"
                                       "poi premere un tasto per continuare\n" + notice(machine.build))),
          "%s: end-of-installation prompt, then the notice" % label)
    check_setup_log(machine, label, '"/-Y"')
    check_libraries(machine, label, kept_in_windows=("VB40032.DLL",))
    for name in LIBRARIES:
        check(find(DRIVE_C, name) is None, "%s: extracted %s removed from C:\\" % (label, name))
    for name in SET[1:] + ("Kelmoran.EXE",):
        check(find(DRIVE_C, name) is None, "%s: staged %s removed from C:\\" % (label, name))
    check(read(DRIVE_C, "PKUNZIP.EXE") == b"left over from an earlier run",
          "%s: the C:\\PKUNZIP.EXE that was there before is back" % label)
    check(find(DRIVE_C, "Kelmoran.LOG") is not None and os.path.isdir(os.path.join(DRIVE_C, "Sarvento")),
          "%s: what the setup program made stays" % label)
    expected = dict(original, **{"PKUNZIP.EXE": original["PKUNZIP.WWW"]})
    del expected["PKUNZIP.WWW"]
    check(tree(dist) == expected,
          "%s: PKUNZIP.WWW restored as PKUNZIP.EXE, the rest of the set untouched" % label)


def scenario_debug_echo(machine):
    """-debug echoes exactly the command lines of a folder run, in order."""
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    machine.map_drive("D", machine.work)
    status, output = machine.run(r"cd /d D:\DIST && INSTALL.EXE -debug")
    lines = output.split("\r\n")
    echoed = [line for line in lines if line.startswith(("copy ", "PKUNZIP ")) or line == "C:\\Kelmoran"]
    windows, system = "C:\\windows", "C:\\windows\\system32"
    # Without "> nul", each copy line ends in the space before the empty redirection.
    expected = ["copy %s C:\\ " % name for name in SET[:2] + SET] + ["PKUNZIP -D -O C:\\Tobrix"]
    for name in LIBRARIES:
        # Each library goes to a temporary name first, then is moved.
        expected.append("copy C:\\%s %s\\%s.incompleto " % (name, windows, name))
        if machine.system_libraries[name] is None:
            expected.append("copy C:\\%s %s\\%s.incompleto " % (name, system, name))
    expected += ["PKUNZIP -D -O C:\\Kelmoran", "C:\\Kelmoran"]
    check(status == 2, "debug run: exit status 2")
    check(echoed == expected, "debug run: the command lines echoed, in order:\n      %s"
          % "\n      ".join(echoed))
    check("DirWindows       %s" % windows in lines and "DirWindowsSystem %s" % system in lines,
          "debug run: the two Windows folders shown")


def scenario_start_in_root_of_c(machine, label, line):
    machine.distribution_set(DRIVE_C)
    original = {name: read(DRIVE_C, name) for name in SET}
    machine.map_drive("E", "../drive_c")
    status, output = machine.run(line)
    check(status == 2, "%s: exit status 2" % label)
    check(setup_log(read(DRIVE_C, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: setup program ran and unpacked the product" % label)
    check("Attendere la conclusione" not in output, "%s: no end-of-installation prompt" % label)
    check(all(read(DRIVE_C, name) == original[name] for name in SET),
          "%s: the user's own set in C:\\ is not removed" % label)


def scenario_floppy(machine):
    """Started as A:\\INSTALL from disk 1 alone; disk 2 goes in at its prompt."""
    disk1, disk2 = machine.floppy_disks()
    disks = {disk1: tree(disk1), disk2: tree(disk2)}
    machine.map_drive("A", disk1)
    machine.map_drive("D", machine.work)
    label = "floppy run"
    # Output to a file for its exact bytes; the key waits stay on the console.
    transcript = os.path.join(machine.work, "FLOPPY.TXT")
    console = Console(machine, r"cd /d C:\users && A:\INSTALL > D:\FLOPPY.TXT")
    try:
        prompted = wait_for_file(transcript, b"Premere un tasto quando pronti\r\n")
        check(prompted and find(DRIVE_C, "Tobrix.ZIP") is None,
              "%s: the disk 2 prompt, with nothing yet copied from disk 2" % label)
        machine.map_drive("A", disk2)
        console.keys("x")
        # The staged set goes as in a folder run, after the same prompt;
        # the notice then has no key wait.
        prompted = wait_for_file(transcript, b"poi premere un tasto per continuare\r\n")
        check(prompted and read(DRIVE_C, "Tobrix.ZIP") == read(disk2, "Tobrix.ZIP"),
              "%s: the end-of-installation prompt, Tobrix.ZIP from disk 2 still staged" % label)
        console.keys("x")
        check(console.ended(60) == 2, "%s: ends after that key, exit status 2" % label)
    finally:
        console.close()
    output = open(transcript, "rb").read().decode("latin-1") if os.path.exists(transcript) else ""
    intake = ("\nAttendere la copia dei file\n"
              "   ... copia file PKUNZIP.EXE  ...\n"
              "   ... copia file Kelmoran.ZIP ...\n"
              "   ... copia file Sarvento.ZIP...\n"
              "\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
              "   ... copia file Tobrix.ZIP   ...\n")
    check(output.startswith(windows_text(intake)), "%s: progress lines and disk 2 prompt" % label)
    check(output.endswith(windows_text("\n\nAttendere la conclusione dell'installazione\n"
                                       "poi premere un tasto per continuare\n"
                                       + notice(machine.build, with_key_wait=False))),
          "%s: end-of-installation prompt, then the notice without key prompt" % label)
    check_libraries(machine, label)
    users_copycmd = os.environ.get("COPYCMD")
    check_setup_log(machine, label, "non impostata" if users_copycmd is None else '"%s"' % users_copycmd)
    check(all(find(DRIVE_C, name) is None for name in SET + ("Kelmoran.EXE", "INSTALL.SALVATI")),
          "%s: the staged set, Kelmoran.EXE and the record removed from C:\\" % label)
    check(tree(disk1) == disks[disk1] and tree(disk2) == disks[disk2],
          "%s: both disks unchanged" % label)


def wait_for_file(path, text, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        if os.path.exists(path) and text in open(path, "rb").read():
            return True
        time.sleep(0.3)
    return False


class Console:
    """INSTALL.EXE in a tmux pane: a real console whose keys tmux types."""

    def __init__(self, machine, line, options=()):
        self.start(machine, line, options)

    def start(self, machine, line, options):
        # A tmux server of its own starts with this process's environment
        # (WINEPREFIX above all), whatever other tmux servers are running.
        self.socket = os.path.join(tempfile.gettempdir(), "install-e2e-%d.tmux" % os.getpid())
        self.status_file = os.path.join(machine.work, "status")
        if os.path.exists(self.status_file):
            os.remove(self.status_file)
        # Wine's console reads the terminal through Wine's own standard input,
        # so only a redirection made inside Windows leaves the console there.
        command = ("cd %s && WINEDEBUG=-all %s cmd /c '%s'; echo $? > %s"
                   % (DRIVE_C, WINE, line, self.status_file))
        self.tmux(["new-session", "-d", "-x", "120", "-y", "50"] + list(options) + [command],
                  check=True)

    def tmux(self, arguments, **options):
        return subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null"] + arguments, **options)

    def screen(self):
        return self.tmux(["capture-pane", "-p"], stdout=subprocess.PIPE).stdout.decode("latin-1")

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
        self.tmux(["send-keys"] + list(keys), check=True)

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
        self.tmux(["kill-server"], stderr=subprocess.DEVNULL)
        if os.path.exists(self.socket):  # the server leaves it behind
            os.remove(self.socket)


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


def one_wineserver():
    """Starts a Wine server without our pipes, unless one is running. A server
    that a scenario's own wine call started would hold that call's output
    pipe open, and so delay its end, until the server itself ends."""
    quiet = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    env = dict(os.environ, WINEDEBUG="-all")
    # It ends by itself 15 s after its last program, longer than any pause
    # between two runs here; 2 means one is running.
    wineserver = os.path.join(os.path.dirname(WINE), "wineserver")
    if subprocess.run([wineserver, "-p15"], env=env, **quiet).returncode == 0:
        # Until a first program has come and gone it would wait for ever.
        subprocess.run([WINE, "cmd", "/c", "exit", "0"], env=env, **quiet)


def run_scenarios(machine, scenarios):
    """Runs each scenario on a clean machine and cleans up after the last;
    the exit status of the script."""
    for scenario in scenarios:
        machine.clean()
        one_wineserver()
        scenario()
    machine.clean()
    print("%d check(s) failed" % len(failures) if failures else "all checks passed")
    return 1 if failures else 0


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    machine = Machine(os.path.abspath(argv[1]))
    shutil.rmtree(machine.sets, ignore_errors=True)
    scenarios = [
        lambda: scenario_missing_file(machine),
        lambda: scenario_web_set_in_folder(machine),
        lambda: scenario_debug_echo(machine),
        lambda: scenario_start_in_root_of_c(machine, "start in E:\\ (mapped onto C:\\)",
                                            r"cd /d E:\ && E:\INSTALL.EXE"),
        lambda: scenario_start_in_root_of_c(machine, "start in c:\\", r"cd /d c:\ && INSTALL.EXE"),
        lambda: scenario_floppy(machine),
        lambda: scenario_key_waits(machine),
    ]
    return run_scenarios(machine, scenarios)


if __name__ == "__main__":
    sys.exit(main(sys.argv))
