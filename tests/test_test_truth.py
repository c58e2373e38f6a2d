"""The truth of a guard's test and of an if. condition is one rule whichever runner meets it: a
definition run on plain atoms, the same definition run in general (a local assignment keeps it off
the plain run), and a guarded dfn lifted over the atoms of a list by each, whose answers and
errors must be those of its calls item by item. A guard's test is exactly one 0 or 1 (a float
one of them too); an if. condition holds when nonzero."""
import pytest

import ririvud
from conftest import display_of, error_of, first_line


def outcome(lang, source):
    try:
        return display_of(lang, source)
    except ririvud.VornError:
        return first_line(error_of(lang, source))


NOT_0_OR_1 = "domain error: a guard's condition must be a single 0 or 1"


@pytest.mark.parametrize(
    "test, args, answers",
    [
        ("⍵-3", "3 4", "2 1"),
        ("⍵-3", "4 5", NOT_0_OR_1),  # 2
        ("⍵-3", "2 4", NOT_0_OR_1),  # ¯1
        ("⍵÷2", "2 0", "1 2"),  # floats that are 1 and 0
        ("⍵÷2", "2 1", NOT_0_OR_1),  # 0.5
        ("⍵>0", "1 0", "1 2"),
        ("⍵=⍵", "7 ¯7", "1 1"),
    ],
)
def test_guard_tests_alike_in_every_runner(test, args, answers):
    plain = f"{{({test}):1 ⋄ 2}}"
    general = f"{{a←⍵ ⋄ ({test}):a=a ⋄ 2}}"
    items = args.split()
    single = [outcome("apl", f"{fn} {a}") for fn in (plain, general) for a in items]
    one_by_one = answers.split() * 2 if answers != NOT_0_OR_1 else None
    if one_by_one:
        assert single == one_by_one
    else:
        assert NOT_0_OR_1 in single
    for fn in (plain, general):
        assert outcome("apl", f"{fn}¨ {args}") == answers
        assert outcome("apl", f"{fn}⍤0⊢ {args}") == answers


@pytest.mark.parametrize(
    "test, arg, answer",
    [
        ("y - 3", "3", "2"),
        ("y - 3", "5", "1"),  # any nonzero holds
        ("y - 3", "1", "1"),
        ("y % 2", "1", "1"),  # 0.5
        ("y % 2", "0", "2"),
        ("y > 0", "0", "2"),
    ],
)
def test_if_conditions_alike_plain_and_general(test, arg, answer):
    plain = f"f =: 3 : 'if. {test} do. 1 else. 2 end.'\nf {arg}"
    general = f"f =: 3 : 0\na =. y\nif. {test} do. 1 else. 2 end.\n)\nf {arg}"
    assert outcome("j", plain) == answer
    assert outcome("j", general) == answer


@pytest.mark.parametrize(
    "source, answer",
    [
        # a guard that takes some items, then a later guard that takes some of the rest, the items'
        # locals narrowed to each guard's items and given back to the others
        ("{a←⍵×2 ⋄ ⍵<0:a ⋄ b←a+⍵ ⋄ b>9:b ⋄ ⍵=0:7 ⋄ a-b}¨ 1 ¯2 5 0 ¯3 4", "¯1 ¯4 15 7 ¯6 12"),
        # a guard's test shared by every item: a value that is no atom per item, then one that splits
        ("{1=1:⍵,⍵=⍵ ⋄ 0}¨ 1 2", " 1 1  2 1 "),
        ("{0:⍵ ⋄ ⍵<2:⍵×10 ⋄ ⍵}¨ 1 2 3", "10 2 3"),
        # a second guard's test that is not 0 or 1 on an item the first did not take
        ("{⍵<0:-⍵ ⋄ (⍵+2):0 ⋄ 1}¨ 1 ¯2", NOT_0_OR_1),
        ("{⍵<0:-⍵ ⋄ (⍵-1):0 ⋄ 1}¨ 1 ¯2 3", NOT_0_OR_1),
        ("{⍵<0:-⍵ ⋄ (⍵-1):0 ⋄ 1}¨ 1 ¯2 2", "1 2 0"),
    ],
)
def test_guards_splitting_items(source, answer):
    assert outcome("apl", source) == answer
    itemwise = source.replace("}¨", "}∘⊃∘⊂¨", 1)
    assert outcome("apl", itemwise) == answer


# A loop's test is run by the block walk's test rule: an empty test reads as false (it ends a
# while. or :While loop, and repeats a :Repeat loop), and a test left by a control word hands on
# its own value.
@pytest.mark.parametrize(
    "lang, source, shown",
    [
        ("j", "f =: 3 : 0\n i =. 0\n while. i < 3 do. i =. i + 1 end.\n i\n)\nf 0", "3"),
        ("j", "f =: 3 : 0\n i =. 0\n while. do. i =. i + 1 end.\n i\n)\nf 0", "0"),
        ("j", "f =: 3 : 0\n i =. 0\n whilst. do. i =. i + 1 end.\n i\n)\nf 0", "1"),
        ("j", "f =: 3 : 0\n i =. 0\n whilst. i < 0 do. i =. i + 1 end.\n i\n)\nf 0", "1"),
        ("j", "f =: 3 : 0\n i =. 0\n while. if. i < 2 do. 1 else. 0 end. do. i =. i + 1 end.\n i\n)\nf 0", "2"),
        ("j", "f =: 3 : 0\n i =. 0\n while. i =. i + 7 return. do. i =. 5 end.\n)\nf 0", "7"),
        ("j", "f =: 3 : 0\n i =. 0\n while. return. do. i =. 5 end.\n)\nf 0", "0"),
        ("j", "f =: 3 : 0\n i =. 0\n while. 0 $ 0 do. i =. i + 1 if. i > 2 do. break. end. end.\n i\n)\nf 0", "3"),
        ("apl", "∇r←f x\n:Repeat\nx←x+1\n:Until x>4\nr←x\n∇\nf 0", "5"),
        ("apl", "∇r←f x\n:While 1 0\nx←x+1\n:If x>3\n:Leave\n:EndIf\n:EndWhile\nr←x\n∇\nf 0", "4"),
    ],
)
def test_loop_tests(lang, source, shown):
    assert display_of(lang, source) == shown
