#!/usr/bin/env python3
"""Runs INSTALL.EXE under Wine as a deployment tool starts it: INSTALL.EXE /S
started directly, with no console, standard input from /dev/null, judged by
its exit status alone.

usage: unattended.py <build folder of this checkout, build/x86_64 or build/i686> [SCENARIO ...]

With names of scenarios (those of main()), only those run. The sample setup
program does what a scenario needs from the words passed after "--" (see
sample/setup.cpp). Needs WINEPREFIX set to a scratch prefix, never ~/.wine.
"""
import os
import re
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "lib"))
from end_to_end import check_libraries, check_setup_log  # noqa: E402
from fault_scenarios import RUNTIME_ARCHIVE_DAMAGED, with_wrong_crc  # noqa: E402
from wine_machine import (  # noqa: E402
    LIBRARIES, SET, TIME_SCALE, TIMEOUT, InstallerMachine, check, chosen, digest, find, names,
    read, setup_log, tree, wait_for_file, windows_text)

STAGED = SET + ("Kelmoran.EXE",)
ANOTHER_RUNNING = ("\n\nUn'altra installazione e' in corso: avviare di nuovo l'installazione "
                   "quando quella si sara' conclusa.\n")


def dist(machine):
    """The sample set in D:\\DIST; its Unix folder."""
    folder = os.path.join(machine.work, "DIST")
    machine.distribution_set(folder)
    machine.map_drive("D", machine.work)
    return folder


def silent(machine, folder, words="", env=None):
    """INSTALL.EXE /S, in the set's folder, with words (a command line's
    text) after it: its exit status and its output. Wine hands a Unix parent
    only the low 8 bits of an exit status, while a deployment tool, a
    Windows program, reads all of it; so a batch file starts the installer
    here and tells the status it saw, in a last line. (Given to Wine as an
    argument, the line would reach the interpreter with its quotes escaped
    by backslashes, which the interpreter does not read so.) Letters beyond
    ASCII come in a variable of env, which words name (%WORDS%): Wine gives
    the interpreter its environment in UTF-16, whole, while the bytes of a
    batch file it reads in a code page that has no console to say which."""
    batch = os.path.join(machine.work, "UNATTENDED.BAT")
    with open(batch, "w", encoding="ascii", newline="\r\n") as f:
        f.write("@D:\\DIST\\INSTALL.EXE /S %s\n@echo exit status %%ERRORLEVEL%%\n" % words)
    status, output = machine.run(["cmd", "/c", r"D:\UNATTENDED.BAT"], cwd=folder, env=env)
    told = re.search(r"exit status (-?\d+)\r\n$", output)
    if status is None or told is None:
        return None, output
    return int(told.group(1)), output[:told.start()]


def check_nothing_left(machine, label):
    for name in STAGED + LIBRARIES:
        check(find(machine.drive_c, name) is None, "%s: no %s left in C:\\" % (label, name))
    check(find(machine.drive_c, "INSTALL.SALVATI") is None, "%s: no record left" % label)


def check_installed(machine, label, status, output, expected_status=0):
    check(status == expected_status, "%s: exit status %s (%s)" % (label, expected_status, status))
    check(output.endswith(windows_text("\n\nAttendere la conclusione dell'installazione\n"
                                       + machine.notice(with_key_wait=False))),
          "%s: the end of the installation told, then the notice without a key line" % label)
    check_libraries(machine, label)
    check_setup_log(machine, label, "non impostata")
    check_nothing_left(machine, label)


def scenario_installed(machine):
    """The sample set to its end, with words for the setup program that the
    interpreter would take for commands if they were not quoted."""
    folder = dist(machine)
    label = "silent install"
    status, output = silent(machine, folder, r'-- "a & del C:\Sarvento.ZIP" "b|c" plain')
    check_installed(machine, label, status, output)
    log = setup_log(read(machine.drive_c, "Kelmoran.LOG"))
    check([log.get("argomento%d" % i) for i in (1, 2, 3, 4)]
          == ["a & del C:\\Sarvento.ZIP", "b|c", "plain", None],
          "%s: the setup program gets the words as given (%s)" % (label, log))


