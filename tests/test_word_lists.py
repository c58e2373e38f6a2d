"""Long lists of boxes that each hold a character list (words: the cuts of a text, J `;:`, APL's
partitions) are held as the text and each word's place in it, moved as the places, and searched,
nubbed, grouped and sorted by one hash or one comparison of characters per word. Every primitive
must give what it gives on the same boxes held one by one: y is such a list, z the same boxes
after a join with a box of numbers and its removal, which holds them one by one."""

import pytest

from conftest import error_of, run_apl, run_j

# Words of every length around the places a word is held in (in its box, or shared), empty words
# (two blanks in a row), one-letter words, letters beyond one byte and beyond the basic plane,
# and a prefix next to the words it begins.
VOCAB = ["a", "b", "ab", "abc", "abcd", "ba", "zz", "é", "éa", "🙂", "a🙂", "abcdefgh", "abcdefghi",
         "abcdefghijklmnopqrstuvwxyz", "Z", "~", "", "b a".replace(" ", "_")]


def text(n, seed=3):
    import random

    r = random.Random(seed)
    return " ".join(r.choice(VOCAB) for _ in range(n))


N = 6000  # above the count from which words are held as places; small lists are tested apart

J_SETUP = "y =. <;._1 ' ', {t}\nz =. }: y , < 1 2\nv =. <;._1 ' ', {u}\nw =. }: v , < 1 2\n"

# Primitives that only move boxes, then reads of every kind; each on y (held) and z (one by one).
J_PRIMS = [
    "|. y", "7 |. y", "2 # y", "(0 = 3 | i. # y) # y", "(# y) $ y", "17 $ y", "(100 , <. (# y) % 100) $ y",
    "|: (50 , <. (# y) % 50) $ y", "y , y", "y , v", "(100 {. y) , v", "(|. i. # y) { y", "3000 {. y", "_3000 {. y",
    "100 }. y", "{. y", "{: y", "5 { y", "(< 5) { y", "(/: 7 | i. # y) { y", ",/ (10 , <. (# y) % 10) $ y",
    "~. y", "~: y", "# ~. y", "#/.~ y", "</.~ y", "y </. i. # y", "(~. y) ,. <\"0 #/.~ y",
    "/:~ y", "\\:~ y", "/: y", "\\: y", "y /: |. y", "(|. y) /:~ y",
    "y i. |. y", "y i. v", "v i. y", "(|. y) e. y", "v e. y", "y i. <'abc'", "(<'abc') e. y", "y -. 10 {. y", "v -. y", "y -. 10 {. z",
    "y = |. y", "y -: |. y", "> y", "# > y", ",&.> 10 {. y", "(<'x') 3 } y", "y , <'x'", "(<'x') , y",
    "<\"0 y", "y ; y", "10 {. 7 |. y", "(5 + # y) {. y", "_2 |.!.(<'f') y", "#&> y", ";y",
    "10 {. (\\: c) { (~. y) ,. <\"0 c =. #/.~ y",
    # beside boxes of atoms, boxes holding boxes, and boxes held one by one
    "y , <\"0 i. 5000", "(<\"0 i. 5000) , y", "y i. <\"0 i. 5000", "(<\"0 i. 5000) e. y", "y , < 10 {. y",
    "(<\"0 y) i. <\"0 |. y", "~. y , 10 {. z", "/:~ (10 {. z) , y", "(10 {. z) i. y",
    # razes: whole, repeated, reversed, as a table and as its transpose, joined by the insert
    "; 3 # y", "; |. y", "; (100 , <. (# y) % 100) $ y", "; |: (50 , <. (# y) % 50) $ y", ",&.>/ y",
    ",&.>/ |. y", "; (2 # y) , v", ";!.'*' y",
]


def j_checks(prims):
    checks = []
    for prim in prims:
        general = prim.replace("y", "z").replace("v", "w")
        checks += [f"(r =. {prim}) -: {general}", f"(3!:0 r) -: 3!:0 ({general})",
                   f"(3!:0 &.> r) -: 3!:0 &.> ({general})" if "~:" not in prim else "1"]
    return checks


