#!/usr/bin/env python3
"""Runs the real INSTALL.EXE under Wine on real distribution sets.

usage: end_to_end.py <build folder of this checkout, build/x86_64 or build/i686> [SCENARIO ...]

With names of scenarios (those of main()), only those run.

The sets are the sample application's, made by scripts/make-set from that
build folder, whose CMakeCache.txt also gives the contact lines of the
notice. Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
Every scenario starts from a clean drive C: of that prefix; the distribution
sets live in folders mapped as drive letters.
"""
import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from wine_machine import (  # noqa: E402
    END_OF_INSTALLATION, LIBRARIES, PRODUCT, SET, TIME_SCALE, InstallerMachine, check, chosen,
    digest, find, read, setup_log, tree, wait_for_file, windows_text)
def scenario_missing_file(machine):
    machine.folder_without_set()
    status, output = machine.cmd(r"cd /d D:\EMPTY && INSTALL.EXE -debug")
    check(status == 2, "missing file: exit status 2")
    expected = ("\n\n\n                            ATTENZIONE\n"
                "Tutti i file di installazione devono essere posti nella stessa cartella.\n"
                "L'installazione non puo' proseguire perche' manca il file\n"
                "                            PKUNZIP.EXE\n"
                "nella cartella D:\\EMPTY\n" + machine.notice())
    check(output == windows_text(expected), "missing file: message and notice byte for byte")


def check_libraries(machine, label, kept_in_windows=()):
    """Each library placed in both folders where it was missing, from
    Tobrix.ZIP; in a WoW64 prefix, the 64-bit system32 as it was."""
    if machine.native_system_before is not None:
        check(machine.native_system() == machine.native_system_before,
              "%s: the 64-bit system32 left unchanged, the System folder being syswow64" % label)
    for name in LIBRARIES:
        if name in kept_in_windows:
            check(read(machine.windows, name) == b"installed", "%s: installed %s kept" % (label, name))
        else:
            check(read(machine.windows, name) == machine.sample_library(name),
                  "%s: %s placed in the Windows folder" % (label, name))
        if machine.system_libraries[name] is None:
            check(read(machine.system, name) == machine.sample_library(name),
                  "%s: %s placed in the System folder" % (label, name))
        else:
            check(digest(machine.system, name) == machine.system_libraries[name],
                  "%s: the System folder's own %s (Wine's) left unchanged" % (label, name))


def check_setup_log(machine, label, copycmd):
    """The sample setup program ran in C:\\, unpacked the product, and found every library."""
    log = setup_log(read(machine.drive_c, "Kelmoran.LOG"))
    check(log.get("cartella") == "C:\\" and log.get("Sarvento.ZIP") == "presente",
          "%s: setup program ran in C:\\ with Sarvento.ZIP beside it (%s)" % (label, log))
    check(log.get("estrazione") == "riuscita" and tree(os.path.join(machine.drive_c, "Sarvento")) == tree(PRODUCT),
          "%s: the product unpacked into C:\\Sarvento with C:\\PKUNZIP.EXE" % label)
    # Stored as flagged UTF-8, an accented name reaches Windows as such, and
    # Wine keeps it as UTF-8 on the Unix side.
    accented = "Novit\u00e0.txt"
    unpacked = os.path.join(machine.drive_c, "Sarvento")
    landed = os.listdir(unpacked) if os.path.isdir(unpacked) else []
    check(accented in landed and read(unpacked, accented) == read(PRODUCT, accented),
          "%s: the product's %s lands under its own name" % (label, accented))
    # LoadLibrary looks in the System folder first: there Wine's own libraries
    # answer, where it has them, and the sample's everywhere else.
    for name in LIBRARIES:
        path = machine.SYSTEM_AS_SEEN + "\\" + name
        if machine.system_libraries[name] is None:
            expected = "risponde %s (%s)" % (name, path)
        else:
            expected = "di sistema (%s)" % path
        check(log.get(name, "").lower() == expected.lower(),
              "%s: the setup log has %s answering: %s" % (label, name, log.get(name)))
    check(log.get("COPYCMD") == copycmd,
          "%s: the setup program sees the user's COPYCMD, %s" % (label, copycmd))


