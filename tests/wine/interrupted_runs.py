#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine where a run does not go straight through.

usage: interrupted_runs.py <build folder of this checkout, build/x86_64 or build/i686> [SCENARIO ...]

With names of scenarios (those of main()), only those run.

- A folder run ended abruptly, as a crash or a power cut ends it, at a chosen
  point: the interpreter is STOP_AT_LINE.EXE (tests/wine/stop_at_line.cpp),
  which hands each command line to the real cmd.exe and ends the installer
  at the chosen one; at the end-of-installation prompt the installer is
  ended from outside. A normal run follows, and must complete the first;
  where the user put a new C:\\PKUNZIP.EXE of their own in between, it must
  keep that file and give back the older one beside it; where the user made
  the record read-only, with one of its folders that not even root may
  change, it must end all the same, and complete the record once it can,
  under /S with the whole exit status read through a batch file.
- A drive C: with too little room for the libraries, or for their
  extraction: a small tmpfs, mounted for the scenario (so only as root),
  holding real Windows and System folders whose entries are links to the
  prefix's own.

Afterwards the user's files in C:\\ must hold their own bytes under their
own names, nothing of either run may stay in C:\\, and each library in the
Windows and System folders must be whole or the one that was there before.
Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
"""
import contextlib
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from fault_scenarios import (  # noqa: E402
    EARLIER_RUN_COMPLETED, SETUP_PROGRAMS_OWN, FaultMachine, check_status)
from unattended import silent  # noqa: E402
from wine_machine import (  # noqa: E402
    END_OF_INSTALLATION, LIBRARIES, SET, InstallerMachine, check, chosen, read, runs_as_root,
    unix_text)

RECORD = "INSTALL.SALVATI"
# The exit status STOP_AT_LINE.EXE ends the installer with.
ENDED = 77
START = r"cd /d D:\DIST && INSTALL.EXE"
# Each of a different size, and of names the run writes into C:\.
USERS_FILES = {
    "PKUNZIP.EXE": b"the user's own extractor",
    "Kelmoran.EXE": b"the user's own Kelmoran.EXE, another program",
    "MSVCRT40.DLL": b"the user's own copy of a library, kept in C:\\",
    "Tobrix.ZIP": b"the user's own Tobrix.ZIP, which is no archive at all",
}


class InterruptedMachine(FaultMachine):
    def __init__(self, build):
        InstallerMachine.__init__(self, build, "interrupted_runs")
        self.stop_at_line = os.path.join(self.build, "tests", "wine", "STOP_AT_LINE.EXE")
        self.lines = os.path.join(self.work, "LINES.TXT")

    def copy_of_set(self, name):
        """D:\\name, a copy of the plain folder set."""
        folder = os.path.join(self.work, name)
        self.distribution_set(folder)
        self.map_drive("D", self.work)
        return folder

    def put_users_files(self):
        for name, data in USERS_FILES.items():
            self.users_file(name, data)

    def run_ended_at(self, line_number, how):
        """Runs the installer in D:\\DIST with STOP_AT_LINE.EXE as its
        interpreter, which ends it at that command line; the exit status,
        the output, and the command lines run, the last one the line it was
        ended at."""
        shutil.copyfile(self.stop_at_line, os.path.join(self.work, "STOP_AT_LINE.EXE"))
        # Wine gives every program started from Unix the registry's COMSPEC.
        status, output = self.cmd(r"set COMSPEC=D:\STOP_AT_LINE.EXE&& " + START,
                                  env=dict(STOP_AT_LINE_LOG=r"D:\LINES.TXT",
                                           STOP_AT_LINE=str(line_number), STOP_AT_LINE_HOW=how),
                                  with_stderr=True)
        lines = []
        if os.path.exists(self.lines):
            with open(self.lines, "rb") as f:
                lines = unix_text(f.read().decode("latin-1")).splitlines()
            os.remove(self.lines)
        return status, unix_text(output), lines

    def check_completed(self, label, first_output):
        """The normal run after an interrupted one: it says that it completes
        the earlier run, installs, and leaves nothing of either run."""
        check("Per assistenza" not in first_output,
              "%s: the first run ended before its notice" % label, first_output)
        status, output = self.run_line(START)
        check_status(label + ", then a normal run", status, output)
        check(output.startswith(EARLIER_RUN_COMPLETED),
              "%s: the second run says it completes the earlier one" % label, output)
        check(output.endswith(END_OF_INSTALLATION + self.notice()),
              "%s: the second run installs, end-of-installation prompt, notice" % label, output)
        check(not any(name.lower().endswith(".incompleto")
                      for folder in self.folders() for name in os.listdir(folder)),
              "%s: no library temporary left" % label)
        # The user's files whole; in C:\ nothing new but what the setup
        # program leaves (so neither the record nor a staged copy); every
        # library whole, or the one that was there before.
        self.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def users_files_aside(machine, names):
    """True while the record holds the user's files of those names, which
    are the run's own copies in C:\\, or none."""
    record = os.path.join(machine.drive_c, RECORD)
    return os.path.isdir(record) and all(
        read(record, name) == USERS_FILES[name] and read(machine.drive_c, name) != USERS_FILES[name]
        for name in names)


