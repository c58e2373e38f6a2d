"""Every benchmark script prints its usage for --help and refuses an option it does not know,
rather than taking either as bench/all.py's label and running the whole benchmark."""
import pathlib
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench"
# The shared helpers and the kind matrix's groups are modules, not scripts.
SCRIPTS = sorted(p.name for p in BENCH.glob("*.py") if not p.name.startswith(("_", "kinds_")))


def run(script, *args):
    return subprocess.run([sys.executable, str(BENCH / script), *args], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("script", SCRIPTS)
def test_help_prints_the_usage(script):
    done = run(script, "--help")
    assert done.returncode == 0, done.stderr[-2000:]
    assert done.stdout.startswith("usage: ")
    assert script in done.stdout.splitlines()[0]


@pytest.mark.parametrize("script", SCRIPTS)
def test_an_unknown_option_is_refused(script):
    done = run(script, "--no-such-option")
    assert done.returncode == 2
    assert "usage: " in done.stderr and "--no-such-option" in done.stderr
    assert done.stdout == ""