def scenario_word_ending_in_backslash(machine):
    """A folder with a space for the setup program, with its closing
    backslash, then another word: the two reach it as two, whole."""
    folder = dist(machine)
    label = "a word ending in a backslash"
    status, output = silent(machine, folder, r'-- "C:\my dir\\" /quiet "a b\\\\" c')
    check_installed(machine, label, status, output)
    log = setup_log(read(machine.drive_c, "Kelmoran.LOG"))
    check([log.get("argomento%d" % i) for i in (1, 2, 3, 4, 5)]
          == ["C:\\my dir\\", "/quiet", "a b\\\\", "c", None],
          "%s: the setup program gets the words as given (%s)" % (label, log))


def scenario_letters_of_the_code_page(machine):
    """Accented letters that the ANSI code page holds reach the setup
    program exactly, beside a quoted one."""
    folder = dist(machine)
    label = "accented words"
    status, output = silent(machine, folder, "-- %WORDS%", {"WORDS": 'citt\u00e0 "\u00e8 \u00f2"'})
    check_installed(machine, label, status, output)
    log = setup_log(read(machine.drive_c, "Kelmoran.LOG"))
    # The sample setup program writes its words in the ANSI code page,
    # Windows-1252 in this prefix.
    check([log.get("argomento%d" % i) for i in (1, 2, 3)]
          == ["citt\u00e0", "\u00e8 \u00f2", None],
          "%s: the setup program gets the words as given (%s)" % (label, log))


def scenario_letter_outside_the_code_page(machine):
    """A Greek Omega, which Windows-1252 lacks and would turn into an O: the
    run is refused before it touches anything, with 1639."""
    folder = dist(machine)
    label = "a letter outside the code page"
    status, output = silent(machine, folder, "-- %WORDS%", {"WORDS": "\u00e8 \u03a9"})
    check(status == 1639, "%s: exit status 1639 (%s)" % (label, status))
    check(output == windows_text(
        "\n\nUn argomento dopo -- contiene un carattere che non puo' essere passato al "
        "programma di installazione.\n" + machine.notice(with_key_wait=False)),
        "%s: its line and the notice, nothing else" % label, output)
    check(read(machine.drive_c, "Kelmoran.LOG") is None, "%s: no setup program ran" % label)
    check_nothing_left(machine, label)


def scenario_restart_requested(machine):
    folder = dist(machine)
    status, output = silent(machine, folder, "-- exit 3010")
    check_installed(machine, "setup asks for a restart", status, output, expected_status=3010)


