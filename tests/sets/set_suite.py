"""What both suites of the set tools share: this checkout's folders, the
sample's files, and make-set run without the caller's own settings. The
set's names come from the tools' own module, scripts/lib/distribution_set.py;
checks, reports, trees and plain file reads and writes from the Wine
toolkit, which the set suites use to run the set's programs too.
"""
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "scripts", "lib"))
from distribution_set import LIBRARIES  # noqa: E402,F401
from wine_machine import Machine, check, report, tree  # noqa: E402,F401
from wine_machine import read_file as read, write_file as write  # noqa: E402,F401

MAKE_SET = os.path.join(ROOT, "scripts", "make-set")


def build(arch, *parts):
    return os.path.join(ROOT, "build", arch, *parts)


def clean_environment(**added):
    """This process's environment without the INSTALL_* settings, the fixed
    date and the signing password, with added on top."""
    env = {name: value for name, value in os.environ.items()
           if not name.startswith("INSTALL_") and name not in ("SOURCE_DATE_EPOCH", "SIGN_PASSWORD")}
    env.update(added)
    return env


def wine_machine(arch="x86_64"):
    """The checkout's own scratch Wine prefix, for programs of build/arch."""
    prefix = subprocess.run([os.path.join(ROOT, "scripts", "wine-prefix")], stdout=subprocess.PIPE,
                            universal_newlines=True, check=True).stdout.strip()
    return Machine(build(arch), prefix=prefix)
