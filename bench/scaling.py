"""Times operations whose cost should grow with the work at two sizes, n and 4n, and prints the
growth factor beside the one expected (4 for linear work, about 4.7 for n log n), and where one
exists the ratio against the NumPy or plain Python a user would write, measured in the same run.

    python3 bench/scaling.py            every row
    python3 bench/scaling.py decode     only rows whose label holds this text

Each row is a function in ROWS returning a `Case`; rows from other scripts append to ROWS. The
growth lines start at the margin; the indented lines (engine ms, peer ms, peer / engine at 4n)
are the rows bench/all.py reads.
"""
import dataclasses
import itertools
import sys
import time
from typing import Callable, Optional

_HERE = sys.path.pop(0)
import subprocess  # noqa: F401,E402  imported while this folder, whose select.py shadows the standard one, is off the path

sys.path.insert(0, _HERE)
import numpy as np  # noqa: E402

import ririvud  # noqa: E402
from _timing import medians_ms, script_args  # noqa: E402

RUNS = 5
LINEAR, NLOGN = 4.0, 4.7


@dataclasses.dataclass
class Case:
    label: str
    n: int
    # The engine's work at size k: a function run once per timing.
    engine: Callable[[int], Callable[[], object]]
    expected: float = LINEAR
    peer: Optional[Callable[[int], Callable[[], object]]] = None
    peer_name: str = "python"
    # The engine's own comparable path, at 4n, where the task names one.
    comparable: Optional[Callable[[int], Callable[[], object]]] = None
    runs: int = RUNS


ROWS: list[Callable[[], Case]] = []


def row(f):
    ROWS.append(f)
    return f


def run_of(lang, source, *args):
    """Runs a kernel compiled once, with the given arguments; the compile is not timed."""
    k = ririvud.compile(lang, source)
    return lambda: k.run(list(args), None, False)


def made(source, *args):
    """An array made by J and kept in the engine, so conversion stays outside the timings."""
    return ririvud.compile("j", source).run(list(args), None, False)[0]


# ---- joins inserted between items ----


@row
def link_insert():
    return Case("J ;/ i. n", 2000, lambda k: run_of("j", f"# ;/ i. {k}"),
                peer=lambda k: (lambda: [[x] for x in range(k)]))


@row
def append_insert():
    return Case("J ,/ i. n 4", 4000, lambda k: run_of("j", f"# ,/ i. {k} 4"),
                peer=lambda k: (lambda m=np.arange(4 * k).reshape(k, 4): np.ascontiguousarray(m).reshape(-1)),
                peer_name="numpy")


@row
def each_append_insert():
    return Case("J ,&.>/ <\"1 i. n 4", 4000, lambda k: run_of("j", f"# > ,&.>/ <\"1 i. {k} 4"),
                peer=lambda k: (lambda ls=[list(range(4))] * k: list(itertools.chain.from_iterable(ls))))


@row
def apl_join_insert():
    return Case("APL ⊃,/ ↓ n 4⍴⍳4×n", 4000, lambda k: run_of("apl", f"≢⊃,/↓{k} 4⍴⍳{4 * k}"),
                peer=lambda k: (lambda ls=[list(range(4))] * k: list(itertools.chain.from_iterable(ls))))


# ---- appending in a loop ----


@row
def append_loop_j():
    src = "3 : 0 ''\na =. 0 1\nfor_i. i. {k} do. a =. a , i end.\n# a\n)"

    def peer(k):
        def f():
            a = [0, 1]
            for i in range(k):
                a.append(i)
            return len(a)
        return f

    return Case("J a =. a , i in a loop of n", 32000, lambda k: run_of("j", src.format(k=k)), peer=peer)


@row
def append_loop_apl():
    def engine(k):
        return run_of("apl", "a←0 1\n" + "a←a,1\n" * k + "≢a")

    def peer(k):
        def f():
            a = [0, 1]
            for _ in range(k):
                a.append(1)
            return len(a)
        return f

    return Case("APL a←a,1 on n lines", 4000, engine, peer=peer)


# ---- search on boxes ----


