#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine as customers start and answer it.

usage: starts_and_answers.py <build folder of this checkout, build/x86_64 or build/i686>

Disk 1 started as A: and then INSTALL; the disk-2 prompt answered with disk 1
still in, then with disk 2; a double Enter typed before the disk-2 prompt; a
start from another folder; a DLL in place of the setup program; INSTALL /?.
Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
"""
import io
import os
import shutil
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import (  # noqa: E402
    END_OF_INSTALLATION, LIBRARIES, ROOT, SET, TIME_SCALE, InstallerMachine, check, find, read,
    read_file, setup_log, transcript_of, unix_text, wait_for_file, windows_text)

PROMPT = ("\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
          "(Esc per rinunciare all'installazione)\n")
INTAKE = "\nAttendere la copia dei file\n"
WRONG_DISK = "\nNell'unita' A: non c'e' il dischetto numero 2.\n"
# INSTALL /?, byte for byte in plain line feeds: the host tests compare
# with the same file.
USAGE = read_file(os.path.join(ROOT, "tests", "install_usage.txt")).decode("utf-8")
NOT_STARTED = "\n\nNon e' stato possibile avviare il programma di installazione.\n"


def libraries_placed(machine):
    return all(read(machine.windows, name) == machine.sample_library(name) for name in LIBRARIES)


def setup_ran(machine):
    return setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita"


def floppy_console(machine, line, env=None):
    """Disk 1 in A:, the output in D:\\FLOPPY.TXT for its exact text, the
    key waits on the console."""
    disk1, disk2 = machine.floppy_disks()
    machine.map_drive("A", disk1)
    machine.map_drive("D", machine.work)
    return disk2, os.path.join(machine.work, "FLOPPY.TXT"), machine.console(line, env=env)


def end_of_installation(machine, console, transcript, label):
    """The floppy run's end-of-installation prompt, answered: the staged set
    goes, and the run ends."""
    prompted = wait_for_file(transcript, windows_text(END_OF_INSTALLATION).encode(), 90)
    check(prompted and console.status() is None,
          "%s: the end-of-installation prompt, waiting for a key" % label,
          transcript_of(transcript))
    console.answer("x", output=transcript)
    check(console.ended(60) == 2, "%s: ends after its key, exit status 2" % label)


def check_staged_set_removed(machine, label):
    check(all(find(machine.drive_c, name) is None
              for name in SET + ("Kelmoran.EXE", "INSTALL.SALVATI")),
          "%s: the staged set, Kelmoran.EXE and the record removed from C:\\" % label)


def scenario_disk_one_typed_inside_a(machine):
    label = "A: and then INSTALL"
    disk2, transcript, console = floppy_console(
        machine, r"cd /d C:\users && A: && INSTALL > D:\FLOPPY.TXT")
    with console:
        prompted = wait_for_file(transcript, windows_text(PROMPT).encode())
        check(prompted, "%s: the floppy case, with its disk 2 prompt" % label,
              transcript_of(transcript))
        machine.map_drive("A", disk2)
        console.answer("x", output=transcript)
        end_of_installation(machine, console, transcript, label)
    output = transcript_of(transcript)
    check(output.endswith(machine.notice(with_key_wait=False)),
          "%s: the floppy notice, without a key wait" % label, output)
    check_staged_set_removed(machine, label)
    check(libraries_placed(machine) and setup_ran(machine),
          "%s: libraries from disk 2 placed, the setup program ran" % label)


def scenario_disk_one_left_in(machine):
    label = "disk 2 prompt answered with disk 1"
    disk2, transcript, console = floppy_console(
        machine, r"cd /d C:\users && A:\INSTALL > D:\FLOPPY.TXT")
    with console:
        check(wait_for_file(transcript, windows_text(PROMPT).encode()),
              "%s: the prompt" % label)
        console.answer("x", output=transcript)  # disk 1 still in
        asked_again = wait_for_file(transcript, windows_text(WRONG_DISK + PROMPT).encode())
        check(asked_again and console.status() is None,
              "%s: told that disk 2 is not in, and asked again" % label, transcript_of(transcript))
        check(find(machine.drive_c, "Tobrix.ZIP") is None,
              "%s: nothing copied from disk 1 as disk 2" % label)
        machine.map_drive("A", disk2)
        console.answer("x", output=transcript)
        end_of_installation(machine, console, transcript, label)
    output = transcript_of(transcript)
    check(output.count(WRONG_DISK) == 1, "%s: told once" % label, output)
    check(libraries_placed(machine) and setup_ran(machine),
          "%s: libraries placed, the setup program ran" % label)
    check_staged_set_removed(machine, label)


def scenario_double_enter_before_disk_two(machine):
    label = "a double Enter before the disk 2 prompt"
    # The interpreter's stand-in holds each line back a while, so that the
    # keys surely come while disk 1 is copied, however fast the machine.
    shutil.copyfile(os.path.join(machine.build, "tests", "wine", "STOP_AT_LINE.EXE"),
                    os.path.join(machine.work, "STOP_AT_LINE.EXE"))
    disk2, transcript, console = floppy_console(
        machine, r"cd /d C:\users && set COMSPEC=D:\STOP_AT_LINE.EXE&& A:\INSTALL > D:\FLOPPY.TXT",
        env=dict(STOP_AT_LINE_LOG=r"D:\LINES.TXT", STOP_AT_LINE_PAUSE=str(int(1500 * TIME_SCALE))))
    with console:
        copying = wait_for_file(transcript, windows_text(INTAKE).encode())
        console.keys("Enter", "Enter")
        early = copying and windows_text(PROMPT).encode() not in open(transcript, "rb").read()
        check(early, "%s: typed while disk 1 is copied, before the prompt" % label,
              transcript_of(transcript))
        # With disk 1 still in, an Enter that answered would be told so.
        check(wait_for_file(transcript, windows_text(PROMPT).encode()), "%s: the prompt" % label)
        time.sleep(2 * TIME_SCALE)
        output = transcript_of(transcript)
        check(output.endswith(PROMPT) and WRONG_DISK not in output and console.status() is None,
              "%s: the prompt waits on for a key pressed after it" % label, output)
        machine.map_drive("A", disk2)
        console.answer("x", output=transcript)
        end_of_installation(machine, console, transcript, label)
    output = transcript_of(transcript)
    check(output.count(PROMPT) == 1 and WRONG_DISK not in output, "%s: asked once" % label, output)
    check(libraries_placed(machine) and setup_ran(machine),
          "%s: libraries from disk 2 placed, the setup program ran" % label)
    check_staged_set_removed(machine, label)


def scenario_from_another_folder(machine):
    label = r"D:\DIST\INSTALL typed in C:\users"
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    machine.map_drive("D", machine.work)
    status, output = machine.cmd(r"cd /d C:\users && D:\DIST\INSTALL")
    output = unix_text(output)
    check(status == 2, "%s: exit status 2" % label, output)
    check("ATTENZIONE" not in output and output.endswith(machine.notice()),
          "%s: no missing-file stop, the notice" % label, output)
    check(libraries_placed(machine) and setup_ran(machine),
          "%s: the set beside the program installed" % label)
    check(all(find(machine.drive_c, name) is None for name in SET),
          "%s: the staged files removed" % label)


def scenario_dll_as_setup_program(machine):
    label = "a DLL as Kelmoran.EXE"
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    archive = io.BytesIO()
    with zipfile.ZipFile(archive, "w") as zipped:
        zipped.writestr("Kelmoran.EXE", machine.sample_library("MSVCRT40.DLL"))
    with open(find(dist, "Kelmoran.ZIP"), "wb") as f:
        f.write(archive.getvalue())
    machine.map_drive("D", machine.work)
    status, output = machine.cmd(r"cd /d D:\DIST && INSTALL", with_stderr=True)
    output = unix_text(output)
    check(status == 2, "%s: exit status 2" % label, output)
    check(NOT_STARTED in output and END_OF_INSTALLATION not in output,
          "%s: told that the setup program could not start, no end-of-installation prompt"
          % label, output)
    check(output.endswith(NOT_STARTED + machine.notice()), "%s: then the notice" % label, output)
    check(all(find(machine.drive_c, name) is None for name in SET + ("Kelmoran.EXE",)),
          "%s: the staged files removed" % label)


def scenario_help(machine):
    label = "INSTALL /?"
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    machine.map_drive("D", machine.work)
    before = machine.contents()
    status, output = machine.cmd(r"cd /d D:\DIST && INSTALL /?")
    check(status == 2, "%s: exit status 2" % label)
    check(output == windows_text(USAGE), "%s: the usage, byte for byte" % label, output)
    check(machine.contents() == before, "%s: nothing written into C:\\ or the Windows folders"
          % label)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    machine = InstallerMachine(argv[1], name="starts_and_answers")
    return machine.run_scenarios([
        lambda: scenario_disk_one_typed_inside_a(machine),
        lambda: scenario_disk_one_left_in(machine),
        lambda: scenario_double_enter_before_disk_two(machine),
        lambda: scenario_from_another_folder(machine),
        lambda: scenario_dll_as_setup_program(machine),
        lambda: scenario_help(machine),
    ])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
