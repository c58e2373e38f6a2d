"""How find (J `E.`) grows with the length on repetitive data: n 'a's searched for n/100 'a's,
where every start is a candidate and a direct check of each costs the pattern's length. Times n
and 4n; a linear search grows about 4 times, a quadratic one 16 times. The peer is one call of
Python's `str.find` over the same text for a pattern of the same length that occurs nowhere (n/100
- 1 'a's and a 'b'), so that it reads the whole text: the cost of one linear pass, timed at the
same n in the same run; the ratio is Python time / engine time (above 1: the engine is faster).

    python3 bench/find_scaling.py
"""
import sys

_HERE = sys.path.pop(0)
import subprocess  # noqa: F401,E402  imported while this folder, whose select.py shadows the standard one, is off the path

sys.path.insert(0, _HERE)
import ririvud  # noqa: E402
from _timing import medians_ms  # noqa: E402

RUNS = 9


def made(source, *args):
    """An array made by J and kept in the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", source).run(list(args), None, False)[0]


def main():
    kernel = ririvud.compile("j", "{p} E. {t}")
    print(f"  {'case':34} {'engine ms':>10} {'python ms':>10} {'ratio':>7} {'growth':>7} (expected 4)")
    for kind, letter in (("char", "a"), ("int", None)):
        previous = None
        for n in (128_000, 512_000):
            if letter:
                text, pattern = made("{n} $ 'a'", n), made("{n} $ 'a'", n // 100)
                ptext, ppattern = "a" * n, "a" * (n // 100 - 1) + "b"
            else:
                text, pattern = made("{n} $ 7", n), made("{n} $ 7", n // 100)
                ptext, ppattern = "\x07" * n, "\x07" * (n // 100 - 1) + "\x08"
            engine, python = medians_ms(
                lambda: kernel.run([pattern, text], None, False), lambda: ptext.find(ppattern), runs=RUNS
            )
            growth = f"{engine / previous:7.2f}" if previous else " " * 7
            previous = engine
            print(f"  {kind + ' n=' + str(n):34} {engine:10.2f} {python:10.2f} {python / engine:7.2f} {growth}")


if __name__ == "__main__":
    main()
