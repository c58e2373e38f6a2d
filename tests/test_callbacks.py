"""Output and input callbacks, and the exceptions they raise."""
import pytest

import ririvud


class Boom(Exception):
    pass


def test_output_arrives_through_out():
    seen = []
    k = ririvud.compile("j", "echo 5\necho 'ab'\n8")
    assert k.run([], seen.append, True) == (8, "8")
    assert "".join(seen) == "5\nab\n"


def test_input_lines_and_end():
    lines = iter(["abc", "de"])
    k = ririvud.compile("j", "a =: 1!:1 ]1\nb =: 1!:1 ]1\na , b")
    assert k.run([], None, False, inp=lambda: next(lines, None)) == ("abcde", None)
    with pytest.raises(ririvud.VornError) as e:
        k.run([], None, False)
    assert e.value.args[0].startswith("value error: this expression reads input, and this run has no input source")


def test_failing_out_is_raised_after_the_run_and_not_called_again():
    calls = []

    def out(text):
        calls.append(text)
        raise Boom("out")

    k = ririvud.compile("j", "echo 1\necho 2\n3")
    with pytest.raises(Boom):
        k.run([], out, True)
    assert len(calls) == 1


@pytest.mark.parametrize("lang, src", [("j", "echo 1\n2"), ("apl", "⎕←1 ⋄ 2")])
def test_printing_without_out_says_so(lang, src):
    with pytest.raises(TypeError) as e:
        ririvud.compile(lang, src).run([], None, False)
    assert "the program prints" in str(e.value) and "`out` is None" in str(e.value)
    assert ririvud.compile(lang, "2").run([], None, False) == (2, None)  # no output, no `out` needed


def test_out_error_wins_over_run_error():
    def out(text):
        raise Boom("out")

    with pytest.raises(Boom):
        ririvud.compile("j", "echo 1\n{x} + 'a'").run([1], out, True)


def test_input_error_wins_and_bad_input_type():
    def out(text):
        raise Boom("out")

    def inp():
        raise KeyError("inp")

    k = ririvud.compile("j", "echo 1\n1!:1 ]1")
    with pytest.raises(KeyError):
        k.run([], out, True, inp=inp)
    with pytest.raises(TypeError):
        ririvud.compile("j", "1!:1 ]1").run([], None, True, inp=lambda: 5)


def test_sandbox_refuses_files_and_streams():
    for source in ["1!:1 <'/etc/passwd'", "1!:1 ]3"]:
        with pytest.raises(ririvud.VornError) as e:
            ririvud.compile("j", source).run([], None, True, inp=lambda: "x")
        assert e.value.args[0].startswith(("closed by the sandbox", "domain error", "not in the language"))


def test_writing_to_stream_two_goes_to_out():
    seen = []
    assert ririvud.compile("j", "'hi' 1!:2 ]2").run([], seen.append, True) == ("hi", "hi")
    assert seen == ["hi\n"]
    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", "'hi' 1!:2 ]4").run([], seen.append, True)
    assert e.value.args[0].startswith("closed by the sandbox: 1!:2 writes the standard stream 2 only")
    assert seen == ["hi\n"]


# A stop (Ctrl-C) or an exit raised by a callback ends the run at once and reaches the caller;
# any other exception is held while the run goes on to its end. The program's last statement
# calls the other callback, which tells whether the run went on.
OUT_THEN_INPUT = [
    ("j", "3 : 'for_i. i. 1000 do. echo i end.' 0\n1!:1 ]1"),
    ("apl", ":For i :In ⍳1000\n⎕←i\n:EndFor\n⍞"),
]
# A read after a held error meets the end of the input, which the program catches; a stop is
# never caught.
INPUT_THEN_OUT = [
    ("j", "3 : 'for_i. i. 1000 do. try. y =. 1!:1 ]1 catch. end. end.' 0\necho 'after'"),
]
RAISED = [(KeyboardInterrupt, False), (SystemExit, False), (Boom, True)]


@pytest.mark.parametrize("exc, goes_on", RAISED)
@pytest.mark.parametrize("lang, src", OUT_THEN_INPUT)
def test_out_raising_a_stop_ends_the_run(lang, src, exc, goes_on):
    shown, read = [], []

    def out(text):
        shown.append(text)
        if len(shown) == 3:
            raise exc("from out")

    def inp():
        read.append(1)
        return "x"

    with pytest.raises(exc) as e:
        ririvud.compile(lang, src).run([], out, False, inp=inp)
    assert e.value.args == ("from out",)
    assert len(shown) == 3
    assert bool(read) == goes_on


@pytest.mark.parametrize("exc, goes_on", RAISED)
@pytest.mark.parametrize("lang, src", INPUT_THEN_OUT)
def test_inp_raising_a_stop_ends_the_run(lang, src, exc, goes_on):
    shown, read = [], []

    def inp():
        read.append(1)
        if len(read) == 3:
            raise exc("from inp")
        return "x"

    with pytest.raises(exc) as e:
        ririvud.compile(lang, src).run([], shown.append, False, inp=inp)
    assert e.value.args == ("from inp",)
    assert len(read) == 3
    assert bool(shown) == goes_on
