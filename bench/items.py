"""Times work done one item at a time: rank and each over 10^5 int64 items, boxing each atom, a
verb applied per row, explicit loops and recursion, each against what a user writes instead
(NumPy or plain Python) in the same process, run for run in turn. Prints the medians in
milliseconds and the ratio peer time / engine time (above 1: the engine is faster).

    python3 bench/items.py
    python3 bench/items.py --perf LABEL [RUNS]

--perf counts the instructions the engine spends per item on the first row whose label starts
with LABEL: its kernel runs RUNS times (by default as many as take about two seconds) in a
process under `perf stat`, and once more with no runs, so that starting the process, importing
and compiling drop out of the difference. Where the machine has no instruction counter (a
virtual machine, often), the task clock stands in, in nanoseconds.
"""
import os
import subprocess
import sys

import numpy as np

import ririvud
from _timing import medians_ms, on_one_thread_and_pool, script_args

N = 10**5
LOOP = 10**6
DEPTH = 22


def py_for(n):
    s = 0
    for i in range(n):
        s = s + i
    return s


def py_while(n):
    i = r = 0
    while i < n:
        i = i + 1
        r = r + i
    return r


def fib_calls(n):
    """The calls the doubly recursive Fibonacci makes for n."""
    return 1 if n <= 1 else 1 + fib_calls(n - 1) + fib_calls(n - 2)


def py_fib(n):
    return n if n <= 1 else py_fib(n - 1) + py_fib(n - 2)


def row_sums(rows):
    return [sum(v * v for v in row) for row in rows]


def collatz_steps(n):
    c = 0
    while n > 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        c += 1
    return c


COLLATZ = """c =: 3 : 0
n =. 0
while. y > 1 do.
  if. 0 = 2 | y do. y =. y % 2 else. y =. 1 + 3 * y end.
  n =. n + 1
end.
n
)
c"0 {y}"""

HAILSTONE = """hailseq=: -:`(1 3&p.)@.(2&|) ^:(1 ~: ]) ^:a:"0
#@hailseq }. i. {y}"""

LYCHREL = """revdig=:('x',~|.)&.":"0
(+revdig)^:20 x: {y}"""


def hailstone_length(n):
    c = 1
    while n != 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        c += 1
    return c


def lychrel(n):
    for _ in range(20):
        n = n + int(str(n)[::-1])
    return n


def boxed(values):
    """The values boxed one by one, as a run of the engine gives them back."""
    return ririvud.compile("j", '<"0 {y}').run([values], None, False)[0]


