"""Times idioms users write, each against what a user writes instead in NumPy or plain Python, in
the same process, run for run in turn: pairwise differences and pairwise not-equal (J `2 -/\\ y`,
`2 ~:/\\ y`, APL `2-/y`, `2≠/y`), the moving mean (J `10 (+/ % #)\\ y`, APL `(10+/y)÷10`), the
raze of boxed words (J `; w`, APL `∊w`), the codes of characters and characters of codes (J
`a. i. t` and `c { a.`, APL `⎕UCS` both ways), powers (J `y ^ 2`, `y ^ 0.5`, `y ^ 3`, `y ^ _1`,
APL `y*2`, `y*0.5`), an explicit loop summing `i { y` (J `for_i.`, APL `:For` with `Y[I]`), the
count of distinct words (J `# ~. w`, APL `≢∪w`), and the greatest common divisor scan (APL
`∨\\y`, J `+./\\ y`) on floats and on integers. Booleans, small integers (0 to 99), int64, floats
and characters, each where the primitive takes it (the powers take positive operands, int64 up to
10^6, so that every answer is real, finite and in 64 bits); the words are those of bench/words.py,
the engine's own cut of the text (`<;._1 ' ',text`). Each engine answer is checked against the
peer's before it is timed; a row whose first run is slow is timed over fewer runs, down to one.
Prints the medians in milliseconds and the ratio peer time / engine time (above 1: the engine is
faster), on one engine thread and on the pool.

    python3 bench/idioms.py                           at 10^5 and 10^6 elements
    python3 bench/idioms.py --sizes 1e5               other sizes
    python3 bench/idioms.py --gcd-sizes 1e3,4e3,1e5   other sizes for the scans of gcd
    python3 bench/all.py idioms                       in the table of all scripts

The scans of gcd have sizes of their own, 10^3 and 4x10^3 by default: a scan whose function is
not associative on floats (tolerant gcd) may take each prefix's reduction in full, n^2/2 steps,
which at 10^5 would take the better part of an hour; a scan that folds as it goes finishes at 10^5
in milliseconds (`--gcd-sizes 1e5` then shows it).
"""
import time

import numpy as np
import pyarrow as pa

import ririvud
from _kinds_data import made, operand
from _timing import medians_ms, on_one_thread_and_pool
from words import text_of

SIZES = "1e5,1e6"
GCD_SIZES = "1e3,4e3"
KINDS = ("bool", "small int", "int64", "float64")


def sizes_of(text):
    return [int(float(s)) for s in text.split(",")]


def size_label(n):
    k = len(str(n)) - 1
    return f"10^{k}" if n == 10**k else f"{n / 10**k:g}e{k}"


def as_numpy(v):
    """The engine's answer as NumPy sees it (a str stays a str): lists through Arrow, without a
    copy for 64-bit elements; tolist() would build 10^6 Python objects."""
    if isinstance(v, (bool, int, float)):
        return np.asarray(v)
    if isinstance(v, str):
        return v
    if len(v.shape) == 1:
        return pa.array(v).to_numpy(zero_copy_only=False)
    return np.asarray(v.tolist())


def same(got, want):
    got = as_numpy(got)
    if isinstance(got, str) or isinstance(want, str):
        return got == want
    return got.shape == np.shape(want) and np.array_equal(got, want)


def close(got, want):
    """Equal but for the rounding of sums taken in another order."""
    got, want = as_numpy(got), np.asarray(want)
    scale = float(np.max(np.abs(want))) if want.size else 0.0
    return got.shape == want.shape and np.allclose(got, want, rtol=1e-12, atol=1e-12 * scale)


def loop_sum(ys):
    s = 0
    for i in range(len(ys)):
        s = s + ys[i]
    return s


LOOP_J = """f =: 3 : 0
s =. 0
for_i. i. # y do. s =. s + i { y end.
s
)
f {y}"""

LOOP_APL = """∇r←F Y;I
r←0
:For I :In ⍳≢Y
r←r+Y[I]
:EndFor
∇
F {y}"""


def text_operand(n, seed=3):
    """n printable ASCII characters: the engine's list (a one-row matrix that the program ravels,
    so that no str is converted on each run), the str and its bytes as NumPy's uint8."""
    codes = np.random.default_rng(seed).integers(32, 127, n).astype(np.uint8)
    text = codes.tobytes().decode("ascii")
    return made("j", ",: {y}", text), text, codes


def power_operand(kind, n):
    """Operands for the powers, all positive, so that y ^ 0.5 stays real and y ^ _1 finite; int64
    up to 10^6, so that y ^ 3 stays in 64 bits."""
    rng = np.random.default_rng(4)
    if kind == "small int":
        return rng.integers(1, 100, n, dtype=np.int64)
    if kind == "int64":
        return rng.integers(1, 10**6, n, dtype=np.int64)
    return rng.random(n) * 1000 + 1e-3


