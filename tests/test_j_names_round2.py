"""J: which case of select. holds, names a train reads before (or without) assigning them, what
$: calls, and how an error inside executed text is shown."""
import pytest

from conftest import display_of, error_of, first_line, run_j

# ---- select.: the subject, boxed if open, is an element of the case value, boxed if open ----

ONE_TWO = "f0 =: 3 : 0\nselect. y\ncase. 1;2 do. 'one two'\ncase. 3 do. 'three'\nend.\n)\n"


def test_a_case_of_boxed_alternatives():
    assert display_of("j", ONE_TWO + "f0&.> 1 2 3") == (
        "+-------+-------+-----+\n|one two|one two|three|\n+-------+-------+-----+"
    )


def pick(cases, subject):
    """The body of a definition that selects on `subject` and gives the number of the case taken (0: none)."""
    body = "r =. 0\nselect. " + subject + "\n"
    for k, (word, value) in enumerate(cases, 1):
        body += f"{word} {value} do. r =. {k}\n"
    return "f =: 3 : 0\n" + body + "end.\nr\n)\nf 0"


@pytest.mark.parametrize(
    "cases, subject, taken",
    [
        # numbers: an open value is one alternative; a boxed list is several
        ([("case.", "1;2"), ("case.", "3")], "2", 1),
        ([("case.", "1;2"), ("case.", "3")], "3", 2),
        ([("case.", "1;2"), ("case.", "3")], "4", 0),
        ([("case.", "1 2"), ("case.", "1")], "1", 2),
        ([("case.", "1 2"), ("case.", "1")], "1 2", 1),
        ([("case.", "1"), ("case.", "2 2 $ 1 2 3 4")], "2 2 $ 1 2 3 4", 2),
        ([("case.", "3")], "3.0", 1),
        ([("case.", "1")], "1 + 1e_15", 1),
        # strings: a whole string is one alternative
        ([("case.", "'one'"), ("case.", "'one';'two'")], "'two'", 2),
        ([("case.", "'one'"), ("case.", "'one';'two'")], "'one'", 1),
        ([("case.", "'o'")], "'one'", 0),
        ([("case.", "'a'")], "'a'", 1),
        ([("case.", "'a'")], ", 'a'", 0),
        # a boxed subject is not boxed again; any one of its items may be the element
        ([("case.", "'a'")], "< 'a'", 1),
        ([("case.", "1;2")], "< 2", 1),
        ([("case.", "< 1;2"), ("case.", "1;2")], "< 1;2", 1),
        ([("case.", "3"), ("case.", "2")], "1;2", 2),
        ([("case.", "3")], "1;2", 0),
        # empty values
        ([("case.", "''")], "''", 1),
        ([("case.", "''")], "i. 0", 1),
        ([("case.", "0 $ a:"), ("case.", "a:")], "''", 2),
        ([("case.", "0 $ a:"), ("case.", "")], "0 $ a:", 2),
        ([("case.", "1")], "0 $ a:", 0),
        # a case with no value holds always
        ([("case.", "1"), ("case.", "")], "5", 2),
    ],
)
def test_which_case_holds(cases, subject, taken):
    assert run_j(pick(cases, subject)) == taken


@pytest.mark.parametrize(
    "y, value",
    [
        ("1", "abc"),  # falls from the first case through the second into the third
        ("2", "bc"),
        ("'x'", "c"),  # a boxed alternative after the falling cases
        ("4", "d"),
    ],
)
def test_fcase_falls_through_after_a_match(y, value):
    src = (
        "f =: 3 : 0\nr =. ''\nselect. y\nfcase. 1 do. r =. r , 'a'\nfcase. 2 do. r =. r , 'b'\n"
        "case. 3;'x' do. r =. r , 'c'\ncase. do. r =. 'd'\nend.\nr\n)\nf " + y
    )
    assert display_of("j", src) == value


# ---- names a train reads: unassigned names are verbs, failing only when run ----


@pytest.mark.parametrize(
    "source, value",
    [
        ("h =: f g\n1", 1),
        ("k =: f g h\n1", 1),
        ("k =: f g h i j\n1", 1),
        ("h =: (f g)@:p\n2", 2),
        ("d =: 3 : 0\nv =. p q r\n1\n)\nd 0", 1),
        # helpers assigned after the trains that read them
        ("h =: f g\nf =: +\ng =: -\nh 3", 0),
        ("k =: f g h\nf =: +/\ng =: %\nh =: #\nk 1 2 3", 2),
        ("c =: 3 : 'k y'\nk =: f g\nf =: *\ng =: >:\nc 3", 12),
        # a name assigned again is read when the train runs
        ("f =: +\nh =: f g\ng =: -\nf =: *\nh 3", -9),
    ],
)
def test_names_in_trains(source, value):
    assert run_j(source) == value


