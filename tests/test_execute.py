"""Execute: J `".` and APL `⍎` run text in the caller's context, under its rules and sandbox."""
import pytest

from conftest import display_of, error_of, first_line, run_j, run_apl, stack_ran_out_first

SANDBOX = "closed by the sandbox: "
NESTED = "in the executed string: "


@pytest.mark.parametrize(
    "lang, source, display",
    [
        ("j", "a =. 5\n\". 'a =. 7'\na", "7"),
        ("j", "\". '1 2 3'", "1 2 3"),
        ("j", "$ \". 'nosuchname'", "0"),
        ("j", "$ \". '  nosuchname '", "0"),
        ("j", "$ \". ''", "0"),
        ("j", "$ \". i. 0", "0"),
        ("j", "$ \". 2 0 $ 'abc'", "2 0"),
        ("j", "\". 3 5 $ '1+2  3*4  i. 3 '", " 3 0 0\n12 0 0\n 0 1 2"),
        ("j", "x =. 3\n\". 'x + 1'", "4"),
        ("j", "\". '\". ''2 + 3'''", "5"),
        ("apl", "X←5 ⋄ ⍎'X+1'", "6"),
        ("apl", "⍎'⍳3'", "1 2 3"),
        ("apl", "⍎'A←2' ⋄ A×3", "6"),
    ],
)
def test_execute_values(lang, source, display):
    assert display_of(lang, source) == display


def test_executed_text_compiles_under_the_callers_rules():
    assert run_apl("⍎'⍳3'", index_origin=0).tolist() == [0, 1, 2]


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("j", "\". 5", "domain error: execute reads a character list"),
        ("j", "\". 'x + {y}'", "domain error: an executed string cannot take host data: `{name}` has nothing to bind to"),
        ("apl", "⍎''", "value error: the executed string yielded no value"),
        ("apl", "⍎'   '", "value error: the executed string yielded no value"),
    ],
)
def test_execute_errors(lang, source, message):
    assert first_line(error_of(lang, source)) == message


def test_a_failure_inside_carries_one_note_rendered_against_the_text():
    msg = error_of("j", "\". 'nosuchname + 1'")
    head, note = msg.split("\nnote: ")
    assert first_line(head) == "value error: " + NESTED + "undefined name: nosuchname"
    assert note == "value error: undefined name: nosuchname\n  nosuchname + 1\n  ^^^^^^^^^^"
    assert "note: " not in note


def test_a_parse_failure_keeps_the_front_ends_kind():
    assert first_line(error_of("j", "\". '1_2'")) == "parse error: " + NESTED + "invalid number: 1_2"


# Every family and name the sandbox closes in program text is closed in executed text too,
# including text put together while the program runs.
J_CLOSED = ["0!:0 'x'", "0!:1 'x'", "1!:0 'x'", "1!:4 'x'", "1!:21 'x'", "2!:0 'ls'", "2!:5 'HOME'", "6!:0 ''",
            "6!:1 ''", "15!:0 'x'"]
APL_CLOSED = ["TS", "AI", "TC", "WA", "SI", "LC", "NL", "EX", "NA", "SH", "TZ", "DL", "FIO", "CMD", "MAP", "SVO",
              "SVQ", "SVR", "SVC", "SVE", "SVS"]


def quoted(text):
    return "'" + text.replace("'", "''") + "'"


def same_refusal(lang, direct, executed):
    outer = first_line(error_of(lang, direct))
    assert outer.startswith(SANDBOX)
    assert first_line(error_of(lang, executed)) == SANDBOX + NESTED + outer[len(SANDBOX):]


@pytest.mark.parametrize("text", J_CLOSED)
def test_j_sandbox_holds_inside_executed_text(text):
    same_refusal("j", text, "\". " + quoted(text))
    half = len(text) // 2
    same_refusal("j", text, "\". " + quoted(text[:half]) + " , " + quoted(text[half:]))


@pytest.mark.parametrize("name", APL_CLOSED)
def test_apl_sandbox_holds_inside_executed_text(name):
    text = "⎕" + name + " 'ls'"
    same_refusal("apl", text, "⍎" + quoted(text))
    same_refusal("apl", text, "⍎'⎕'," + quoted(name + " 'ls'"))


def test_rows_run_in_order_on_one_thread_whatever_the_size():
    # Far more atoms than the parallel cut: every row must see the assignment of the row before.
    rows = 20000
    src = "n =. 0\nr =. \". " + str(rows) + " 9 $ 'n =. n+1 '\nn , (+/ r = 1 + i. " + str(rows) + ")"
    assert run_j(src).tolist() == [rows, rows]


def test_self_execution_stops_at_the_nesting_bound():
    msg = first_line(error_of("j", "s =. '\". s'\n\". s"))
    assert msg.startswith("limit error: " + NESTED)
    if stack_ran_out_first(msg):
        return
    assert msg.endswith("this program nests more than 400 applications deep")
