#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine where something goes wrong.

usage: fault_scenarios.py <build folder of this checkout, build/x86_64 or build/i686> [SCENARIO ...]

With names of scenarios (those of main()), only those run.

The set is the sample application's, made once by scripts/make-set --floppy
from that build folder and copied, or altered, for each scenario. Every scenario
starts on a clean drive C:, puts there whatever of the user's own it needs,
and checks what the user sees, the exit status, and the files afterwards:
the user's files whole under their own names, nothing left in C:\\ or in the
Windows and System folders but what the installation is meant to leave, no
moved-aside file. Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
"""
import contextlib
import io
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import (  # noqa: E402
    END_OF_INSTALLATION, LIBRARIES, SET, TIME_SCALE, TIMEOUT, InstallerMachine, check, chosen,
    digest, find, names, read, runs_as_root, setup_log, transcript_of, tree, unix_text,
    wait_for_file, windows_text)

# What the sample setup program leaves in C:\ once it has run.
SETUP_PROGRAMS_OWN = ("Kelmoran.LOG", "Sarvento")
FIRST_FLOPPY_COPY = "\nAttendere la copia dei file\n   ... copia file PKUNZIP.EXE  ...\n"
RETRY = ("\n\nNon e' possibile cancellare il file\n                            %s\n"
         "Chiudere i programmi che potrebbero usarlo e premere un tasto per riprovare,\n"
         "oppure premere Esc per rinunciare.\n")
LEFT_IN_RECORD = ("\nAlcuni file sono rimasti nella cartella C:\\INSTALL.SALVATI:\n"
                  "il prossimo avvio dell'installazione li rimettera' al loro posto.\n")
EARLIER_RUN_COMPLETED = ("\nUn'installazione precedente non si e' conclusa:\n"
                         "i file che aveva spostato tornano al loro posto.\n")
RUNTIME_ARCHIVE_DAMAGED = ("\n\n\nL'installazione non puo' proseguire perche' l'archivio\n"
                           "                            Tobrix.ZIP\ne' danneggiato o incompleto.\n")
FOLDER_REFUSED = "La cartella non ha accettato il file, per esempio per mancanza di permessi.\n"


def check_status(label, status, output):
    other = "" if status == 2 else ", not %s" % status
    check(status == 2, "%s: exit status 2%s" % (label, other), output)


def differing(found, expected):
    extra, missing = sorted(found - expected), sorted(expected - found)
    return "" if not extra and not missing else " (also %s, lacking %s)" % (extra, missing)


def is_read_only(path):
    return path is not None and os.stat(path).st_mode & 0o222 == 0


def modes(folder):
    return {name: os.stat(os.path.join(folder, name)).st_mode for name in os.listdir(folder)}


class FaultMachine(InstallerMachine):
    def __init__(self, build):
        super().__init__(build, "fault_scenarios")

    def copy_of_set(self, name):
        """D:\\name, a copy of the set's folder/ for the scenario to alter."""
        folder = os.path.join(self.work, name)
        self.distribution_set(folder, "--floppy")
        self.map_drive("D", self.work)
        return folder

    def both_disks_in_drive(self):
        """A: holding the files of both floppies, so that a run without a
        console finds disk 2 at its prompt and goes on by itself; the folder."""
        disk1, disk2 = self.floppy_disks()
        for name in os.listdir(disk2):
            shutil.copyfile(os.path.join(disk2, name), os.path.join(disk1, name))
        self.map_drive("A", disk1)
        return disk1

    def run_line(self, line):
        """Runs a cmd line with no console, so that every key wait ends at once.
        Gives the exit status and what the user sees: standard output and
        standard error together, with plain line feeds."""
        status, output = self.cmd(line, with_stderr=True)
        return status, unix_text(output)

    def check_left(self, label, left=(), placed=(), placed_in_system=None):
        """What a scenario leaves: the user's files whole; in C:\\ nothing new
        but them and left; the libraries placed, whole, and nothing else new
        in the Windows and System folders (in the System folder those of
        placed that Wine lacks, or placed_in_system); Wine's own libraries
        unchanged."""
        for name, data in self.users_files.items():
            check(read(self.drive_c, name) == data,
                  "%s: the user's C:\\%s holds its own bytes" % (label, name))
        moved_aside = sorted(name for name in os.listdir(self.drive_c)
                             if ".salvato" in name.lower() and name not in self.users_files)
        check(not moved_aside, "%s: no moved-aside file left in C:\\%s"
              % (label, " (%s)" % moved_aside if moved_aside else ""))
        expected = {name.lower() for name in tuple(left) + tuple(self.users_files)}
        difference = differing(names(self.drive_c) - self.baseline[self.drive_c], expected)
        check(not difference, "%s: C:\\ holds nothing new but %s%s"
              % (label, sorted(expected), difference))
        for folder, label_of_folder in ((self.windows, "Windows"), (self.system, "System")):
            wanted = [name for name in placed
                      if folder == self.windows or self.system_libraries[name] is None]
            if folder == self.system and placed_in_system is not None:
                wanted = list(placed_in_system)
            difference = differing(names(folder) - self.baseline[folder],
                                   {name.lower() for name in wanted})
            got = "%s, whole, and nothing else" % wanted if wanted else "nothing"
            check(not difference and all(read(folder, name) == self.sample_library(name)
                                         for name in wanted),
                  "%s: the %s folder got %s%s" % (label, label_of_folder, got, difference))
        check(all(original is None or digest(self.system, name) == original
                  for name, original in self.system_libraries.items()),
              "%s: Wine's own libraries in the System folder unchanged" % label)
        if self.native_system_before is not None:
            check(self.native_system() == self.native_system_before,
                  "%s: the 64-bit system32 left unchanged, the System folder being syswow64" % label)


