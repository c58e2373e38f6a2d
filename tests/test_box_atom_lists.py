"""Long lists of boxes that each hold one atom (J `<"0 v`) are kept as the atoms and moved as
them. Every primitive must give what it gives on the same boxes held one by one (y is `<"0 v`,
z the same boxes after a join with a box that holds a list), with the kinds inside kept, and what
the primitive gives on v itself once opened."""

import numpy as np
import pytest

from conftest import run_j

N = 5000  # long enough for the boxes to be held as atoms; 12 * N fills a 60000-item list

VALUES = {
    "bool": "v =. 0 = 3 | i. N",
    "int": "v =. _500 + (N ?@$ 1000) , _9223372036854775807 9223372036854775807",
    "float": "v =. 0.25 * _200 + N ?@$ 400",
    "char": "v =. N $ 'abcdé z'",
    "complex": "v =. j./ 0.5 * _10 + (2 , N) ?@$ 20",
    "symbol": "v =. (N $ 0 1 2 3) { s: ' a bc d e'",
}

# Primitives that only move the boxes, each also applied to v; m and k are a mask and counts.
MOVES = [
    "|. y", "7 |. y", "_1234 |. y", "2 # y", "m # y", "k # y", "(3 * # y) $ y", "17 $ y",
    "(100 , <. (# y) % 100) $ y", "y , y", "(|. y) , 100 {. y", "(20 {. y) , y", "p { y", "q { y",
    "3000 {. y", "_3000 {. y", "100 }. y", "}: y", "}. y", "{. y", "{: y", "(< 5) { y",
    "|: (50 , <. (# y) % 50) $ y", "(40 , <. (# y) % 40) $ y", ",/ (10 , <. (# y) % 10) $ y",
]
# The same, on two tables.
TABLES = ["t ,. t", "t , t", "t ,: t", "|. t", "1 |.\"1 t", "2 3 |. t", "|.\"1 t", "(2 # i. # t) { t", "|: t",
          ", |: t", "(|: t) ,. |: t", "(|: t) i. |. |: t", "(|: t) e. t"]


def program(kind, lines):
    return (
        f"N =. {N}\n{VALUES[kind]}\nn =. # v\ny =. <\"0 v\nz =. }}: y , <'list'\n"
        "m =. 0 = 5 | i. n\nk =. 3 | i. n\np =. ?~ n\nq =. 2000 ?@$ n\n" + lines
    )


@pytest.mark.parametrize("kind", VALUES)
def test_moving_boxes_of_atoms(kind):
    checks = []
    for prim in MOVES:
        on_z, on_v = prim.replace("y", "z"), prim.replace("y", "v")
        checks += [
            f"(r =. {prim}) -: {on_z}",
            f"(3!:0 &.> r) -: 3!:0 &.> {on_z}",
            f"(> r) -: {on_v}",
            f"32 = 3!:0 r",
        ]
    src = program(kind, "\n".join(f"c{i} =. {c}" for i, c in enumerate(checks)) + "\n" +
                  " , ".join(f"c{i}" for i in range(len(checks))))
    got = run_j(src).tolist()
    bad = [checks[i] for i, ok in enumerate(got) if ok != 1]
    assert not bad


@pytest.mark.parametrize("kind", ["int", "char", "symbol"])
def test_moving_tables_of_boxed_atoms(kind):
    checks = []
    for prim in TABLES:
        checks += [f"({prim}) -: {prim.replace('t', 'u')}", f"(> {prim}) -: {prim.replace('t', 'w')}"]
    src = program(kind, "w =. (100 , <. n % 100) $ v\nt =. <\"0 w\nu =. }: t , <\"0 {. w\n" +
                  " , ".join(f"({c})" for c in checks))
    assert run_j(src).tolist() == [1] * len(checks)


# Reading, comparing, searching and changing such boxes: the same answers as on boxes held one by one.
READS = [
    "y = |. y", "y -: z", "y i. |. y", "(|. y) e. y", "~. y", "/:~ y", "\\:~ y", "/: y", "\\: y",
    "> y", "# > y", ",&.> 10 {. y", "(<'x') 3 } y", "(<'x') (0 5 9) } y", "y , <'x'", "(<'x') , y",
    "(5 + # y) {. y", "_2 |.!.(<'f') y", "<\"0 y", "< y", "y ; y", "(2 {. y) , <\"0 ] 3 {. v", "5 {. 7 |. y",
    "# ~. y", "y #~ 0 = 4 | i. # y",
]


@pytest.mark.parametrize("kind", VALUES)
def test_reading_boxes_of_atoms(kind):
    checks = [f"({c}) -: {c.replace('y', 'z')}" for c in READS]
    src = program(kind, " , ".join(f"({c})" for c in checks))
    got = run_j(src).tolist()
    assert [c for c, ok in zip(checks, got) if ok != 1] == []


def test_boxes_come_back_to_python_as_their_atoms():
    v = np.arange(-3000, 3000, dtype=np.int64)
    got = run_j("|. <\"0 {y}", v).tolist()
    assert got == v[::-1].tolist()
    got = run_j("(<\"0 {y}) , <\"0 {y}", v * 0.5).tolist()
    assert got == (v * 0.5).tolist() * 2


def test_boxes_outlive_their_atoms_and_the_values_they_were_moved_from():
    src = (
        "v =. i. 6000\ny =. <\"0 v\nr =. |. y\nv =. 0 (0) } v\ny =. (<'gone') 1 } y\n"
        "s =. 2 # r\nr =. 0\n(> {: s) , (> 0 { s) , (# s) , > 5999 { y"
    )
    assert run_j(src).tolist() == [0, 5999, 12000, 5999]


# Searches between boxes of atoms of two kinds: numbers meet across kinds and within the tolerance.
@pytest.mark.parametrize("left, right", [
    ("i. N", "0.5 * i. N"), ("0 = 2 | i. N", "i. N"), ("i. N", "(N $ 'ab')"), ("1 + 1e_15 * i. N", "1 + i. N"),
    ("j./ (2 , N) $ i. N", "i. N"), ("(N $ 0 1) { s: ' a b'", "N $ 'ab'"),
])
@pytest.mark.parametrize("verb", ["i.", "e."])
def test_searching_boxes_of_atoms_of_two_kinds(left, right, verb):
    src = (f"N =. {N}\na =. <\"0 ] {left}\nb =. <\"0 ] {right}\nc =. }}: a , <'list'\nd =. }}: b , <'list'\n"
           f"((a {verb} b) -: c {verb} d) , ((b {verb} a) -: d {verb} c) , ((a {verb} b) -: ({left}) {verb} {right})")
    assert run_j(src).tolist() == [1, 1, 1]
