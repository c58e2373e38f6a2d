"""Loop steps on atoms: a local's atom written in place, tests of control words read from two
atoms, calls whose frames are reused, for. names bound by slot. Whatever else holds an atom
(another name, a box, a list, the caller, Python) keeps the value it had."""
import threading

import numpy as np
import pyarrow as pa
import pytest

import ririvud
from conftest import display_of, error_of, first_line


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # another name, a box and a list made from the atom before the step keep its old value
        ("j", "f =: 3 : 0\ns =. 5\nt =. s\nb =. <s\nl =. s , s\ns =. s + 1\ns =. s + 1\ns ; t ; b ; l\n)\nf 0",
         "+-+-+---+---+\n|7|5|+-+|5 5|\n| | ||5||   |\n| | |+-+|   |\n+-+-+---+---+"),
        ("apl", "∇r←F n;i;k;b\ni←0 ⋄ k←⍬ ⋄ b←⍬\n:While i<n\ni←i+1 ⋄ k←k,i ⋄ b←b,⊂i\n:EndWhile\nr←i k b\n∇\nF 3",
         " 3  1 2 3  1 2 3 "),
        # boxes of the loop's own atoms, each step's index and item kept apart
        ("j", "f =: 3 : 0\nb =. 0$a:\nfor_v. 10 20 30 do. b =. b , (<v) , <v_index end.\nb\n)\nf 0",
         "+--+-+--+-+--+-+\n|10|0|20|1|30|2|\n+--+-+--+-+--+-+"),
        ("j", "f =: 3 : 0\nk =. 0\nfor_v. 4 5 6 do. k =. v_index end.\nk , v_index\n)\nf 0", "2 2"),
        # items of boolean and float lists, kept whole while the loop goes on
        ("j", "f =: 3 : 0\nb =. 0$a:\ns =. 0\nfor_v. 1 0 1 do. b =. b , <v\ns =. s + v end.\nb ; s ; v\n)\nf 0",
         "+-------+-+-+\n|+-+-+-+|2|1|\n||1|0|1|| | |\n|+-+-+-+| | |\n+-------+-+-+"),
        ("j", "f =: 3 : 0\nl =. 0$0\nfor_v. 0.5 1.5 2.5 do. l =. l , v\nv =. v * 2 end.\nl , v\n)\nf 0", "0.5 1.5 2.5 5"),
        ("apl", "∇r←F n;v\nr←⍬\n:For v :In n\nr←r,v ⋄ v←v+1\n:EndFor\nr←r,v\n∇\nF 0.5 1.5 2.5", "0.5 1.5 2.5 3.5"),
        # an atom that overflows, turns float, or compares to a boolean: the step's kind changes
        ("j", "f =: 3 : 0\ns =. 9223372036854775806\ns =. s + 1\ns =. s + 1\ns\n)\nf 0", "9.22337e18"),
        ("j", "f =: 3 : 0\ns =. 1\ns =. s + 0.5\ns =. s * 2\ns\n)\nf 0", "3"),
        ("apl", "∇r←F n;b;i\nb←0 ⋄ i←0\n:While i<n ⋄ i←i+1 ⋄ b←b<1 ⋄ :EndWhile\nr←b,i\n∇\nF 5", "1 5"),
        ("j", "f =: 3 : 0\nb =. 1\nb =. b * 2\nb =. b - 2\nb\n)\nf 0", "0"),
        # the value a definition returns is its own, not the frame's slot
        ("j", "f =: 3 : 0\ns =. y\ns =. s + 1\n)\n(f 1) , f 2", "2 3"),
        ("apl", "∇r←F n\nr←n\nr←r+1\n∇\n(F 1),F 2", "2 3"),
        # executed text that binds, rebinds or erases the loop's names between steps
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. i. 4 do. s =. s + i\n\". 'i =. 100'\ns =. s + i end.\ns\n)\nf 0", "406"),
        ("j", "f =: 3 : 0\nr =. ''\nfor_i. i. 3 do. r =. r , i\n4!:55 <'i'\nr =. r , 4!:0 <'i' end.\nr\n)\nf 0",
         "0 _1 1 _1 2 _1"),
        ("j", "f =: 3 : 0\ns =. 1\n4!:55 <'s'\n\". 's =. 5'\ns =. s + 1\ns\n)\nf 0", "6"),
        ("apl", "∇r←F n;i\ni←0\n:While i<n ⋄ ⍎'i←i+1' ⋄ :EndWhile\nr←i\n∇\nF 4", "4"),
        # tests of control words: a non-boolean atom, a tolerant comparison of floats
        ("j", "f =: 3 : 0\nif. y - 1 do. 'yes' else. 'no' end.\n)\n(f 1) ; f 3", "+--+---+\n|no|yes|\n+--+---+"),
        ("j", "f =: 3 : 0\nif. 1 = 1 + 1e_15 do. 1 else. 0 end.\n)\nf 0", "1"),
        ("j", "f =: 3 : 0\nn =. 0\nwhile. n < 2.5 do. n =. n + 1 end.\n)\nf 0", "3"),
        ("apl", "∇r←F n\nr←0\n:While n ⋄ n←n-1 ⋄ r←r+1 ⋄ :EndWhile\n∇\nF 4", "4"),
        ("apl", "∇r←F n\nr←0\n:Repeat ⋄ r←r+1 ⋄ :Until r≥n\n∇\nF 3", "3"),
        ("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 20", "6765"),
        ("apl", "{⍵=0:'zero' ⋄ ⍵-1:'other' ⋄ 'one'}¨0 1", " zero one "),
        ("j", "f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf 20", "6765"),
        # a ∇ result set only on some calls, and frames reused by calls that end in errors
        ("apl", "∇r←F n\n:If n>0 ⋄ r←n ⋄ :EndIf\n∇\nF 2", "2"),
        ("j", "f =: 3 : 0\nif. y > 0 do. y + f y - 1 else. 0 end.\n)\nh =: 3 : 0\ntry. f 'a' catch. f y end.\n)\nh 4", "10"),
    ],
)
def test_atom_steps(lang, source, display):
    assert display_of(lang, source) == display


