"""Times reshape, take, drop, catenate and copy on 10^7 64-bit integers against the equivalent
NumPy operations in the same process, run for run in turn, and prints the medians and the ratio
NumPy time / engine time (above 1: the engine is faster).

    python bench/structural.py
"""
import numpy as np

import ririvud
from _timing import medians_ms, script_args

N = 10**7


def main():
    script_args(__file__)  # bench/all.py's label: the setting is made already
    y = ririvud.compile("j", "i. {n}").run([N], None, False)[0]
    half = ririvud.compile("j", "i. {n}").run([N // 2], None, False)[0]
    mask = ririvud.compile("j", "2 | i. {n}").run([N], None, False)[0]
    ny, nhalf, nmask = np.arange(N), np.arange(N // 2), (np.arange(N) % 2).astype(bool)
    cases = [
        ("reshape 1e7 $ half", "{n} $ {y}", [N, half], lambda: np.resize(nhalf, N)),
        ("take (n+7) {. y", "{n} {. {y}", [N + 7, y], lambda: np.concatenate([ny, np.zeros(7, ny.dtype)])),
        ("drop 7 }. y (a view)", "{n} }. {y}", [-7, y], lambda: ny[:-7].copy()),
        ("catenate half , half", "{x} , {y}", [half, half], lambda: np.concatenate([nhalf, nhalf])),
        ("copy 2 # half", "{x} # {y}", [2, half], lambda: np.repeat(nhalf, 2)),
        ("copy mask # y", "{x} # {y}", [mask, y], lambda: ny[nmask]),
        ("reverse |. y", "|. {y}", [y], lambda: ny[::-1].copy()),
    ]
    print(f"  {'':24} {'engine ms':>10} {'numpy ms':>10} {'ratio':>7}")
    for label, source, args, np_f in cases:
        kernel = ririvud.compile("j", source)
        engine, numpy = medians_ms(lambda: kernel.run(args, None, False), np_f)
        print(f"  {label:24} {engine:10.2f} {numpy:10.2f} {numpy / engine:7.2f}")


if __name__ == "__main__":
    main()