def zip_of(files):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, data in files.items():
            archive.writestr(name, data)
    return buffer.getvalue()


# A Tobrix.ZIP that did not come with the set: its libraries must go nowhere.
FOREIGN_TOBRIX = zip_of({name: b"someone else's " + name.encode() for name in LIBRARIES})
# The user's own Tobrix1.ZIP in C:\, which a restoring of substitute names
# there would take for the set's: an old AUTOEXEC.BAT, and a library that is
# none.
USERS_TOBRIX1 = zip_of({"AUTOEXEC.BAT": b"@ECHO OFF\r\nPATH C:\\OLD\r\n",
                        "MSVCRT40.DLL": b"not a library at all"})


def put_users_substitute_names(machine):
    """The user's own files in C:\\ under names that travel as substitutes."""
    machine.users_file("PKUNZIP.ZIP", zip_of({"LEGGIMI.TXT": b"the user's own PKUNZIP.ZIP"}))
    machine.users_file("Tobrix1.ZIP", USERS_TOBRIX1)
    machine.users_file("AUTOEXEC.BAT", b"@ECHO OFF\r\nPATH C:\\DOS;C:\\WINDOWS\r\n")


# A key is typed again only when the wait did not take it: one the wait took
# shows its next text within this time even on a loaded machine, where a
# second key would answer the next prompt instead.
KEY_TAKEN_SECONDS = 15


def wait_until_gone(path, seconds=30):
    deadline = time.time() + seconds * TIME_SCALE
    while time.time() < deadline:
        if not os.path.exists(path):
            return True
        time.sleep(0.1)
    return False


def central_header(data, name):
    """The offset of name's header in the archive's central directory."""
    offset = data.find(b"PK\x01\x02")
    while offset >= 0:
        length = int.from_bytes(data[offset + 28:offset + 30], "little")
        if data[offset + 46:offset + 46 + length] == name.encode():
            return offset
        offset = data.find(b"PK\x01\x02", offset + 4)
    raise ValueError("no entry " + name)


def with_wrong_crc(data, name):
    """The archive with name's CRC-32 changed alike in both of its headers:
    the data inflate well and only the check at the end can tell."""
    damaged = bytearray(data)
    central = central_header(data, name)
    local = int.from_bytes(data[central + 42:central + 46], "little")
    for crc in (local + 14, central + 16):
        damaged[crc] ^= 0xFF
    return bytes(damaged)


def with_garbled_data(data, name):
    """The archive with a run of name's compressed data overwritten."""
    damaged = bytearray(data)
    central = central_header(data, name)
    local = int.from_bytes(data[central + 42:central + 46], "little")
    start = local + 30 + int.from_bytes(data[local + 26:local + 28], "little") \
        + int.from_bytes(data[local + 28:local + 30], "little")
    size = int.from_bytes(data[central + 20:central + 24], "little")
    middle = start + size // 2
    damaged[middle:middle + 64] = bytes(64)
    return bytes(damaged)


