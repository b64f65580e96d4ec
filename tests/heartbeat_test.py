#!/usr/bin/env python3
"""scripts/lib/heartbeat, the line every minute of the long stages, on short
commands with a second for a minute: what it says while the command runs,
the status it hands on, where the command's output goes, and that nothing
of it outlives the command.

usage: heartbeat_test.py
"""
import os
import re
import signal
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
HEARTBEAT = os.path.join(ROOT, "scripts", "lib", "heartbeat")
failures = 0


def check(condition, label, detail=""):
    global failures
    if condition:
        print("ok    %s" % label)
    else:
        failures += 1
        print("FAIL  %s%s" % (label, "\n      " + detail.replace("\n", "\n      ") if detail else ""))


def heartbeat(scratch, *arguments, seconds="1"):
    """Runs the heartbeat in a session of its own: its status, its output and
    what of its session is left a moment after it ended. Its output goes to
    a file that the command can watch, named in the command's BEATS."""
    beats_file = os.path.join(scratch, "beats")
    with open(beats_file, "wb") as out:
        done = subprocess.Popen([HEARTBEAT, *arguments], stdout=out, stderr=subprocess.STDOUT,
                                env=dict(os.environ, PROGRESS_SECONDS=seconds, BEATS=beats_file),
                                start_new_session=True)
        try:
            done.wait(timeout=60)
        except subprocess.TimeoutExpired:
            os.killpg(done.pid, signal.SIGKILL)
            done.wait()
    time.sleep(1.5)
    with open(beats_file, encoding="utf-8") as out:
        output = out.read()
    left = subprocess.run(["ps", "-o", "stat=,pid=,args=", "-g", str(done.pid)], stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.splitlines()
    return done.returncode, output, "\n".join(line for line in left if not line.startswith("Z"))


def until_beat(text):
    """A shell line that waits, 30 s at most, for a heartbeat line holding
    text, so that no case hangs on the machine's speed."""
    return ("i=0; until grep -qF '%s' \"$BEATS\"; do i=$((i + 1)); [ $i -lt 300 ] || exit 9; sleep 0.1; done"
            % text)


def interrupted(signal_number):
    """Sends the signal to the heartbeat's group a second into a long
    command, as a terminal does: its status and what still runs of it."""
    started = subprocess.Popen([HEARTBEAT, "the interrupted one", "-", "sleep", "30"],
                               env=dict(os.environ, PROGRESS_SECONDS="60"), stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT,
                               start_new_session=True)
    time.sleep(1)
    os.killpg(started.pid, signal_number)
    try:
        started.communicate(timeout=10)
    except subprocess.TimeoutExpired:
        os.killpg(started.pid, signal.SIGKILL)
        started.communicate()
        return None, "its output still open after 10 s"
    time.sleep(0.5)
    running = subprocess.run(["ps", "-o", "stat=,pid=,args=", "-g", str(started.pid)], stdout=subprocess.PIPE,
                             universal_newlines=True).stdout.splitlines()
    return started.returncode, "\n".join(line for line in running if not line.startswith("Z"))


def beats(output):
    return [line for line in output.splitlines() if line.startswith("   ... still ")]


def main():
    with tempfile.TemporaryDirectory() as scratch:
        log = os.path.join(scratch, "stage.log")
        writer = ("echo first line; %s; echo '== the second part'; echo 'a detail of it';"
                  " printf 'progress 10%%%%\\rprogress 50%%%%'; %s; echo last; exit 7"
                  % (until_beat("now: first line;"), until_beat("now: == the second part;")))
        status, output, left = heartbeat(scratch, "--into", "doing the work", log, "sh", "-c", writer)
        said = beats(output)
        check(status == 7, "the command's status is the heartbeat's (%d)" % status)
        check(len(said) >= 2 and output.splitlines() == said,
              "--into: a line a second while the command runs, and nothing else on the screen", output)
        check(all(re.fullmatch(r"   \.\.\. still doing the work \(\d+ s; now: .*; log: %s\)" % re.escape(log),
                               line) for line in said),
              "each line names the stage, the time and the log", output)
        check("now: first line;" in said[0] if said else False,
              "the log's last line while it has no header", output)
        check(any("now: == the second part;" in line for line in said),
              "the log's last header once it has one, not the lines after it", output)
        with open(log, newline="") as written:
            check(written.read() == "first line\n== the second part\na detail of it\n"
                  "progress 10%\rprogress 50%last\n", "--into: the command's output is all in the log")
        check(left == "", "nothing of the heartbeat is left once the command has ended", left)

        with open(log, "w") as written:
            written.write("== " + "x" * 200 + "\n")
        status, output, _ = heartbeat(scratch, "the long line", log, "sh", "-c",
                                      "echo shown; " + until_beat("... still"))
        said = beats(output)
        check(status == 0 and output.splitlines()[0] == "shown" and said,
              "without --into the command's output is its own, the lines beside it", output)
        check(all(len(line.split("now: ", 1)[1].split("; log:")[0]) <= 100 for line in said),
              "a long line of the log is cut short", output)

        with open(log, "w") as written:
            written.write("\x1b[31mred\x1b[0m and a bell\x07\n")
        status, output, _ = heartbeat(scratch, "the coloured one", log, "sh", "-c", until_beat("... still"))
        check(status == 0 and beats(output) and all("now: red and a bell;" in line for line in beats(output)),
              "the log's control sequences and bytes never reach the terminal", repr(output))

        status, output, _ = heartbeat(scratch, "the quiet one", "-", "sh", "-c", until_beat("... still"))
        check(status == 0 and beats(output) and all(re.fullmatch(r"   \.\.\. still the quiet one \(\d+ s\)", line)
                                                    for line in beats(output)),
              "without a log: the stage and the time alone", output)

        status, output, left = heartbeat(scratch, "the quick one", log, "true", seconds="60")
        check(status == 0 and output == "" and left == "",
              "a command done within the minute: not a word, and nothing left", output + left)

        for signal_number, name in ((signal.SIGINT, "Ctrl+C"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "a closed terminal")):
            status, left = interrupted(signal_number)
            check(status == 128 + signal_number and left == "",
                  "%s to the whole group: its status (%s), and nothing left running" % (name, status), left)

        status, output, _ = heartbeat(scratch, "missing", log, os.path.join(scratch, "no-such-program"))
        check(status == 127, "a command that cannot start fails it (%d)" % status, output)

        status, output, _ = heartbeat(scratch, "too few")
        check(status == 2 and "usage:" in output, "too few words: the usage (%d)" % status, output)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
