"""The whole-array paths for joins inserted between items, appends in a loop, search and key on
boxes, decode, encode and rotation by rows, and grades of boxed lists, against the results of
the item-by-item paths they replace; and the fusion pass, whose decisions must not change."""
import hashlib

import numpy as np
import pytest

import ririvud
from conftest import run_apl, run_j


# (language, source, [display, result type, dtype, shape]) as the item-by-item paths gave them;
# an error is "ERROR " and its message.
UNCHANGED = [
    ('j', ';/ i. 5', ['+-+-+-+-+-+\n|0|1|2|3|4|\n+-+-+-+-+-+', 'Value', 'boxed', [5]]),
    ('j', ';/ i. 3 2', ['+---+---+---+\n|0 1|2 3|4 5|\n+---+---+---+', 'Value', 'boxed', [3]]),
    ('j', ";/ 'abc'", ['+-+-+-+\n|a|b|c|\n+-+-+-+', 'Value', 'boxed', [3]]),
    ('j', ';/ 1.5 _ __ 0', ['+---+-+--+-+\n|1.5|_|__|0|\n+---+-+--+-+', 'Value', 'boxed', [4]]),
    ('j', ';/ 2 0 $ 0', ['+++\n|||\n+++', 'Value', 'boxed', [2]]),
    ('j', ';/ <"0 i. 3', ['+---+---+-+\n|+-+|+-+|2|\n||0|||1|| |\n|+-+|+-+| |\n+---+---+-+', 'Value', 'boxed', [3]]),
    ('j', ';/ 1', ['1', 'bool', '', []]),
    ('j', ',/ i. 4 3', ['0 1 2 3 4 5 6 7 8 9 10 11', 'Value', 'integer', [12]]),
    ('j', ',/ i. 2 3 2', [' 0  1\n 2  3\n 4  5\n 6  7\n 8  9\n10 11', 'Value', 'integer', [6, 2]]),
    ('j', ",/ 'ab' ,: 'cd'", ['abcd', 'str', '', []]),
    ('j', ',/ 1 0 1', ['1 0 1', 'Value', 'boolean', [3]]),
    ('j', ',/ 0 4 $ 0', [None, 'Value', 'boolean', [0, 4]]),
    ('j', ",/ 3 0 $ 'a'", [None, 'str', '', []]),
    ('j', ',/ 2 2 $ _. 1 _ __', ['_. 1 _ __', 'Value', 'float', [4]]),
    ('j', ',/ 2 2 $ <"0 i. 4', ['+-+-+-+-+\n|0|1|2|3|\n+-+-+-+-+', 'Value', 'boxed', [4]]),
    ('j', ',&.>/ 1 2 ; 3 4 5 ; 6', ['+-----------+\n|1 2 3 4 5 6|\n+-----------+', 'Value', 'integer', [6]]),
    ('j', ",&.>/ 'ab' ; 'c' ; ''", ['+---+\n|abc|\n+---+', 'str', '', []]),
    ('j', ',&.>/ (i. 0) ; 1 2', ['+---+\n|1 2|\n+---+', 'Value', 'integer', [2]]),
    ('j', ',&.>/ 1 ; 2.5', ['+-----+\n|1 2.5|\n+-----+', 'Value', 'float', [2]]),
    ('j', ",&.>/ 'a' ; 1", "ERROR type error: cannot catenate character and numeric data\n  ,&.>/ 'a' ; 1\n  ^^^^^^^^^^^^^"),
    ('j', ',&.>/ (i. 2 2) ; 1 2', ['+---+\n|0 1|\n|2 3|\n|1 2|\n+---+', 'Value', 'integer', [3, 2]]),
    ('j', ',&.>/ (<1 2) ; <3', 'ERROR type error: cannot catenate boxed and unboxed data; box the other side first\n  ,&.>/ (<1 2) ; <3\n  ^^^^^^^^^^^^^^^^^'),
    ('j', ',&.>/ 1 2 ; 3 4', ['+-------+\n|1 2 3 4|\n+-------+', 'Value', 'integer', [4]]),
    ('j', ',&.>/ 1 0 ; 1', ['+-----+\n|1 0 1|\n+-----+', 'Value', 'boolean', [3]]),
    ('j', "~. 1 ; 2 ; 1 ; 'a' ; 2", ['+-+-+-+\n|1|2|a|\n+-+-+-+', 'Value', 'boxed', [3]]),
    ('j', '~. <"0 ] 1 1 2 3 3', ['+-+-+-+\n|1|2|3|\n+-+-+-+', 'Value', 'boxed', [3]]),
    ('j', '~. (<1.0) , (<1) , <1 + 1e_15', ['+-+\n|1|\n+-+', 'Value', 'boxed', [1]]),
    ('j', '~. (<_.) , <_.', ['+--+\n|_.|\n+--+', 'Value', 'boxed', [1]]),
    ('j', '~. 2 2 $ 1 ; 2 ; 1 ; 2', ['+-+-+\n|1|2|\n+-+-+', 'Value', 'boxed', [1, 2]]),
    ('j', '~. (<0) , <-0.0', ['+-+\n|0|\n+-+', 'Value', 'boxed', [1]]),
    ('j', '~. (<_) , (<__) , <_', ['+-+--+\n|_|__|\n+-+--+', 'Value', 'boxed', [2]]),
    ('j', '~. (< 9223372036854775807) , (< 9223372036854775806) , < 9223372036854775807', ['+-------------------+-------------------+\n|9223372036854775807|9223372036854775806|\n+-------------------+-------------------+', 'Value', 'boxed', [2]]),
    ('j', '~. (<1x) , (<1) , <2r1', ['+-+-+\n|1|2|\n+-+-+', 'Value', 'boxed', [2]]),
    ('j', '~. 0 $ <1', [None, 'Value', 'boxed', [0]]),
    ('j', '~. ,<1', ['+-+\n|1|\n+-+', 'Value', 'boxed', [1]]),
    ('j', "~. (<'ab') , (<'ab') , <'a'", ['+--+-+\n|ab|a|\n+--+-+', 'Value', 'boxed', [2]]),
    ('j', "(1 ; 2 ; 'a') i. 2 ; 'a' ; 3", ['1 2 3', 'Value', 'integer', [3]]),
    ('j', '(<"0 i. 5) i. <"0 ] 4 2 9', ['4 2 5', 'Value', 'integer', [3]]),
    ('j', '((<1.0) , <2) i. (<1 + 1e_15) , <2', ['0 1', 'Value', 'integer', [2]]),
    ('j', '((<_.) , <1) i. (<_.) , <1', ['2 1', 'Value', 'integer', [2]]),
    ('j', '(1 ; 2) e. 2 ; 3', ['0 1', 'Value', 'boolean', [2]]),
    ('j', '(<"0 ] 1 2 3) e. <"0 ] 3 4', ['0 0 1', 'Value', 'boolean', [3]]),
    ('j', '((<0) , <1) i. <-0.0', ['0', 'int', '', []]),
    ('j', '(i. 0) i. <1', ['0', 'int', '', []]),
    ('j', '(0 $ <1) i. 1 ; 2', ['0 0', 'Value', 'integer', [2]]),
    ('j', '(2 2 $ 1 ; 2 ; 3 ; 4) i. 2 2 $ 3 ; 4 ; 1 ; 2', ['1 0', 'Value', 'integer', [2]]),
    ('j', '(1x ; 2) i. 2 ; 1', ['1 0', 'Value', 'integer', [2]]),
    ('j', '((<1r2) , <1) i. (<0.5) , <1', ['0 1', 'Value', 'integer', [2]]),
    ('j', '</.~ 1 ; 2 ; 1 ; 3', ['+-----+---+---+\n|+-+-+|+-+|+-+|\n||1|1|||2|||3||\n|+-+-+|+-+|+-+|\n+-----+---+---+', 'Value', 'boxed', [3]]),
    ('j', '#/.~ <"0 ] 1 1 2 1', ['3 1', 'Value', 'integer', [2]]),
    ('j', '(i. 4) </.~ <"0 ] 1 2 1 2', ['+---+---+\n|0 2|1 3|\n+---+---+', 'Value', 'boxed', [2]]),
    ('j', '</.~ (<1.0) , (<1) , <1 + 1e_15', ['+-------+\n|+-+-+-+|\n||1|1|1||\n|+-+-+-+|\n+-------+', 'Value', 'boxed', [1]]),
    ('j', '</.~ (<_.) , <_.', ['+-------+\n|+--+--+|\n||_.|_.||\n|+--+--+|\n+-------+', 'Value', 'boxed', [1]]),
    ('j', 'i.~ 1 ; 2 ; 1', ['0 1 0', 'Value', 'integer', [3]]),
    ('j', '~: 1 ; 2 ; 1', ['1 1 0', 'Value', 'boolean', [3]]),
    ('j', '(1 ; 2 ; 3) -. <2', ['+-+-+\n|1|3|\n+-+-+', 'Value', 'boxed', [2]]),
    ('j', '(1 ; 2 ; 3) ([ -. -.) 2 ; 4', ['+-+\n|2|\n+-+', 'Value', 'boxed', [1]]),
    ('j', '= 1 ; 2 ; 1', ['1 0 1\n0 1 0', 'Value', 'boolean', [2, 3]]),
    ('j', '(<1 2) i. <1 2', ['0', 'int', '', []]),
    ('j', '(<"1 i. 3 2) i. <0 1', ['0', 'int', '', []]),
    ('j', '(1;2) i. 1', ['2', 'int', '', []]),
    ('j', '1 2 i. <1', ['2', 'int', '', []]),
    ('j', '2 #. 3 4 $ 1 0 1', ['11 6 13', 'Value', 'integer', [3]]),
    ('j', '2 #. 0 3 $ 0', [None, 'Value', 'integer', [0]]),
    ('j', '2 #. 2 0 $ 0', ['0 0', 'Value', 'integer', [2]]),
    ('j', '10 #. 2 3 $ 9 9 9', ['999 999', 'Value', 'integer', [2]]),
    ('j', '1 2 3 #. 2 3 $ 1', ['10 10', 'Value', 'integer', [2]]),
    ('j', '(,2) #. 2 1 $ 1', ['1 1', 'Value', 'integer', [2]]),
    ('j', '2 #. 2 64 $ 1', ['1.84467e19 1.84467e19', 'Value', 'float', [2]]),
    ('j', '2 #. 2 63 $ 1', ['9223372036854775807 9223372036854775807', 'Value', 'integer', [2]]),
    ('j', '_2 #. 2 3 $ 1 1 0', ['2 2', 'Value', 'integer', [2]]),
    ('j', '0 #. 2 2 $ 5', ['5 5', 'Value', 'integer', [2]]),
    ('j', '2 #. 2 2 $ 9223372036854775807 1', ['1.84467e19 1.84467e19', 'Value', 'float', [2]]),
    ('j', '2 #. 2 3 $ 1.5', ['10.5 10.5', 'Value', 'float', [2]]),
    ('j', '2 #. 2 2 $ 1x', ['3 3', 'Value', 'extended', [2]]),
    ('j', '(3#2) #: 0 1 2 7 8 _1', ['0 0 0\n0 0 1\n0 1 0\n1 1 1\n0 0 0\n1 1 1', 'Value', 'integer', [6, 3]]),
    ('j', '(3#2) #: 2 3 $ i. 6', ['0 0 0\n0 0 1\n0 1 0\n\n0 1 1\n1 0 0\n1 0 1', 'Value', 'integer', [2, 3, 3]]),
    ('j', '(2#0) #: 5 _5', ['0  5\n0 _5', 'Value', 'integer', [2, 2]]),
    ('j', '(_1 2) #: 5 _5', ['0 1\n0 1', 'Value', 'integer', [2, 2]]),
    ('j', '(i. 0) #: 1 2', [None, 'Value', 'integer', [2, 0]]),
    ('j', '(,0) #: 9223372036854775807 _9223372036854775808', [' 9223372036854775807\n_9223372036854775808', 'Value', 'integer', [2, 1]]),
    ('j', '(0 _1) #: _9223372036854775808', ['9.22337e18 0', 'Value', 'float', [2]]),
    ('j', '(2 0 _1) #: _9223372036854775808 5', ['0 9.22337e18 0\n0         _5 0', 'Value', 'float', [2, 3]]),
    ('j', '(32#2) #: 1 0 1', ['0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0\n0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 1', 'Value', 'integer', [3, 32]]),
    ('j', '(3#2) #: 1.5 2', ['0 0 1.5\n0 1   0', 'Value', 'float', [2, 3]]),
    ('j', '(3#2) #: 0 $ 0', [None, 'Value', 'integer', [0, 3]]),
    ('j', '(64#2) #: _1 9223372036854775807', ['1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1\n0 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1 1', 'Value', 'integer', [2, 64]]),
    ('j', '(3#2) #: _1 _8 _9 9223372036854775807', ['1 1 1\n0 0 0\n1 1 1\n1 1 1', 'Value', 'integer', [4, 3]]),
    ('j', '(_2 3) #: _7 7 _9223372036854775808', ['_1 2\n 0 1\n_1 1', 'Value', 'integer', [3, 2]]),
    ('j', '(2 _2 2) #: i: 4', ['1  0 0\n1  0 1\n0 _1 0\n0 _1 1\n0  0 0\n0  0 1\n1 _1 0\n1 _1 1\n1  0 0', 'Value', 'integer', [9, 3]]),
    ('j', '(1 1) #: 5 _5', ['0 0\n0 0', 'Value', 'integer', [2, 2]]),
    ('j', '(64#2) #: _9223372036854775808', ['1 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0 0', 'Value', 'integer', [64]]),
    ('j', '(2 0 2) #: _5 5', ['0 _3 1\n0  2 1', 'Value', 'integer', [2, 3]]),
    ('j', '(10 10) #: 2 2 $ _99 99 123 _123', ['0 1\n9 9\n\n2 3\n7 7', 'Value', 'integer', [2, 2, 2]]),
    ('j', '1 |."1 i. 3 4', ['1  2  3 0\n5  6  7 4\n9 10 11 8', 'Value', 'integer', [3, 4]]),
    ('j', '_1 |."1 i. 3 4', [' 3 0 1  2\n 7 4 5  6\n11 8 9 10', 'Value', 'integer', [3, 4]]),
    ('j', '5 |."1 i. 2 3', ['2 0 1\n5 3 4', 'Value', 'integer', [2, 3]]),
    ('j', '1 |."1 i. 2 0', [None, 'Value', 'integer', [2, 0]]),
    ('j', '1 |."1 ] 2 2 $ \'abcd\'', ['ba\ndc', 'Value', 'character', [2, 2]]),
    ('j', '(,1) |."1 i. 2 3', ['1 2 0\n4 5 3', 'Value', 'integer', [2, 3]]),
    ('j', '1 |."1 i. 2 2 2', ['1 0\n3 2\n\n5 4\n7 6', 'Value', 'integer', [2, 2, 2]]),
    ('j', '1 |."1 ] 2 2 $ <"0 i. 4', ['+-+-+\n|1|0|\n+-+-+\n|3|2|\n+-+-+', 'Value', 'boxed', [2, 2]]),
    ('j', '1 2 |."1 i. 2 3', 'ERROR length error: rotate has 2 amounts for an argument of rank 1\n  1 2 |."1 i. 2 3\n  ^^^^^^^^^^^^^^^'),
    ('j', '1 |."1 ] 2 3 $ 1.5 _. _', ['_. _ 1.5\n_. _ 1.5', 'Value', 'float', [2, 3]]),
    ('j', '9223372036854775807 |."1 i. 2 3', ['1 2 0\n4 5 3', 'Value', 'integer', [2, 3]]),
    ('j', "/: 'b' ; 'a' ; 'ab' ; '' ; 'A'", ['3 4 1 0 2', 'Value', 'integer', [5]]),
    ('j', "\\: 'b' ; 'a' ; 'ab' ; '' ; 'A'", ['2 0 1 4 3', 'Value', 'integer', [5]]),
    ('j', "/: 1 ; 'a' ; 2 3 ; (i. 0) ; ''", ['0 3 4 2 1', 'Value', 'integer', [5]]),
    ('j', '/: 3 ; 1 2 ; 1 ; 0 1 ; (,1) ; 1 0 1', ['2 0 3 4 5 1', 'Value', 'integer', [6]]),
    ('j', "/: 2 2 $ 'b' ; 'a' ; 'a' ; 'c'", ['1 0', 'Value', 'integer', [2]]),
    ('j', "/: (<'ab') , (<2 2 $ 'a') , <'b'", ['2 0 1', 'Value', 'integer', [3]]),
    ('j', "/: 'a' ; (<'b') ; 'c'", ['0 2 1', 'Value', 'integer', [3]]),
    ('j', '/: 9223372036854775807 ; _9223372036854775808 ; 0', ['1 2 0', 'Value', 'integer', [3]]),
    ('j', '/: 1 ; 0 ; 1 0', ['1 0 2', 'Value', 'integer', [3]]),
    ('j', "/: 'ba' ; 'b' ; 'bb'", ['1 0 2', 'Value', 'integer', [3]]),
    ('j', "/: ('a';'b') ; 'c'", ['1 0', 'Value', 'integer', [2]]),
    ('j', "/:~ 'pear' ; 'apple' ; 'fig'", ['+-----+---+----+\n|apple|fig|pear|\n+-----+---+----+', 'Value', 'boxed', [3]]),
    ('j', '/: (1;2) , <1.5', ['0 2 1', 'Value', 'integer', [3]]),
    ('apl', ',/ (1 2)(3 4 5)(6)', [' 1 2 3 4 5 6 ', 'Value', 'integer', [6]]),
    ('apl', '⊃,/ (1 2)(3 4 5)(6)', ['1 2 3 4 5 6', 'Value', 'integer', [6]]),
    ('apl', ",/ 'ab' 'c' ''", [' abc ', 'str', '', []]),
    ('apl', ',/ 1 2 3', [' 1 2 3 ', 'Value', 'integer', [3]]),
    ('apl', ',/ (1 2)(3.5 4)', [' 1 2 3.5 4 ', 'Value', 'float', [4]]),
    ('apl', ",/ 'ab' (1 2)", [' ab 1 2 ', 'Value', 'boxed', [4]]),
    ('apl', ',/ (2 2⍴1)(1 2)', [' 1 1 1 \n 1 1 2 ', 'Value', 'integer', [2, 3]]),
    ('apl', ',/ (⊂1 2)(⊂3)', ['  1 2  3  ', 'Value', 'boxed', [2]]),  # the strand's items stand enclosed
    ('apl', ',/ ⍬ ⍬', ['  ', 'Value', 'integer', [0]]),
    ('apl', ',/ (0 1)(1)', [' 0 1 1 ', 'Value', 'integer', [3]]),
    ('apl', '≢∪ ⊂¨ 1 1 2', ['2', 'int', '', []]),
    ('apl', '∪ (1 2)(1 2)(3)', [' 1 2  3 ', 'Value', 'boxed', [2]]),
    ('apl', '(1 2)(3) ⍳ (3)(1 2)(4)', ['2 1 3', 'Value', 'integer', [3]]),
    ('apl', '(1 2)(3) ∊ (3)(5)', ['0 1', 'Value', 'boolean', [2]]),
    ('apl', '∪ (⊂1.0),(⊂1+1E¯15)', ['1', 'Value', 'float', [1]]),
    ('apl', '1⌽ 2 3⍴⍳6', ['2 3 1\n5 6 4', 'Value', 'integer', [2, 3]]),
    ('apl', '2⊥ 3 2⍴1 0 1', ['6 3', 'Value', 'integer', [2]]),
]


