"""Times words and records: a text of Zipf-like words (10^4 distinct words of 1 to 8 letters) cut,
searched, nubbed, counted, keyed, sorted, moved and grouped in the engine, read back into Python
and taken from a Python list, each against the Python a user would write instead (str.split,
dict, set, Counter, sorted, a NumPy object array, NumPy's array of the strs) in the same process,
run for run in turn, on one engine thread. Prints the medians in milliseconds and the ratio peer
time / engine time (above 1: the engine is faster), at 10^5 and 10^6 words, then the memory a
list of 10^6 words takes in each.

    python3 bench/words.py [SIZES]      # SIZES: comma-separated word counts, 100000,1000000 by default
    python3 bench/all.py words          # on one thread and on the pool, in the table of all scripts

The words the programs read ({w}) are the engine's own cut of the text, handed back as a Value;
{p} is every other word of the vocabulary and one word not in the text, cut alike.
"""
import collections
import os
import random
import subprocess
import sys

import numpy as np

import ririvud
from _timing import medians_ms, script_args

DISTINCT = 10**4
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def vocabulary(rng):
    seen = set()
    out = []
    while len(out) < DISTINCT:
        w = "".join(rng.choice(LETTERS) for _ in range(rng.randint(1, 8)))
        if w not in seen:
            seen.add(w)
            out.append(w)
    return out


def text_of(n, seed=1):
    rng = random.Random(seed)
    vocab = vocabulary(rng)
    weights = [1 / (r + 1) for r in range(DISTINCT)]
    return " ".join(rng.choices(vocab, weights, k=n)), vocab


def run(kernel, *args):
    return kernel.run(list(args), None, False)[0]


def listed(v):
    return v.tolist() if hasattr(v, "tolist") else v


def rows(n):
    """(label, engine function, peer function, check of the engine's answer against the peer's)."""
    text, vocab = text_of(n)
    words = text.split(" ")
    cut = ririvud.compile("j", "<;._1 ' ',{x}")
    w = run(cut, text)
    assert w.tolist() == words
    rng = np.random.default_rng(2)
    mask = rng.integers(0, 2, n).astype(bool)
    objs = np.array(words, dtype=object)
    probe = vocab[::2] + ["zzzzzzzzz"]
    wv = run(cut, " ".join(probe))  # cut too: a one-letter str from Python is a character atom

    def j(src):
        k = ririvud.compile("j", src)
        return lambda *a: run(k, *a)

    def apl(src):
        k = ririvud.compile("apl", src)
        return lambda *a: run(k, *a)

    same = lambda got, want: listed(got) == list(want)
    by_len_text = lambda ws: sorted(ws, key=lambda s: (len(s), s))
    top = lambda ws: collections.Counter(ws).most_common(10)

    cut_j, cut_apl = j("<;._1 ' ',{x}"), apl("' '(≠⊆⊢){x}")
    nub, count_nub = j("~. {w}"), j("# ~. {w}")
    key_j, key_apl = j("#/.~ {w}"), apl("{≢⍵}⌸{w}")
    sort_j, grade_down = j("/:~ {w}"), j("\\: {w}")
    sort_apl = apl("{⍵[⍋⍵]}{w}")
    index, member = j("{p} i. {w}"), j("{w} e. {p}")
    rev, cat, copy = j("|. {w}"), j("{w} , {w}"), j("{m} # {w}")
    top_j = j("10 {. (\\: c) { (~. {w}) ,. <\"0 c =. #/.~ {w}")
    opened = j("> {w}")
    same_k = j("{x}")
    longer = [x for x in words if len(x) != 1]  # a one-letter str is a character atom, not a word
    # Records as boxed columns: a word and an amount per record; a table of the vocabulary's prices.
    amounts = rng.integers(0, 1000, n)
    amount_list = amounts.tolist()
    prices = list(range(len(probe)))
    group_j, group_apl = j("{w} +//. {v}"), apl("{w}{+/⍵}⌸{v}")
    joined = j("({p} i. {w}) { {t}")

    def group_py():
        sums = {}
        for k, a in zip(words, amount_list):
            sums[k] = sums.get(k, 0) + a
        return sums.values()

    def join_py():
        price = dict(zip(probe, prices))
        return [price.get(k, 0) for k in words]

    prices_out = np.array(prices + [0])  # past the table's end: i. gives its length, which { reads as this row
    return [
        ("J <;._1 ' ',x", lambda: cut_j(text), lambda: text.split(" "), same),
        ("APL ' '(≠⊆⊢)x", lambda: cut_apl(text), lambda: text.split(" "), same),
        ("J ~. w", lambda: nub(w), lambda: list(dict.fromkeys(words)), same),
        ("J # ~. w", lambda: count_nub(w), lambda: len(set(words)), lambda g, p: g == p),
        ("J #/.~ w", lambda: key_j(w), lambda: collections.Counter(words).values(), same),
        ("APL {≢⍵}⌸w", lambda: key_apl(w), lambda: collections.Counter(words).values(), same),
        ("J /:~ w", lambda: sort_j(w), lambda: sorted(words), same),
        ("J \\: w", lambda: grade_down(w),
         lambda: sorted(range(n), key=words.__getitem__, reverse=True), None),
        ("APL {⍵[⍋⍵]}w", lambda: sort_apl(w), lambda: by_len_text(words), same),
        ("J p i. w", lambda: index(wv, w),
         lambda: (lambda d: [d.get(x, len(probe)) for x in words])({x: i for i, x in reversed(list(enumerate(probe)))}),
         same),
        ("J w e. p", lambda: member(w, wv), lambda: (lambda s: [x in s for x in words])(set(probe)),
         lambda g, p: [bool(x) for x in listed(g)] == p),
        ("J |. w", lambda: rev(w), lambda: objs[::-1].copy(), same),
        ("J w , w", lambda: cat(w), lambda: np.concatenate([objs, objs]), same),
        ("J m # w", lambda: copy(mask, w), lambda: objs[mask], same),
        ("J > w", lambda: opened(w), lambda: np.array(words),
         lambda g, p: ["".join(r).rstrip(" ") for r in listed(g)] == list(p)),
        ("J top ten", lambda: top_j(w), lambda: top(words),
         lambda g, p: [tuple(r) for r in listed(g)] == [tuple(r) for r in p]),
        ("J w +//. v (group-by)", lambda: group_j(w, amounts), group_py, same),
        ("APL w{+/⍵}⌸v (group-by)", lambda: group_apl(w, amounts), group_py, same),
        ("J (p i. w) { t (join)", lambda: joined(wv, w, prices_out), join_py, same),
        ("w.tolist()", lambda: w.tolist(), lambda: text.split(" "), lambda g, p: g == p),
        ("J x from a list", lambda: same_k(words), lambda: np.array(words), same),
        ("J x from a list, 2+ letters", lambda: same_k(longer), lambda: np.array(longer), same),
    ]