def cut_short(data, name=None):
    return data[:len(data) // 2]


def with_climbing_entry(data, name):
    """The archive with one more entry, which would land on Wine's own
    MSVCRT40.DLL in the System folder."""
    buffer = io.BytesIO(data)
    with zipfile.ZipFile(buffer, "a") as archive:
        archive.writestr("../windows/system32/MSVCRT40.DLL", b"not Wine's own")
    return buffer.getvalue()


def scenario_users_own_files(machine):
    label = "the user's C:\\PKUNZIP.EXE, C:\\MSVCRT40.DLL and C:\\Kelmoran.COM"
    machine.copy_of_set("DIST")
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    machine.users_file("MSVCRT40.DLL", b"the user's own library")
    # A program that ends well: the interpreter would run it for C:\Kelmoran
    # before the setup program, and the run would look like an installation.
    machine.users_file("Kelmoran.COM", read(machine.build, "PKUNZIP.EXE"))
    # Kept from a floppy run: this one goes aside under the next number.
    machine.users_file("PKUNZIP.EXE.salvato1", b"the extractor of an earlier run")
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    # The set's setup program unpacks the product with C:\PKUNZIP.EXE: the set's.
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the set's Kelmoran.EXE ran, and the set's extractor" % label)
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_users_programs_in_the_way(machine):
    label = "the user's C:\\PKUNZIP.COM and C:\\Kelmoran.BAT, with .BAT before .EXE in PATHEXT"
    machine.copy_of_set("DIST")
    # No program at all: run for PKUNZIP, it would leave the libraries in
    # Tobrix.ZIP and the run would stop for a damaged archive.
    machine.users_file("PKUNZIP.COM", b"the user's own PKUNZIP.COM")
    # Run for C:\Kelmoran, it would leave its trace and end well.
    machine.users_file("Kelmoran.BAT", b"@echo ran> C:\\BATCH.RAN\r\n")
    status, output = machine.run_line(r"set PATHEXT=.COM;.BAT;.EXE&& cd /d D:\DIST && INSTALL.EXE")
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the set's Kelmoran.EXE ran, and the set's extractor" % label)
    check(find(machine.drive_c, "BATCH.RAN") is None, "%s: the user's batch file never ran" % label)
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_foreign_runtime_archive(machine):
    label = "a foreign C:\\Tobrix.ZIP, a set without one"
    os.remove(os.path.join(machine.copy_of_set("DIST"), "Tobrix.ZIP"))
    machine.users_file("Tobrix.ZIP", FOREIGN_TOBRIX)
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE -debug")
    lines = output.split("\n")
    check_status(label, status, output)
    check("PKUNZIP -D -O C:\\Tobrix" not in lines and not any(
        line.startswith("copy C:\\" + name) for line in lines for name in LIBRARIES),
          "%s: neither extracted nor any library copied" % label)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    machine.check_left(label, SETUP_PROGRAMS_OWN)


def scenario_folder_named_like_product_archive(machine):
    label = "a folder Sarvento.ZIP in the set"
    dist = machine.copy_of_set("DIST")
    os.remove(os.path.join(dist, "Sarvento.ZIP"))
    inside = os.path.join(dist, "Sarvento.ZIP")
    os.makedirs(inside)
    for name in ("AUTOEXEC.BAT", "LEGGIMI.TXT"):
        with open(os.path.join(inside, name), "wb") as f:
            f.write(b"REM inside the folder Sarvento.ZIP\r\n")
    machine.users_file("AUTOEXEC.BAT", b"@ECHO OFF\r\nPATH C:\\DOS;C:\\machine.windows\r\n")
    original = tree(dist)
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("Sarvento.ZIP") == "assente",
          "%s: no Sarvento.ZIP staged for the setup program" % label)
    check(tree(dist) == original, "%s: the set and the folder untouched" % label)
    machine.check_left(label, ("Kelmoran.LOG",), placed=LIBRARIES)


def scenario_interpreter_missing(machine, label, substitute=None, floppy=False):
    if floppy:
        dist, _ = machine.floppy_disks()
        machine.map_drive("A", dist)
        start, before = r"cd /d C:\users && A:\INSTALL", FIRST_FLOPPY_COPY
    else:
        dist = machine.copy_of_set("DIST")
        start, before = r"cd /d D:\DIST && INSTALL.EXE", ""
    if substitute:
        os.rename(os.path.join(dist, "PKUNZIP.EXE"), os.path.join(dist, substitute))
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    machine.users_file("Tobrix.ZIP", FOREIGN_TOBRIX)
    original = tree(dist)
    # Wine gives every program started from Unix the registry's COMSPEC.
    status, output = machine.run_line(r"set COMSPEC=C:\NOWHERE\CMD.EXE&& " + start)
    check_status(label, status, output)
    expected = (before + "\n\nL'installazione non puo' proseguire perche' non e' possibile avviare "
                "l'interprete dei comandi.\n" + machine.notice(with_key_wait=not floppy))
    check(output == expected, "%s: the stop message and the notice, byte for byte" % label,
          output)
    check(tree(dist) == original, "%s: the set untouched" % label)
    machine.check_left(label)


def scenario_setup_program_missing(machine, label, setup_archive, left_out_told):
    dist = machine.copy_of_set("DIST")
    path = os.path.join(dist, "Kelmoran.ZIP")
    data = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(setup_archive(data))
    # Left in place it would pass for the setup program, and be started.
    machine.users_file("Kelmoran.EXE", b"the user's own Kelmoran.EXE")
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    message = "\n\nNon e' stato possibile avviare il programma di installazione.\n"
    check_status(label, status, output)
    check(output.endswith(message + machine.notice()) and output.count(message) == 1,
          "%s: the one sentence, then the notice" % label, output)
    check("Attendere la conclusione" not in output, "%s: no end-of-installation prompt" % label)
    check(find(machine.drive_c, "Kelmoran.LOG") is None, "%s: no setup program ran" % label)
    # The archive's other files are left out by the extractor, and told.
    told = "L'archivio Kelmoran.ZIP contiene file non previsti, che non sono stati estratti.\n"
    check((told in output) == left_out_told,
          "%s: the entries left out told (%s)" % (label, left_out_told), output)
    machine.check_left(label, (), placed=LIBRARIES)


