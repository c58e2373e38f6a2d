"""The include lines of the engine run one way, in the order the README's Layout lists."""
import pathlib
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent


def test_includes_follow_the_layout():
    run = subprocess.run([sys.executable, str(ROOT / "scripts" / "check_layering.py")], capture_output=True, text=True)
    assert run.returncode == 0 and run.stdout == "", run.stdout + run.stderr
