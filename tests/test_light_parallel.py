"""Cheap element-wise verbs go to the pool only on large arrays, heavier ones from 65,536
elements: either way every result and error is the same, bit for bit, on one thread and on
pools of several sizes, at lengths on both sides of the two thresholds."""

import json
import os
import subprocess
import sys

SIZES = [65535, 65536, 100000, 262143, 262144, 300001]

# Light kernels (one cheap operation per element), heavier ones, fused chains, an integer sum,
# an integer overflow that goes to floats late in the array, NaN errors, a NaN that is kept.
PROGRAMS = [
    "2 * {y}", "{y} + {y}", "{y} - |. {y}", "{y} <. |. {y}", "- {y}", "+: {y}", "| {y}", "*: {y}", "<: {y}",
    "{y} < |. {y}", "{y} = 1 + {y}", "{f} * {f}", "{f} - |. {f}", "{f} >. {f}", "- {f}", "-: {f}", "*: {f}",
    "{f} <: |. {f}", "{f} = {f} * 1 + 1e_15", "{b} + {b}", "{f} % |. {f}", "% {f}", "%: | {f}", "^ {f}",
    "{y} | 7 + {y}", "1 + 2 * {y}", "1.5 + 2 * {f}", "+/ 1 + 2 * {y}",
    "{big} + {big}", "*: {big}", "{inf} - {inf}", "{inf} * 0", "{inf} <. {nan}",
]

SCRIPT = r"""
import hashlib, json, sys, numpy as np, ririvud
out = []
for n in json.loads(sys.argv[1]):
    rng = np.random.default_rng(n)
    y = rng.integers(-10**6, 10**6, n)
    f = rng.standard_normal(n) * 1e3
    big = y.copy(); big[n - 3] = 2**62 + 5
    inf = f.copy(); inf[n - 5] = np.inf
    nan = f.copy(); nan[n // 2] = np.nan
    args = {"y": y, "f": f, "b": rng.integers(0, 2, n).astype(bool), "big": big, "inf": inf, "nan": nan}
    for src in json.loads(sys.argv[2]):
        names = [k for k in args if "{" + k + "}" in src]
        try:
            r = ririvud.compile("j", src).run([args[k] for k in names], None, False)[0]
            a = np.asarray(r.tolist() if hasattr(r, "tolist") else r)
            out.append([n, src, str(a.dtype), hashlib.sha256(a.tobytes()).hexdigest()])
        except Exception as e:
            out.append([n, src, "error", str(e)])
print(json.dumps(out))
"""


def _results(threads):
    env = dict(os.environ, REVERAR_ODURIZA=threads)
    args = [sys.executable, "-c", SCRIPT, json.dumps(SIZES), json.dumps(PROGRAMS)]
    out = subprocess.run(args, env=env, capture_output=True, text=True, check=True, timeout=600)
    return json.loads(out.stdout)


def test_same_bits_and_errors_on_one_thread_and_pools():
    one = _results("1")
    assert len(one) == len(SIZES) * len(PROGRAMS)
    # The cases meant to fail do fail, and the rest do not.
    failed = {src for _, src, kind, _ in one if kind == "error"}
    assert failed == {"{inf} - {inf}"}
    for threads in ("2", "4"):
        assert _results(threads) == one