def outcome(lang, source):
    try:
        r, d = ririvud.compile(lang, source).run([], None, True)
    except ririvud.VornError as e:
        return "ERROR " + e.args[0]
    return [d, type(r).__name__, str(getattr(r, "dtype", "")), list(getattr(r, "shape", []) or [])]


@pytest.mark.parametrize("lang, source, expected", UNCHANGED)
def test_whole_array_paths_give_what_the_cells_gave(lang, source, expected):
    assert outcome(lang, source) == expected


# Programs whose fusion decisions the pass must keep: the names inlined and a digest of the
# whole explanation.
FUSION = [
    ('j', 'a =: 1 + {x}\nb =: a * 2\nc =: b - a\nc', 'inlined into kernels: a, b, c (elided; errors guarded by tally)', '2cf508119861a993cbd7b957ceca26d6d1827331648887b850c65faf517fb591'),
    ('j', 'a =: 1 + {x}\nb =: a * 2\na =: 5\nb + a', '', '89433490a7bb118469119272e890f0e0ca1683bca12f23fc48f58a968c9a7cd7'),
    ('j', 'a =: 1 + {x}\nb =: a * 2\necho a\nb', '', '31440f8231ff44a892105e38965aba63c18ab623adbdbee20d677ed4bcdcf6a4'),
    ('j', 'a0 =: 1 + {x}\na1 =: a0 * 2\na2 =: a1 * 2\na3 =: a2 * 2\na4 =: a3 * 2\na5 =: a4 * 2\na6 =: a5 * 2\na7 =: a6 * 2\na8 =: a7 * 2\na9 =: a8 * 2\na10 =: a9 * 2\na11 =: a10 * 2\na11', 'inlined into kernels: a0, a1, a2, a3, a4, a5, a6, a7, a8, a9, a10, a11 (elided; errors guarded by tally)', '13b08079d74c13b5884871e257d20f1408b5f194d6bf6219088286791554533f'),
    ('j', 'a =: 1 + {x}\nb =: 2 * {x}\na', '', '449ab13eedf795f14c61e5865172e0c13077b403b9de8f45a31a59992ae67c17'),
    ('j', 'a =: 1 + {x}\n(a * a) + a', 'inlined into kernels: a (elided; errors guarded by tally)', 'a616a1a2417d34c392d34e972a6e83f8af3e12abdfac55f974991c1dc720b7c3'),
    ('j', 'a =: 1 + {x}\nb =: +/ a\nc =: a - b\nc', 'inlined into kernels: a, c (elided; errors guarded by tally)', '973ea3ffd30905185f8fc64cdedb73c5b0053d741498b9d571edc9e3b2806abc'),
    ('j', 'a =: {x} + 1\nb =: a + 1\nx =: 3\nb', 'inlined into kernels: a, b (elided; errors guarded by tally)', '05f4e11f276b21839f34574239d45bf9469785443f2e28ae1e3b40c975dda182'),
    ('j', 'a =: 1 + {x}\nb =: (2 * a) + 3\nc =: a + b\nd =: c * c\nd - a', 'inlined into kernels: a, b, c, d (elided; errors guarded by tally)', '0b78465eaffe6fd7b2b9a3d274a9feba11f909cfd984ea182891b4e8a4d82cfb'),
    ('apl', 'a←1+{x}\nb←a×2\nc←b-a\nc', 'inlined into kernels: a, b, c (elided; errors guarded by tally)', 'de9cbca6a52b84a67ac08d029b15bf12b3e582a39b8f6993dd33490e1c0b5d6b'),
    ('apl', 'a←1+{x}\nb←a×2\na←5\nb+a', '', '0b3b7a5c96ee1146e818a25485ab63bbe7da78bc513445a69ad4f6d54662a0ab'),
    ('apl', 'a0←1+{x}\na1←a0×2\na2←a1×2\na3←a2×2\na4←a3×2\na5←a4×2\na6←a5×2\na7←a6×2\na8←a7×2\na9←a8×2\na9', 'inlined into kernels: a0, a1, a2, a3, a4, a5, a6, a7, a8, a9 (elided; errors guarded by tally)', 'a03532a59bdbdc6ac5574d7f3db890a7ac9b422f3f353425e05649bece087a7c'),
]