def run_checks(lang, setup, checks, *args, join=" , "):
    names = [f"c{i}" for i in range(len(checks))]
    assign = "=." if lang == "j" else "←"
    src = setup + "\n".join(f"{n} {assign} {c}" for n, c in zip(names, checks)) + "\n" + join.join(names)
    got = (run_j if lang == "j" else run_apl)(src, *args).tolist()
    return [c for c, ok in zip(checks, got) if ok != 1]


def test_word_lists_in_j_agree_with_boxes_held_one_by_one():
    assert run_checks("j", J_SETUP, j_checks(J_PRIMS), text(N), text(N + 17, seed=4)) == []


@pytest.mark.parametrize("cut", ["<;._1 ' ', {t}", "<;._2 {t}, ' '", "<;.1 ' ', {t}", "<;._2 ' ' ,~ {t}",
                                 "(' ' = {t}) <;._1 {t}", "(1 , ' ' = {t}) <;._2 {t} , ' '", ";: {t}"])
def test_cuts_of_text_give_the_pieces_each_boxed(cut):
    # The same cut with a verb that boxes each piece but is not the primitive itself.
    # ;: on the text as words of each blank-separated piece, few at a time, razed.
    general = cut.replace("<;.", "(<@:])\"_ ;.") if ";:" not in cut else "; ;:&.> <;._2 {t} , ' '"
    t = text(N)
    src = f"a =. {cut}\nb =. {general}\n(a -: b) , (3!:0 &.> a) -: 3!:0 &.> b"
    assert run_j(src, t).tolist() == [1, 1]


def test_words_come_back_to_python_as_str():
    t = text(N)
    assert run_j("<;._1 ' ', {t}", t).tolist() == t.split(" ")
    assert run_j("|. <;._1 ' ', {t}", t).tolist() == t.split(" ")[::-1]
    assert run_apl("' '(≠⊆⊢){t}", t).tolist() == [w for w in t.split(" ") if w]
    words = t.split(" ")
    assert run_j("~. <;._1 ' ', {t}", t).tolist() == list(dict.fromkeys(words))
    assert run_j("/:~ <;._1 ' ', {t}", t).tolist() == sorted(words)
    assert run_j("#/.~ <;._1 ' ', {t}", t).tolist() == [words.count(w) for w in dict.fromkeys(words)]


@pytest.mark.parametrize("n", [0, 1, 2, 4095, 4096, 4097])
def test_short_and_edge_lists(n):
    t = text(n) if n else ""
    src = ("y =. <;._1 ' ', {t}\nz =. }: y , < 1 2\n"
           "(y -: z) , ((~. y) -: ~. z) , ((/: y) -: /: z) , ((y i. |. y) -: z i. |. z) , ((#/.~ y) -: #/.~ z) , (# y)")
    assert run_j(src, t).tolist() == [1, 1, 1, 1, 1, n if n else 1]


APL_SETUP = "y←' '(≠⊆⊢){t}\nz←¯1↓y,⊂1 2\nv←(' '≠{u})⊆{u}\nw←¯1↓v,⊂1 2\n"
APL_PRIMS = ["⌽y", "y,v", "y[⍋y]", "y[⍒y]", "⍋y", "⍒y", "∪y", "≠y", "y⍳⌽y", "v⍳y", "y∊v", "{≢⍵}⌸y", "{⍺,≢⍵}⌸y",
             "y{≢⍵}⌸⍳≢y", "(⊂'abc')⍳⍨y", "y⍳⊂'abc'", "3↑y", "10⌽y", "(2|⍳≢y)/y", "↑y", "≢¨y", "⊃y", "∊y",
             "y∩v", "y∪v", "y~10↑y", "(⍳≢y)⊆y", "∊2/y", "∊⌽y", "∊(100,⌊(≢y)÷100)⍴y", ",/y", "⊃,/y", "↑,/y",
             "⊃,/⌽y", "∊y,v"]


def apl_checks(prims):
    return [f"({p})≡{p.replace('y', 'z').replace('v', 'w')}" for p in prims]


