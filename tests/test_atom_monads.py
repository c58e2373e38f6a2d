"""A scalar monad applied to an atom takes a short way past the application's dispatch; the same
monad on a two-item list goes through the whole path: values, kinds and messages must agree."""
import numpy as np
import pytest

import ririvud

VALUES = [np.int64(v) for v in (0, 1, -3, 7, 2**53 + 1, -(2**63), 2**63 - 1)] + [
    np.float64(v) for v in (0.0, -0.0, 2.5, -1.5, 1e300, 0.1 * 3, -7.0)
] + [np.bool_(True), np.bool_(False)]


def outcome(lang, source, args):
    try:
        value, display = ririvud.compile(lang, source).run(list(args), None, True)
    except ririvud.VornError as e:
        (msg,) = e.args
        return ("error", msg.split("\n", 1)[0])
    return ("value", value.tolist() if hasattr(value, "tolist") else value)


@pytest.mark.parametrize(
    "lang, verbs, atom, listed",
    [
        ("j", ["-", "|", "*", "%", "%:", "^", "<.", ">.", "-.", ">:", "<:", "+:", "-:", "*:", "^.", "o.", "!", "+"],
         "{v} {{y}}", "{v} 2 # {{y}}"),
        # a local of a definition; in APL the right argument of a dfn
        ("j", ["-", "|", "*", "-.", ">:", "*:"], "f =: 3 : 0\na =. y\n{v} a\n)\nf {{y}}", "{v} 2 # {{y}}"),
        ("apl", ["-", "|", "×", "÷", "*", "⌊", "⌈", "~", "!", "○", "⍟", "+"], "{{{v}⍵}} {{y}}", "{v} 2/{{y}}"),
    ],
)
def test_atom_monads_agree_with_the_list_kernels(lang, verbs, atom, listed):
    for verb in verbs:
        for y in VALUES:
            got = outcome(lang, atom.format(v=verb), (y,))
            want = outcome(lang, listed.format(v=verb), (y,))
            if want[0] == "value":
                assert got[0] == "value" and got[1] == want[1][0], (verb, y, got, want)
                assert type(got[1]) is type(want[1][0]), (verb, y, got, want)
                if isinstance(got[1], float) and got[1] == 0:
                    assert np.signbit(got[1]) == np.signbit(want[1][0]), (verb, y)
            else:
                assert got == want, (verb, y)


@pytest.mark.parametrize(
    "lang, source, want",
    [
        ("apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨{y}", [3, 4, 0, 9223372036854775807]),
        ("apl", "{⍵<0:-⍵ ⋄ ⍵×2}¨{y}", None),  # the smallest integer negates to a float
        ("j", "(3 : 'if. y < 0 do. - y else. y * 2 end.')\"0 {y}", [3, 4, 0, 9223372036854775807]),
    ],
)
def test_guarded_negation_each(lang, source, want):
    y = np.array([-3, 2, 0, -(2**63 - 1)], dtype=np.int64)
    if want is None:
        y = np.array([-(2**63), 1], dtype=np.int64)
        got = outcome(lang, source, (y,))
        assert got == ("value", [9.223372036854776e18, 2.0])
        return
    assert outcome(lang, source, (y,)) == ("value", want)


def test_atom_monad_errors_name_the_monad():
    # a character atom: the short way declines and the whole path gives the message
    assert outcome("apl", "{-⍵}'a'", ()) == outcome("apl", "-'ab'", ())
    assert outcome("j", "- 'a'", ())[0] == "error"
