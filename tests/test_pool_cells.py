"""Verbs applied item by item over 10^5 items run their cells on the pool: the results, and the
error when several cells fail, are those of one thread whatever the pool's size. The error is
the lowest failing item's, wherever the failing items lie and however many there are."""

import json
import os
import subprocess
import sys

N = 100000

# Per-item verbs over the paths the cells take: rank, boxing atop, each over boxes, atop.
GOOD = [
    '<@i."0 {y}',
    '(+/ % #)&> <@i."0 {y}',
    '(+/ % #)@i."0 {y}',
    '(+/ % #)&.> <@i."0 {y}',
    '{y} (] , #)"0 {y}',
]
FAILING = ['($&1)"0 {b}', '<@($&1)"0 {b}', '($&1)&> <"0 {b}', '(+/ % #)@($&1)"0 {b}', '{b} ($"0) 1']

# Failing items: index -> length. 2.5 is not an integer length, -1 is negative: the two
# messages tell which item's error came back.
PLACES = {
    "low fraction, high negative": {1000: 2.5, 60000: -1},
    "low negative, high fraction": {1000: -1, 60000: 2.5},
    "first and last": {0: -1, N - 1: 2.5},
    "only the last": {N - 1: 2.5},
    "many, lowest a fraction": {**{i: -1 for i in range(50001, N, 7)}, 50000: 2.5},
    # The lowest failing item ends a run, the others start runs: they fail before it does.
    "lowest fails last": {24999: 2.5, 25000: -1, 50000: -1, 75000: -1},
    "lowest fails last, negative": {49999: -1, **{i: 2.5 for i in range(50000, N, 3)}},
}

SCRIPT = r"""
import hashlib, json, sys, numpy as np, ririvud
n, good, failing, places = json.loads(sys.stdin.read())
y = 1 + np.arange(n) % 20
out = []
def run(src, arg):
    try:
        r = ririvud.compile("j", src).run([arg], None, False)[0]
        return hashlib.sha256(str(r).encode()).hexdigest()
    except Exception as e:
        return "error: " + str(e).splitlines()[0]
for src in good:
    out.append([src, "", run(src, y)])
for name, at in places.items():
    b = (1 + np.arange(n) % 5).astype(float)
    for i, v in at.items():
        b[int(i)] = v
    for src in failing:
        out.append([src, name, run(src, b)])
print(json.dumps(out))
"""


def _results(threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads)
    data = json.dumps([N, GOOD, FAILING, PLACES])
    out = subprocess.run([sys.executable, "-c", SCRIPT], input=data, env=env, capture_output=True, text=True,
                         check=True, timeout=600)
    return json.loads(out.stdout)


def test_pool_cells_match_one_thread_and_lowest_error_wins():
    one = _results("1")
    assert all(not r.startswith("error") for _, place, r in one if place == "")
    want = {
        "low fraction, high negative": "integer lengths",
        "low negative, high fraction": "nonnegative",
        "first and last": "nonnegative",
        "only the last": "integer lengths",
        "many, lowest a fraction": "integer lengths",
        "lowest fails last": "integer lengths",
        "lowest fails last, negative": "nonnegative",
    }
    for src, place, r in one:
        if place:
            assert r.startswith("error: domain error") and want[place] in r, (src, place, r)
    for threads in ("2", "4"):
        assert _results(threads) == one, threads