def scenario_damaged_runtime_archive(machine, label, damage, pkunzip_line, placed):
    """A damaged Tobrix.ZIP: where a library does not come out, the run stops
    in its own words before any library copy (placed is then empty); where
    all four come out, it installs."""
    dist = machine.copy_of_set("DIST")
    path = os.path.join(dist, "Tobrix.ZIP")
    data = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(damage(data, "STKIT432.DLL"))
    # Where the entry does not come out, this must not be placed instead.
    machine.users_file("STKIT432.DLL", b"the user's own STKIT432.DLL")
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    lines = output.split("\n")
    check_status(label, status, output)
    check(any(pkunzip_line(line) for line in lines),
          "%s: the extractor names the fault" % label, output)
    if placed:
        check(output.endswith(END_OF_INSTALLATION + machine.notice()),
              "%s: end-of-installation prompt, then the notice" % label, output)
        machine.check_left(label, SETUP_PROGRAMS_OWN, placed)
        return
    check(output.endswith(RUNTIME_ARCHIVE_DAMAGED + machine.notice()),
          "%s: the archive named damaged, then the notice" % label, output)
    check("File not found" not in output and "Attendere la conclusione" not in output,
          "%s: no library copied, no setup program started" % label, output)
    check(find(machine.drive_c, "Kelmoran.LOG") is None, "%s: no setup program ran" % label)
    # No half-written library, under its name or a temporary one.
    machine.check_left(label)