@pytest.mark.parametrize("lang, source, inlined, digest", FUSION)
def test_fusion_decisions_unchanged(lang, source, inlined, digest):
    text = ririvud.compile(lang, source).explain()
    assert ([x for x in text.splitlines() if x.startswith("inlined")] or [""])[0] == inlined
    assert hashlib.sha256(text.encode()).hexdigest() == digest


def both_ways(lang, source):
    """The program as written and with its appends spelled so that they take the general path."""
    plain = source.replace(' , ', ' (,"_) ') if lang == "j" else source.replace("a,", "a{⍺,⍵}")
    # A message quotes the source, which differs: its first line is compared.
    first = lambda o: o.split("\n")[0] if isinstance(o, str) else o  # noqa: E731
    return first(outcome(lang, source)), first(outcome(lang, plain))


LOOP = "3 : 0 ''\n{init}\nfor_i. i. 6 do. a =. a , {x} end.\na\n)"


@pytest.mark.parametrize("init, x", [
    ("a =. 0 1", "i"), ("a =. 0 1", "1"), ("a =. 1 0", "i"), ("a =. 1.5", "i"), ("a =. 1.5 _", "_."),
    ("a =. 1.5", "-0.0"), ("a =. 'ab'", "'c'"), ("a =. 'ab'", "'cd'"), ("a =. 'ab'", "i"), ("a =. i. 0", "i"),
    ("a =. 9223372036854775807", "_9223372036854775808"), ("a =. 0 1", "a"), ("a =. 0 1", "2 2 $ i"),
    ("a =. <1", "<i"), ("a =. 1 2", "1x"), ("a =. 0 1", "i. i"), ("a =. ''", "'x'"), ("a =. 1 2", "1.5 __"),
])
def test_append_in_a_loop_as_the_general_path(init, x):
    new, old = both_ways("j", LOOP.format(init=init, x=x))
    assert new == old