@row
def boxed_nub():
    return Case("J ~. <\"0 ] 1000 | i. n", 25000, lambda k: run_of("j", f"# ~. <\"0 ] 1000 | i. {k}"),
                peer=lambda k: (lambda v=[(x % 1000,) for x in range(k)]: len(dict.fromkeys(v))))


@row
def boxed_index_of():
    return Case("J (<\"0 i. 1000) i. <\"0 ] 1000 | i. n", 25000,
                lambda k: run_of("j", f"+/ (<\"0 i. 1000) i. <\"0 ] 1000 | i. {k}"),
                peer=lambda k: (lambda d={(x,): x for x in range(1000)}, v=[(x % 1000,) for x in range(k)]:
                                sum(d[t] for t in v)))


@row
def boxed_member():
    return Case("J (<\"0 ] 1000 | i. n) e. <\"0 i. 500", 25000,
                lambda k: run_of("j", f"+/ (<\"0 ] 1000 | i. {k}) e. <\"0 i. 500"),
                peer=lambda k: (lambda s={(x,) for x in range(500)}, v=[(x % 1000,) for x in range(k)]:
                                sum(t in s for t in v)))


@row
def boxed_key():
    return Case("J </.~ <\"1 (n, 2) $ 1000 | i. 2n", 25000,
                lambda k: run_of("j", f"# </.~ <\"1 ({k} 2) $ 1000 | i. {2 * k}"))


@row
def apl_boxed_unique():
    return Case("APL ≢∪ ⊂¨ 1000|⍳n", 25000, lambda k: run_of("apl", f"≢∪⊂¨1000|⍳{k}"),
                peer=lambda k: (lambda v=[(x % 1000,) for x in range(k)]: len(dict.fromkeys(v))))


# ---- compile time ----


@row
def compile_j():
    def engine(k):
        src = "\n".join(f"a{i} =: 0 + i. 10" for i in range(k))
        return lambda: ririvud.compile("j", src)

    def peer(k):
        src = "\n".join(f"a{i} = list(range(10))" for i in range(k))
        return lambda: compile(src, "<lines>", "exec")

    return Case("J compile of n lines a_i =: 0 + i. 10", 1000, engine, peer=peer, runs=3)


@row
def compile_apl():
    def engine(k):
        src = "\n".join(f"a{i}←0+⍳10" for i in range(k))
        return lambda: ririvud.compile("apl", src)

    return Case("APL compile of n lines a_i←0+⍳10", 1000, engine, runs=3)


# ---- number bases and rotation by rows ----


@row
def decode_rows():
    def engine(k):
        return run_of("j", "+/ 2 #. {m}", np.random.default_rng(1).integers(0, 2, (k, 16)))

    def peer(k):
        m, w = np.random.default_rng(1).integers(0, 2, (k, 16)), 2 ** np.arange(15, -1, -1)
        return lambda: (m @ w).sum()

    def comparable(k):
        return run_of("apl", "+/ 2⊥⍉{m}", np.random.default_rng(1).integers(0, 2, (k, 16)))

    return Case("J 2 #. m, m n x 16", 5000, engine, peer=peer, peer_name="numpy", comparable=comparable)


@row
def encode_atoms():
    def engine(k):
        return run_of("j", "+/ , (32#2) #: {v}", np.arange(k))

    def peer(k):
        v, s = np.arange(k), np.arange(31, -1, -1)
        return lambda: ((v[:, None] >> s) & 1).sum()

    def comparable(k):
        return run_of("j", "+/ , #: {v}", np.arange(k))

    return Case("J (32#2) #: v, n integers", 5000, engine, peer=peer, peer_name="numpy", comparable=comparable)


@row
def rotate_rows():
    def engine(k):
        return run_of("j", "+/ , 1 |.\"1 {m}", np.arange(8 * k).reshape(k, 8))

    def peer(k):
        m = np.arange(8 * k).reshape(k, 8)
        return lambda: np.roll(m, -1, axis=1).sum()

    def comparable(k):
        return run_of("apl", "+/ , 1⌽{m}", np.arange(8 * k).reshape(k, 8))

    return Case("J 1 |.\"1 m, m n x 8", 5000, engine, peer=peer, peer_name="numpy", comparable=comparable)


