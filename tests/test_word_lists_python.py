"""Word lists at the Python boundary. A long list of str that the general import makes a list of
boxes each holding a character list is held as one text and each word's place from the start;
words come back to Python as one str each, read from that text. Both must give exactly what the
general path gives: the reference here is the same list with its first str a subclass of str,
which always takes the general path."""

import pytest

from conftest import run_apl, run_j

HELD = 4096  # from this many words on, a list may be held as a text and places


class S(str):
    pass


def general(words):
    return [S(words[0])] + list(words[1:]) if words and isinstance(words[0], str) else list(words)


def vocab_list(vocab, n, seed=5):
    import random

    r = random.Random(seed)
    return [r.choice(vocab) for _ in range(n)]


WORDS = ["ab", "abc", "", "abcdefgh", "zz", "éa", "ĀĀĀ", "a🙂", "🙂🙂", "x" * 40]
ASCII = ["ab", "abc", "abcd", "zzzzzzz"]

CASES = {
    "long": vocab_list(WORDS, 6000),
    "ascii at the threshold": vocab_list(ASCII, HELD),
    "one below the threshold": vocab_list(ASCII, HELD - 1),
    "short": vocab_list(WORDS, 40),
    "empty strings and one word": [""] * 5000 + ["abc"],
    "all empty strings": [""] * 5000,
    "one length": vocab_list(["ab", "cd", "éé"], 5000),
    "one-character strs": vocab_list(["a", "é", "🙂"], 5000),
    "one one-character str among words": vocab_list(WORDS, 5000) + ["q"],
    "a one-character str first": ["q"] + vocab_list(WORDS, 5000),
    "a number among words": vocab_list(WORDS, 5000) + [7],
    "a list among words": vocab_list(WORDS, 5000) + [["ab", "cd"]],
    "non-ASCII only": vocab_list(["éé", "ĀĀĀ", "🙂🙂🙂🙂", "é🙂"], 5000),
}

@pytest.mark.parametrize("case", CASES)
@pytest.mark.parametrize("shape", ["list", "tuple", "nested"])
def test_imports_agree_with_the_general_path(case, shape):
    words = CASES[case]
    ours, ref = words, general(words)
    if shape == "tuple":
        ours, ref = tuple(ours), tuple(ref)
    if shape == "nested":
        ours, ref = [ours, ours], [ref, ref]
    j = "x =. {a}\ny =. {b}\n(x -: y) , ((3!:0 x) = 3!:0 y) , (($ x) -: $ y) , ((L. x) = L. y) ,"
    j += " (32 ~: 3!:0 x) +. ((3!:0 &.> x) -: 3!:0 &.> y) *. ($&.> x) -: $&.> y"
    assert run_j(j, ours, ref).tolist() == [1] * 5
    apl = "x←{a}\ny←{b}\n(x≡y),((⍴x)≡⍴y),((≡x)=≡y),(⍴¨x)≡⍴¨y"
    assert run_apl(apl, ours, ref).tolist() == [1] * 4
    got, want = run_j("{a}", ours), run_j("{a}", ref)
    assert type(got) is type(want)
    if hasattr(got, "tolist"):
        got, want = got.tolist(), want.tolist()
    assert got == want
    assert [type(w) for w in (got if isinstance(got, list) else [])] == \
        [type(w) for w in (want if isinstance(want, list) else [])]


@pytest.mark.parametrize("case", ["long", "ascii at the threshold", "empty strings and one word", "non-ASCII only"])
def test_words_come_back_as_the_strs_that_went_in(case):
    words = CASES[case]
    back = run_j("{a}", words).tolist()
    assert back == words and all(type(w) is str for w in back)
    # Moved, cut and shaped in the engine, they read back as the same boxes held one by one do.
    for prog in ["|. {a}", "2 # {a}", "100 }. {a}", "(2 , <. -: # {a}) $ {a}", "1000 {. {a}", "{a} , {a}"]:
        assert run_j(prog, words).tolist() == run_j(prog, general(words)).tolist(), prog
    assert run_j("{. {a}", words) == words[0]
    assert run_apl("(⌽{a})[1]", words) == words[-1]


def test_a_surrogate_fails_as_in_the_general_path():
    words = vocab_list(WORDS, 5000) + ["a\ud800b"]
    errors = []
    for arg in (words, general(words)):
        with pytest.raises(UnicodeEncodeError) as e:
            run_j("{a}", arg)
        errors.append(str(e.value))
    assert errors[0] == errors[1]


def test_the_list_is_read_once_as_it_was():
    # Held words are copied out of the strs: the engine's value does not follow the list after.
    words = vocab_list(WORDS, 5000)
    v = run_j("{a}", words)
    kept = list(words)
    words[0] = "changed"
    assert v.tolist() == kept
