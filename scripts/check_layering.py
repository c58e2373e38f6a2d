#!/usr/bin/env python3
"""Checks that every #include under engine/src runs one way: a file includes only files of its own
module or of modules listed before it in the README's Layout. The verb core counts as below every
other verb family. Families side by side may include one another's headers, but never both ways:
what two families both need lives below them. Prints each include that runs against the order and
each pair of families that include each other; exits 1 when there is one."""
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
    for (a, b), where in sorted(family_edges.items()):
        if a < b and (b, a) in family_edges:
            bad.append(f"{a} and {b} include each other: {where}, {family_edges[(b, a)]}")
    for u in sorted(unknown):
        print(f"not in the Layout: engine/src/{u}")
    for b in bad:
        print(b)
    return 1 if bad or unknown else 0


if __name__ == "__main__":
    sys.exit(main())