# ---- grading boxed strings ----


def words(k):
    rng = np.random.default_rng(2)
    return ["".join(chr(97 + c) for c in rng.integers(0, 26, 8)) for _ in range(k)]


@row
def grade_boxed_strings():
    def table(k):
        return made("{t} { a.", np.array([[ord(c) for c in w] for w in words(k)]))

    def engine(k):
        # Boxed in the kernel: a list of boxes handed back in is read box by box.
        return run_of("j", "+/ /: <\"1 {t}", table(k))

    def peer(k):
        ws = words(k)
        return lambda: sorted(range(k), key=ws.__getitem__)

    def comparable(k):
        return run_of("j", "+/ /: {t}", table(k))

    return Case("J /: <\"1 t, n strings of 8 (boxing included)", 5000, engine, expected=NLOGN, peer=peer,
                comparable=comparable)


# ---- scans and folds: NaN and infinities, running scans of more verbs, boolean folds, key folds ----


def _args(make, size):
    d = make(size)
    return list(d) if isinstance(d, tuple) else [d]


def data_row(label, source, make, n, peer=None, peer_name="numpy", comparable=None, lang="j", expected=LINEAR,
             runs=RUNS):
    """A row over data made at each size: `peer` and `comparable` take the same arguments."""
    kernel = ririvud.compile(lang, source)

    def engine(k):
        d = _args(make, k)
        return lambda: kernel.run(d, None, False)

    def wrap(f):
        if f is None:
            return None

        def at(k):
            d = _args(make, k)
            return lambda: f(*d)
        return at

    comp = None
    if comparable is not None:
        ck = ririvud.compile("j", comparable)

        def comp(k):
            d = _args(make, k)
            return lambda: ck.run(d, None, False)
    ROWS.append(lambda: Case(label, n, engine, expected=expected, peer=wrap(peer), peer_name=peer_name,
                             comparable=comp, runs=runs))


