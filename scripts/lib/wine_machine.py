"""What every Wine suite here drives, so that a suite holds only its scenarios.

- Machine: a scratch Wine prefix ($WINEPREFIX, never ~/.wine) with its one
  Wine server, drive letters, programs run with a time limit, consoles in
  tmux. It is seen from a build folder (build/x86_64, build/i686, ...), whose
  programs say the architecture, and so where the System folder lies.
- InstallerMachine: the same with the installer's world on it: the sample
  set from scripts/make-set, floppy disks, the closing notice, and a clean
  drive C: before every scenario.
- check() and report(): one line per check, and the suite's exit status.

$WINE names the wine binary: /usr/lib/wine/wine64 by default, plain `wine` on
a 32-bit machine; the Wine server is the wineserver beside it ($WINESERVER
overrides). A prefix made here follows $WINEARCH (win32 for a pure 32-bit
one).
"""
import contextlib
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from distribution_set import ARCHIVES, EXTRACTOR, LIBRARIES, program_arch, sha256  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE = os.environ.get("WINE", "/usr/lib/wine/wine64")
# Every wait is this many times longer: programs start several times slower
# in an emulated machine.
TIME_SCALE = float(os.environ.get("WINE_TIME_SCALE", "1"))
TIMEOUT = 120 * TIME_SCALE  # a program that stops on a question would wait for ever
QUIET = dict(stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def wineserver():
    if "WINESERVER" in os.environ:
        return os.environ["WINESERVER"]
    wine = shutil.which(WINE) or WINE
    beside = os.path.join(os.path.dirname(wine), "wineserver")
    return beside if os.path.exists(beside) else shutil.which("wineserver") or "wineserver"


WINESERVER = wineserver()


# ---------------------------------------------------------------- checks

failures = []


def check(condition, what, shown=None):
    """Prints one line for a check; a failed one counts in the report and
    also prints shown (what the user saw, say) where it is given."""
    if not condition and shown is not None:
        what = "%s; the output was:\n%s" % (what, shown)
    print(("ok    " if condition else "FAIL  ") + what, flush=True)
    if not condition:
        failures.append(what)


def runs_as_root(label, needs):
    """True where the suite runs as root, as a scenario that mounts needs.
    Elsewhere the scenario cannot run: a failed check, unless
    WINE_SUITES_MAY_SKIP is set, when it is only said."""
    if os.geteuid() == 0:
        return True
    if os.environ.get("WINE_SUITES_MAY_SKIP"):
        print("skip  %s: %s needs root" % (label, needs), flush=True)
    else:
        check(False, "%s: %s needs root (WINE_SUITES_MAY_SKIP=1 allows the skip)"
              % (label, needs))
    return False


def report():
    """Prints the verdict of every check so far; the suite's exit status."""
    if not failures:
        print("all checks passed")
        return 0
    print("%d check(s) failed:" % len(failures))
    for what in failures:
        print("  " + what.split("\n", 1)[0])
    return 1


# ---------------------------------------------------------------- files


def find(folder, name):
    """The path of name in folder, ignoring case as Windows does; None if absent."""
    if not os.path.isdir(folder):
        return None
    for entry in os.listdir(folder):
        if entry.lower() == name.lower():
            return os.path.join(folder, entry)
    return None


def read_file(path):
    """The bytes of the file at path; None where path is None."""
    if path is None:
        return None
    with open(path, "rb") as f:
        return f.read()


def read(folder, name):
    """The bytes of the file of that name in folder, in any case; None where there is none."""
    return read_file(find(folder, name))


def digest(folder, name):
    path = find(folder, name)
    return None if path is None else sha256(path)


def tree(folder):
    """Every file (its bytes) and folder (None) under folder, by relative path."""
    found = {}
    for parent, folders, files in os.walk(folder):
        for name in folders:
            found[os.path.relpath(os.path.join(parent, name), folder)] = None
        for name in files:
            path = os.path.join(parent, name)
            # A named pipe is told by its kind: reading it would wait for a writer.
            if not stat.S_ISREG(os.stat(path).st_mode):
                found[os.path.relpath(path, folder)] = "not a regular file"
                continue
            with open(path, "rb") as f:
                found[os.path.relpath(path, folder)] = f.read()
    return found


def names(folder):
    return {entry.lower() for entry in os.listdir(folder)}


def wait_for_file(path, text, seconds=60):
    """True once the file at path holds the bytes text, False after seconds."""
    deadline = time.time() + seconds * TIME_SCALE
    while time.time() < deadline:
        if os.path.exists(path):
            with open(path, "rb") as f:
                if text in f.read():
                    return True
        time.sleep(0.3)
    return False


def windows_text(text):
    return text.replace("\n", "\r\n")


def unix_text(text):
    return text.replace("\r\n", "\n")


# ---------------------------------------------------------------- the machine


def build_arch(build):
    """The architecture of a build folder: that of its programs, which must
    agree with each other and with the one its name starts with (build/i686,
    build/x86_64-accented): a program of the other build put there would
    otherwise be tested against its own architecture's folders."""
    found = {program_arch(os.path.join(build, name)) for name in ("INSTALL.EXE", "PKUNZIP.EXE")
             if os.path.exists(os.path.join(build, name))}
    found |= {arch for arch in ("x86_64", "i686") if os.path.basename(build).startswith(arch)}
    if len(found) != 1:
        raise ValueError("cannot tell the architecture of %s (%s)" % (build, " ".join(sorted(found)) or "none"))
    return found.pop()


def mount_points():
    """Every mount point of this machine, as /proc/self/mountinfo spells them."""
    if not os.path.exists("/proc/self/mountinfo"):
        return []
    with open("/proc/self/mountinfo", encoding="latin-1") as f:
        # Spaces and the like come as octal escapes: \040.
        return [re.sub(r"\\([0-7]{3})", lambda m: chr(int(m.group(1), 8)), line.split()[4])
                for line in f]


def below(path, folder):
    """True where path lies inside folder, not being folder itself."""
    return os.path.realpath(path).startswith(os.path.realpath(folder) + os.sep)


def unmount(points):
    """Unmounts these mount points, the deepest first; lazily where one is busy."""
    for point in sorted(set(points), key=len, reverse=True):
        if subprocess.run(["umount", point], **QUIET).returncode != 0:
            subprocess.run(["umount", "--lazy", point], **QUIET)


class Machine:
    """A Wine prefix, driven for the programs of one build folder.

    drive_c, windows and system are Unix folders: system is where the
    programs' System folder lands, which they all call C:\\windows\\system32.
    The 64-bit build's is system32. A 32-bit build's is syswow64 in a 64-bit
    (WoW64) prefix, where Windows redirects it, and system32 in a 32-bit one.
    """

    SYSTEM_AS_SEEN = "C:\\windows\\system32"
    WINDOWS_AS_SEEN = "C:\\windows"

    def __init__(self, build, prefix=None, env=None):
        self.build = os.path.abspath(build)
        self.arch = build_arch(self.build)
        prefix = prefix or os.environ.get("WINEPREFIX")
        if not prefix:
            raise ValueError("WINEPREFIX must name a scratch prefix (never ~/.wine)")
        self.prefix = os.path.abspath(prefix)
        self.env = dict(os.environ, WINEPREFIX=self.prefix, WINEDEBUG="-all", **(env or {}))
        self.drive_c = os.path.join(self.prefix, "drive_c")
        self.windows = os.path.join(self.drive_c, "windows")
        self.mapped = {}  # letter: the link it replaced, or None
        self.persist = 15  # the Wine server's, as start_server was last told
        self.make_prefix()
        self.prefix_arch = self.read_prefix_arch()
        if self.arch == "x86_64" and self.prefix_arch == "win32":
            raise ValueError("a 32-bit prefix cannot run the x86_64 build")
        wow64 = self.arch == "i686" and self.prefix_arch == "win64"
        self.system = os.path.join(self.windows, "syswow64" if wow64 else "system32")

    def make_prefix(self):
        """Makes the prefix on first use (about 10 s); $WINEARCH says its kind."""
        if os.path.exists(os.path.join(self.prefix, "system.reg")):
            return
        subprocess.run([WINE, "cmd", "/c", "exit", "0"], env=self.env, **QUIET)
        subprocess.run([WINESERVER, "-w"], env=self.env)

    def read_prefix_arch(self):
        """win64 or win32, as Wine noted it when it made the prefix."""
        with open(os.path.join(self.prefix, "system.reg"), encoding="latin-1") as f:
            for line in f:
                if line.startswith("#arch="):
                    return line.strip()[len("#arch="):]
        return "win64"

    # ------------------------------------------------------------ the server

    def start_server(self, persist=15):
        """Starts the prefix's Wine server without our pipes, unless one runs.
        A server that a program's own wine call started would hold that call's
        output pipe open, and so delay its end, until the server itself ends.
        It ends by itself persist seconds after its last program (None: never,
        until stop_server)."""
        self.persist = persist
        argv = [WINESERVER, "-p" if persist is None else "-p%d" % persist]
        # 2 means one is running already.
        if subprocess.run(argv, env=self.env, **QUIET).returncode == 0:
            # Until a first program has come and gone it would wait for ever.
            subprocess.run([WINE, "cmd", "/c", "exit", "0"], env=self.env, **QUIET)

    def stop_server(self):
        """Ends the Wine server and every program of the prefix at once."""
        subprocess.run([WINESERVER, "-k"], env=self.env, **QUIET)

    def wait_server(self):
        """Waits until the Wine server has ended."""
        subprocess.run([WINESERVER, "-w"], env=self.env, **QUIET)

    # ------------------------------------------------------------ drive letters

    def link(self, letter):
        return os.path.join(self.prefix, "dosdevices", letter.lower() + ":")

    def map_drive(self, letter, folder):
        """Makes the Unix folder the drive letter (relative: to dosdevices)."""
        link = self.link(letter)
        letter = letter.upper()
        if letter not in self.mapped:
            self.mapped[letter] = os.readlink(link) if os.path.islink(link) else None
        if os.path.lexists(link):
            os.remove(link)
        os.symlink(folder, link)

    def drive(self, letter):
        """The Unix folder the drive letter stands for; None if none."""
        link = self.link(letter)
        return os.path.realpath(link) if os.path.lexists(link) else None

    def give_back_drive_letters(self):
        """Gives the prefix back the drive letters a suite expects, where a
        suite that was killed left its own: C: on drive_c, Z: on /, and no
        other letter. What such a suite left mounted goes too: anything
        mounted inside the build folder or the prefix, and a small C: of
        its own in the temporary folder, never a folder of the machine's."""
        link = self.link("C")
        drive_c = os.path.realpath(link) if os.path.lexists(link) else None
        unmount(point for point in mount_points()
                if below(point, self.build) or below(point, self.prefix)
                or (point == drive_c and below(point, tempfile.gettempdir())))
        if drive_c is not None and below(drive_c, tempfile.gettempdir()):
            with contextlib.suppress(OSError):
                os.rmdir(drive_c)  # only ever an empty one
        standard = {"c:": "../drive_c", "z:": "/"}
        devices = os.path.join(self.prefix, "dosdevices")
        for entry in os.listdir(devices):
            path = os.path.join(devices, entry)
            if not re.fullmatch(r"[a-z]::?", entry.lower()):
                continue  # com1, lpt1 and the like
            if standard.get(entry.lower()) == (os.readlink(path) if os.path.islink(path) else None):
                continue
            os.remove(path)
        for entry, target in standard.items():
            if not os.path.lexists(os.path.join(devices, entry)):
                os.symlink(target, os.path.join(devices, entry))
        self.mapped = {}

    def unmap_drives(self):
        """Gives every letter mapped here back what it was before."""
        for letter, before in self.mapped.items():
            link = self.link(letter)
            if os.path.lexists(link):
                os.remove(link)
            if before is not None:
                os.symlink(before, link)
        self.mapped = {}

    # ------------------------------------------------------------ programs

    def run(self, argv, cwd=None, env=None, timeout=TIMEOUT, with_stderr=False):
        """Runs a Windows program with an empty standard input and no console,
        so that every key wait ends at once. Gives the exit status, None when
        the program outlived timeout and was ended with the Wine server, and
        what it wrote to standard output (and to standard error, with_stderr)
        as Latin-1 text."""
        try:
            done = subprocess.run([WINE] + list(argv), cwd=cwd or self.drive_c,
                                  env=dict(self.env, **(env or {})), stdin=subprocess.DEVNULL,
                                  stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT if with_stderr else subprocess.DEVNULL,
                                  timeout=timeout)
        except subprocess.TimeoutExpired as stopped:
            self.stop_server()
            self.start_server(self.persist)
            return None, (stopped.stdout or b"").decode("latin-1")
        return done.returncode, done.stdout.decode("latin-1")

    def cmd(self, line, **options):
        """Runs a command line through the interpreter, in C:\\ unless cwd says; as run()."""
        return self.run(["cmd", "/c", line], **options)

    def start(self, argv, cwd=None, env=None, **popen):
        """Starts a Windows program and leaves it running: the Popen, whose
        pipes popen asks for (stdin=subprocess.PIPE, ...)."""
        return subprocess.Popen([WINE] + list(argv), cwd=cwd or self.drive_c,
                                env=dict(self.env, **(env or {})), **popen)

    def console(self, line, cwd=None, env=None):
        """A command line in a console of its own; see Console."""
        return Console(self, line, cwd, env)

    # ------------------------------------------------------------ contents

    def folders(self):
        return (self.drive_c, self.windows, self.system)

    def contents(self):
        """What C:\\ and the Windows and System folders hold, lower-case names."""
        return {folder: names(folder) for folder in self.folders()}

    def remove_added(self, before):
        """Removes whatever those folders hold that they did not in before
        (a contents(), or any lists of names by folder)."""
        for folder, names_before in before.items():
            for name in names(folder) - {name.lower() for name in names_before}:
                path = find(folder, name)
                if os.path.isdir(path) and not os.path.islink(path):
                    shutil.rmtree(path)
                else:
                    os.remove(path)


def answer(type_keys, moved_on, seconds=5):
    """Answers the prompt a program shows, once its key wait takes the keys:
    type_keys() types them, moved_on() tells whether the program has gone
    past the prompt. A key wait discards what was typed before it began, and
    it begins a moment after its prompt shows; so while the program has not
    moved on seconds after the keys, they are typed again. An accepted key
    moves it on well within seconds, so it is never counted twice. True
    once it has moved on; False if it never did."""
    for _ in range(3):
        type_keys()
        deadline = time.time() + seconds * TIME_SCALE
        while time.time() < deadline:
            if moved_on():
                return True
            time.sleep(0.1)
    return False


class Console:
    """A command line in a tmux pane: a real console, whose screen a suite
    reads and whose keys tmux types. Each console has a tmux server of its
    own on a socket of its own: a session on a server that was already running
    would get that server's environment, and so maybe another prefix. The
    pane stays once the line has ended, so its last screen can be read.
    Use it in a with statement, or close() it."""

    def __init__(self, machine, line, cwd=None, env=None, width=120, height=50):
        self.folder = tempfile.mkdtemp(prefix="wine-console-")
        self.socket = os.path.join(self.folder, "tmux")
        self.status_file = os.path.join(self.folder, "status")
        self.env = dict(machine.env, **(env or {}))
        config = os.path.join(self.folder, "tmux.conf")
        with open(config, "w") as f:
            f.write("set-option -g remain-on-exit on\n")
        # Wine's console reads the terminal through Wine's own standard input,
        # so only a redirection made inside Windows leaves the console there.
        variables = " ".join(shlex.quote("%s=%s" % item) for item in sorted(
            dict(WINEPREFIX=machine.prefix, WINEDEBUG="-all", **(env or {})).items()))
        command = "cd %s && env %s %s cmd /c %s; echo $? > %s" % (
            shlex.quote(cwd or machine.drive_c), variables, shlex.quote(WINE), shlex.quote(line),
            shlex.quote(self.status_file))
        self.tmux(["-f", config, "new-session", "-d", "-x", str(width), "-y", str(height),
                   command], check=True)

    def tmux(self, arguments, **options):
        return subprocess.run(["tmux", "-u", "-S", self.socket] + arguments, env=self.env,
                              **options)

    def screen(self):
        """The pane's text, as UTF-8."""
        return self.tmux(["capture-pane", "-p"],
                         stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")

    def wait_for(self, text, seconds=60):
        """True once text shows on the screen; False when the line ends first
        or seconds pass."""
        deadline = time.time() + seconds * TIME_SCALE
        while time.time() < deadline:
            if text in self.screen():
                return True
            if self.status() is not None:
                break
            time.sleep(0.3)
        # What the program showed instead is what a failing check needs.
        sys.stderr.write("-- %r did not show; the screen was:\n%s\n--\n" % (text, self.screen().rstrip()))
        return False

    def keys(self, *keys):
        """Types keys, in tmux send-keys terms: "x", "Up", "Enter"."""
        self.tmux(["send-keys"] + list(keys), check=True)

    def answer(self, *keys, output=None, seconds=5, until=None):
        """Types keys (as keys()) in answer to the prompt the program shows;
        see answer(). It has moved on once its output (the file named
        output, else the screen) differs from before the keys, or holds
        until (bytes for a file, text for the screen) where given, or the
        line has ended."""
        def shown():
            if output is None:
                return self.screen()
            if not os.path.exists(output):
                return None
            with open(output, "rb") as f:
                return f.read()

        def moved_on():
            now = shown()
            if until is not None:
                return now is not None and until in now
            return now != before

        before = shown()
        return answer(lambda: self.keys(*keys),
                      lambda: self.status() is not None or moved_on(), seconds)

    def status(self):
        """The line's exit status; None while it runs."""
        if not os.path.exists(self.status_file):
            return None
        with open(self.status_file) as f:
            text = f.read().strip()
        return int(text) if text else None

    def ended(self, seconds=20):
        """The exit status once the line has ended; None if it runs seconds on."""
        deadline = time.time() + seconds * TIME_SCALE
        while time.time() < deadline and self.status() is None:
            time.sleep(0.3)
        return self.status()

    def close(self):
        self.tmux(["kill-server"], stderr=subprocess.DEVNULL)
        shutil.rmtree(self.folder, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *exception):
        self.close()


# ---------------------------------------------------------------- the installer's world

# The set's files that a run stages in C:\.
SET = (EXTRACTOR,) + ARCHIVES
PRODUCT = os.path.join(ROOT, "sample", "product")


def setup_log(text):
    """The sample setup program's C:\\Kelmoran.LOG: one key=value line per fact."""
    if text is None:
        return {}
    lines = text.decode("latin-1").replace("\r\n", "\n").splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line)


def contact_lines(build):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        cache = f.read()
    value = {field: re.search(r"^INSTALL_CONTACT_%s:STRING=(.*)$" % field, cache, re.M).group(1)
             for field in ("NAME", "EMAIL", "PHONE", "HOURS")}
    return ("                 %s\n       email     %s\n       tel.      %s (%s)\n"
            % (value["NAME"], value["EMAIL"], value["PHONE"], value["HOURS"]))


def notice(build, with_key_wait=True):
    """The closing notice with the build's contact, in plain line feeds."""
    text = "\n\n\nPer assistenza contattare l'autore\n" + contact_lines(build) + "\n\n"
    if with_key_wait:
        text += "   ... premere un tasto per continuare ...\n"
    return text


def chosen(scenarios, names):
    """The scenarios of a dict by name that names lists, in its order; all
    of them when it lists none. An unknown name is an error."""
    unknown = [name for name in names if name not in scenarios]
    if unknown:
        raise SystemExit("no scenario %s; there are: %s" % (", ".join(unknown), " ".join(scenarios)))
    return [scenario for name, scenario in scenarios.items() if not names or name in names]


class InstallerMachine(Machine):
    """A machine for the build's INSTALL.EXE and the sample set.

    Scratch folders are build/<name> (work, remade clean for each scenario)
    and build/<name>_sets (the sets from make-set). Every scenario starts on
    the drive C: that prepare() found, with the installer's leftovers of an
    interrupted run removed, and no drive letter of an earlier scenario."""

    def __init__(self, build, name="end_to_end", **options):
        super().__init__(build, **options)
        self.work = os.path.join(self.build, name)
        self.sets = os.path.join(self.build, name + "_sets")
        self.installer = os.path.join(self.build, "INSTALL.EXE")
        self.sample_libraries = os.path.join(self.build, "sample", "libraries")
        self.made = {}
        self.system_libraries = {}  # name: digest of Wine's own, None where it has none
        self.baseline = {}
        self.users_files = {}  # name: bytes, the user's own files a scenario put into C:\

    def prepare(self):
        """Clears what an interrupted run may have left, and notes what C:\\
        and the two folders hold: clean() brings them back to that."""
        self.give_back_drive_letters()
        shutil.rmtree(self.sets, ignore_errors=True)
        for name in SET + LIBRARIES + ("Kelmoran.EXE", "Kelmoran.LOG", "INSTALL.EXE"):
            for folder in (self.drive_c, self.windows):
                path = find(folder, name)
                if path:
                    os.remove(path)
        shutil.rmtree(os.path.join(self.drive_c, "Sarvento"), ignore_errors=True)
        # The recovery record, and the library temporaries that belong to it.
        shutil.rmtree(os.path.join(self.drive_c, "INSTALL.SALVATI"), ignore_errors=True)
        for folder in (self.windows, self.system):
            for entry in os.listdir(folder):
                if entry.lower().endswith(".incompleto"):
                    os.remove(os.path.join(folder, entry))
        for entry in os.listdir(self.drive_c):  # the user's files that a run moved aside
            if ".salvato" in entry.lower():
                os.remove(os.path.join(self.drive_c, entry))
        # A sample library left in the System folder would pass for Wine's own.
        for name in LIBRARIES:
            sample = self.sample_library(name)
            if sample is not None and read(self.system, name) == sample:
                os.remove(find(self.system, name))
        self.system_libraries = {name: digest(self.system, name) for name in LIBRARIES}
        self.baseline = self.contents()
        self.native_system_before = self.native_system()

    def native_system(self):
        """The 64-bit system32 of a WoW64 prefix, which a 32-bit program's
        copies must never reach: its names and the digests of the library
        names; None where it is the programs' own System folder."""
        native = os.path.join(self.windows, "system32")
        if self.system == native:
            return None
        return names(native), {name: digest(native, name) for name in LIBRARIES}

    def clean(self):
        """Removes whatever the last scenario added to C:\\ and the two
        folders, its drive letters and its work folder."""
        self.remove_added(self.baseline)
        self.unmap_drives()
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.users_files = {}

    def run_scenarios(self, scenarios):
        """Runs each scenario (a function of no arguments) on a clean machine
        with its Wine server up, cleans up after the last; the exit status.
        See chosen() for a dict of named scenarios."""
        self.prepare()
        for scenario in scenarios:
            self.clean()
            self.start_server()
            scenario()
        self.clean()
        return report()

    def made_set(self, *options):
        """The sample set that scripts/make-set makes with these options, made
        once; or, where $PREMADE_SETS names a folder, the one made there
        beforehand under the same name (plain, floppy, web), for a machine
        that cannot build."""
        name = "-".join(option.strip("-") for option in options) or "plain"
        if os.environ.get("PREMADE_SETS"):
            made = os.path.join(os.environ["PREMADE_SETS"], name)
            if not os.path.isdir(made):
                raise RuntimeError("no premade set " + made)
            return made
        if options not in self.made:
            out = os.path.join(self.sets, name)
            shutil.rmtree(out, ignore_errors=True)
            done = subprocess.run(
                [os.path.join(ROOT, "scripts", "make-set"), "--arch", self.arch,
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
        """The two images of the floppy set, each unpacked with mtools into a
        folder of its own in work; the two folders."""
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
        return empty

    def users_file(self, name, data):
        """Puts a file of the user's own into C:\\; it must come out of every run whole."""
        with open(os.path.join(self.drive_c, name), "wb") as f:
            f.write(data)
        self.users_files[name] = data

    def notice(self, with_key_wait=True):
        return notice(self.build, with_key_wait)


# ---------------------------------------------------------------- shared by several suites

# What an interactive run prints once the setup program has ended, before it
# removes the staged files.
END_OF_INSTALLATION = ("\n\nAttendere la conclusione dell'installazione\n"
                       "poi premere un tasto per continuare\n")


def write_file(path, data):
    """Writes the bytes data to path, making its folder first."""
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def transcript_of(path):
    """A transcript file's text in plain line feeds; empty where there is none."""
    if not os.path.exists(path):
        return ""
    with open(path, "rb") as f:
        return unix_text(f.read().decode("latin-1"))
