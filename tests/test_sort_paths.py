"""Sorts and grades of long lists against a NumPy reference: stable order on ties (across the
pool's chunk boundaries too), NaN greatest and kept bit for bit, -0 equal to 0 and kept where
it stood, 64-bit integer extremes, short integer ranges, and sizes around the thresholds where
the method changes."""
import os
import subprocess
import sys

import numpy as np
import pyarrow as pa
import pytest

import ririvud

I64 = np.iinfo(np.int64)
RNG = np.random.default_rng(20261214)


def _floats(n, distinct=None, infinite=True):
    x = RNG.standard_normal(n) * 1e3 if distinct is None else RNG.integers(0, distinct, n) * 0.5 - 3
    k = RNG.integers(0, n, max(1, n // 50))
    x[k[0::4]] = 0.0
    x[k[1::4]] = -0.0
    if infinite:  # an infinite range sorts by key bits, a finite one by value
        x[k[2::8]] = np.inf
        x[k[6::8]] = -np.inf
    bits = x.view(np.int64)
    nan = k[3::4]
    bits[nan[0::3]] = 0x7FF8000000000000
    bits[nan[1::3]] = 0x7FF0000000000ABC  # a signalling payload
    bits[nan[2::3]] = -0x7FFFFFFFFFFF1  # sign bit set
    return x


def _skewed(n):
    # Nearly everything within one tiny span and a few far values: one bucket holds almost all.
    x = RNG.random(n) * 1e-6
    x[:: n // 7] = 1e300
    x[5 :: n // 5] = -1e300
    return x


def _outliers(x, values):
    # At positions an even sample of the list skips: the sorts guess their range from one.
    x = x.copy()
    for j, v in enumerate(values):
        x[[1 + 2 * j, len(x) - 2 - 2 * j]] = v
    return x


def _ints(n, lo, hi):
    return RNG.integers(lo, hi, n, dtype=np.int64, endpoint=True)


def _extremes(n):
    x = _ints(n, I64.min, I64.max)
    k = RNG.integers(0, n, max(4, n // 20))
    x[k[0::4]] = I64.min
    x[k[1::4]] = I64.max
    x[k[2::4]] = 0
    x[k[3::4]] = -1
    return x


def _repeats(n, ints=False):
    """Values taken 1 to 8 times each, shuffled, with -0 and 0 among them for floats: ties in
    the parts a bucket in no near order is split into, and parts longer than their reach."""
    m = n // 4 + 1
    vals = RNG.integers(-10**12, 10**12, m) if ints else RNG.random(m) * 1e6 - 5e5
    x = np.repeat(vals, RNG.integers(1, 9, m))[:n]
    if not ints:
        x[::97] = -0.0
        x[1::89] = 0.0
    return RNG.permutation(x)


def _ends(n):
    """Shuffled int64 within 2^40 of either extreme."""
    x = _ints(n, 0, 2**40)
    return np.where(RNG.random(n) < 0.5, I64.min + x, I64.max - x)


CASES = [
    ("floats", _floats, (63, 64, 65, 1000, 65535, 65536, 65537, 300000, 2**21 + 7)),
    ("finite floats", lambda n: _floats(n, infinite=False), (65, 65537, 300000)),
    ("float ties", lambda n: _floats(n, 7), (64, 70000, 300000)),
    ("finite float ties", lambda n: _floats(n, 7, infinite=False), (70000, 300000)),
    ("uniform floats", lambda n: RNG.random(n) * 1e6 - 5e5, (300000,)),
    ("skewed floats", _skewed, (70000, 300000)),
    ("int64 extremes", _extremes, (64, 65, 65536, 300000, 2**21 + 7)),
    ("int64 0..999", lambda n: _ints(n, 0, 999), (64, 1000, 65537, 300000)),
    ("int64 span n", lambda n: _ints(n, -5, n - 6), (999, 100000)),  # the widest range still counted
    ("int64 span n + 1", lambda n: _ints(n, -5, n - 5), (999, 100000)),
    ("int64 span 2^16", lambda n: _ints(n, 7, 7 + 65535), (300000,)),
    ("int64 span 2^16 + 1", lambda n: _ints(n, 7, 7 + 65536), (300000,)),
    ("int64 0..999 and far values", lambda n: _outliers(_ints(n, 0, 999), [I64.min, 10**6, I64.max]),
     (65537, 300000)),
    ("uniform floats and far values", lambda n: _outliers(RNG.random(n), [-np.inf, 1e300, -1e-300, np.nan, np.inf]),
     (65537, 300000)),
    ("int64 one value", lambda n: np.full(n, -3, dtype=np.int64), (100, 300000)),
    ("int64 wide ties", lambda n: _ints(n, 0, 40) * 10**15, (300000,)),
    ("booleans", lambda n: _ints(n, 0, 1).astype(bool), (100, 300000)),
    # Integers too wide to count go to buckets by value, worked out in blocks of 256.
    ("int64 wide", lambda n: _ints(n, -10**12, 10**12), (65, 255, 257, 16385, 300000, 2**21 + 7)),
    ("int64 wide ties", lambda n: _ints(n, -40, 40) * 10**15 + 7, (65537,)),
    ("int64 one value and far values", lambda n: _outliers(np.full(n, 5, dtype=np.int64), [I64.min, I64.max]),
     (65537,)),
    ("uniform floats, blocks", lambda n: RNG.random(n) - 0.5, (65, 255, 257, 16385)),
    # Many close values among spread ones: a bucket's split leaves one part too long for insertion.
    ("clustered floats", lambda n: np.where(np.arange(n) % 3 == 0, 0.5 + RNG.random(n) * 1e-9, RNG.random(n)),
     (70000, 300000)),
    ("clustered ints", lambda n: np.where(np.arange(n) % 3 == 0, _ints(n, 0, 10**4), _ints(n, 0, 10**15)),
     (70000, 300000)),
    # Shuffled: buckets are split into parts of about a key and each key placed without branches.
    ("shuffled float repeats", _repeats, (200000, 2**21 + 7)),
    ("shuffled int64 repeats", lambda n: _repeats(n, ints=True), (200000, 2**21 + 7)),
    ("shuffled int64 near the ends", _ends, (300000,)),
    ("sorted floats", lambda n: np.sort(RNG.standard_normal(n)), (300000,)),
    ("reversed ints", lambda n: np.sort(_ints(n, I64.min, I64.max))[::-1].copy(), (300000,)),
]
PARAMS = [pytest.param(make, n, id=f"{name}-{n}") for name, make, sizes in CASES for n in sizes]

SORT_UP, SORT_DOWN = ririvud.compile("j", "/:~ {y}"), ririvud.compile("j", "\\:~ {y}")
GRADE_UP, GRADE_DOWN = ririvud.compile("j", "/: {y}"), ririvud.compile("j", "\\: {y}")


def _out(kernel, x):
    return np.asarray(pa.array(kernel.run([x], None, False)[0]))


def _grades(x):
    """Ascending and descending stable grades: equal items in ascending index order both ways."""
    up = np.argsort(x, kind="stable")
    down = len(x) - 1 - np.argsort(x[::-1], kind="stable")[::-1]
    return up, down


@pytest.mark.parametrize("make, n", PARAMS)
def test_sort_and_grade_match_stable_reference(make, n):
    x = make(n)
    up, down = _grades(x)
    assert np.array_equal(_out(GRADE_UP, x), up)
    assert np.array_equal(_out(GRADE_DOWN, x), down)
    if x.dtype == bool:
        return
    # Bit for bit: a -0 or a NaN payload must come out where the stable order puts it.
    for kernel, g in ((SORT_UP, up), (SORT_DOWN, down)):
        got = _out(kernel, x)
        assert got.dtype == x.dtype
        assert np.array_equal(got.view(np.int64), x[g].view(np.int64))


def test_apl_grades_and_character_grade_follow_the_same_order():
    def apl(source, x, **kw):
        return np.asarray(ririvud.compile("apl", source, **kw).run([x], None, True)[0].tolist())

    for x, kw in ((_extremes(70000), {}), (_floats(70000, 9), {"nested_grade": "total-order"})):
        up, down = _grades(x)
        assert np.array_equal(apl("⍋{y}", x, **kw), up + 1)
        assert np.array_equal(apl("⍒{y}", x, **kw), down + 1)
    text = "".join(chr(c) for c in RNG.integers(32, 0xD7FF, 5000))
    codes = np.array([ord(c) for c in text])
    assert GRADE_UP.run([text], None, True)[0].tolist() == np.argsort(codes, kind="stable").tolist()
    # Few distinct characters over many places are graded by counting.
    for n in (27, 65537, 300001):
        codes = RNG.integers(97, 123, n)
        text = "".join(map(chr, codes))
        up, down = _grades(codes)
        assert np.array_equal(_out(GRADE_UP, text), up)
        assert np.array_equal(_out(GRADE_DOWN, text), down)
        assert np.array_equal(apl("⍋{y}", text), up + 1)
        assert np.array_equal(apl("⍒{y}", text), down + 1)


def test_sort_repeats_at_every_thread_count():
    code = (
        "import hashlib, numpy as np, pyarrow as pa, ririvud\n"
        "i = np.arange(300000, dtype=np.int64)\n"
        "x = ((982451653 * i) % 1000003 % 977) * 0.25 - 17\n"
        "x[::5] = -0.0\n"
        "out = []\n"
        "for v in (x, (982451653 * i) % 1000003 % 977):\n"
        "    for s in ('/:~ {y}', '\\\\:~ {y}', '/: {y}', '\\\\: {y}'):\n"
        "        r = np.asarray(pa.array(ririvud.compile('j', s).run([v], None, False)[0]))\n"
        "        out.append(hashlib.sha256(r.tobytes()).hexdigest())\n"
        "print(out)\n"
    )

    def digests(threads):
        env = dict(os.environ, REVERAR_ODURIZA=threads)
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                              check=True).stdout

    base = digests("1")
    for threads in ("2", "3", "8"):
        assert digests(threads) == base


def test_sorts_agree_at_every_cpu_level_and_thread_count():
    code = (
        "import hashlib, numpy as np, pyarrow as pa, ririvud\n"
        "rng = np.random.default_rng(3)\n"
        "f = rng.standard_normal(300001) * 1e3\n"
        "f[::7] = -0.0; f[1::11] = 0.0; f[2::13] = np.inf; f[3::17] = -np.inf\n"
        "f.view(np.int64)[4::19] = 0x7FF0000000000ABC\n"
        "f[5::23] = 1e300\n"
        "i = rng.integers(-2**63, 2**63 - 1, 300001, dtype=np.int64, endpoint=True)\n"
        "i[::9] = -2**63; i[1::10] = 2**63 - 1\n"
        "r = rng.permutation(np.repeat(rng.random(100000) * 1e6, 3))\n"
        "out = []\n"
        "for x in (f, i, f[:70000] * 1e-300, i[:70000] // 2**40, r):\n"
        "    for s in ('/:~ {y}', '\\\\:~ {y}', '/: {y}', '\\\\: {y}'):\n"
        "        r = np.asarray(pa.array(ririvud.compile('j', s).run([x], None, False)[0]))\n"
        "        out.append(hashlib.sha256(r.tobytes()).hexdigest())\n"
        "print(out)\n"
    )

    def digests(level, threads):
        env = dict(os.environ, REVERAR_ODURIZA=threads, ROZUZAZ_EDU_VUZEZ=level)
        return subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                              check=True).stdout

    base = digests("baseline", "1")
    for level, threads in (("v2", "1"), ("v3", "1"), ("v4", "1"), ("v3", "4"), ("v4", "4")):
        assert digests(level, threads) == base, (level, threads)


@pytest.mark.parametrize("n", (65535, 65536, 300000))
def test_sorting_one_list_by_another(n):
    keys = _ints(n, 0, 999)
    for x in (_floats(n), _extremes(n), _ints(n, 0, 1).astype(bool)):
        up, down = _grades(keys)
        got_up = ririvud.compile("j", "{x} /: {y}").run([x, keys], None, False)[0]
        got_down = ririvud.compile("j", "{x} \\: {y}").run([x, keys], None, False)[0]
        for got, g in ((got_up, up), (got_down, down)):
            got = np.asarray(pa.array(got))
            assert np.array_equal(got.view(np.uint8) if x.dtype == bool else got.view(np.int64),
                                  x[g].view(np.uint8) if x.dtype == bool else x[g].view(np.int64))


@pytest.mark.parametrize("n", [63, 64, 65, 100003])
@pytest.mark.parametrize("values", ["small", "wide", "with booleans"])
def test_boxed_numbers_grade_by_value(n, values):
    """Boxes each holding one integer (or boolean) grade and sort as their numbers, ties in order."""
    v = RNG.integers(0, 50, n) if values != "wide" else RNG.integers(I64.min, I64.max, n, dtype=np.int64)
    src = '<"0 {y}' if values != "with booleans" else '(<"0 {y}) , <"0 ] 1 0 = 1'
    boxes = ririvud.compile("j", src).run([v], None, False)[0]
    nums = v.tolist() + ([1, 0] if values == "with booleans" else [])
    up = sorted(range(len(nums)), key=lambda i: nums[i])
    down = sorted(range(len(nums)), key=lambda i: -nums[i])
    assert ririvud.compile("j", "/: {y}").run([boxes], None, False)[0].tolist() == up
    assert ririvud.compile("j", "\\: {y}").run([boxes], None, False)[0].tolist() == down
    got = ririvud.compile("j", "> /:~ {y}").run([boxes], None, False)[0]
    assert np.asarray(got.tolist()).tolist() == sorted(nums)