def scenario_setup_archive_damaged(machine):
    """Kelmoran.ZIP cut short: the setup program cannot start, a stop of the
    installer's own."""
    folder = dist(machine)
    path = os.path.join(folder, "Kelmoran.ZIP")
    data = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(data[:len(data) // 2])
    label = "damaged setup archive"
    status, output = silent(machine, folder)
    check(status == 1603, "%s: exit status 1603 (%s)" % (label, status))
    check(windows_text("\n\nNon e' stato possibile avviare il programma di installazione.\n")
          in output, "%s: told" % label)
    check_nothing_left(machine, label)


def scenario_runtime_archive_damaged(machine):
    """Tobrix.ZIP with STKIT432.DLL's CRC-32 wrong: the extractor names the
    entry, the run says in its own words that the archive is damaged and
    stops before any library copy, with 1603; neither Windows folder gets
    anything, and C:\\ is left as it was."""
    folder = dist(machine)
    path = os.path.join(folder, "Tobrix.ZIP")
    data = open(path, "rb").read()
    with open(path, "wb") as f:
        f.write(with_wrong_crc(data, "STKIT432.DLL"))
    label = "damaged runtime-library archive"
    c_before = top_of_c(machine)
    status, output = silent(machine, folder)
    check(status == 1603, "%s: exit status 1603 (%s)" % (label, status), output)
    # The extractor's lines, the entry left out among them; then no copy
    # line's "File not found.", no setup program, no prompt.
    extracted = ("Archivio: C:\\Tobrix.ZIP\nEstratto: MSVCRT40.DLL\nEstratto: OLEPRO32.DLL\n"
                 "Errore, CRC non corrispondente: STKIT432.DLL\nEstratto: VB40032.DLL\n"
                 "Voci estratte: 3, non estratte: 1\n")
    check(output == windows_text(extracted + RUNTIME_ARCHIVE_DAMAGED
                                 + machine.notice(with_key_wait=False)),
          "%s: the extractor's lines, the archive named damaged, then the notice without a "
          "key line, nothing else" % label, output)
    for folder_path, name_of_folder in ((machine.windows, "Windows"), (machine.system, "System")):
        added = sorted(names(folder_path) - machine.baseline[folder_path])
        check(not added, "%s: nothing new in the %s folder%s"
              % (label, name_of_folder, " (%s)" % added if added else ""))
    check(all(digest(machine.system, name) == machine.system_libraries[name]
              for name in LIBRARIES), "%s: Wine's own libraries unchanged" % label)
    check(top_of_c(machine) == c_before, "%s: C:\\ as it was before the run" % label)


def scenario_child_holds_a_staged_file(machine):
    """The setup program leaves a program running that holds C:\\Kelmoran.ZIP
    for 10 s: the run waits for it through its job, then removes."""
    folder = dist(machine)
    label = "a program left running"
    started = time.time()
    status, output = silent(machine, folder, "-- hold 10")
    took = time.time() - started
    check_installed(machine, label, status, output)
    check(took >= 10, "%s: the run ended after the program it waited for (%.1f s)" % (label, took))
    check("Non e' possibile cancellare" not in output,
          "%s: nothing was held any more when the removal came" % label)


def scenario_second_silent_installer(machine):
    """A second installer started while the first waits for its setup
    program: 1618 at once, touching nothing; the first completes."""
    folder = dist(machine)
    log = os.path.join(machine.drive_c, "Kelmoran.LOG")
    first = machine.start([r"D:\DIST\INSTALL.EXE", "/S", "--", "wait", "8"], cwd=folder,
                          stdin=open(os.devnull), stdout=open(os.path.join(machine.work, "first.txt"), "wb"))
    try:
        check(wait_for_file(log, b""), "second silent installer: the first's setup program runs")
        started = time.time()
        status, output = silent(machine, folder)
        took = time.time() - started
        check(status == 1618, "second silent installer: exit status 1618 (%s)" % status)
        check(output == windows_text(ANOTHER_RUNNING + machine.notice(with_key_wait=False)),
              "second silent installer: its line and the notice, nothing else")
        check(took < 8 * TIME_SCALE, "second silent installer: at once (%.1f s)" % took)
        for name in STAGED:
            check(find(machine.drive_c, name) is not None,
                  "second silent installer: the first's C:\\%s still there" % name)
        first_status = first.wait(120 * TIME_SCALE)
    finally:
        if first.poll() is None:
            first.kill()
    check(first_status == 0, "second silent installer: the first ends with 0 (%s)" % first_status)
    check_libraries(machine, "second silent installer: the first")
    check_nothing_left(machine, "second silent installer: the first")


def scenario_second_installer_at_prompt(machine):
    """An interactive first run at its end-of-installation prompt, a second
    started meanwhile, interactively and silently: each says that another
    installation is running and touches nothing; the first then completes."""
    folder = dist(machine)
    label = "second installer at the first's prompt"
    with machine.console(r"cd /d D:\DIST && INSTALL.EXE") as console:
        check(console.wait_for("poi premere un tasto per continuare"), "%s: the first at its prompt" % label)
        status, output = machine.run([r"D:\DIST\INSTALL.EXE"], cwd=folder)
        check(status == 2 and output == windows_text(ANOTHER_RUNNING + machine.notice()),
              "%s: an interactive second says so, exit status 2 (%s)" % (label, status))
        status, _ = silent(machine, folder)
        check(status == 1618, "%s: a silent second exits with 1618 (%s)" % (label, status))
        for name in STAGED:
            check(find(machine.drive_c, name) is not None, "%s: the first's C:\\%s kept" % (label, name))
        check(os.path.isdir(os.path.join(machine.drive_c, "INSTALL.SALVATI")),
              "%s: the first's record kept" % label)
        check(console.answer("x") and console.wait_for("premere un tasto per continuare ..."),
              "%s: the first removes its files" % label)
        console.answer("x")
        check(console.ended() == 2, "%s: the first ends with 2" % label)
    check_libraries(machine, label)
    check_nothing_left(machine, label)


def top_of_c(machine):
    """The files and folders right in C:\, with the files' bytes."""
    found = {}
    for name in os.listdir(machine.drive_c):
        path = os.path.join(machine.drive_c, name)
        found[name] = read(machine.drive_c, name) if os.path.isfile(path) else None
    return found


def scenario_without_runtime_archive(machine):
    """A set without Tobrix.ZIP: 0 would say the libraries are in place, so
    the run stops before it touches anything, with the file's line."""
    folder = dist(machine)
    os.remove(os.path.join(folder, "Tobrix.ZIP"))
    label = "silent run of a set without Tobrix.ZIP"
    c_before, set_before = top_of_c(machine), tree(folder)
    status, output = silent(machine, folder)
    check(status == 1603, "%s: exit status 1603 (%s)" % (label, status))
    check(output == windows_text("Manca il file Tobrix.ZIP: le librerie di runtime non saranno "
                                 "installate.\n" + machine.notice(with_key_wait=False)),
          "%s: the file's line and the notice, nothing else" % label, output)
    check(top_of_c(machine) == c_before, "%s: nothing in C:\ touched" % label)
    check(tree(folder) == set_before, "%s: the set untouched" % label)
    for name in LIBRARIES:
        check(find(machine.windows, name) is None, "%s: no %s placed" % (label, name))
    check(find(machine.drive_c, "Kelmoran.LOG") is None, "%s: no setup program ran" % label)


def scenario_source_held(machine):
    """D:\DIST\Sarvento.ZIP held open by another program during the
    staging: told as a held file, not as a folder that refused it; 1603
    as a Windows parent reads it."""
    folder = dist(machine)
    label = "a staged file's source held by another program"
    holder = machine.start([os.path.join(machine.build, "tests", "wine", "HOLD_OPEN.EXE"),
                            r"D:\DIST\Sarvento.ZIP"], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    try:
        check(holder.stdout.readline().strip() == b"held", "%s: the other program holds it" % label)
        status, output = silent(machine, folder)
    finally:
        holder.stdin.close()
        holder.wait(TIMEOUT)
    check(status == 1603, "%s: exit status 1603 (%s)" % (label, status))
    expected = ("\n\n\nL'installazione non puo' proseguire perche' non e' stato possibile "
                "copiare il file\n                            Sarvento.ZIP\nnella cartella\n"
                "                            C:\\\nIl file D:\\DIST\\Sarvento.ZIP e' in uso da "
                "un altro programma: chiuderlo, poi riavviare l'installazione.\n")
    check(output.endswith(windows_text(expected + machine.notice(with_key_wait=False))),
          "%s: the held file named, then the notice" % label, output)
    check("La cartella non ha accettato" not in output, "%s: no folder blamed" % label)
    check_nothing_left(machine, label)


def scenario_entry_beyond_the_libraries(machine):
    """A Tobrix.ZIP with LETTERA.TXT beside its four libraries, and the
    user's own C:\LETTERA.TXT: the real PKUNZIP.EXE leaves the entry out,
    the run says so and installs; the user's file keeps every byte."""
    folder = dist(machine)
    with zipfile.ZipFile(os.path.join(folder, "Tobrix.ZIP"), "a") as archive:
        archive.writestr("LETTERA.TXT", "the archive's letter\r\n")
    letter = b"the user's own letter\r\n"
    with open(os.path.join(machine.drive_c, "LETTERA.TXT"), "wb") as f:
        f.write(letter)
    label = "an entry beyond the libraries"
    status, output = silent(machine, folder)
    check_installed(machine, label, status, output)
    check(read(machine.drive_c, "LETTERA.TXT") == letter, "%s: C:\\LETTERA.TXT byte for byte" % label)
    check(windows_text("L'archivio Tobrix.ZIP contiene file non previsti, che non sono stati "
                       "estratti.\n") in output, "%s: told, naming the archive" % label, output)
    check("LETTERA.TXT" in output, "%s: the extractor's line names the entry" % label, output)
    os.remove(os.path.join(machine.drive_c, "LETTERA.TXT"))


def scenario_extractor_not_a_program(machine):
    """A PKUNZIP.EXE that is no program: the extractor is blamed, not the
    archive."""
    folder = dist(machine)
    with open(os.path.join(folder, "PKUNZIP.EXE"), "wb") as f:
        f.write(b"no program at all\r\n" * 100)
    label = "an extractor that is no program"
    status, output = silent(machine, folder)
    check(status == 1603, "%s: exit status 1603 (%s)" % (label, status))
    check(windows_text("\n\nL'installazione non puo' proseguire perche' non e' possibile avviare "
                       "il programma di estrazione PKUNZIP.EXE.\n") in output,
          "%s: the extractor named" % label, output)
    check("danneggiato" not in output, "%s: no archive blamed" % label, output)
    check_nothing_left(machine, label)


def scenario_setup_exits_with_minus_one(machine):
    """The setup program's own -1 reaches the deployment tool as it is."""
    folder = dist(machine)
    label = "setup program ends with -1"
    status, output = silent(machine, folder, "-- exit -1")
    check(status == -1, "%s: exit status -1 (%s)" % (label, status), output)
    check_libraries(machine, label)
    check_nothing_left(machine, label)


def scenario_product_does_not_unpack(machine):
    """A file C:\Sarvento, of the user's, where the sample unpacks the
    product: its setup program ends with 1603, which the run passes on."""
    folder = dist(machine)
    blocker = os.path.join(machine.drive_c, "Sarvento")
    with open(blocker, "wb") as f:
        f.write(b"the user's")
    label = "the product does not unpack"
    try:
        status, output = silent(machine, folder)
        check(status == 1603, "%s: exit status 1603 (%s)" % (label, status), output)
        log = setup_log(read(machine.drive_c, "Kelmoran.LOG"))
        check(log.get("estrazione", "riuscita") != "riuscita",
              "%s: the setup program says why (%s)" % (label, log.get("estrazione")))
        check(read(machine.drive_c, "Sarvento") == b"the user's", "%s: the user's file kept" % label)
        check_nothing_left(machine, label)
    finally:
        os.remove(blocker)


def main(argv):
    if len(argv) < 2:
        sys.stderr.write(__doc__)
        return 2
    machine = InstallerMachine(argv[1], name="unattended")
    scenarios = {
        "installed": lambda: scenario_installed(machine),
        "restart_requested": lambda: scenario_restart_requested(machine),
        "word_ending_in_backslash": lambda: scenario_word_ending_in_backslash(machine),
        "letters_of_the_code_page": lambda: scenario_letters_of_the_code_page(machine),
        "letter_outside_the_code_page": lambda: scenario_letter_outside_the_code_page(machine),
        "setup_archive_damaged": lambda: scenario_setup_archive_damaged(machine),
        "child_holds_a_staged_file": lambda: scenario_child_holds_a_staged_file(machine),
        "second_silent_installer": lambda: scenario_second_silent_installer(machine),
        "second_installer_at_prompt": lambda: scenario_second_installer_at_prompt(machine),
        "runtime_archive_damaged": lambda: scenario_runtime_archive_damaged(machine),
        "without_runtime_archive": lambda: scenario_without_runtime_archive(machine),
        "source_held": lambda: scenario_source_held(machine),
        "entry_beyond_the_libraries": lambda: scenario_entry_beyond_the_libraries(machine),
        "extractor_not_a_program": lambda: scenario_extractor_not_a_program(machine),
        "setup_exits_with_minus_one": lambda: scenario_setup_exits_with_minus_one(machine),
        "product_does_not_unpack": lambda: scenario_product_does_not_unpack(machine),
    }
    return machine.run_scenarios(chosen(scenarios, argv[2:]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