def scenario_web_set_in_folder(machine, debug=False):
    """A set made with --web, started from D:\\DIST, with COPYCMD=/-Y set;
    two archives travelled under numbered names, and an earlier run that
    was ended while restoring one left a cut temporary. With debug, the
    start is given -debug, so that the copies' own output reaches the
    screen."""
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist, "--web")
    original = tree(dist)
    os.rename(os.path.join(dist, "Kelmoran.ZIP"), os.path.join(dist, "Kelmoran1.ZIP"))
    os.rename(os.path.join(dist, "Tobrix.ZIP"), os.path.join(dist, "Tobrix.ZIP1"))
    with open(os.path.join(dist, "Tobrix.ZIP.incompleto"), "wb") as f:
        f.write(original["Tobrix.ZIP"][:len(original["Tobrix.ZIP"]) // 2])
    with open(os.path.join(machine.drive_c, "PKUNZIP.EXE"), "wb") as f:
        f.write(b"left over from an earlier run")
    with open(os.path.join(machine.windows, "VB40032.DLL"), "wb") as f:
        f.write(b"installed")
    machine.map_drive("D", machine.work)

    # With /-Y the interpreter's copy would ask before replacing a file.
    label = "web set from D:\\DIST" + (" with -debug" if debug else "")
    status, output = machine.cmd(r"cd /d D:\DIST && D:\DIST\INSTALL.EXE" + (" -debug" if debug else ""),
                                 env={"COPYCMD": "/-Y"})
    check(status == 2, "%s: ends, with exit status 2" % label)
    # Without -debug the question goes to "> nul" and shows only as a run
    # that never ends, which the status above sees; with it, the question
    # itself would be on the screen.
    if debug:
        # A question the copy cannot read an answer to is asked again and
        # again: the screen up to its first one says enough.
        asked = output.find("Overwrite")
        check(asked < 0, "%s: no copy asks before replacing" % label, output[:asked + 80])
    check(output.endswith(windows_text(END_OF_INSTALLATION + machine.notice())),
          "%s: end-of-installation prompt, then the notice" % label)
    check_setup_log(machine, label, '"/-Y"')
    check_libraries(machine, label, kept_in_windows=("VB40032.DLL",))
    for name in LIBRARIES:
        check(find(machine.drive_c, name) is None, "%s: extracted %s removed from C:\\" % (label, name))
    for name in SET[1:] + ("Kelmoran.EXE",):
        check(find(machine.drive_c, name) is None, "%s: staged %s removed from C:\\" % (label, name))
    check(read(machine.drive_c, "PKUNZIP.EXE") == b"left over from an earlier run",
          "%s: the C:\\PKUNZIP.EXE that was there before is back" % label)
    check(find(machine.drive_c, "Kelmoran.LOG") is not None and os.path.isdir(os.path.join(machine.drive_c, "Sarvento")),
          "%s: what the setup program made stays" % label)
    expected = dict(original, **{"PKUNZIP.EXE": original["PKUNZIP.WWW"]})
    del expected["PKUNZIP.WWW"]
    check(tree(dist) == expected,
          "%s: PKUNZIP.WWW, Kelmoran1.ZIP and Tobrix.ZIP1 restored whole under their names, the "
          "cut temporary gone, the rest of the set untouched (%s)"
          % (label, sorted(name for name in tree(dist) if tree(dist)[name] != expected.get(name))))


def scenario_debug_echo(machine):
    """-debug echoes exactly the command lines of a folder run, in order."""
    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    machine.map_drive("D", machine.work)
    status, output = machine.cmd(r"cd /d D:\DIST && INSTALL.EXE -debug")
    lines = output.split("\r\n")
    echoed = [line for line in lines if line.startswith(("copy ", "PKUNZIP ")) or line == "C:\\Kelmoran"]
    windows, system = machine.WINDOWS_AS_SEEN, machine.SYSTEM_AS_SEEN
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
    machine.distribution_set(machine.drive_c)
    original = {name: read(machine.drive_c, name) for name in SET}
    machine.map_drive("E", "../drive_c")
    status, output = machine.cmd(line)
    check(status == 2, "%s: exit status 2" % label)
    check(setup_log(read(machine.drive_c, "Kelmoran.LOG")).get("estrazione") == "riuscita",
          "%s: setup program ran and unpacked the product" % label)
    # The setup program came out of its archive into C:\\: it is the run's
    # own, and goes after the prompt; the set's four files stay.
    check("Attendere la conclusione" in output, "%s: the end-of-installation prompt" % label)
    check(find(machine.drive_c, "Kelmoran.EXE") is None, "%s: the setup program removed" % label)
    check(all(read(machine.drive_c, name) == original[name] for name in SET),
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
    with machine.console(r"cd /d C:\users && A:\INSTALL > D:\FLOPPY.TXT") as console:
        prompted = wait_for_file(transcript, b"Premere un tasto quando pronti\r\n")
        check(prompted and find(machine.drive_c, "Tobrix.ZIP") is None,
              "%s: the disk 2 prompt, with nothing yet copied from disk 2" % label)
        machine.map_drive("A", disk2)
        console.answer("x", output=transcript)
        # The staged set goes as in a folder run, after the same prompt;
        # the notice then has no key wait.
        prompted = wait_for_file(transcript, b"poi premere un tasto per continuare\r\n")
        check(prompted and read(machine.drive_c, "Tobrix.ZIP") == read(disk2, "Tobrix.ZIP"),
              "%s: the end-of-installation prompt, Tobrix.ZIP from disk 2 still staged" % label)
        console.answer("x", output=transcript)
        check(console.ended(60) == 2, "%s: ends after that key, exit status 2" % label)
    output = open(transcript, "rb").read().decode("latin-1") if os.path.exists(transcript) else ""
    intake = ("\nAttendere la copia dei file\n"
              "   ... copia file PKUNZIP.EXE  ...\n"
              "   ... copia file Kelmoran.ZIP ...\n"
              "   ... copia file Sarvento.ZIP...\n"
              "\nInserire il dischetto numero 2\nPremere un tasto quando pronti\n"
              "(Esc per rinunciare all'installazione)\n"
              "   ... copia file Tobrix.ZIP   ...\n")
    check(output.startswith(windows_text(intake)), "%s: progress lines and disk 2 prompt" % label)
    check(output.endswith(windows_text(END_OF_INSTALLATION + machine.notice(with_key_wait=False))),
          "%s: end-of-installation prompt, then the notice without key prompt" % label)
    check_libraries(machine, label)
    users_copycmd = os.environ.get("COPYCMD")
    check_setup_log(machine, label, "non impostata" if users_copycmd is None else '"%s"' % users_copycmd)
    check(all(find(machine.drive_c, name) is None
              for name in SET + ("Kelmoran.EXE", "INSTALL.SALVATI")),
          "%s: the staged set, Kelmoran.EXE and the record removed from C:\\" % label)
    check(tree(disk1) == disks[disk1] and tree(disk2) == disks[disk2],
          "%s: both disks unchanged" % label)


def scenario_key_waits(machine):
    machine.folder_without_set()
    with machine.console(r"cd /d D:\EMPTY && INSTALL.EXE < NUL") as console:
        check(console.wait_for("premere un tasto per continuare"), "console: notice shown")
        time.sleep(2 * TIME_SCALE)
        check(console.status() is None, "console: redirected standard input does not end the wait")
        console.answer("x")
        check(console.ended() == 2, "console: a key ends the wait, exit status 2")

    dist = os.path.join(machine.work, "DIST")
    machine.distribution_set(dist)
    with machine.console(r"cd /d D:\DIST && INSTALL.EXE") as console:
        check(console.wait_for("Attendere la conclusione"), "console: end-of-installation prompt")
        time.sleep(TIME_SCALE)
        check(console.status() is None and find(machine.drive_c, "Tobrix.ZIP") is not None,
              "console: staged files stay until a key is pressed")
        # A cursor key gives two codes, and the wait reads both: the second
        # must not answer the notice's wait.
        console.answer("Up")
        check(console.wait_for("   ... premere un tasto per continuare ...")
              and find(machine.drive_c, "Tobrix.ZIP") is None,
              "console: a cursor key ends that wait, staged files removed, the notice shown")
        time.sleep(TIME_SCALE)
        check(console.status() is None, "console: the notice waits on after the cursor key")
        console.answer("x")
        check(console.ended() == 2, "console: another key ends the notice's wait, exit status 2")


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    machine = InstallerMachine(argv[1])
    scenarios = {
        "missing_file": lambda: scenario_missing_file(machine),
        "web_set_in_folder": lambda: scenario_web_set_in_folder(machine),
        "web_set_in_folder_debug": lambda: scenario_web_set_in_folder(machine, debug=True),
        "debug_echo": lambda: scenario_debug_echo(machine),
        "start_in_mapped_root": lambda: scenario_start_in_root_of_c(
            machine, "start in E:\\ (mapped onto C:\\)", r"cd /d E:\ && E:\INSTALL.EXE"),
        "start_in_root": lambda: scenario_start_in_root_of_c(
            machine, "start in c:\\", r"cd /d c:\ && INSTALL.EXE"),
        "floppy": lambda: scenario_floppy(machine),
        "key_waits": lambda: scenario_key_waits(machine),
    }
    return machine.run_scenarios(chosen(scenarios, argv[2:]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