@pytest.mark.parametrize("lang, source", [
    # other names, boxes and a list of boxes keep the values they were given
    ("j", "3 : 0 ''\na =. 0 1\nb =. a\nc =. <a\nfor_i. i. 5 do. a =. a , i end.\nb ; c ; a\n)"),
    ("j", "3 : 0 ''\na =. 0 1\nl =. 0 $ <0\nfor_i. i. 4 do.\nl =. l , <a\na =. a , i\nend.\nl ; a\n)"),
    ("j", "a =: 0 1\nb =: a\na =: a , 2\na =: a , 3\na ; b"),
    ("j", "3 : 0 ''\na =: 0 1\nf =. 3 : 'a =: a , y'\nf 5\nf 6\na\n)"),
    ("j", "3 : 0 ''\na =. 1 2\na =. a , (a =. 7 8)\na\n)"),
    ("apl", "a←0 1\nb←a\na←a,2\na←a,3\na b"),
    ("apl", "a←'ab'\na←a,'c'\na←a,1\na"),
    ("apl", "a←⍬\na←a,1\na←a,2.5\na"),
])
def test_appends_leave_shared_values_alone(lang, source):
    new, old = both_ways(lang, source)
    assert new == old


def test_append_leaves_arguments_and_returned_values_alone():
    arg = np.arange(3)
    k = ririvud.compile("j", "3 : 0 {p}\na =. y\nfor_i. i. 3 do. a =. a , i end.\ny ; a\n)")
    first = k.run([arg], None, False)[0].tolist()
    assert first == [[0, 1, 2], [0, 1, 2, 0, 1, 2]]
    assert arg.tolist() == [0, 1, 2]
    assert k.run([arg], None, False)[0].tolist() == first  # the kernel's own constants stay as compiled
    made = run_j("a =: i. 3\na")
    back = ririvud.compile("j", "3 : 0 {v}\na =. y\na =. a , 9\na =. a , 8\ny ; a\n)").run([made], None, False)[0]
    assert back.tolist() == [[0, 1, 2], [0, 1, 2, 9, 8]]
    assert made.tolist() == [0, 1, 2]
    apl = ririvud.compile("apl", "a←{p}\na←a,7\na←a,8\na")
    assert apl.run([arg], None, False)[0].tolist() == [0, 1, 2, 7, 8]
    assert arg.tolist() == [0, 1, 2]


