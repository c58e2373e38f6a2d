"""A step of a definition on atoms spelled with any scalar monad or dyad, or a composition, bond,
hook or fork of them, is worked out on plain atoms: its value, kind and error are those of the
same verb applied to whole lists, on every kind (booleans, integers, floats, an overflow, a
result that leaves the reals or the finite numbers)."""
import pytest

import ririvud
from conftest import display_of

MONADS = ["<.", ">.", "-:", "+:", "*:", "-", "|", "%", "^", "*", ">:", "<:", "%:", "^.", "!", "-.", "[", "]",
          "<.@-:", "<.@:-:", ">:&+:", ">:&:+:", "(+ -:)", "(+: - -:)", "(1&+)", "(+&1)", "(2 * ])", "(<.@(2&%))"]
DYADS = ["%", "<.@%", "<.@:%", "+&-:", "+&:-:", "(+ -:)", "(+ - *)", "[", "]", "|", "^", "<.", ">.", "=", "<", "+.",
         "*.", "!", "(2 * ] - [)", "(>.@% + <.@%)"]
ATOMS = ["0", "1", "7", "_3", "2.5", "_0.5", "1e300", "9223372036854775807", "(1 = 1)"]


def outcome(source):
    """The display of a run's value, or the first line of its error."""
    try:
        return display_of("j", source)
    except ririvud.VornError as e:
        return "error: " + e.args[0].split("\n", 1)[0]


SHOW = "(3!:0 z) ; z"


@pytest.mark.parametrize("verb", MONADS)
def test_monad_steps_agree_with_lists(verb):
    for a in ATOMS:
        atoms = f"f =: 3 : 0\nq =. {a}\nz =. {verb} q\n{SHOW}\n)\nf 0"
        lists = f"z =. {{. {verb} 2 $ {a}\n{SHOW}"
        assert outcome(atoms) == outcome(lists), (verb, a)


@pytest.mark.parametrize("verb", DYADS)
def test_dyad_steps_agree_with_lists(verb):
    for a in ATOMS:
        for b in ("2", "_3", "0.75", "0", "(0 = 1)", "'a'"):
            atoms = f"f =: 3 : 0\np =. {b}\nq =. {a}\nz =. p {verb} q\n{SHOW}\n)\nf 0"
            lists = f"z =. {{. (2 $ {b}) {verb} 2 $ {a}\n{SHOW}"
            assert outcome(atoms) == outcome(lists), (verb, b, a)


def collatz(n):
    c = 0
    while n > 1:
        n = n // 2 if n % 2 == 0 else 3 * n + 1
        c += 1
    return c


@pytest.mark.parametrize("step", ["y =. y % 2", "y =. <. y % 2", "y =. -: y", "y =. y <.@% 2", "y =. y <.@:% 2",
                                  "y =. 2 %~ y", "y =. (-: y) + 0"])
def test_collatz_spellings(step):
    src = ("c =: 3 : 0\nn =. 0\nwhile. y > 1 do.\n  if. 0 = 2 | y do. " + step +
           " else. y =. 1 + 3 * y end.\n  n =. n + 1\nend.\nn\n)\nc\"0 >: i. 300")
    got = ririvud.compile("j", src).run([], None, False)[0]
    assert got.tolist() == [collatz(n) for n in range(1, 301)]