def scenario_held_open(machine):
    label = "C:\\Tobrix.ZIP held open by another program"
    dist = machine.copy_of_set("DIST")
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    machine.users_file("Tobrix.ZIP", FOREIGN_TOBRIX)
    original = tree(dist)
    holder = machine.start([os.path.join(machine.build, "tests", "wine", "HOLD_OPEN.EXE"),
                            "C:\\Tobrix.ZIP"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        held = holder.stdout.readline().strip() == b"held"
        check(held, "%s: the other program holds it" % label)
        status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    finally:
        holder.stdin.close()
        holder.wait(TIMEOUT)
    check_status(label, status, output)
    expected = ("\n\n\nL'installazione non puo' proseguire perche' non e' possibile spostare "
                "il file\n                            C:\\Tobrix.ZIP\n" + machine.notice())
    check(output == expected,
          "%s: the stop message naming it, and the notice, byte for byte" % label, output)
    check(tree(dist) == original, "%s: the set untouched" % label)
    # C:\PKUNZIP.EXE, moved aside before C:\Tobrix.ZIP was tried, is back.
    machine.check_left(label)


def scenario_second_disk_never_inserted(machine):
    label = "disk 2 never inserted"
    disk1, _ = machine.floppy_disks()
    original = tree(disk1)
    # Still there when Tobrix.ZIP does not come, it must not pass for the set's.
    machine.users_file("Tobrix.ZIP", FOREIGN_TOBRIX)
    # Nor may these, under the names that travel as substitutes.
    put_users_substitute_names(machine)
    machine.map_drive("A", disk1)
    machine.map_drive("D", machine.work)
    transcript = os.path.join(machine.work, "FLOPPY.TXT")
    prompt = ("\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
              "(Esc per rinunciare all'installazione)\n")
    wrong_disk = "\nNell'unita' A: non c'e' il dischetto numero 2.\n"
    with machine.console(r"cd /d C:\users && A:\INSTALL > D:\FLOPPY.TXT") as console:
        prompted = wait_for_file(transcript, windows_text(prompt).encode())
        check(prompted, "%s: the disk 2 prompt" % label)
        # With disk 1 still in the drive.
        console.answer("x", output=transcript, seconds=KEY_TAKEN_SECONDS,
                       until=windows_text(prompt + wrong_disk + prompt).encode())
        asked_again = wait_for_file(transcript, windows_text(wrong_disk + prompt).encode())
        check(asked_again and console.status() is None, "%s: asked again" % label)
        # Wine's console takes a lone ESC from the terminal for the start of
        # an escape sequence; three of them give the program one Esc.
        console.answer("Escape", "Escape", "Escape", output=transcript)
        check(console.ended(60) == 2, "%s: Esc ends the run, exit status 2" % label)
    data = open(transcript, "rb").read() if os.path.exists(transcript) else b""
    output = unix_text(data.decode("latin-1"))
    expected = (FIRST_FLOPPY_COPY +
                "   ... copia file Kelmoran.ZIP ...\n"
                "   ... copia file Sarvento.ZIP...\n" + prompt + wrong_disk + prompt +
                "\n\nL'installazione e' stata interrotta: nulla e' stato installato.\n" +
                machine.notice(with_key_wait=False))
    check(output == expected,
          "%s: the progress lines, the prompt twice, the end, the notice without a key wait"
          % label, output)
    check(read(machine.drive_c, "Kelmoran.LOG") is None, "%s: the setup program never ran" % label)
    check(tree(disk1) == original, "%s: disk 1 unchanged" % label)
    # The copies from disk 1 gone, the user's Tobrix.ZIP back.
    machine.check_left(label)


def scenario_floppy_users_substitute_names(machine):
    label = "the user's C:\\PKUNZIP.ZIP and C:\\Tobrix1.ZIP, a floppy run"
    disks = machine.both_disks_in_drive()
    original = tree(disks)
    put_users_substitute_names(machine)
    status, output = machine.run_line(r"cd /d C:\users && A:\INSTALL")
    check_status(label, status, output)
    check(output.startswith(FIRST_FLOPPY_COPY)
          and output.endswith(END_OF_INSTALLATION + machine.notice(with_key_wait=False)),
          "%s: the copies, the end-of-installation prompt, the notice" % label, output)
    # The user's PKUNZIP.ZIP in place of the set's PKUNZIP.EXE would unpack nothing.
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the setup program unpacked the product with the set's PKUNZIP.EXE" % label)
    check(tree(disks) == original, "%s: the disks untouched" % label)
    # The user's files by their bytes, AUTOEXEC.BAT among them; the
    # libraries placed are the set's.
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_two_floppy_runs(machine):
    label = "two floppy runs in a row"
    machine.both_disks_in_drive()
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    machine.users_file("Kelmoran.EXE", b"the user's own Kelmoran.EXE")
    for run in (1, 2):
        run_label = "%s, run %d" % (label, run)
        log = find(machine.drive_c, "Kelmoran.LOG")
        if log is not None:
            os.remove(log)
        status, output = machine.run_line(r"cd /d C:\users && A:\INSTALL")
        check_status(run_label, status, output)
        # The staged set goes after the prompt, as from a folder, and the
        # second run finds nothing of the first to complete.
        check(output.startswith(FIRST_FLOPPY_COPY) and EARLIER_RUN_COMPLETED not in output
              and output.endswith(END_OF_INSTALLATION + machine.notice(with_key_wait=False)),
              "%s: the copies, the end-of-installation prompt, the notice" % run_label, output)
        check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
              "%s: the setup program ran and unpacked the product" % run_label)
        # The user's files under their names with their bytes; no staged
        # file, no record, no layer of moved-aside files.
        machine.check_left(run_label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def holding_set(machine, held):
    """D:\\DIST, whose setup program leaves a program running that holds
    held open until D:\\LETGO appears. The environment that says so, and
    the Unix path of D:\\LETGO, which the holder deletes once it lets go."""
    dist = machine.copy_of_set("DIST")
    holder = read(os.path.join(machine.build, "tests", "wine"), "HOLD_OPEN.EXE")
    with open(os.path.join(dist, "Kelmoran.ZIP"), "wb") as f:
        f.write(zip_of({"Kelmoran.EXE": holder}))
    return ({"HOLD_OPEN_FILE": held, "HOLD_OPEN_UNTIL": "D:\\LETGO"},
            os.path.join(machine.work, "LETGO"))


def let_go(signal):
    """Has the holder let go; True once it has."""
    with open(signal, "wb"):
        pass
    return wait_until_gone(signal)


def scenario_held_at_removal(machine, held, give_up):
    """A setup program whose child still holds the staged file held when the
    key is pressed at the end-of-installation prompt."""
    label = "%s held by the setup program's child%s" % (held, ", given up" if give_up else "")
    name = held[len("C:\\"):]
    env, signal = holding_set(machine, held)
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    machine.users_file("Kelmoran.EXE", b"the user's own Kelmoran.EXE")
    machine.users_file("Sarvento.ZIP", zip_of({"LEGGIMI.TXT": b"the user's own archive"}))
    set_copy = read(os.path.join(machine.work, "DIST"), name)
    transcript = os.path.join(machine.work, "OUT.TXT")
    retry = RETRY % held
    with machine.console(r"cd /d D:\DIST && INSTALL.EXE > D:\OUT.TXT", env=env) as console:
        prompted = wait_for_file(transcript, windows_text(END_OF_INSTALLATION).encode(), 90)
        check(prompted, "%s: the end-of-installation prompt" % label, transcript_of(transcript))
        console.answer("x", output=transcript, seconds=KEY_TAKEN_SECONDS,
                       until=windows_text(END_OF_INSTALLATION + retry).encode())
        asked = wait_for_file(transcript, windows_text(END_OF_INSTALLATION + retry).encode())
        check(asked and console.status() is None,
              "%s: names the file, asks to close the programs and press a key" % label,
              transcript_of(transcript))
        check(read(machine.drive_c, name) == set_copy,
              "%s: the set's copy stands while the child holds it" % label)
        if give_up:
            # Three give the program one Esc (see scenario_second_disk_never_inserted).
            ending = LEFT_IN_RECORD + machine.notice()
            console.answer("Escape", "Escape", "Escape", output=transcript,
                           seconds=KEY_TAKEN_SECONDS, until=windows_text(retry + ending).encode())
        else:
            check(let_go(signal), "%s: the child lets go" % label)
            ending = machine.notice()
            console.answer("x", output=transcript, seconds=KEY_TAKEN_SECONDS,
                           until=windows_text(retry + ending).encode())
        check(wait_for_file(transcript, windows_text(ending).encode()),
              "%s: then the notice" % label, transcript_of(transcript))
        console.answer("x", output=transcript, seconds=KEY_TAKEN_SECONDS)
        check(console.ended() == 2, "%s: exit status 2" % label)
    output = transcript_of(transcript)
    # Before them, what the extractor says.
    check(output.endswith(END_OF_INSTALLATION + retry + ending) and output.count(retry) == 1,
          "%s: the prompt, the retry once, the notice, byte for byte" % label, output)
    if give_up:
        record = os.path.join(machine.drive_c, "INSTALL.SALVATI")
        check(read(machine.drive_c, "PKUNZIP.EXE") == machine.users_files["PKUNZIP.EXE"],
              "%s: the user's PKUNZIP.EXE back at once, its name being free" % label)
        check(read(machine.drive_c, name) == set_copy
              and read(record, name) == machine.users_files.get(name),
              "%s: the set's copy still stands, the user's waits in C:\\INSTALL.SALVATI" % label)
        check(let_go(signal), "%s: the child lets go" % label)
        # The next run, of the sample's own set, first completes this one.
        machine.distribution_set(os.path.join(machine.work, "SET"), "--floppy")
        status, output = machine.run_line(r"cd /d D:\SET && INSTALL.EXE")
        check_status(label, status, output)
        check(output.startswith(EARLIER_RUN_COMPLETED)
              and output.endswith(END_OF_INSTALLATION + machine.notice()),
              "%s: the next run says it completes the earlier one, and installs" % label, output)
        check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
              "%s: the next run's setup program ran" % label)
        machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)
    else:
        machine.check_left(label, placed=LIBRARIES)