def cases():
    """(label, language, source, arguments, peer, check, items): check(result, peer's answer) ->
    bool; items: how many the engine's run works through one by one, for --perf."""
    rng = np.random.default_rng(1)
    y = rng.integers(-(10**6), 10**6, N, dtype=np.int64)
    xs = y.tolist()
    m = rng.integers(-1000, 1000, (N // 4, 4), dtype=np.int64)
    same = lambda got, want: np.array_equal(np.asarray(got.tolist()), np.asarray(want))
    boxes = lambda got, want: [tuple(np.atleast_1d(b).tolist()) for b in got.tolist()] == want
    scalar = lambda got, want: (got.tolist() if hasattr(got, "tolist") else got) == want
    close = lambda got, want: np.allclose(np.asarray(got.tolist()), np.asarray(want), rtol=1e-15, atol=0)
    starts = np.arange(1, 3001, dtype=np.int64)
    ns = 1 + np.arange(10**4, dtype=np.int64) % 20
    nl = ns.tolist()
    hail = 20000
    lych = np.arange(1, 2001, dtype=np.int64)
    in_boxes = boxed(y)
    return (
        ('J *&2"0 y, 10^5', "j", '*&2"0 {y}', [y], "numpy", lambda: y * 2, same, N),
        ("APL {⍵×2}¨y, 10^5", "apl", "{⍵×2}¨{y}", [y], "python", lambda: [v * 2 for v in xs], same, N),
        ('J <"0 y, 10^5', "j", '<"0 {y}', [y], "python", lambda: [(v,) for v in xs], boxes, N),
        ("APL ⊂¨y, 10^5", "apl", "⊂¨{y}", [y], "python", lambda: [(v,) for v in xs], boxes, N),
        ("APL +/¨⍳¨1+10|y, 10^5", "apl", "+/¨⍳¨1+10|{y}", [y], "python",
         lambda: [sum(range(1, v % 10 + 2)) for v in xs], same, N),
        ("J (3 : '+/ y * y')\"1, 25000x4", "j", "(3 : '+/ y * y')\"1 {y}", [m], "python",
         lambda: row_sums(m.tolist()), same, N // 4),
        ("J for_i. loop, 10^6", "j", "f =: 3 : 0\ns =. 0\nfor_i. i. y do. s =. s + i end.\ns\n)\nf {y}",
         [np.int64(LOOP)], "python", lambda: py_for(LOOP), scalar, LOOP),
        ("APL :While loop, 10^6", "apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\nF {y}",
         [np.int64(LOOP)], "python", lambda: py_while(LOOP), scalar, LOOP),
        ("APL recursive dfn 22", "apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} {y}", [np.int64(DEPTH)], "python",
         lambda: py_fib(DEPTH), scalar, fib_calls(DEPTH)),
        ("J recursive explicit 22", "j", "f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf {y}",
         [np.int64(DEPTH)], "python", lambda: py_fib(DEPTH), scalar, fib_calls(DEPTH)),
        ('J c"0 y Collatz steps, 1..3000', "j", COLLATZ, [starts], "python",
         lambda: [collatz_steps(n) for n in range(1, 3001)], same, 3000),
        *((f"J Collatz, step {step}", "j", COLLATZ.replace("y =. y % 2", step), [starts], "python",
           lambda: [collatz_steps(n) for n in range(1, 3001)], same, 3000)
          for step in ("y =. <. y % 2", "y =. -: y", "y =. y <.@% 2")),
        ("APL {a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨y, 10^5", "apl", "{a←⍵×2 ⋄ b←a+1 ⋄ a×b}¨{y}", [y], "python",
         lambda: [(v * 2) * (v * 2 + 1) for v in xs], same, N),
        ('J (+/ % #)@i."0 y, 10^4', "j", '(+/ % #)@i."0 {y}', [ns], "python",
         lambda: [sum(range(n)) / n for n in nl], close, 10**4),
        ('J (+/ % #)&> <@i."0 y, 10^4', "j", '(+/ % #)&> <@i."0 {y}', [ns], "python",
         lambda: [sum(range(n)) / n for n in nl], close, 10**4),
        ("J #@hailseq Hailstone, 1..19999", "j", HAILSTONE, [np.int64(hail)], "python",
         lambda: [hailstone_length(n) for n in range(1, hail)], same, hail - 1),
        ("J (+revdig)^:20 Lychrel x, 2000", "j", LYCHREL, [lych], "python",
         lambda: [lychrel(n) for n in range(1, 2001)], lambda got, want: got.tolist() == want, 2000),
        ("APL {⍵<0:-⍵ ⋄ ⍵×2}¨y, 10^5", "apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨{y}", [y], "python",
         lambda: [-v if v < 0 else v * 2 for v in xs], same, N),
        ("J >:@*:&.> y, 10^5 boxes", "j", ">:@*:&.> {y}", [in_boxes], "python",
         lambda: [(v * v + 1,) for v in xs], boxes, N),
        ("APL {1+⍵×⍵}¨y, 10^5 boxes", "apl", "{1+⍵×⍵}¨{y}", [in_boxes], "python",
         lambda: [(v * v + 1,) for v in xs], boxes, N),
    )


def measure(label):
    print(f"{label}:")
    header = None
    for name, lang, source, args, peer_name, peer, check, _ in cases():
        if peer_name != header:
            header = peer_name
            print(f"  {'':34} {'engine ms':>10} {peer_name + ' ms':>10} {'ratio':>7}")
        kernel = ririvud.compile(lang, source)
        run = lambda: kernel.run(args, None, False)[0]
        assert check(run(), peer()), name
        engine, theirs = medians_ms(run, peer, runs=7)
        print(f"  {name:34} {engine:10.2f} {theirs:10.2f} {theirs / engine:7.2f}")


def kernel_runs(prefix, runs):
    """Compiles the row's kernel and runs it `runs` times: the process perf counts."""
    name, lang, source, args = next(c[:4] for c in cases() if c[0].startswith(prefix))
    kernel = ririvud.compile(lang, source)
    for _ in range(runs):
        kernel.run(args, None, False)


def counted(prefix, runs):
    """Instructions of a process that runs the row's kernel `runs` times, on one thread; on a
    machine without hardware counters (a virtual one, often), its task clock in nanoseconds."""
    out = subprocess.run(
        ["perf", "stat", "-x", ",", "-e", "instructions,task-clock", sys.executable, __file__, "--runs", prefix,
         str(runs)],
        env=dict(os.environ, REVERAR_ODURIZA="1"), capture_output=True, text=True, check=True).stderr
    found = {line.split(",")[2]: line.split(",")[0] for line in out.splitlines() if line.count(",") >= 2}
    if found.get("instructions", "<").lstrip("<")[:1].isdigit():
        return "instructions", float(found["instructions"])
    return "ns (no instruction counter here)", float(found["task-clock"]) * 1e6


def per_item(prefix, runs):
    row = next((c for c in cases() if c[0].startswith(prefix)), None)
    if row is None:
        sys.exit(f"no row starts with {prefix!r}")
    if runs is None:  # enough runs for about two seconds of work, far above the process's own noise
        kernel = ririvud.compile(row[1], row[2])
        (once,) = medians_ms(lambda: kernel.run(row[3], None, False), runs=3)
        runs = max(3, int(2000 / max(once, 1e-3)))
    unit, with_runs = counted(prefix, runs)
    _, without = counted(prefix, 0)
    print(f"{row[0]}: {(with_runs - without) / (runs * row[7]):,.0f} {unit} per item ({runs} runs of {row[7]} items)")


def main():
    script_args(__file__, "[LABEL | --perf LABEL [RUNS]]", flags=("--runs", "--perf"))
    if len(sys.argv) > 3 and sys.argv[1] == "--runs":
        kernel_runs(sys.argv[2], int(sys.argv[3]))
    elif len(sys.argv) > 2 and sys.argv[1] == "--perf":
        per_item(sys.argv[2], int(sys.argv[3]) if len(sys.argv) > 3 else None)
    else:
        on_one_thread_and_pool(measure, __file__)


if __name__ == "__main__":
    main()