def measure(sizes):
    for n in sizes:
        threads = "one engine thread" if os.environ.get("REVERAR_ODURIZA") == "1" else "the pool"
        print(f"10^{len(str(n)) - 1} words, {threads}:")
        print(f"  {'':34} {'engine ms':>10} {'peer ms':>10} {'ratio':>7}")
        for label, ours, peer, check in rows(n):
            if check is not None:
                assert check(ours(), peer()), label
            e, p = medians_ms(ours, peer, runs=5 if n <= 10**5 else 3)
            print(f"  {label + f', 10^{len(str(n)) - 1}':34} {e:10.2f} {p:10.2f} {p / e:7.2f}", flush=True)


def rss_mib():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") / 2**20


def peak_mib():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024


def memory(which, n):
    """Resident memory a list of n words adds in a fresh process, and the peak while making it."""
    text, _ = text_of(n)
    import gc

    gc.collect()
    before = rss_mib()
    if which == "python list":
        held = text.split(" ")
    elif which == "arrow strings":
        import pyarrow as pa

        held = pa.array(text.split(" "), type=pa.string())
        gc.collect()
    elif which == "engine cut":
        held = run(ririvud.compile("j", "<;._1 ' ',{x}"), text)
    elif which == "python list, 2+ letters":
        held = [w for w in text.split(" ") if len(w) != 1]
    else:  # from a Python list; a one-letter str is a character atom, which no word list holds
        words = text.split(" ")
        if which.endswith("2+ letters"):
            words = [w for w in words if len(w) != 1]
        before = rss_mib()
        held = run(ririvud.compile("j", "{x}"), words)
    after = rss_mib()
    own = f", its buffers {held.nbytes / 2**20:.1f} MiB" if which == "arrow strings" else ""
    print(f"  {which:30} {after - before:8.1f} MiB  (peak of the process {peak_mib():.0f} MiB{own})", flush=True)
    return held


if __name__ == "__main__":
    script_args(__file__, "[SIZES | LABEL]", flags=("--memory",))
    if len(sys.argv) > 2 and sys.argv[1] == "--memory":
        memory(sys.argv[2], int(sys.argv[3]))
        sys.exit()
    if len(sys.argv) > 1 and not sys.argv[1][0].isdigit():  # a thread setting's label, as bench/all.py gives it
        measure([10**5, 10**6])
        sys.exit()
    sizes = [int(s) for s in sys.argv[1].split(",")] if len(sys.argv) > 1 else [10**5, 10**6]
    env = dict(os.environ, REVERAR_ODURIZA="1")
    if os.environ.get("REVERAR_ODURIZA") != "1":
        subprocess.run([sys.executable, __file__, *sys.argv[1:]], env=env, check=True)
        # Each from this small process: a child starts with its parent's peak.
        print(f"memory of {10**6} words of 1 to 8 letters:")
        for which in ("python list", "arrow strings", "engine cut", "engine from a list", "python list, 2+ letters",
                      "engine from a list, 2+ letters"):
            subprocess.run([sys.executable, __file__, "--memory", which, str(10**6)], env=env, check=True)
        sys.exit()
    measure(sizes)