@pytest.mark.parametrize(
    "lang, source, message",
    [
        ("apl", "{⍵-1:'a' ⋄ 'b'} 3", "domain error: a guard's condition must be a single 0 or 1"),
        ("apl", "∇r←F n\nr←0\n:If n+0.5 ⋄ r←1 ⋄ :EndIf\n∇\nF 1", None),
        ("j", "f =: 3 : 0\ns =. 0\nfor_i. i. y do. s =. s + 'a' end.\n)\nf 3", "type error: cannot mix character and numeric data"),
        ("j", "f =: 3 : 0\nif. 'a' < 1 do. 1 end.\n)\nf 0", "type error: cannot compare character and numeric data"),
    ],
)
def test_atom_step_errors(lang, source, message):
    """The errors the whole-array path gives, where the atom path declines."""
    if message is None:
        assert display_of(lang, source) == "1"
        return
    assert first_line(error_of(lang, source)).startswith(message)


def test_input_atoms_are_never_written():
    """An argument from NumPy is read where it lies: the first step makes the local its own."""
    k = ririvud.compile("j", "f =: 3 : 0\ny =. y + 1\ny =. y + 1\n)\nf {y}")
    y = np.array(5, dtype=np.int64)
    assert k.run([y], None, True)[0] == 7
    assert y == 5
    apl = ririvud.compile("apl", "∇r←F n\nn←n+1 ⋄ n←n+1 ⋄ r←n\n∇\nF {y}")
    assert apl.run([y], None, True)[0] == 7
    assert y == 5


def test_loop_results_leave_for_numpy_and_arrow():
    """Atoms a loop wrote in place, exported after the run, and kept while the kernel runs again."""
    k = ririvud.compile("j", "f =: 3 : 0\ns =. 0\nfor_i. i. y do. s =. s + i end.\ns , s\n)\nf {y}")
    first = k.run([np.int64(100)], None, False)[0]
    second = k.run([np.int64(10)], None, False)[0]
    assert first.tolist() == [4950, 4950]
    assert pa.array(first).to_pylist() == [4950, 4950]
    assert np.asarray(pa.array(first)).tolist() == [4950, 4950]
    assert second.tolist() == [45, 45]
    atom = ririvud.compile("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\nF {y}")
    got = [atom.run([np.int64(n)], None, False)[0] for n in (3, 4)]
    assert [g.tolist() if hasattr(g, "tolist") else g for g in got] == [6, 10]


def test_loops_on_threads():
    """Each thread's run has its own frames and atoms."""
    k = ririvud.compile("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\nF {y}")
    j = ririvud.compile("j", "f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf {y}")
    errors = []

    def work(n):
        try:
            for _ in range(5):
                assert k.run([np.int64(n)], None, True)[0] == n * (n + 1) // 2
                assert j.run([np.int64(15)], None, True)[0] == 610
        except AssertionError as e:  # pragma: no cover - reported below
            errors.append(e)

    threads = [threading.Thread(target=work, args=(1000 + t,)) for t in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors


@pytest.mark.parametrize(
    "lang, source, display",
    [
        # the value an if. statement's chosen block leaves as an atom is the definition's value
        ("j", "f =: 3 : 0\nif. y > 1 do. a =. y % 2 else. a =. 1 + 3 * y end.\n)\n(f 4) , (f 3) , f 1", "2 1.5 4"),
        ("j", "f =: 3 : 0\nb =. 5\nif. y do. b =. b + 1 end.\n)\n(f 1) ; f 0", "+-++\n|6||\n+-++"),
        ("j", "f =: 3 : 0\nn =. 0\nwhile. n < y do. if. 2 | n do. n =. n + 3 else. n =. n + 1 end. end.\n)\nf 10", "12"),
        ("j", "f =: 3 : 0\nfor_i. i. y do. if. i = 2 do. 'two' return. end. end.\n'none'\n)\n(f 5) ; f 1",
         "+---+----+\n|two|none|\n+---+----+"),
        ("apl", "∇r←F n\n:If n>1 ⋄ r←n÷2 ⋄ :Else ⋄ r←1+3×n ⋄ :EndIf\n∇\n(F 4),(F 3),F 1", "2 1.5 4"),
    ],
)
def test_if_blocks_keep_their_values(lang, source, display):
    assert display_of(lang, source) == display
