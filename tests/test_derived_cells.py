"""Derived verbs applied cell by cell: u@v's rank wrapper on arguments and cells within, above
and below v's rank (negative ranks, gerund cycles, empty frames), <@v keeping each cell's result
as its box's content, and J's u&> handing each box's content to u (every kind of content, fills,
empty and shaped box arrays, errors)."""
import pytest

from conftest import display_of, error_of

RANK_WRAPPER = [
    ('(+/ % #)@i."0 ] 1 2 3 4', "0 0.5 1 1.5"),
    ('(+/ % #)@i."0 ] 0 1 _3', "0 0 1"),
    ('+/@(]"1) 5', "5"),
    ('+/@(]"1) i. 2 3', "3 12"),
    ('+/@(]"1) i. 2 3 4', " 6 22 38\n54 70 86"),
    ('(<@(]"_1))"1 i. 2 3', "+-+-+-+\n|0|1|2|\n+-+-+-+\n|3|4|5|\n+-+-+-+"),
    ('<@(+/)"2 i. 3 4', "+-----------+\n|12 15 18 21|\n+-----------+"),
    ('(<@i.)"0 ] 2 0 3', "+---++-----+\n|0 1||0 1 2|\n+---++-----+"),
    ('1 2 3 *:@+"0 ] 4 5 6', "25 49 81"),
    ('(1 2 $ 3) (+/@,)"1 ] 4 5 6', "21"),
    # A cycle takes its verbs in turn by cell only where it is ranked itself.
    ('(+`-)"1"0 i. 4', "0 1 2 3"),
    ('((+`-)"0)"0 i. 4', "0 _1 2 _3"),
]

# <@v keeps each cell's result as its box's content; a result the box verb readies first (sparse)
# is boxed as that verb boxes it.
BOX_RESULTS = [
    ('<@<"0 i. 3', "+---+---+---+\n|+-+|+-+|+-+|\n||0|||1|||2||\n|+-+|+-+|+-+|\n+---+---+---+"),
    ("<@('abc'&,)\"0 ] 'xy'", "+----+----+\n|abcx|abcy|\n+----+----+"),
    ('<@|:"2 i. 2 3 4', "+------+--------+\n|0 4  8|12 16 20|\n|1 5  9|13 17 21|\n|2 6 10|14 18 22|\n|3 7 11|15 19 23|\n+------+--------+"),
    ('<@$."1 i. 2 3', "+-----+-----+\n|0 1 2|3 4 5|\n+-----+-----+"),
    ('3!:0 > {. <@$."1 i. 2 3', "4"),
    ('$ <@i."0 i. 2 3', "2 3"),
    ('+/ ; <@i."0 ] 70000$3', "210000"),
    ('<@{."1 ] 2 3 $ <1', "+---+---+\n|+-+|+-+|\n||1|||1||\n|+-+|+-+|\n+---+---+"),
]

OPEN_EACH = [
    ('(+/ % #)&> <@i."0 ] 1 2 3 4', "0 0.5 1 1.5"),
    ("#&> (1;2 3),:4 5;'abc'", "1 2\n2 3"),
    ("]&> 1;2 3;4 5 6", "1 0 0\n2 3 0\n4 5 6"),
    ("|.&> 'ab';'cde';''", "ba \nedc\n   "),
    ("(1 2;3) ,&> 4;5 6", "1 2 4\n3 5 6"),
    ("+/&> (<1 2),(<i. 2 2),<3x", "3 0\n2 4\n3 0"),
    ("+/&> 1r2 3r4;2.5;1j1", "1.25 2.5 1j1"),
    ("<&> 1;2 3", "+-+---+\n|1|2 3|\n+-+---+"),
    (">&> 1;<<2 3", "1 0\n2 3"),
    ('#&> 2 3 $ <"0 i. 6', "1 1 1\n1 1 1"),
    ("(3 : '#y')&> 'abc';'de';'f'", "3 2 1"),
    ("%&> 0;1;2", "_ 1 0.5"),
    ("{:&> 1 2;(0$0);3", "2 0 3"),
]


@pytest.mark.parametrize("src, shown", RANK_WRAPPER + BOX_RESULTS + OPEN_EACH)
def test_cells_through_derived_verbs(src, shown):
    assert display_of("j", src) == shown


@pytest.mark.parametrize(
    "src, shape, kind",
    [
        ('(+/ % #)@i."0 ] 0$0', "0", "8"),
        ('<@i."0 ] 0$0', "0", "32"),
        ('<@(+/)"1 i. 0 4', "0", "32"),
        ('<@i."1 ] 0 2 $ 0', "0", "32"),
        ("#&> 0$<''", "0", "4"),
        ("(+/ % #)&> 2 0$<''", "2 0", "8"),
        ("]&> 0 3$<i. 2", "0 3 0", "1"),
    ],
)
def test_empty_frames(src, shape, kind):
    assert display_of("j", "$ " + src) == shape
    assert display_of("j", "3!:0 " + src) == kind


@pytest.mark.parametrize(
    "src, message",
    [
        ('(+/ % #)@i."0 ] 1.5', "domain error: index generator needs integer lengths"),
        ('<@i."0 ] 2 _1.5', "domain error: index generator needs integer lengths"),
        ("{:&> 1 2;'';3", "type error: cannot frame character and numeric results into one array"),
        ("(# , {.)&> 'abc';'de';'f'", "type error: cannot catenate character and numeric data"),
    ],
)
def test_errors_inside_cells(src, message):
    assert error_of("j", src).splitlines()[0] == message


def test_trains_give_back_their_levels_on_every_thread():
    # A train's verbs take their levels on the counters of the thread applying the train; cells
    # the pool takes (more than 65535 atoms) count on their own threads. A level kept anywhere
    # would leave the next deep program short of the bound.
    negations = "@".join(["-"] * 199)
    runs = [
        ('+/ (+/ % #)@(i.@(1&+))"0 ] 70000$3', "105000"),
        ('+/ (+ -:)"0 ] 70000$4', "420000"),
        ('+/ (' + negations + ')"0 ] 70000$3', "_210000"),
        ('+/ (' + negations + ')"0 ] 3', "_3"),
    ]
    for _ in range(3):
        for src, display in runs:
            assert display_of("j", src) == display
        message = error_of("j", '(+/ % #)@(i.@(0.5&+))"0 ] 70000$3').splitlines()[0]
        assert message == "domain error: index generator needs integer lengths"
    assert display_of("j", " ".join(["-"] * 400) + " 1") == "1"