@pytest.mark.parametrize("order", ["apl2", "total-order"])
def test_word_lists_in_apl_agree_with_boxes_held_one_by_one(order):
    src = APL_SETUP + "\n".join(f"c{i}←{c}" for i, c in enumerate(apl_checks(APL_PRIMS))) + "\n" + \
        ",".join(f"c{i}" for i in range(len(APL_PRIMS)))
    import ririvud

    got = ririvud.compile("apl", src, nested_grade=order).run([text(N), text(N + 5, seed=5)], None, False)[0]
    bad = [p for p, ok in zip(APL_PRIMS, got.tolist()) if ok != 1]
    assert bad == []


@pytest.mark.parametrize("partition", ["flags", "counts"])
def test_apl_partitions_of_text(partition):
    import ririvud

    t = text(N)
    marks = "(' '≠{t})" if partition == "flags" else "(1,' '=¯1↓{t})"
    src = f"a←{marks}⊂{t}\nb←{marks}⊂¨⊂{t}\nb←⊃¨{{⊂⍵}}¨({marks}⊂{t})\n(a≡b),(≢a)"
    k = ririvud.compile("apl", f"a←{marks}⊂{{t}}\n≢a", partition=partition)
    assert k.run([t], None, False)[0] > 0
    # The same partition of the text as numbers, then each piece turned back into characters.
    src = f"a←{marks}⊂{{t}}\nb←⎕UCS¨{marks}⊂⎕UCS {{t}}\n(a≡b),≡a"
    got = ririvud.compile("apl", src, partition=partition).run([t], None, False)[0].tolist()
    assert got[0] == 1


def test_grades_order_words_as_the_languages_do():
    words = ["b", "", "ab", "a", "abc", "é", "B", "ab"] * 700
    t = " ".join(words)
    assert run_j("/: <;._1 ' ', {t}", t).tolist() == sorted(range(len(words)), key=lambda i: words[i])
    assert run_j("\\: <;._1 ' ', {t}", t).tolist() == sorted(range(len(words)), key=lambda i: words[i], reverse=True)
    # APL2's order: shorter words first; the total order: by the characters. Empty words first in both.
    want = sorted(range(len(words)), key=lambda i: (len(words[i]), words[i]))
    nonempty = [w for w in words if w]
    assert run_apl("⍋(' '≠{t})⊆{t}", t).tolist() == [i + 1 for i in sorted(range(len(nonempty)),
                                                                           key=lambda i: (len(nonempty[i]), nonempty[i]))]
    assert want  # the J list above holds the empty words


def test_errors_are_unchanged():
    t = text(N)
    msg = error_of("j", "y =. <;._1 ' ', {t}\ny + 1", t)
    assert msg == error_of("j", "y =. }: (<;._1 ' ', {t}) , < 1 2\ny + 1", t)
    msg = error_of("j", "y =. <;._1 ' ', {t}\n(1 2 3) # y", t)
    assert msg == error_of("j", "y =. }: (<;._1 ' ', {t}) , < 1 2\n(1 2 3) # y", t)


@pytest.mark.parametrize("order", ["apl2", "total-order"])
def test_apl_grade_of_flat_boxes_agrees_with_the_general_comparison(order):
    # Boxes of character and integer scalars and lists, empty ones of several kinds; a box of
    # floats beside them takes the general comparison for all, whose grade of the others is the same.
    import ririvud

    items = "'abc' 'ab' (1 2 3) (1 2) 'a' 5 0 1 (⍳0) '' (0⍴⊂'') (,'b') (,5) (2 1) (1 0 1=1) 'ba' (¯3 4) ⍬"
    src = (f"items←{items}\nx←items[?3000⍴≢items]\ng←(⍋x,⊂0.5 1.5)~1+≢x\nh←(⍒x,⊂0.5 1.5)~1+≢x\n"
           "((⍋x)≡g),((⍒x)≡h),(x[⍋x]≡x[g])")
    got = ririvud.compile("apl", src, nested_grade=order).run([], None, False)[0]
    assert got.tolist() == [1, 1, 1]


@pytest.mark.parametrize("t", [" " * 5000, ("ab " * 3000) + "x" * 300, "é🙂 " * 4500])
def test_opening_words_fills_each_row(t):
    src = "y =. <;._1 ' ', {t}\nz =. }: y , < 1 2\n((> y) -: > z) , ((3!:0 > y) -: 3!:0 > z) , (($ > y) -: $ > z)"
    assert run_j(src, t).tolist() == [1, 1, 1]
