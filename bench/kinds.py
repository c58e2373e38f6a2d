"""The kind matrix: each bulk primitive on every element kind against NumPy, at 10^6 and 10^7
elements, on one thread (REVERAR_ODURIZA=1) and on the pool.

    python3 bench/kinds.py                         every group
    python3 bench/kinds.py scalar_dyads reverse    only these groups
    python3 bench/kinds.py --sizes 1e7             other sizes
    python3 bench/kinds.py --json out.json         also write the rows as JSON

A group is a file bench/kinds_<group>.py defining rows(n), which yields for size n the tuples
(kind, what, lang, source, args, peer): kind a label ("bool", "int8 from numpy", "char J", ...),
what a short label ("J *."), lang "j" or "apl", source the program with {holes}, args the values
for the holes in the order they first appear, peer a callable doing the same in NumPy. Each group runs in a child
process of its own per thread setting, since the pool's size is fixed when the module first uses
it. Each row is checked once against NumPy's answer before it is timed (equal values; a boolean
answer must come back boolean); a row that differs or fails says so in its last column. The
result kind column is the kind of our result. Ratio: NumPy time / our time (1 or above: we are
faster).
"""
import argparse
import json
import os
import pathlib
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SETTINGS = (("one thread", "1"), ("the pool", None))


def groups():
    return sorted(p.stem[len("kinds_"):] for p in HERE.glob("kinds_*.py"))


def size(text):
    return int(float(text))


# ---- the child: one group, one thread setting -------------------------------------------------

def _ours_as_numpy(result, np, pa, ravel):
    """Our result as (NumPy array, kind word); characters as uint32 codes, boxes as lists."""
    if isinstance(result, bool):
        return np.asarray(result), "boolean"
    if isinstance(result, int):
        return np.asarray(result), "integer"
    if isinstance(result, float):
        return np.asarray(result), "float"
    if isinstance(result, str):
        return np.frombuffer(result.encode("utf-32-le"), dtype=np.uint32), "character"
    kind, shape = result.dtype, tuple(result.shape)
    if kind in ("boolean", "integer", "float"):
        flat = result if len(shape) == 1 else ravel.run([result], None, False)[0]
        if isinstance(flat, (bool, int, float)):
            return np.asarray(flat).reshape(shape), kind
        return pa.array(flat).to_numpy(zero_copy_only=False).reshape(shape), kind
    if kind == "character":
        flat = ravel.run([result], None, False)[0]
        text = flat if isinstance(flat, str) else "".join(flat.tolist())
        return np.frombuffer(text.encode("utf-32-le"), dtype=np.uint32).reshape(shape), kind
    return result.tolist(), kind


def _check(ours, kind, theirs, np):
    """'' when our answer is NumPy's, else what differs."""
    if isinstance(ours, list):  # boxes: compare as nested lists
        want = theirs.tolist() if hasattr(theirs, "tolist") else theirs
        return "" if ours == want else "values differ"
    theirs = np.asarray(theirs)
    if theirs.dtype.kind == "U":
        theirs = theirs.astype("<U1").view(np.uint32).reshape(theirs.shape)
    if theirs.dtype == object:
        return "" if ours.tolist() == theirs.tolist() else "values differ"
    if ours.shape != theirs.shape:
        return f"shape {ours.shape} not {theirs.shape}"
    if theirs.dtype == bool and kind != "boolean":
        return f"kind {kind}, not boolean"
    if theirs.dtype.kind == "f" or ours.dtype.kind == "f":
        same = np.allclose(ours.astype(np.float64), theirs.astype(np.float64), rtol=1e-6 if
                           theirs.dtype == np.float32 else 1e-12, atol=0, equal_nan=True)
    else:
        same = np.array_equal(ours.astype(np.int64), theirs.astype(np.int64))
    return "" if same else "values differ"


