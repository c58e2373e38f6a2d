"""Scalar functions on values nothing else holds, against NumPy, on one engine thread: an opened
box read where it lies, a temporary the engine made written in place, and a definition's local
read for the last time written in place (time, and the peak memory one run adds to its process;
NumPy's peer for those is the same steps on named arrays in a Python function). Prints medians in
milliseconds and the ratio peer / ours (above 1: the engine is faster); for memory, MiB added at
the peak and the ratio peer / ours.

    python3 bench/temporaries.py
    python3 bench/temporaries.py --memory-only
"""
import os
import subprocess
import sys

BOX_N = 10**7
TEMP_N = 10**8


def box_rows(np, ririvud):
    a = np.arange(BOX_N, dtype=np.int64) % 1000
    one_box = ririvud.compile("j", ", < {y}").run([a], None, False)[0]  # a list of one box
    peer = lambda: a == a
    return (
        ("APL (⊃x) = ⊃y, one box of 10^7 int", "apl", "(⊃{x}) = ⊃{y}", [one_box, one_box], peer),
        ("J (>x) = >y, one box of 10^7 int", "j", "(>{x}) = >{y}", [one_box, one_box], peer),
        ("APL (↑x) = ↑y, the same", "apl", "(↑{x}) = ↑{y}", [one_box, one_box], peer),
        ("J (>{.x) = >{.y, the same", "j", "(>{.{x}) = >{.{y}", [one_box, one_box], peer),
    )


def named_steps(x):
    a = 2 * x
    b = a + 1
    return -b


def named_loop(y):
    for _ in range(4):
        y = 1.5 * (y + 1)
    return y


def temp_rows(np):
    x = np.random.default_rng(1).random(TEMP_N)
    k = x.view(np.int64)  # integers without a second array, which would raise every row's peak before it runs
    return (
        ("J 2 * |. x, 10^8 float", "j", "2 * |. {x}", [x], lambda: x[::-1] * 2),
        ("APL 2 × ⌽x, 10^8 float", "apl", "2 × ⌽{x}", [x], lambda: x[::-1] * 2),
        ("J 1 + 2 * |. x, 10^8 float", "j", "1 + 2 * |. {x}", [x], lambda: x[::-1] * 2 + 1),
        ("J - |. x, 10^8 float", "j", "- |. {x}", [x], lambda: -x[::-1]),
        ("J 1 + |. k, 10^8 int", "j", "1 + |. {x}", [k], lambda: k[::-1] + 1),
        ("J a=.2*y, b=.a+1, -b in f x", "j", "f =: 3 : 0\na =. 2 * y\nb =. a + 1\n- b\n)\nf {x}", [x],
         lambda: named_steps(x)),
        ("APL {a←2×⍵ ⋄ b←a+1 ⋄ -b} x", "apl", "{a←2×⍵ ⋄ b←a+1 ⋄ -b} {x}", [x], lambda: named_steps(x)),
        ("J 4 passes of y =. 1.5 * y + 1", "j", "f =: 3 : 0\nfor. i. 4 do. y =. 1.5 * y + 1 end.\ny\n)\nf {x}",
         [x], lambda: named_loop(x)),
    )


def as_numpy(result, pa, ravel):
    """A result's elements as NumPy sees them, raveled, through Arrow: 64-bit elements without a
    copy, booleans unpacked once. Python objects for 10^8 elements (tolist) would take gigabytes."""
    if len(result.shape) != 1:  # Arrow takes lists; an opened box of a one-box list is a one-row table
        result = ravel.run([result], None, False)[0]
    return pa.array(result).to_numpy(zero_copy_only=False)


def times():
    import numpy as np
    import pyarrow as pa

    import ririvud
    from _timing import medians_ms

    ravel = ririvud.compile("j", ", {y}")
    print(f"  {'one engine thread':40} {'ours ms':>9} {'numpy ms':>9} {'ratio':>6}")
    for rows, runs in ((box_rows(np, ririvud), 9), (temp_rows(np), 5)):
        for name, lang, source, args, peer in rows:
            kernel = ririvud.compile(lang, source)
            run = lambda: kernel.run(args, None, False)[0]
            assert np.array_equal(as_numpy(run(), pa, ravel), np.ravel(peer())), name
            ours, theirs = medians_ms(run, peer, runs=runs)
            print(f"  {name:40} {ours:9.2f} {theirs:9.2f} {theirs / ours:6.2f}")


def high_water_kib():
    """This process's peak resident size. Read from /proc rather than getrusage, whose peak a
    process inherits from the one that started it."""
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM:"))


def peak_child(which, index):
    """In a fresh process: MiB the row's one run adds to the peak resident size."""
    import numpy as np

    import ririvud

    name, lang, source, args, peer = temp_rows(np)[index]
    kernel = ririvud.compile(lang, source) if which == "ours" else None
    before = high_water_kib()
    result = kernel.run(args, None, False)[0] if kernel else peer()
    after = high_water_kib()
    del result
    print((after - before) / 1024)


def peaks():
    import numpy as np

    print(f"  {'peak memory added, one run':40} {'ours MiB':>9} {'numpy MiB':>9} {'ratio':>6}")
    for index, row in enumerate(temp_rows(np)):
        def child(which):
            out = subprocess.run([sys.executable, __file__, "--peak", which, str(index)], env=os.environ,
                                 capture_output=True, text=True, check=True).stdout
            return float(out.split()[-1])

        ours, theirs = child("ours"), child("numpy")
        print(f"  {row[0]:40} {ours:9.0f} {theirs:9.0f} {theirs / max(ours, 1):6.2f}")


def main():
    from _timing import script_args

    script_args(__file__, "[--memory-only]", flags=("--memory-only", "--peak"))
    if len(sys.argv) > 3 and sys.argv[1] == "--peak":
        peak_child(sys.argv[2], int(sys.argv[3]))
        return
    os.environ["REVERAR_ODURIZA"] = "1"  # read when the module first uses its pool
    from _timing import one_blas_thread_with_ours

    one_blas_thread_with_ours()
    if "--memory-only" not in sys.argv:
        times()
    peaks()


if __name__ == "__main__":
    main()