# Lists of boxes beyond a few items, so that hashing, chains of equal contents and the
# first-match rule all run: each search against the pairwise match table.
BOXES = ("y =: (<\"0 ] 7 | i. 60) , (<\"1 ] 30 2 $ 'abcde') , (<\"0 ] 3 | i. 20x) , (<\"0 ] 5 | i. 20) , "
         "(<\"1 ] 10 2 $ i. 4) , (< <1) , (< <1) , (<1r2) , (<0.5) , (<1) , < i. 0\n")


@pytest.mark.parametrize("check", [
    "(~. y) -: y #~ (i. # y) = (y -:\"0/ y) i.\"1 ] 1",
    "(y i. y) -: (y -:\"0/ y) i.\"1 ] 1",
    "((|. y) i. y) -: (y -:\"0/ |. y) i.\"1 ] 1",
    "((5 }. y) e. 40 {. y) -: +./\"1 (5 }. y) -:\"0/ 40 {. y",
    "(</.~ y) -: ((y -:\"0/ y) i.\"1 ] 1) </. y",
    "(#/.~ y) -: +/\"1 (~. y) -:\"0/ y",
])
def test_box_search_matches_pairwise_table(check):
    assert run_j(BOXES + check) == 1


def test_box_search_under_tolerance_and_with_nan():
    # Boxed floats compare tolerantly, pair by pair; a boxed NaN is the same box under nub and
    # match, and is found by no search.
    src = "y =: (<1.0) , (<1 + 1e_14) , (<2) , (<_.) , (<_.) , <1 + 1e_9\n"
    assert run_j(src + "(~. y) -: y #~ (i. # y) = (y -:\"0/ y) i.\"1 ] 1") == 1
    assert run_j(src + "y i. y").tolist() == [0, 0, 2, 6, 6, 5]