def child(group, sizes):
    from _timing import medians_ms, one_blas_thread_with_ours

    one_blas_thread_with_ours()
    import importlib
    import time

    import numpy as np
    import pyarrow as pa

    import ririvud

    ravel = ririvud.compile("j", ", {y}")
    module = importlib.import_module(f"kinds_{group}")
    for n in sizes:
        for kind, what, lang, source, args, peer in module.rows(n):
            row = {"group": group, "n": n, "kind": kind, "what": what}
            try:
                kernel = ririvud.compile(lang, source)
                start = time.perf_counter()
                result = kernel.run(list(args), None, False)[0]
                first = time.perf_counter() - start
                ours, rkind = _ours_as_numpy(result, np, pa, ravel)
                row["result"] = rkind
                row["check"] = _check(ours, rkind, peer(), np)
                del result, ours
                runs = 5 if first < 0.5 else 3
                t_ours, t_peer = medians_ms(lambda: kernel.run(list(args), None, False), peer, runs=runs)
                row.update(ours_ms=t_ours, peer_ms=t_peer)
            except Exception as e:  # a row that fails says why and the matrix goes on
                row["check"] = f"{type(e).__name__}: {str(e).splitlines()[0][:60]}"
            print(json.dumps(row), flush=True)


# ---- the driver ---------------------------------------------------------------------------------

def run_group(group, sizes, threads):
    env = dict(os.environ)
    env.pop("REVERAR_ODURIZA", None)
    if threads:
        env["REVERAR_ODURIZA"] = threads
    done = subprocess.run([sys.executable, __file__, "--child", group, "--sizes", ",".join(map(str, sizes))],
                          env=env, capture_output=True, text=True)
    rows = [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0:
        print(f"group {group} failed:\n{done.stderr}", file=sys.stderr)
    return rows


def cells(m):
    if not m or "ours_ms" not in m:
        return f"{'-':>9} {'-':>9} {'-':>6}"
    return f"{m['ours_ms']:9.2f} {m['peer_ms']:9.2f} {m['peer_ms'] / m['ours_ms']:6.2f}"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("groups", nargs="*", help="group names (bench/kinds_<group>.py)")
    ap.add_argument("--sizes", default="1e6,1e7", help="comma-separated element counts (default 1e6,1e7)")
    ap.add_argument("--json", metavar="PATH", help="write the rows as JSON")
    ap.add_argument("--child", metavar="GROUP", help=argparse.SUPPRESS)
    args = ap.parse_args()
    sizes = [size(s) for s in args.sizes.split(",") if s.strip()]
    if args.child:
        child(args.child, sizes)
        return
    known = groups()
    missing = set(args.groups) - set(known)
    if missing:
        sys.exit(f"no such group: {', '.join(sorted(missing))} (groups: {', '.join(known)})")
    head = f"{'group':14} {'size':>5} {'kind':18} {'what':16} {'result':9}"
    print(f"{'':{len(head)}} {'one thread':^26} {'the pool':^26}")
    print(head + f" {'ours ms':>9} {'numpy ms':>9} {'ratio':>6}" * 2 + "  check")
    table = []
    for group in args.groups or known:
        by_setting = [run_group(group, sizes, threads) for _, threads in SETTINGS]
        keys = list(dict.fromkeys((r["n"], r["kind"], r["what"]) for rows in by_setting for r in rows))
        index = [{(r["n"], r["kind"], r["what"]): r for r in rows} for rows in by_setting]
        for key in keys:
            one, pool = (ix.get(key) for ix in index)
            any_ = one or pool
            checks = "; ".join(dict.fromkeys(m["check"] for m in (one, pool) if m and m.get("check")))
            n, kind, what = key
            print(f"{group:14} {f'1e{len(str(n)) - 1}' if str(n).strip('0') == '1' else n:>5} {kind:18} "
                  f"{what:16} {any_.get('result', '-'):9} {cells(one)} {cells(pool)}  {checks}", flush=True)
            table.append({"group": group, "n": n, "kind": kind, "what": what, "result": any_.get("result"),
                          "one_thread": one, "the_pool": pool, "check": checks})
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(table, indent=1) + "\n")


if __name__ == "__main__":
    sys.path.insert(0, str(HERE))
    main()
