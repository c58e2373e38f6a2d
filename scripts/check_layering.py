#!/usr/bin/env python3
"""Checks that every #include under engine/src runs one way: a file includes only files of its own
module or of modules listed before it in the README's Layout. The verb core counts as below every
other verb family. Families side by side may include one another's headers, but never in a ring
(two or more families that reach each other through their includes): what they share lives below
them. Prints each include that runs against the order and each ring of families; exits 1 when there
is one."""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
SRC = ROOT / "engine" / "src"


def layout_levels():
    text = (ROOT / "README.md").read_text()
    section = text.split("## Layout", 1)[1].split("\n## ", 1)[0]
    levels = {}  # module path -> level
    level = 0
    in_verb = False
    for line in section.splitlines():
        top = re.match(r"- `engine/src/([^`]+)`(.*)", line)
        sub = re.match(r"  - `([^`]+)`", line)
        if top:
            level += 2
            first = top.group(1)
            names = [first] + re.findall(r"`([^`]+)`", top.group(2).split(":", 1)[0])
            in_verb = first == "verb"
            for n in names:
                levels[n] = level
        elif sub and in_verb:
            names = re.findall(r"`([^`]+)`", line.split(":", 1)[0])
            for n in names:
                # The core sits just below the families.
                levels["verb/" + n] = level - 1 if n == "core" else level
        elif line.startswith("- "):
            in_verb = False
    return levels


def module_of(rel, levels):
    best = None
    for m in levels:
        if rel == m or rel.startswith(m + "/") or rel.startswith(m + "."):
            if best is None or len(m) > len(best):
                best = m
    return best


def family_cycles(edges):
    """One ring of includes (its first family repeated at its end) for each group of families that
    reach each other, shortest found first: what they share belongs below them."""
    succ = {}
    for a, b in edges:
        succ.setdefault(a, set()).add(b)
    cycles, seen = [], set()
    for start in sorted(succ):
        if start in seen:
            continue
        # Breadth first from start: the shortest way back to it, if any.
        prev, frontier, found = {start: None}, [start], None
        while frontier and found is None:
            nxt = []
            for a in frontier:
                for b in sorted(succ.get(a, ())):
                    if b == start:
                        found = a
                        break
                    if b not in prev:
                        prev[b] = a
                        nxt.append(b)
                if found is not None:
                    break
            frontier = nxt
        if found is None:
            continue
        path = [found]
        while prev[path[-1]] is not None:
            path.append(prev[path[-1]])
        ring = list(reversed(path)) + [start]
        seen.update(ring)
        cycles.append(ring)
    return cycles


def main():
    levels = layout_levels()
    bad = []
    unknown = set()
    family_edges = {}  # (family, family) -> the first include line that runs between them
    for path in sorted(SRC.rglob("*")):
        if path.suffix not in (".cpp", ".hpp", ".h", ".inc"):
            continue
        rel = path.relative_to(SRC).as_posix()
        here = module_of(rel, levels)
        if here is None:
            unknown.add(rel.split("/")[0])
            continue
        for n, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
            if not m:
                continue
            there = module_of(m.group(1), levels)
            if there is not None and levels[there] > levels[here]:
                bad.append(f"{rel}:{n}: {here} includes {m.group(1)} ({there})")
            elif (there is not None and there != here and levels[there] == levels[here]
                  and here.startswith("verb/") and there.startswith("verb/")):
                family_edges.setdefault((here, there), f"{rel}:{n}")
    for cycle in family_cycles(family_edges):
        steps = ", ".join(f"{a} -> {b} ({family_edges[(a, b)]})" for a, b in zip(cycle, cycle[1:]))
        bad.append(f"families include each other in a ring: {steps}")
    for u in sorted(unknown):
        print(f"not in the Layout: engine/src/{u}")
    for b in bad:
        print(b)
    return 1 if bad or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