def scenario_start_folder_length(machine, length):
    label = "a start folder of %d characters" % length
    name = "S" * (length - len("D:\\"))
    dist = machine.copy_of_set(name)
    original = tree(dist)
    status, output = machine.run_line("cd /d D:\\%s && INSTALL.EXE" % name)
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the setup program ran" % label)
    check(tree(dist) == original, "%s: the set itself untouched" % label)
    # The staged files removed, the libraries placed.
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_long_path_onto_root_of_c(machine, length):
    """A start folder too long to record that is the root of C: itself: the
    set there is the user's own and must stay."""
    label = "a start folder of %d characters that is C:\\" % length
    name = "R" * (length - len("D:\\"))
    machine.map_drive("D", machine.work)
    os.symlink(machine.drive_c, os.path.join(machine.work, name))
    for file_name in ("INSTALL.EXE",) + SET:
        machine.users_file(file_name, read(os.path.join(machine.made_set("--floppy"), "folder"),
                                           file_name))
    status, output = machine.run_line("cd /d D:\\%s && INSTALL.EXE" % name)
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, the notice" % label, output)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the setup program ran" % label)
    # The set's own files stay where they are; the setup program, no file of
    # the set, goes.
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_start_in_root_of_c(machine):
    """Started in C:\\ itself beside the user's own C:\\Kelmoran.EXE, which is
    no file of the set: the setup program comes out of its archive there, so
    the user's file waits in the record and comes back."""
    label = "a start in C:\\ with the user's C:\\Kelmoran.EXE"
    folder = os.path.join(machine.made_set(), "folder")
    for file_name in ("INSTALL.EXE",) + SET:
        machine.users_file(file_name, read(folder, file_name))
    machine.users_file("Kelmoran.EXE", b"the user's own Kelmoran.EXE, another program")
    status, output = machine.run_line(r"cd /d C:\ && INSTALL.EXE")
    check_status(label, status, output)
    check(output.endswith(END_OF_INSTALLATION + machine.notice()),
          "%s: end-of-installation prompt, then the notice" % label, output)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the set's setup program ran" % label)
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_root_of_c_users_substitute_names(machine):
    """A set in C:\\ itself beside the user's own C:\\PKUNZIP.ZIP and
    C:\\Tobrix1.ZIP, started silently: the set there carries its real names,
    so those names are the user's, and stay as in a floppy run. A batch file
    reads the whole exit status, as a deployment tool would."""
    label = "the user's C:\\PKUNZIP.ZIP and C:\\Tobrix1.ZIP, a silent start in C:\\"
    folder = os.path.join(machine.made_set(), "folder")
    for file_name in ("INSTALL.EXE",) + SET:
        machine.users_file(file_name, read(folder, file_name))
    put_users_substitute_names(machine)
    machine.users_file("PKUNZIP.WWW", zip_of({"LEGGIMI.TXT": b"the user's own PKUNZIP.WWW"}))
    machine.map_drive("D", machine.work)
    with open(os.path.join(machine.work, "SILENT.BAT"), "w", newline="\r\n") as f:
        f.write("@cd /d C:\\\n@C:\\INSTALL.EXE /S\n@echo exit status %ERRORLEVEL%\n")
    status, output = machine.run_line(r"D:\SILENT.BAT")
    told = re.search(r"exit status (-?\d+)\n$", output)
    check(status is not None and told is not None and told.group(1) == "0",
          "%s: exit status 0 (%s)" % (label, told.group(1) if told else None), output)
    # The user's PKUNZIP.ZIP in place of the set's PKUNZIP.EXE would unpack nothing.
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: the setup program unpacked the product with the set's PKUNZIP.EXE" % label)
    # The set's four files and INSTALL.EXE, the user's substitute names, by
    # their bytes.
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def scenario_foreign_record_folder(machine):
    """A folder C:\\INSTALL.SALVATI of the user's own, which no run made."""
    label = "a foreign C:\\INSTALL.SALVATI"
    machine.copy_of_set("DIST")
    foreign = os.path.join(machine.drive_c, "INSTALL.SALVATI")
    os.makedirs(os.path.join(foreign, "LETTERE"))
    with open(os.path.join(foreign, "README.TXT"), "wb") as f:
        f.write(b"the user's own notes\r\n")
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    original = tree(foreign)
    status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    check_status(label, status, output)
    expected = ("\n\nLa cartella C:\\INSTALL.SALVATI non e' dell'installazione e ne impedisce "
                "il lavoro: rinominarla o toglierla, poi riavviare l'installazione.\n"
                + machine.notice())
    check(output == expected, "%s: the one line, then the notice, byte for byte" % label, output)
    check(tree(foreign) == original and os.path.isdir(os.path.join(foreign, "LETTERE")),
          "%s: the folder untouched" % label)
    machine.check_left(label, ("INSTALL.SALVATI",))


