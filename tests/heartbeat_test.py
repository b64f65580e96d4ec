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


def heartbeat(*arguments, seconds="1"):
    """Runs the heartbeat in a session of its own: its status, its output and
    what of its session is left a moment after it ended."""
    done = subprocess.Popen([HEARTBEAT, *arguments], env=dict(os.environ, PROGRESS_SECONDS=seconds),
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        output = done.communicate(timeout=20)[0].decode()
    except subprocess.TimeoutExpired:
        # Something of it still holds the output open: that is a failure.
        os.killpg(done.pid, signal.SIGKILL)
        output = done.communicate()[0].decode() + "\n(still running after 20 s)"
    time.sleep(1.5)
    left = subprocess.run(["ps", "-o", "pid=,args=", "-g", str(done.pid)], stdout=subprocess.PIPE,
                          universal_newlines=True).stdout.strip()
    return done.returncode, output, left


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
        writer = ("echo first line; sleep 1.4; echo '== the second part'; echo 'a detail of it';"
                  " printf 'progress 10%%\\rprogress 50%%'; sleep 2.2; echo last; exit 7")
        status, output, left = heartbeat("--into", "doing the work", log, "sh", "-c", writer)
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
        status, output, _ = heartbeat("the long line", log, "sh", "-c", "echo shown; sleep 1.6")
        said = beats(output)
        check(status == 0 and output.splitlines()[0] == "shown" and said,
              "without --into the command's output is its own, the lines beside it", output)
        check(all(len(line.split("now: ", 1)[1].split("; log:")[0]) <= 100 for line in said),
              "a long line of the log is cut short", output)

        status, output, _ = heartbeat("the quiet one", "-", "sleep", "1.6")
        check(status == 0 and beats(output) and all(re.fullmatch(r"   \.\.\. still the quiet one \(\d+ s\)", line)
                                                    for line in beats(output)),
              "without a log: the stage and the time alone", output)

        status, output, left = heartbeat("the quick one", log, "true", seconds="60")
        check(status == 0 and output == "" and left == "",
              "a command done within the minute: not a word, and nothing left", output + left)

        for signal_number, name in ((signal.SIGINT, "Ctrl+C"), (signal.SIGTERM, "SIGTERM"), (signal.SIGHUP, "a closed terminal")):
            status, left = interrupted(signal_number)
            check(status == 128 + signal_number and left == "",
                  "%s to the whole group: its status (%s), and nothing left running" % (name, status), left)

        status, output, _ = heartbeat("missing", log, os.path.join(scratch, "no-such-program"))
        check(status == 127, "a command that cannot start fails it (%d)" % status, output)

        status, output, _ = heartbeat("too few")
        check(status == 2 and "usage:" in output, "too few words: the usage (%d)" % status, output)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