def scenario_ended_after_moving_aside(machine):
    label = "ended right after the moving aside"
    machine.copy_of_set("DIST")
    machine.put_users_files()
    status, output, lines = machine.run_ended_at(1, "before")
    check(status == ENDED and lines == ["copy PKUNZIP.EXE C:\\ > nul"],
          "%s: the first run ended at its first command, the first copy (%s, %s)"
          % (label, status, lines), output)
    check(users_files_aside(machine, USERS_FILES),
          "%s: the user's files were moved into the record" % label)
    machine.check_completed(label, output)


def scenario_ended_midway_through_library_copy(machine):
    label = "ended midway through the copy of a library"
    machine.copy_of_set("DIST")
    machine.put_users_files()
    # The eighth line is the first library's copy, into the Windows folder.
    status, output, lines = machine.run_ended_at(8, "midway")
    copy = "copy C:\\MSVCRT40.DLL C:\\windows\\MSVCRT40.DLL.incompleto > nul"
    check(status == ENDED and lines[-1:] == [copy] and len(lines) == 8,
          "%s: the first run ended at the first library copy (%s, %s)" % (label, status, lines),
          output)
    library = machine.sample_library("MSVCRT40.DLL")
    cut = [read(machine.windows, name) for name in ("MSVCRT40.DLL", "MSVCRT40.DLL.incompleto")]
    check(library is not None and library[:len(library) // 2] in cut,
          "%s: half of MSVCRT40.DLL left in the Windows folder" % label)
    machine.check_completed(label, output)


def scenario_ended_at_end_of_installation(machine):
    label = "ended at the end-of-installation prompt"
    machine.copy_of_set("DIST")
    machine.put_users_files()
    with machine.console(START) as console:
        prompted = console.wait_for("poi premere un tasto per continuare", 90)
        check(prompted and console.status() is None,
              "%s: the first run waits at the prompt" % label, console.screen())
        # Ends the process at once, as closing a window that no handler
        # answers, or a power cut, would.
        status, said = machine.run(["taskkill", "/F", "/IM", "INSTALL.EXE"], with_stderr=True)
        check(status == 0, "%s: the installer ended from outside" % label, said)
        console.ended(30)
        screen = console.screen()
    # The extracted libraries are gone by then, and the user's C:\MSVCRT40.DLL is back.
    check(users_files_aside(machine, ("PKUNZIP.EXE", "Kelmoran.EXE", "Tobrix.ZIP")),
          "%s: the user's files of the staged names still in the record" % label)
    machine.check_completed(label, screen)


def scenario_users_file_made_since(machine):
    label = "a user's file made since an interrupted run"
    machine.copy_of_set("DIST")
    machine.put_users_files()
    # The seventh line is the extraction of the libraries: the set is staged.
    status, output, lines = machine.run_ended_at(7, "before")
    check(status == ENDED and len(lines) == 7 and lines[-1] == "PKUNZIP -D -O C:\\Tobrix",
          "%s: the first run ended once the set was staged (%s, %s)" % (label, status, lines),
          output)
    # The record knows the staged copy by its size, volume and file index,
    # in hexadecimal, in a folder's name.
    mark = os.path.join(machine.drive_c, RECORD, "PKUNZIP.EXE.copia")
    size = os.path.getsize(os.path.join(machine.drive_c, "PKUNZIP.EXE"))
    identity = os.listdir(mark) if os.path.isdir(mark) else []
    check(len(identity) == 1 and identity[0].startswith("%X." % size)
          and len(identity[0].split(".")) == 3,
          "%s: the mark holds the staged copy's identity (%s)" % (label, identity))
    older = USERS_FILES["PKUNZIP.EXE"]
    machine.users_file("PKUNZIP.EXE", b"the user's newer extractor, put there since")
    machine.users_files["PKUNZIP.EXE.precedente"] = older
    status, output = machine.run_line(START)
    check_status(label + ", then a normal run", status, output)
    told = ("Il file C:\\PKUNZIP.EXE e' stato cambiato dopo la copia dell'installazione e resta "
            "com'e'; quello di prima ora e' C:\\PKUNZIP.EXE.precedente.\n")
    check(output.startswith(EARLIER_RUN_COMPLETED + told),
          "%s: the second run says where the newer and the older file are" % label, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: the second run installs, end-of-installation prompt, notice" % label, output)
    # The newer file in its place, the older beside it, nothing else left.
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def read_only_tree(folder):
    """Takes the write permission away from folder and every folder in it,
    which Wine shows as their read-only attribute."""
    for root, folders, _ in os.walk(folder):
        for name in folders:
            path = os.path.join(root, name)
            os.chmod(path, os.stat(path).st_mode & ~0o222)
    os.chmod(folder, os.stat(folder).st_mode & ~0o222)


def immutable(path, on):
    """chattr +i (or -i): not even root may then add or remove anything in
    the folder, while Wine still says that a folder in it was removed."""
    return subprocess.run(["chattr", "+i" if on else "-i", path],
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0


def scenario_read_only_record(machine):
    label = "a read-only record"
    if not runs_as_root(label, "chattr"):
        return
    machine.copy_of_set("DIST")
    machine.put_users_files()
    status, output, lines = machine.run_ended_at(7, "before")
    check(status == ENDED and len(lines) == 7,
          "%s: the first run ended once the set was staged (%s, %s)" % (label, status, lines),
          output)
    record = os.path.join(machine.drive_c, RECORD)
    mark = os.path.join(record, "PKUNZIP.EXE.copia")
    read_only_tree(record)
    # First an identity that cannot go: the clean-up is told it went, and
    # must not take that for an answer.
    check(immutable(mark, True), "%s: the mark made immutable" % label)
    try:
        started = time.time()
        status, said = silent(machine, os.path.join(machine.work, "DIST"))
        said = unix_text(said) if said is not None else ""
        check(status == 1603, "%s, the mark immutable: the silent run ends with 1603 (%s)"
              % (label, status), said)
        check(said.startswith(EARLIER_RUN_COMPLETED) and "Per assistenza" in said,
              "%s, the mark immutable: the run completes what it can, then the notice" % label,
              said)
        check(read(record, "PKUNZIP.EXE") == USERS_FILES["PKUNZIP.EXE"],
              "%s, the mark immutable: the user's PKUNZIP.EXE waits in the record" % label)
        check(time.time() - started < 120, "%s: the run did not loop" % label)
    finally:
        immutable(mark, False)
    read_only_tree(record)
    status, said = silent(machine, os.path.join(machine.work, "DIST"))
    said = unix_text(said) if said is not None else ""
    check(status == 0, "%s, then a silent run: exit status 0 (%s)" % (label, status), said)
    check(said.startswith(EARLIER_RUN_COMPLETED),
          "%s, then a silent run: it completes the read-only record" % label, said)
    check(not os.path.exists(record), "%s: the record is gone" % label)
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def page_rounded(size, page):
    return -(-size // page) * page


def mirror(real, copy, real_folders):
    """Makes copy a folder of links to the entries of the real folder, but
    for the folders among real_folders, which become real folders of links
    in turn: what is written there lands in copy's file system."""
    os.makedirs(copy, exist_ok=True)
    for entry in os.listdir(real):
        path = os.path.join(real, entry)
        if path in real_folders:
            mirror(path, os.path.join(copy, entry), real_folders)
        else:
            os.symlink(path, os.path.join(copy, entry))


SMALL_DRIVE_C = os.path.join(tempfile.gettempdir(), "small-drive-c-")


def give_back_drive_c(machine):
    """Gives the prefix its own C: back where a run of this suite that was
    killed left the small one mapped, mounted or not."""
    link = machine.link("C")
    target = os.readlink(link) if os.path.islink(link) else ""
    if not target.startswith(SMALL_DRIVE_C):
        return
    os.remove(link)
    os.symlink("../drive_c", link)
    if os.path.ismount(target):
        subprocess.run(["umount", target], check=True)
    if os.path.isdir(target):
        os.rmdir(target)


@contextlib.contextmanager
def small_drive_c(machine, size=8 << 20):
    """Maps as C: a tmpfs of size bytes with the prefix's Windows and System
    folders mirrored into it (see mirror), and points the machine's folders
    there; always gives the machine its own C: back and unmounts. Gives
    None, as a failed check, where the tmpfs cannot be mounted."""
    mount_point = tempfile.mkdtemp(prefix=os.path.basename(SMALL_DRIVE_C))
    saved = machine.drive_c, machine.windows, machine.system, machine.baseline
    mounted = False
    try:
        done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%d,mode=755" % size, "tmpfs",
                               mount_point], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        mounted = done.returncode == 0
        check(mounted, "a small tmpfs mounted as C:", done.stdout.decode("latin-1"))
        if not mounted:
            yield None
            return
        mirror(machine.drive_c, mount_point, {machine.windows, machine.system})
        machine.drive_c = mount_point
        machine.windows = os.path.join(mount_point, os.path.relpath(saved[1], saved[0]))
        machine.system = os.path.join(mount_point, os.path.relpath(saved[2], saved[0]))
        machine.map_drive("C", mount_point)
        yield mount_point
    finally:
        machine.unmap_drives()
        machine.drive_c, machine.windows, machine.system, machine.baseline = saved
        if mounted:
            # No program of the prefix may still hold a file there.
            machine.stop_server()
            machine.wait_server()
            if subprocess.run(["umount", mount_point]).returncode != 0:
                subprocess.run(["umount", "--lazy", mount_point], check=True)
            machine.start_server()
        os.rmdir(mount_point)


def fill(folder, room):
    """Fills the file system of folder, with a file there, up to room bytes
    free; the file's path."""
    stat = os.statvfs(folder)
    filler = os.path.join(folder, "FILLER.BIN")
    with open(filler, "wb") as f:
        f.write(b"\xff" * (stat.f_bavail * stat.f_frsize - room))
    return filler


@contextlib.contextmanager
def small_drive_c_with_room(machine, label, room):
    """For a scenario that needs root: the set in D:\\DIST, the user's files
    on a small C: (see small_drive_c), which a filler file leaves with
    room(page, staged) bytes free, staged being what the set takes there in
    pages of page bytes. Gives the filler's path, or None, the scenario's
    end, where no small C: can be had."""
    if not runs_as_root(label, "mounting a small tmpfs as C:"):
        yield None
        return
    dist = machine.copy_of_set("DIST")
    with small_drive_c(machine) as drive_c:
        if drive_c is None:
            yield None
            return
        machine.baseline = machine.contents()
        machine.put_users_files()
        page = os.statvfs(drive_c).f_frsize
        staged = sum(page_rounded(os.path.getsize(os.path.join(dist, name)), page) for name in SET)
        filler = fill(drive_c, room(page, staged))
        machine.baseline[drive_c].add(os.path.basename(filler).lower())
        yield filler


def scenario_drive_c_too_small(machine):
    label = "a drive C: with too little room for the libraries"

    def room(page, staged):
        # Room for the staging and the extracted libraries, and for all but
        # the last page of the first library's copy into the Windows folder.
        libraries = sum(page_rounded(len(machine.sample_library(name)), page)
                        for name in LIBRARIES)
        first = len(machine.sample_library(LIBRARIES[0]))
        return staged + libraries + page_rounded(first, page) - page

    with small_drive_c_with_room(machine, label, room) as filler:
        if filler is None:
            return
        status, output = machine.run_line(START)
        check_status(label, status, output)
        failed = ("\n\n\nL'installazione non puo' proseguire perche' non e' stato possibile "
                  "copiare il file\n                            MSVCRT40.DLL\nnella cartella\n"
                  "                            C:\\windows\nProbabilmente il disco e' pieno.\n")
        check(output.endswith(failed + machine.notice()),
              "%s: the failed copy told, naming the file and the folder, then the notice"
              % label, output)
        check("Attendere la conclusione" not in output,
              "%s: no end-of-installation prompt" % label)
        # No cut library, nor its temporary, in either folder; the user's
        # files back; nothing of the run left in C:\.
        machine.check_left(label)

        label = "the same drive C: with room"
        os.remove(filler)
        status, output = machine.run_line(START)
        check_status(label, status, output)
        check(output.endswith(END_OF_INSTALLATION + machine.notice()),
              "%s: end-of-installation prompt, then the notice" % label, output)
        machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_extraction_fills_drive_c(machine):
    label = "a drive C: that the extraction of the libraries fills"

    def room(page, staged):
        # Room for the staging and the first library, and for all but the
        # last page of the second one.
        first, second = (len(machine.sample_library(name)) for name in LIBRARIES[:2])
        return staged + page_rounded(first, page) + page_rounded(second, page) - page

    with small_drive_c_with_room(machine, label, room) as filler:
        if filler is None:
            return
        status, output = machine.run_line(START)
        check_status(label, status, output)
        failed = ("\n\n\nL'installazione non puo' proseguire perche' non e' stato possibile "
                  "estrarre l'archivio\n                            Tobrix.ZIP\nnella cartella\n"
                  "                            C:\\\nProbabilmente il disco e' pieno.\n")
        check(output.endswith(failed + machine.notice()),
              "%s: the full disk told, naming the archive, then the notice" % label, output)
        check("File not found" not in output and "Attendere la conclusione" not in output,
              "%s: no library copied, no setup program started" % label, output)
        # No library anywhere, no extractor's temporary; the user's files back.
        machine.check_left(label)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    started = time.time()
    machine = InterruptedMachine(argv[1])
    give_back_drive_c(machine)
    scenarios = {
        "ended_after_moving_aside": lambda: scenario_ended_after_moving_aside(machine),
        "ended_midway_through_library_copy":
            lambda: scenario_ended_midway_through_library_copy(machine),
        "ended_at_end_of_installation": lambda: scenario_ended_at_end_of_installation(machine),
        "users_file_made_since": lambda: scenario_users_file_made_since(machine),
        "read_only_record": lambda: scenario_read_only_record(machine),
        "drive_c_too_small": lambda: scenario_drive_c_too_small(machine),
        "extraction_fills_drive_c": lambda: scenario_extraction_fills_drive_c(machine),
    }
    status = machine.run_scenarios(chosen(scenarios, argv[2:]))
    print("interrupted runs: %.0f s" % (time.time() - started))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