@contextlib.contextmanager
def read_only_folder(machine, folder):
    """folder made read-only by a read-only bind mount onto itself (root
    ignores the permission bits); always unmounted. Gives False, as a failed
    check, where it cannot be mounted."""
    mounted = subprocess.run(["mount", "--bind", folder, folder]).returncode == 0
    remounted = mounted and subprocess.run(
        ["mount", "-o", "remount,ro,bind", folder]).returncode == 0
    check(remounted, "%s mounted read-only" % folder)
    try:
        yield remounted
    finally:
        if mounted:
            # No program of the prefix may still hold a file there.
            machine.stop_server()
            machine.wait_server()
            if subprocess.run(["umount", folder]).returncode != 0:
                subprocess.run(["umount", "--lazy", folder], check=True)
            machine.start_server()


def scenario_read_only_system_folder(machine):
    label = "a read-only System folder"
    if not runs_as_root(label, "a read-only bind mount"):
        return
    machine.copy_of_set("DIST")
    machine.users_file("MSVCRT40.DLL", b"the user's own library")
    # The first library that Wine's System folder lacks is the first copy
    # there; the libraries before it, and it, are placed in the Windows folder.
    missing = [name for name in LIBRARIES if machine.system_libraries[name] is None]
    check(missing, "%s: Wine's System folder lacks one of the libraries" % label)
    if not missing:
        return
    first = missing[0]
    with read_only_folder(machine, machine.system) as read_only:
        if not read_only:
            return
        status, output = machine.run_line(r"cd /d D:\DIST && INSTALL.EXE")
    check_status(label, status, output)
    refused = ("\n\n\nL'installazione non puo' proseguire perche' non e' stato possibile "
               "copiare il file\n                            %s\nnella cartella\n"
               "                            C:\\windows\\system32\n" % first + FOLDER_REFUSED)
    check(output.endswith(refused + machine.notice()),
          "%s: the refused copy told, without a full disk, then the notice" % label, output)
    check("Probabilmente il disco e' pieno" not in output, "%s: no full disk named" % label)
    machine.check_left(label, placed=LIBRARIES[:LIBRARIES.index(first) + 1], placed_in_system=())


