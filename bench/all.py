"""Runs every benchmark script in this folder twice, on one thread (REVERAR_ODURIZA=1) and on the
default pool, and prints one table: benchmark, size, engine ms and peer ms on one thread, the
same on the pool, and each ratio peer time / engine time (above 1: the engine is faster).

    python3 bench/all.py                   every script
    python3 bench/all.py reduce scans      only these scripts
    python3 bench/all.py --json out.json   also write the rows as JSON

Each script runs in its own process per thread setting, since the pool's size is fixed when the
module first uses it; the rows are read from the lines the scripts print (a label, then engine
ms, peer ms and ratio).
"""
import argparse
import json
import os
import pathlib
import re
import subprocess
import sys

HERE = pathlib.Path(__file__).resolve().parent
SETTINGS = (("one thread", "1"), ("the pool", None))
ROW = re.compile(r"^\s+(?P<label>\S.*?)\s+(?P<ours>\d+\.\d+)\s+(?P<peer>\d+\.\d+)\s+\d+\.\d+(\s|$)")
HEADER = re.compile(r"engine ms\s+(?P<peer>\S+) ms")
SIZE_IN_LABEL = re.compile(r"\b(\d+e\d+|10\^\d+|\d+ ?x ?\d+)\b")
SCRIPT_SIZE = re.compile(r"^N\s*(?:,\s*\w+\s*)?=\s*(\d+)\s*\*\*\s*(\d+)", re.M)


def scripts(only):
    """The benchmark scripts: every .py here but the shared helpers, the kind matrix and this one."""
    # The kind matrix (kinds.py and its groups) has a table of its own.
    found = sorted(p for p in HERE.glob("*.py")
                   if not p.name.startswith(("_", "kinds")) and p.name != "all.py")
    if only:
        found = [p for p in found if p.stem in only]
        missing = set(only) - {p.stem for p in found}
        if missing:
            sys.exit(f"no such benchmark: {', '.join(sorted(missing))}")
    return found


def default_size(script):
    """The script's N as 10^k, the size of rows whose label names none."""
    text = script.read_text()
    m = SCRIPT_SIZE.search(text)
    if not m and "from _operands import" in text:
        m = SCRIPT_SIZE.search((HERE / "_operands.py").read_text())
    return f"10^{m.group(2)}" if m and m.group(1) == "10" else ""


def run(script, label, threads):
    """The rows one script prints under one thread setting: {label: (ours ms, peer ms, peer)}."""
    env = dict(os.environ)
    if threads:
        env["REVERAR_ODURIZA"] = threads
    else:
        env.pop("REVERAR_ODURIZA", None)
    # The label argument makes scripts that measure both settings themselves measure just this one.
    done = subprocess.run([sys.executable, str(script), label], env=env, capture_output=True, text=True)
    if done.returncode != 0:
        print(f"{script.name} on {label} failed:\n{done.stderr}", file=sys.stderr)
        return {}
    rows, peer = {}, "numpy"
    for line in done.stdout.splitlines():
        if h := HEADER.search(line):
            peer = h.group("peer")
        elif m := ROW.match(line):
            rows[m.group("label")] = (float(m.group("ours")), float(m.group("peer")), peer)
    return rows


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("only", nargs="*", help="benchmark names (script names without .py)")
    ap.add_argument("--json", metavar="PATH", help="write the table as JSON")
    args = ap.parse_args()

    table = []
    for script in scripts(args.only):
        print(f"running {script.name} ...", file=sys.stderr, flush=True)
        by_setting = [run(script, label, threads) for label, threads in SETTINGS]
        size = default_size(script)
        labels = list(dict.fromkeys(k for rows in by_setting for k in rows))
        for label in labels:
            s = SIZE_IN_LABEL.search(label)
            row = {"benchmark": f"{script.stem}: {label}", "size": s.group(1) if s else size}
            for (setting, _), rows in zip(SETTINGS, by_setting):
                key = setting.replace(" ", "_")
                if label in rows:
                    ours, theirs, peer = rows[label]
                    row["peer"] = peer
                    row[key] = {"ours_ms": ours, "peer_ms": theirs, "ratio": theirs / ours if ours else None}
                else:
                    row[key] = None
            table.append(row)

    def cells(m):
        if m is None:
            return f"{'-':>9} {'-':>9} {'-':>6}"
        ratio = f"{m['ratio']:6.2f}" if m["ratio"] is not None else f"{'-':>6}"
        return f"{m['ours_ms']:9.2f} {m['peer_ms']:9.2f} {ratio}"

    width = max([len(r["benchmark"]) for r in table] + [9])
    print(f"{'':{width}} {'':7} {'':7} {'one thread':^26} {'the pool':^26}")
    print(f"{'benchmark':{width}} {'size':7} {'peer':7} " + f"{'ours ms':>9} {'peer ms':>9} {'ratio':>6} " * 2)
    for r in table:
        print(f"{r['benchmark']:{width}} {r['size']:7} {r.get('peer', ''):7} "
              f"{cells(r['one_thread'])} {cells(r['the_pool'])}")
    if args.json:
        pathlib.Path(args.json).write_text(json.dumps(table, indent=2) + "\n")


if __name__ == "__main__":
    main()