def _floats_with_nan(k):
    a = np.random.default_rng(1).random(k)
    a[k // 2] = np.nan
    return a


def _bools(k):
    return np.random.default_rng(2).random(k) < 0.5


def _small(k):
    return np.random.default_rng(3).integers(1, 7, k, dtype=np.int64)


def _keys(k):
    return np.random.default_rng(4).integers(0, max(1, k // 10), k, dtype=np.int64)


def _vals(k):
    return np.random.default_rng(5).random(k)


def _alternating(a):
    s = np.ones(len(a), dtype=a.dtype)
    s[1::2] = -1
    return np.cumsum(a * s)


data_row("J +/\\ floats, one NaN", "+/\\ {y}", _floats_with_nan, 10**5, peer=np.cumsum)
data_row("J */\\ 1e308 10 0 , n$1.5", "*/\\ {y}", lambda k: np.concatenate([[1e308, 10, 0], np.full(k, 1.5)]),
         10**5, peer=np.cumprod)
data_row("J */\\ n ?. n (integers)", "*/\\ {y}", lambda k: np.random.default_rng(6).integers(0, k, k), 10**5,
         peer=lambda y: np.cumprod(y.astype(float)))
data_row("J +/ floats, one NaN", "+/ {y}", _floats_with_nan, 10**6, peer=np.sum)
data_row("J +./\\ booleans", "+./\\ {y}", _bools, 10**5, peer=np.logical_or.accumulate)
data_row("J *./\\ booleans", "*./\\ {y}", _bools, 10**5, peer=np.logical_and.accumulate)
data_row("J ~:/\\ booleans", "~:/\\ {y}", _bools, 10**5, peer=np.logical_xor.accumulate)
data_row("J =/\\ booleans", "=/\\ {y}", _bools, 10**5, peer=np.equal.accumulate)
data_row("J </\\ booleans", "</\\ {y}", _bools, 10**5, peer=lambda y: y & (np.cumsum(y) == 1))
data_row("J -/\\ integers", "-/\\ {y}", _small, 10**5, peer=_alternating)
data_row("J -/\\ floats", "-/\\ {y}", _vals, 10**5, peer=_alternating)
data_row("J +./\\ integers (gcd)", "+./\\ {y}", _small, 10**5, peer=np.gcd.accumulate)
data_row("J *./\\ integers (lcm)", "*./\\ {y}", lambda k: _small(k) % 2 + 1, 10**5, peer=np.lcm.accumulate)
data_row("J *./\\ integers 1..255 (lcm past 64 bits: floats)", "*./\\ {y}",
         lambda k: np.random.default_rng(7).integers(1, 256, k, dtype=np.int64), 10**5, peer=np.lcm.accumulate,
         peer_name="numpy (wraps past 64 bits)")
data_row("APL ∧\\ integers 1..255 (lcm past 64 bits: floats)", "∧\\{y}",
         lambda k: np.random.default_rng(7).integers(1, 256, k, dtype=np.int64), 10**5, peer=np.lcm.accumulate,
         peer_name="numpy (wraps past 64 bits)", lang="apl")
data_row("J *./\\\"1 rows of n integers below 2^62 (lcm past 64 bits)", "*./\\\"1 {y}",
         lambda k: np.random.default_rng(8).integers(1, 2**62, (40, k), dtype=np.int64), 250,
         peer=lambda y: np.lcm.accumulate(y, axis=1), peer_name="numpy (wraps past 64 bits)")
data_row("APL ∨\\ booleans", "∨\\ {y}", _bools, 10**5, peer=np.logical_or.accumulate, lang="apl")
data_row("J +./ booleans (all 0)", "+./ {y}", lambda k: np.zeros(k, dtype=bool), 10**6, peer=np.any,
         comparable="+/ {y}")
data_row("J *./ booleans (all 1)", "*./ {y}", lambda k: np.ones(k, dtype=bool), 10**6, peer=np.all,
         comparable="+/ {y}")
data_row("J ~:/ booleans", "~:/ {y}", _bools, 10**6, peer=np.bitwise_xor.reduce, comparable="+/ {y}")
data_row("J =/ booleans", "=/ {y}", _bools, 10**6, comparable="+/ {y}")
data_row("J x +//. y floats, n/10 keys", "{x} +//. {y}", lambda k: (_keys(k), _vals(k)), 10**5,
         comparable="{x} #/. {y}")
data_row("J x +//. y integers, n/10 keys", "{x} +//. {y}", lambda k: (_keys(k), _keys(k)), 10**5,
         comparable="{x} #/. {y}")
data_row("J x >.//. y floats", "{x} >.//. {y}", lambda k: (_keys(k), _vals(k)), 10**5, comparable="{x} #/. {y}")


# ---- tolerant search on floats: lists, rows and boxed rows ----


def _sevenths(k, seed):
    return np.random.default_rng(seed).integers(0, k, k) / 7


def _float_list(k):
    return _sevenths(k, 7)


def _float_pair(k):
    return _sevenths(k, 7), _sevenths(k, 8)


def _float_rows(x, y):
    return np.stack([x, y], axis=1)


def _np_first_rows(x, y):
    return np.unique(_float_rows(x, y), axis=0, return_index=True)[1]


def _boxed_rows_index(x, y):
    rows = list(zip(x.tolist(), y.tolist()))
    first = {}
    for i, r in enumerate(rows):
        first.setdefault(r, i)
    return [first[r] for r in rows]


data_row("J ~. x ,. y (float rows)", "~. {x} ,. {y}", _float_pair, 10**4, peer=_np_first_rows)
data_row("J (x ,. y) i. x ,. y", "({x} ,. {y}) i. {x} ,. {y}", _float_pair, 10**4,
         peer=lambda x, y: np.unique(_float_rows(x, y), axis=0, return_inverse=True)[1])
data_row("J #/.~ x ,. y (key on float rows)", "#/.~ {x} ,. {y}", _float_pair, 10**4, runs=3,
         peer=lambda x, y: np.unique(_float_rows(x, y), axis=0, return_counts=True)[1])
data_row("APL ∪x,[1.5]y", "∪{x},[1.5]{y}", _float_pair, 10**4, lang="apl", peer=_np_first_rows)
data_row("J (<\"1 x ,. y) i. <\"1 x ,. y (boxed float rows)", "(<\"1 {x} ,. {y}) i. <\"1 {x} ,. {y}", _float_pair,
         2500, runs=3, peer=_boxed_rows_index, peer_name="python")
data_row("J ~. x (float list)", "~. {y}", _float_list, 250_000, peer=lambda y: np.unique(y, return_index=True)[1])
data_row("APL ∪x (float list)", "∪{y}", _float_list, 250_000, lang="apl",
         peer=lambda y: np.unique(y, return_index=True)[1])
data_row("J #/.~ x (key on a float list)", "#/.~ {y}", _float_list, 250_000,
         peer=lambda y: np.unique(y, return_counts=True)[1])


def _boxed_pairs(k):
    x, y = _float_pair(k)
    return made('<"1 {x} ,. {y}', x, y), made('<"1 {y} ,. {x}', x, y)


def _set_member(a, b):
    s = set(b)
    return [v in s for v in a]


def _pair_lists(k):
    x, y = _float_pair(k)
    return list(zip(x.tolist(), y.tolist())), list(zip(y.tolist(), x.tolist()))


def _sevenths_exact(k, form):
    a, b = _float_pair(k)
    return made(form, (a * 7).astype(np.int64)), made(form, (b * 7).astype(np.int64))


def _coords_table(k):
    x, y = _float_pair(k)
    h = k // 2
    return made('({h} , 2) $ <"1 {x} ,. {y}', h, x[:2 * h], y[:2 * h]), made('<"1 {y} ,. {x}', x, y)


ROWS.append(lambda: Case("APL (boxed float pairs)∊boxed float pairs", 10**4,
                         lambda k: run_of("apl", "{x}∊{y}", *_boxed_pairs(k)),
                         peer=lambda k: (lambda p=_pair_lists(k): _set_member(*p))))
ROWS.append(lambda: Case("APL x∊y (rationals)", 10**4,
                         lambda k: run_of("apl", "{x}∊{y}", *_sevenths_exact(k, "7 %~ x: {a}")),
                         peer=lambda k: (lambda p=_pair_lists(k): _set_member([a for a, _ in p[0]], [a for a, _ in p[1]]))))
ROWS.append(lambda: Case("APL x∊y (extended integers)", 10**4,
                         lambda k: run_of("apl", "{x}∊{y}", *_sevenths_exact(k, "(2x^70) + x: {a}")),
                         peer=lambda k: (lambda p=_pair_lists(k): _set_member([a for a, _ in p[0]], [a for a, _ in p[1]]))))
ROWS.append(lambda: Case("APL (n/2 2⍴boxed float pairs)⍳boxed float pairs (coordinates)", 10**4,
                         lambda k: run_of("apl", "{x}⍳{y}", *_coords_table(k)),
                         peer=lambda k: (lambda p=_pair_lists(k): _boxed_rows_index(*map(np.array, zip(*p[1]))))))

data_row("J ~.!.0 x ,. y (exact float rows)", "~.!.0 {x} ,. {y}", _float_pair, 10**4, peer=_np_first_rows)
data_row("J ~: x ,. y (float rows)", "~: {x} ,. {y}", _float_pair, 10**4, peer=_np_first_rows)


# ---- find on repetitive data ----


def _find_row(kind, letter):
    kernel = ririvud.compile("j", "{p} E. {t}")

    def engine(k):
        atom = f"'{letter}'" if letter else "7"
        text, pattern = made(f"{{n}} $ {atom}", k), made(f"{{n}} $ {atom}", k // 100)
        return lambda: kernel.run([pattern, text], None, False)

    def peer(k):
        # One str.find that reads the whole text: a pattern of the same length that occurs nowhere.
        a, b = (letter, "b") if letter else ("\x07", "\x08")
        text, pattern = a * k, a * (k // 100 - 1) + b
        return lambda: text.find(pattern)

    return Case(f"J E. on {kind}: n repeats, a pattern of n/100", 128_000, engine, peer=peer)


ROWS.append(lambda: _find_row("characters", "a"))
ROWS.append(lambda: _find_row("integers", None))


# ---- a boxed Value passed back into a run ----


@row
def boxed_value_back():
    make = ririvud.compile("apl", "(⍳{n}),¨0")

    def engine(k):
        boxed = make.run([k], None, False)[0]
        return run_of("apl", "(5 1)⊃{y}", boxed)

    def comparable(k):
        return run_of("apl", "5⊃{y}", np.arange(k, dtype=np.int64))

    return Case("APL (5 1)⊃y, y a boxed Value of n boxes", 128_000, engine, expected=1.0, comparable=comparable,
                runs=25)


# ---- gcd and lcm scans, each prefix its own fold ----


def _eighths(k):
    return np.random.default_rng(k).integers(1, 41, k) * 0.125


def _gcd_scan_peer(k, lcm):
    from fractions import Fraction
    import math

    def f(y=[Fraction(v) for v in _eighths(k)]):
        out, acc = [], None
        for v in y:
            if acc is None:
                acc = v
            elif lcm:
                acc = Fraction(math.lcm(acc.numerator, v.numerator), math.gcd(acc.denominator, v.denominator))
            else:
                acc = Fraction(math.gcd(acc.numerator, v.numerator), math.lcm(acc.denominator, v.denominator))
            out.append(float(acc))
        return out
    return f


for _label, _lang, _src, _lcm in [
    ("APL ∨\\0.125×?n⍴40", "apl", "∨\\{y}", False),
    ("APL ∧\\0.125×?n⍴40", "apl", "∧\\{y}", True),
    ("J +./\\ 0.125*n?@$40", "j", "+./\\ {y}", False),
    ("J *./\\ 0.125*n?@$40", "j", "*./\\ {y}", True),
]:
    ROWS.append(lambda label=_label, lang=_lang, src=_src, lcm=_lcm: Case(
        label, 2500, lambda k: run_of(lang, src, _eighths(k)), peer=lambda k: _gcd_scan_peer(k, lcm), runs=3))


def measure(case):
    n, big = case.n, 4 * case.n
    small_run, big_run = case.engine(n), case.engine(big)
    small, large = medians_ms(small_run, big_run, runs=case.runs)
    out = {"label": case.label, "n": n, "small": small, "large": large, "growth": large / small}
    if case.peer:
        (out["peer"],) = medians_ms(case.peer(big), runs=case.runs)
    if case.comparable:
        (out["comparable"],) = medians_ms(case.comparable(big), runs=case.runs)
    return out


def main():
    np.seterr(all="ignore")  # the peers overflow and meet NaN on purpose
    only = [a for a in script_args(__file__, "[TEXT ...]") if a not in ("one thread", "the pool")]
    cases = [f() for f in ROWS]
    cases = [c for c in cases if not only or any(o in c.label for o in only)]
    print(f"{'row':52} {'n':>7} {'ms at n':>9} {'ms at 4n':>9} {'growth':>7} {'expected':>8}  vs engine's own path")
    results = []
    for c in cases:
        r = measure(c)
        results.append((c, r))
        comp = f"  {r['large'] / r['comparable']:.2f}x its comparable path" if "comparable" in r else ""
        print(f"{c.label:52} {c.n:7d} {r['small']:9.2f} {r['large']:9.2f} {r['growth']:7.2f} {c.expected:8.1f}{comp}",
              flush=True)
    # Peers at 4n, in the form bench/all.py reads: engine ms, peer ms, peer / engine.
    for name in dict.fromkeys(c.peer_name for c, r in results if "peer" in r):
        print(f"at 4n: engine ms  {name} ms")
        for c, r in results:
            if "peer" in r and c.peer_name == name:
                print(f"  {c.label + ' at 4n':60} {r['large']:10.2f} {r['peer']:10.2f} {r['peer'] / r['large']:7.2f}")


if __name__ == "__main__":
    main()