def scenario_read_only_set(machine):
    label = "a read-only set"
    dist = machine.copy_of_set("CDROM")
    for name in os.listdir(dist):
        os.chmod(os.path.join(dist, name), 0o444)
    original, original_modes = tree(dist), modes(dist)
    # Only the run's own copies lose their read-only attribute.
    machine.users_file("PKUNZIP.EXE", b"the user's own extractor")
    os.chmod(os.path.join(machine.drive_c, "PKUNZIP.EXE"), 0o444)
    with machine.console(r"cd /d D:\CDROM && INSTALL.EXE") as console:
        check(console.wait_for("poi premere un tasto per continuare"),
              "%s: end-of-installation prompt" % label)
        check(all(is_read_only(find(machine.drive_c, name)) for name in SET),
              "%s: the staged copies arrive read-only" % label)
        console.answer("x", seconds=KEY_TAKEN_SECONDS, until="... premere un tasto per continuare ...")
        check(console.wait_for("... premere un tasto per continuare ..."), "%s: the notice" % label)
        console.answer("x")
        check(console.ended() == 2, "%s: exit status 2" % label)
    check(tree(dist) == original and modes(dist) == original_modes,
          "%s: the set untouched, still read-only" % label)
    check(is_read_only(find(machine.drive_c, "PKUNZIP.EXE")),
          "%s: the user's C:\\PKUNZIP.EXE still read-only" % label)
    machine.check_left(label, SETUP_PROGRAMS_OWN, placed=LIBRARIES)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    started = time.time()
    machine = FaultMachine(argv[1])
    setup_program = read(os.path.join(machine.build, "sample"), "SETUP.EXE")
    scenarios = {
        "users_own_files": lambda: scenario_users_own_files(machine),
        "users_programs_in_the_way": lambda: scenario_users_programs_in_the_way(machine),
        "foreign_runtime_archive": lambda: scenario_foreign_runtime_archive(machine),
        "folder_named_like_product_archive":
            lambda: scenario_folder_named_like_product_archive(machine),
        "interpreter_missing": lambda: scenario_interpreter_missing(machine, "no interpreter (COMSPEC)"),
        "interpreter_missing_web": lambda: scenario_interpreter_missing(
            machine, "no interpreter, a PKUNZIP.WWW set", substitute="PKUNZIP.WWW"),
        "interpreter_missing_floppy": lambda: scenario_interpreter_missing(
            machine, "no interpreter, from the floppy", floppy=True),
        "setup_archive_holding_other_program": lambda: scenario_setup_program_missing(
            machine, "a Kelmoran.ZIP holding SETUP.EXE instead",
            lambda data: zip_of({"SETUP.EXE": setup_program}), True),
        "setup_archive_cut_short": lambda: scenario_setup_program_missing(
            machine, "a Kelmoran.ZIP cut short", cut_short, False),
        "runtime_archive_cut_short": lambda: scenario_damaged_runtime_archive(
            machine, "a Tobrix.ZIP cut short", cut_short,
            lambda line: line == "Non e' un archivio ZIP, oppure e' incompleto: C:\\Tobrix.ZIP",
            ()),
        "runtime_archive_wrong_crc": lambda: scenario_damaged_runtime_archive(
            machine, "a Tobrix.ZIP with a wrong CRC", with_wrong_crc,
            lambda line: line == "Errore, CRC non corrispondente: STKIT432.DLL", ()),
        "runtime_archive_garbled": lambda: scenario_damaged_runtime_archive(
            machine, "a Tobrix.ZIP with garbled data", with_garbled_data,
            lambda line: line.startswith("Errore") and line.endswith(": STKIT432.DLL"), ()),
        "runtime_archive_climbing_entry": lambda: scenario_damaged_runtime_archive(
            machine, "a Tobrix.ZIP with an entry climbing out of C:\\", with_climbing_entry,
            lambda line: line == ("Rifiutato, finirebbe fuori dalla cartella corrente: "
                                  "../windows/system32/MSVCRT40.DLL"), LIBRARIES),
        "held_open": lambda: scenario_held_open(machine),
        "second_disk_never_inserted": lambda: scenario_second_disk_never_inserted(machine),
        "floppy_users_substitute_names": lambda: scenario_floppy_users_substitute_names(machine),
        "two_floppy_runs": lambda: scenario_two_floppy_runs(machine),
        "held_at_removal": lambda: scenario_held_at_removal(machine, "C:\\PKUNZIP.EXE", False),
        "held_at_removal_given_up":
            lambda: scenario_held_at_removal(machine, "C:\\Sarvento.ZIP", True),
        "start_folder_length_80": lambda: scenario_start_folder_length(machine, 80),
        "start_folder_length_81": lambda: scenario_start_folder_length(machine, 81),
        "long_path_onto_root_of_c": lambda: scenario_long_path_onto_root_of_c(machine, 81),
        "read_only_set": lambda: scenario_read_only_set(machine),
        "start_in_root_of_c": lambda: scenario_start_in_root_of_c(machine),
        "root_of_c_users_substitute_names":
            lambda: scenario_root_of_c_users_substitute_names(machine),
        "foreign_record_folder": lambda: scenario_foreign_record_folder(machine),
        "read_only_system_folder": lambda: scenario_read_only_system_folder(machine),
    }
    status = machine.run_scenarios(chosen(scenarios, argv[2:]))
    print("fault scenarios: %.0f s" % (time.time() - started))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