def rows(n):
    """(label, language, source, arguments, peer name, peer, check(engine answer, peer answer))."""
    size = size_label(n)
    out = []

    def add(what, kind, lang, source, args, peer_name, peer, check=same):
        out.append((f"{lang.upper()} {what}, {kind}, {size}", lang, source, args, peer_name, peer, check))

    for kind in KINDS:
        ours, y = operand(kind, n)
        y = y.view(np.int8) if y.dtype == bool else y  # NumPy refuses - on booleans
        diff = lambda y=y: y[:-1] - y[1:]
        add("2 -/\\ y", kind, "j", "2 -/\\ {y}", [ours], "numpy", diff)
        add("2-/y", kind, "apl", "2-/{y}", [ours], "numpy", diff)
    text_value, text, text_codes = text_operand(n)
    for kind in KINDS + ("char",):
        if kind == "char":
            ours, y, y_ = text_value, text_codes, "(,{y})"
        else:
            (ours, y), y_ = operand(kind, n), "{y}"
        ne = lambda y=y: y[:-1] != y[1:]
        add("2 ~:/\\ y", kind, "j", "2 ~:/\\ " + y_, [ours], "numpy", ne)
        add("2≠/y", kind, "apl", "2≠/" + y_, [ours], "numpy", ne)
    window = np.ones(10) / 10
    for kind in ("int64", "float64"):
        ours, y = operand(kind, n)
        mean = lambda y=y: np.convolve(y, window, "valid")
        add("10 (+/ % #)\\ y", kind, "j", "10 (+/ % #)\\ {y}", [ours], "numpy", mean, close)
        add("(10+/y)÷10", kind, "apl", "(10+/{y})÷10", [ours], "numpy", mean, close)
    codes = text_codes.astype(np.int64)
    add("a. i. t", "char", "j", "a. i. (,{t})", [text_value], "numpy",
        lambda: np.frombuffer(text.encode(), np.uint8))
    add("⎕UCS t", "char", "apl", "⎕UCS (,{t})", [text_value], "numpy",
        lambda: np.frombuffer(text.encode(), np.uint8))
    decode = lambda: codes.astype(np.uint8).tobytes().decode("ascii")
    add("c { a.", "int64", "j", "{c} { a.", [codes], "numpy", decode)
    add("⎕UCS c", "int64", "apl", "⎕UCS {c}", [codes], "numpy", decode)
    for kind in ("small int", "int64", "float64"):
        y = power_operand(kind, n)
        for j, apl, peer in (("2", "2", lambda y=y: y ** 2), ("0.5", "0.5", lambda y=y: y ** 0.5),
                             ("3", None, lambda y=y: y ** 3), ("_1", None, lambda y=y: y ** -1.0)):
            add(f"y ^ {j}", kind, "j", f"{{y}} ^ {j}", [y], "numpy", peer, close)
            if apl:
                add(f"y*{apl}", kind, "apl", f"{{y}}*{apl}", [y], "numpy", peer, close)
    for kind in ("int64", "float64"):
        ours, y = operand(kind, n)
        ys = y.tolist()
        add("for_i. s =. s + i { y", kind, "j", LOOP_J, [ours], "python", lambda ys=ys: loop_sum(ys), close)
        add(":For I … r←r+Y[I]", kind, "apl", LOOP_APL, [ours], "python", lambda ys=ys: loop_sum(ys), close)
    words_text, _ = text_of(n)
    words = words_text.split(" ")
    w = made("j", "<;._1 ' ',{x}", words_text)
    add("; w", "words", "j", "; {w}", [w], "python", lambda: "".join(words))
    add("∊w", "words", "apl", "∊{w}", [w], "python", lambda: "".join(words))
    add("# ~. w", "words", "j", "# ~. {w}", [w], "python", lambda: len(set(words)))
    add("≢∪w", "words", "apl", "≢∪{w}", [w], "python", lambda: len(set(words)))
    return out


def gcd_rows(n):
    """The scans of gcd: eighths from 1/8 to 5 (APL `0.125×?N⍴40`), whose gcds are exact, and whole
    numbers; NumPy's peer works on the eighths scaled to whole numbers."""
    size = size_label(n)
    whole = np.random.default_rng(5).integers(1, 41, n, dtype=np.int64)
    eighths = 0.125 * whole
    out = []
    for kind, y, peer in (("float64", eighths, lambda: np.gcd.accumulate(whole) / 8),
                          ("int64", whole, lambda: np.gcd.accumulate(whole))):
        for lang, source in (("apl", "∨\\{y}"), ("j", "+./\\ {y}")):
            label = f"{lang.upper()} {source.replace('{y}', 'y')}, {kind}, {size}"
            out.append((label, lang, source, [y], "numpy", peer, same))
    return out


def measure(label, sizes=SIZES, gcd_sizes=GCD_SIZES):
    print(f"{label}:")
    header = None
    for n, make in [(n, rows) for n in sizes_of(sizes)] + [(n, gcd_rows) for n in sizes_of(gcd_sizes)]:
        for name, lang, source, args, peer_name, peer, check in make(n):
            if peer_name != header:
                header = peer_name
                print(f"  {'':40} {'engine ms':>10} {peer_name + ' ms':>10} {'ratio':>8}")
            kernel = ririvud.compile(lang, source)
            run = lambda: kernel.run(args, None, False)[0]
            start = time.perf_counter()
            got = run()
            first = time.perf_counter() - start
            assert check(got, peer()), name
            del got
            # Fewer runs of a slow row, so that a row quadratic today keeps the script to minutes.
            runs = 7 if first < 0.1 else 5 if first < 0.5 else 3 if first < 2 else 1
            engine, theirs = medians_ms(run, peer, runs=runs)
            print(f"  {name:40} {engine:10.3f} {theirs:10.3f} {theirs / engine:8.4f}", flush=True)


if __name__ == "__main__":
    on_one_thread_and_pool(measure, __file__, "[LABEL] [--sizes N,N] [--gcd-sizes N,N]", ("--sizes", "--gcd-sizes"))