@pytest.mark.parametrize(
    "source, name, line",
    [
        ("h =: f g\nh 1", "g", "h =: f g"),  # the hook applies g first
        ("h =: f g\ng =: -\nh 1", "f", "h =: f g"),
        ("k =: f g h\nf =: +\ng =: *\nk 1", "h", "k =: f g h"),
        ("(f g) 1", "g", "(f g) 1"),
        ("d =: 3 : 0\np =. +\nq =. *\nv =. p q r\nv y\n)\nd 0", "r", "v =. p q r"),
    ],
)
def test_an_unassigned_name_fails_where_it_runs(source, name, line):
    msg = error_of("j", source)
    lines = msg.split("\n")
    assert lines[0] == "value error: undefined name: " + name
    at = lines[1].strip()
    assert at == line
    caret = lines[2]
    start = lines[1].index(line) + line.rindex(name)
    assert caret.index("^") == start and caret.count("^") == len(name)


# ---- $: calls the definition whose text holds it ----

TACIT_SELF = "H =: 1:`(* $:@<:)@.*\n"
NOT_HERE = "not supported yet: a self-reference in a tacit verb ($: outside a definition) is not supported yet"


@pytest.mark.parametrize(
    "source, value",
    [
        ("f =: 3 : 'if. y <: 1 do. 1 else. y * $: y - 1 end.'\nf 5", 120),
        ("f =: 3 : '(1:`(* $:@<:)@.*) y'\nf 4", 24),
        ("{{ if. y do. y * $: y - 1 else. 1 end. }} 4", 24),
        # called from another definition, $: is still the one that holds it
        ("a =: 3 : 'if. y do. y + $: y - 1 else. 0 end.'\nb =: 3 : '1 + a y'\nb 3", 7),
        ("o =: 3 : 0\ni =. 3 : 'if. y do. 2 * $: y - 1 else. 1 end.'\n100 + i y\n)\no 3", 108),
        # applied through an explicit adverb, whose own body runs in between
        ("a =: 1 : 'u y'\nf =: 3 : 'if. y do. y + $: a y - 1 else. 0 end.'\nf 3", 6),
        ("f =: 3 : 0\nif. y = 0 do. 0 return. end.\ng =. $:@<:\n1 + g y\n)\nf 4", 4),
    ],
)
def test_self_reference_in_its_definition(source, value):
    assert run_j(source) == value


@pytest.mark.parametrize(
    "source",
    [
        TACIT_SELF + "H 3",
        TACIT_SELF + "g =: 3 : '1 + H y'\ng 3",
        TACIT_SELF + "g =: 3 : 0\nr =. H y\n1 + r\n)\ng 2",
        # written in a definition that is no longer running
        "a =: 3 : 0\nG =: $:@<:\n0\n)\nb =: 3 : 'G y'\na 0\nb 3",
    ],
)
def test_self_reference_never_calls_the_caller(source):
    assert first_line(error_of("j", source)) == NOT_HERE


# ---- errors inside executed text ----


@pytest.mark.parametrize(
    "text, head, note",
    [
        ("100000 $ '-'", "limit error: in the executed string: verbs nest more than 400 deep",
         "note: limit error: verbs nest more than 400 deep"),
        ("1000 $ '-'", "limit error: in the executed string: verbs nest more than 400 deep",
         "note: limit error: verbs nest more than 400 deep"),
        ("'1 +'", "parse error: in the executed string: syntax error", "note: parse error: syntax error"),
        ("'1 + nosuch'", "value error: in the executed string: undefined name: nosuch",
         "note: value error: undefined name: nosuch"),
        ("'zz 1'", "value error: in the executed string: undefined name: zz",
         "note: value error: undefined name: zz"),
        ("'1 2 + 1 2 3'", "length error: in the executed string: ",
         "note: length error: "),
    ],
)
def test_errors_in_executed_text(text, head, note):
    lines = error_of("j", '". ' + text).split("\n")
    assert lines[0].startswith(head)
    assert lines[3].startswith(note)


def test_a_nesting_error_at_the_top_level_points_at_its_sentence():
    lines = error_of("j", "1\n" + "-" * 1000).split("\n")
    assert lines[0] == "limit error: verbs nest more than 400 deep"
    assert lines[2].strip() == "^" * 1000


def test_an_error_in_text_executed_by_executed_text():
    lines = error_of("j", "\". '\". ''1 +'''").split("\n")
    assert lines[0] == "parse error: in the executed string: in the executed string: syntax error"
