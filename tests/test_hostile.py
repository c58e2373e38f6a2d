"""Hostile programs and arguments: every one ends in a clear error or the right answer.

Each row runs in its own interpreter, so a crash or a hang fails that row instead of taking the
test run down with it.
"""
import os
import signal
import subprocess
import sys
import textwrap
import threading
import time

import pytest

from conftest import SANITIZED

# The child prints one line: "ok <repr>" for a value, "<ExceptionType> <first line>" otherwise.
PRELUDE = textwrap.dedent(
    """
    import sys, ririvud
    def j(src, *args, display=False):
        return ririvud.compile("j", src).run(list(args), None, display)[0]
    def apl(src, *args, display=False):
        return ririvud.compile("apl", src).run(list(args), None, display)[0]
    def report(f):
        try:
            r = f()
        except Exception as e:
            msg = str(e.args[0]) if e.args else ""
            print(type(e).__name__, msg.split("\\n", 1)[0])
        else:
            print("ok", repr(r))
    """
)


def child(body, env=None, timeout=120):
    code = PRELUDE + textwrap.dedent(body)
    full_env = dict(os.environ)
    full_env.update(env or {})
    proc = subprocess.run(
        [sys.executable, "-c", code], env=full_env, capture_output=True, text=True, timeout=timeout
    )
    assert proc.returncode == 0, f"the child died ({proc.returncode}): {proc.stderr[-2000:]}"
    return proc.stdout.strip()


CEILING = "limit error: a result of"

# (what is run, the start of the line the child prints)
ROWS = [
    # Huge but empty arrays: every product or sum of axis lengths is checked.
    ("j(']\\\\ i. 1e18 0')", "VornError limit error"),
    ("j('2 <\\\\ i. 1e18 0')", "VornError limit error"),
    ("j('(+/ .*)~ i. 1e18 0')", "VornError limit error: a frame of 1000000000000000000 cells"),
    ("j('|: i. _9223372036854775808 0')", "VornError limit error"),
    # Found by fuzzing: a reversed axis beside an empty one divided by the empty length.
    ("j('i. 0 _6').shape", "ok (0, 6)"),
    ("j('i. _6 0 _2').shape", "ok (6, 0, 2)"),
    # Found by fuzzing: each atom of a list assembled from many cells was sliced from its
    # pieces one by one, in time that grew with the square of the length.
    ("j('# ;;; 3 522222 $ 2')", "ok 1566666"),
    ("j('# <\"0 ; <\"0 i. 500000')", "ok 500000"),
    ("j('|: ,~ i. 9223372036854775807 0')", "VornError limit error"),
    ("j('$ ,~ i. 9223372036854775807 0')", "VornError limit error"),
    ("j('0 /: i. 9223372036854775807 0')", "VornError limit error"),
    # A scalar divided by a matrix of many rows and no columns stands for a column of that many rows.
    ("j('0 %. 1e18 0 $ 0')", "VornError limit error"),
    # Boolean inserts over items without atoms (a division by the atom count once).
    ("j('$ +./ 5 0 $ 0').tolist()", "ok [0]"),
    ("j('$ </ 2 0 $ 1').tolist()", "ok [0]"),
    ("j('$ ~:/ 3 2 0 $ 0').tolist()", "ok [2, 0]"),
    ("apl('⍴∨/ 5 0⍴0').tolist()", "ok [5]"),
    ("j('A. i. 1e18 0')", "VornError limit error"),
    ("j('$ 9223372036854775807 {. 1')", "VornError " + CEILING),
    ("j('$ _9223372036854775807 {. 1')", "VornError " + CEILING),
    ("apl('⍴ 9223372036854775807 ↑ 1')", "VornError " + CEILING),
    ("apl('⍋ 9223372036854775807 0⍴0')", "VornError limit error"),
    ("apl('⍉ x⍪x←9223372036854775807 0⍴0')", "VornError limit error"),
    ("j('i. 10 _9223372036854775808 0').tolist()", "VornError limit error"),
    ("j('i. 4294967296 0 65536').tolist()", "VornError limit error: the nested list would hold more than"),
    ("j('i. 3 0 4294967296').tolist()", "ok [[], [], []]"),
    ("j('$ i. 4294967296 0 65536').tolist()", "ok [4294967296, 0, 65536]"),
    # Deep boxes: built, kept, compared, shown and freed without running out of stack.
    ("j('<^:100000 ]1')", "ok True"),
    ("j('x =: <^:100000 ]1\\n0')", "ok False"),
    ("j('(<^:100000 ]1) -: <^:100000 ]1')", "VornError limit error"),
    ("j('(<^:300 ]1) -: <^:300 ]1')", "ok True"),
    ("j('(<^:300 ]1) -: <^:300 ]2')", "ok False"),
    ("j('<^:100000 ]1', display=True)", "VornError limit error"),
    ("j('<^:a: 1')", "VornError limit error"),
    ("apl('≢⊂⍣100000⊢1 2')", "ok 1"),
    ("apl('≡⊂⍣100000⊢1 2')", "ok 100001"),
    ("j('<^:100000 ] 7')", "ok 7"),
    # Deep program text is refused while compiling.
    ("ririvud.compile('j', '+' + '@+' * 10000)", "VornError limit error"),
    ("ririvud.compile('j', '(' * 100000 + '2' + ')' * 100000).run([], None, False)[0]", "ok 2"),
    ("ririvud.compile('apl', '1' + '[1]' * 5000)", "VornError limit error"),
    ("ririvud.compile('apl', ':If 1\\n' * 5000 + '1')", "VornError limit error"),
    ("ririvud.compile('apl', '{' * 100000 + '1' + '}' * 100000)", "VornError limit error"),
    # Arguments that contain themselves or nest past any sensible depth.
    ("(lambda l: (l.append(l), j('#', l)))([])", "VornError"),
    ("(lambda t: j('#', t))(__import__('functools').reduce(lambda a, _: [a], range(20000), 1))", "VornError"),
    ("(lambda d: j('#', d))({'x': 1})", "TypeError"),
    # An array interface whose element count wraps is refused before anything is allocated.
    (
        "j('#', type('A', (), {'__array_interface__': {'shape': (2**62,), 'typestr': '<u1', "
        "'data': (8, False), 'version': 3}})())",
        "VornError",
    ),
    (
        "j('#', type('A', (), {'__array_interface__': {'shape': (2**32, 2**32, 2), 'typestr': '<u1', "
        "'data': (8, False), 'version': 3}})())",
        "VornError",
    ),
    # Growth without end stops early.
    ("j(',:^:_ ]1')", "VornError limit error"),
    # Find with a pattern axis of length 0: a start is still an index of y, never one past it.
    ("apl('(0 3⍴0) ⍷ 2 3 4⍴0').tolist() == [[[1, 1, 0, 0]] * 3] * 2", "ok True"),
    ("j('(0 1$0) E. 3 400$0').tolist() == [[1] * 400] * 3", "ok True"),
    ("apl(\"(0 0⍴'') ⍷ 3 400⍴'a'\").tolist() == [[1] * 400] * 3", "ok True"),
    ("j('(3 0$0) E. 3 4$0').tolist()", "ok [[True, True, True, True], [False, False, False, False], [False, "),
    ("j('(0 2 0$0) E. 2 3 2$0').tolist() == [[[1, 1], [1, 1], [0, 0]]] * 2", "ok True"),
    # Ordering boxes nested past what the stack holds.
    ("j('y =: <^:10000 ] 1\\n(,y) I. y')", "VornError limit error"),
    ("j('y =: <^:10000 ] 1\\n/: y , y')", "VornError limit error"),
    ("apl('X←⊂⍣10000 ⊢ ,1 ⋄ ⍋ X X')", "VornError limit error"),
    ("j('y =: <^:10000 ] 1\\n/:~ y , y')", "VornError limit error"),
    # A memo over boxes that share one value exponentially often keys it in bounded time.
    ("j('$ <^:22^:2 2 M.^:22^:2 M.^:2\"] 1').tolist()", "ok [2]"),
    # A constant phrase too large to fold while compiling is left to the run.
    ("j('+/-/\\\\ %(e.2. 9 2 ,/ 22-/\\\\33720$07 0 ) \\\\4')", "VornError not supported yet"),
    ("j('+/-/\\\\ %(+/ % # e.2. 9 2 ,-/\\\\/ +:-/\\\\33720$07 0 ) \\\\_.4')", "VornError not supported yet"),
    ("j('((9 2 ,-/\\\\/ +:-/\\\\ 5000$07 0) + 0 * ]) 1').tolist()", "ok [9, 2]"),
    ("j('# ((i. 2e7) + ]) 1')", "ok 20000000"),
    ("j('+/ , (e. 300 $ < i. 3) ,: e. 300 $ < 1 2')", "ok 450000"),
    # A frame of many axes whose product passes 2^64 (100^32 wraps to 0) is not taken for an empty one.
    ("j('$ 0 (] F:. (;:\\)) 67 $ 100').tolist()[:3]", "ok [67, 1, 100]"),
    # An empty result of rank 10^6 converts to a list in time that follows the rank.
    ("len(j('f =: i.\\nf f i. 5e5').tolist())", "ok 0"),
    # A result of rank 100000 converts to nested lists without recursion on the rank.
    ("(lambda v: [v := v[0] for _ in range(100000)][-1])(j('(1e5 $ 1) $ 2').tolist())", "ok 2"),
    # Found by fuzzing: a few thousand copies of one integer of millions of bits passed no
    # element ceiling and took gigabytes; the digits of exact numbers have a budget of bytes.
    ("j('# 8928 $ 2x^3500000')", "VornError limit error: the result is too large to allocate"),
    ("j('# 8928 # 2x^3500000')", "VornError limit error: the result is too large to allocate"),
    ("j('# 8928 $ 2r3^1000000')", "VornError limit error: the result is too large to allocate"),
    ("j('# (2x^3500000) * 1 + i. 8928')", "VornError limit error: the result is too large to allocate"),
    ("apl('≢8928⍴2*3500000')", "ok 8928"),  # floats: an infinity, copied as any float
    ("[j('# 400 $ 2x^3500000'), j('# 400 # 2r3^1000000'), j('(! 2000x) = */ 1 + i. 2000x')]", "ok [400, 400, True]"),
    # Found by fuzzing: each step of an insert tabled an empty array with itself, doubling its axes
    # without an element; compiling it took all memory.
    ("j('+/ %(+/ %*/\\\\ &#:: ]0 i.\\\\  92133*/~\\\\/\\\\  0) /\\\\ &8\\\\')",
     "VornError not supported yet"),
    ("j('$ 92133*/~\\\\/\\\\ 0').tolist()", "ok [0, 0]"),
    # Found by fuzzing: keys of empty items, more of them than any element ceiling, each given a
    # position of its group.
    ("j('# (1e18 0$0) </. 1e18 0$0')", "VornError limit error"),
    ("j('(1e18 0$0) #/. 1e18 0$0')", "VornError limit error"),
    ("apl('{≢⍵}⌸1e18 0⍴0')", "VornError limit error"),
    ("apl('⍴{⊂⍵}⌸1e18 0⍴0')", "VornError limit error"),
    ("j('# (3 0$0) </. i. 3')", "ok 1"),
]


@pytest.mark.parametrize("expr, expected", ROWS, ids=[r[0][:60] for r in ROWS])
def test_hostile_row(expr, expected):
    out = child(f"report(lambda: {expr})")
    assert out.startswith(expected), out


def test_shapes_of_many_axes_have_a_budget_of_bytes():
    # Every box of an empty array of many axes keeps a shape of its own (4 MB each here), which
    # no element ceiling sees: 300 of them pass the budget, 200 fit. Shapes freed after a refusal
    # give their bytes back, so the refusals leave the budget as it was.
    out = child(
        """
        for _ in range(3):
            report(lambda: j('# <"_1 (300 , 524288 $ 0) $ 0'))
        report(lambda: apl('≢⊂⍤¯1⊢(300,524288⍴0)⍴0'))
        report(lambda: j('# <"_1 (200 , 524288 $ 0) $ 0'))
        report(lambda: apl('≢⊂⍤¯1⊢(200,524288⍴0)⍴0'))
        """
    )
    refused = "VornError limit error: the result is too large to allocate"
    assert out.splitlines() == [refused] * 4 + ["ok 200"] * 2, out


@pytest.mark.parametrize("value", ["100000", "18446744073709551615", "1025", "lots", ""])
def test_unusable_thread_counts_fall_back(value):
    out = child(
        """
        report(lambda: j('+/ 1 + i. 2000000'))
        """,
        env={"REVERAR_ODURIZA": value},
        timeout=60,
    )
    assert out == "ok 2000001000000"


LONG_LOOPS = [
    ("j", "3 : 'while. 1 do. y =. y + 1 end.' 0"),
    ("apl", ":Repeat\nx←1\n:Until 0"),
    ("j", "# (+/@i.)\"0 (1e7 $ 1e4)"),
    ("apl", ":While 1\nx←1\n:EndWhile"),
    ("j", "p. 1 , (20000 $ 0) , 1"),
    ("j", "1e7 (1 1 H. 1) 1e4 $ 1"),  # one point stops at its term limit; many points take long
    # loops whose steps are all trees of scalar dyads on atoms, marked at compile time
    ("j", "3 : 'while. y > 0 do. y =. 1 + 2 | 1 + 3 * y end.' 7"),
    ("apl", "∇r←F n;i\ni←0 ⋄ r←0\n:While i<n ⋄ i←2|i+1 ⋄ r←r+i ⋄ :EndWhile\n∇\nF 5"),
    ("j", "p:^:_1 ] 1e5 $ 2147483647"),
    # powers of compounds stepped on plain atoms, with a count and to a fixed point
    ("j", "(>:^:1000000)^:1000000 ] 0"),
    ("j", "(>:^:1000000)^:a: 0"),
    # deep in a recursion: the stop unwinds every running call
    ("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 40"),
    ("j", "f=: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf 40"),
    ("j", "g=: 4 : 'if. y<:1 do. y else. (x g y-1)+x g y-2 end.'\n0 g 40"),
]


def interrupt_in_child(prepare, run, delay, bound):
    """Runs `run` in a child after `prepare`, sends SIGINT `delay` s after it is under way: the
    run must end in KeyboardInterrupt within `bound` s and leave the interpreter usable."""
    code = PRELUDE + prepare + "\n" + textwrap.dedent(
        f"""
        print("ready", flush=True)
        try:
            {run}
        except KeyboardInterrupt:
            print("interrupted", flush=True)
        print(j("1 + 2"), flush=True)
        """
    )
    proc = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    watchdog = threading.Timer(120, proc.kill)
    watchdog.start()
    try:
        assert proc.stdout.readline().strip() == "ready"
        time.sleep(delay)
        proc.send_signal(signal.SIGINT)
        sent = time.monotonic()
        first = proc.stdout.readline().strip()
        waited = time.monotonic() - sent
        rest = proc.stdout.read()
        err = proc.stderr.read()
        proc.wait()
    finally:
        watchdog.cancel()
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert proc.returncode == 0, err[-2000:]
    assert [first] + rest.split() == ["interrupted", "3"]
    # Instrumented code runs several times slower between two stop checks.
    limit = bound * 4 if SANITIZED else bound
    assert waited < limit, f"the stop took {waited:.1f} s"


@pytest.mark.parametrize("lang, src", LONG_LOOPS)
def test_interrupt_ends_a_long_run(lang, src):
    interrupt_in_child(f"k = ririvud.compile({lang!r}, {src!r})", "k.run([], None, False)", delay=1.0, bound=30)


# Single primitives over large arguments: each runs for many seconds in full, so only stop
# checks inside the primitive can end it within the bound below. The argument is built first.
LONG_PRIMITIVES = [
    ("apl", "", "+/1○⍳444444420"),
    ("j", "20000000 3 $ ? 60000000 $ 1000", "/: {y}"),
    ("j", "40000000 3 $ ? 120000000 $ 1000", "i.~ {y}"),
    ("j", "", "3x ^ 200 $ 30000000x"),
    ("j", "6000000 $ 1000", "7 ? {y}"),  # many short cells on the pool
    ("j", "", "$ 300000 ? 14000 ? 60100060100"),  # many deals from a large range, all within the ceiling
    ("j", "? 20000000 $ 0", '": {y}'),  # the text of many numbers
    # Found by fuzzing: inserts of tables of empty arrays, whose axes grow towards the axis
    # ceiling; every step copies shapes of up to a million axes.
    ("j", "", "$ 89928 $ */~\\/\\ 89928 $ */~\\/\\ 3"),
    ("j", "(1000 , 524288 $ 0) $ 0", "# $ ]\\ {y}"),  # prefixes of items of many axes
    ("j", ">: ? 10000000 $ 255", "# *./\\ {y}"),  # prefix lcms past 64 bits, each prefix its own fold
]


@pytest.mark.parametrize("lang, setup, src", LONG_PRIMITIVES, ids=[r[2] for r in LONG_PRIMITIVES])
def test_interrupt_ends_a_long_primitive(lang, setup, src):
    prepare = (
        f"args = [ririvud.compile({lang!r}, {setup!r}).run([], None, False)[0]] if {setup!r} else []\n"
        f"k = ririvud.compile({lang!r}, {src!r})"
    )
    interrupt_in_child(prepare, "k.run(args, None, False)", delay=0.5, bound=3)


# A value made into Python lists of tens of millions of objects: the making answers a stop
# too, and gives back every object it made.
def test_interrupt_ends_making_python_lists():
    interrupt_in_child("v = j('(1e7 1) $ 0.5')", "v.tolist()", delay=0.5, bound=1)


# Exact numbers that the library would make in one multiplication no stop can end part-way are
# refused before it starts, in a run and in a constant phrase folded while compiling.
@pytest.mark.parametrize(
    "expr, expected",
    [
        ("j('3x ^ 4294967296')", "VornError limit error: the exact power needs 850920264 bytes of digits"),
        ("ririvud.compile('j', '(3x ^ 4294967296) }')", "VornError not supported yet: writing n} back out"),
        ("ririvud.compile('j', '# 3x ^ 4294967296') is not None", "ok True"),
        ("ririvud.compile('j', '# ! 100000000x') is not None", "ok True"),
    ],
)
def test_unstoppable_exact_work_is_refused(expr, expected):
    out = child(f"report(lambda: {expr})", timeout=60)
    assert out.startswith(expected), out


# One multiplication of two large exact numbers, and one conversion of a large exact number to
# decimal, are single library calls a stop cannot end: past their bounds they are refused at
# once, whichever verb or language asks; just under the bounds they are made.
PRODUCT = "VornError limit error: this exact product needs "
TEXT = "VornError limit error: writing this exact number in decimal needs a conversion of "
UNSTOPPABLE_CALLS = [
    ("j('*: 2x ^ 40000000')", PRODUCT + "10000016 bytes of digits"),
    ("j('(2x ^ 70000000) * 1 + 2x ^ 64')", PRODUCT + "8750024 bytes of digits"),
    ("j('*/ 2 # 2x ^ 40000000')", PRODUCT + "10000016 bytes"),
    ("j('*: (1 + 2x ^ 40000000) % 3')", PRODUCT + "10000016 bytes"),
    ("j('{y} * {y}', BIG)", PRODUCT + "10000016 bytes"),
    ("apl('{a}×{a}', BIG)", PRODUCT + "10000016 bytes"),
    ("apl('{a}+.×{b}', [BIG, 3], [BIG, 5])", PRODUCT),
    ("apl('×/{a}', [BIG, BIG])", PRODUCT),
    ("j('\": 2x ^ 10000000')", TEXT + "1250008 bytes of digits"),
    ("j('2x ^ 10000000', display=True)", TEXT + "1250008 bytes"),
    ("j('1r3 * 2x ^ 10000000', display=True)", TEXT),
    ("j('0j2 \": 2x ^ 10000000')", TEXT),
    ("apl('⍕{a}', BIG)", TEXT + "5000008 bytes"),
    # Just under the bounds: one product of 8250016 bytes, a conversion of 1000008 bytes.
    ("j('10 | *: 2x ^ 33000000')", "ok 6"),
    ("j('# \": 2x ^ 8000000')", "ok 2408240"),
    # One factor of one word is a single pass over the other, however long.
    ("j('10 | 3 * 2x ^ 70000000')", "ok 8"),
]


@pytest.mark.parametrize("expr, expected", UNSTOPPABLE_CALLS, ids=[r[0] for r in UNSTOPPABLE_CALLS])
def test_one_unstoppable_call_is_bounded(expr, expected):
    out = child(f"BIG = 2**40000000\nreport(lambda: {expr})", timeout=60)
    assert out.startswith(expected), out


# Refused from deep inside arithmetic that cannot fail, the error is still the sentence's that
# asked for it, rendered against the source: in a definition, the calling sentence's.
@pytest.mark.parametrize(
    "src, shown",
    [
        ('1\n# ": 3x ^ 10000000\n2', ['  # ": 3x ^ 10000000', "  ^^^^^^^^^^^^^^^^^^"]),
        ("f =: 3 : '*: y'\n0 + f 2x ^ 40000000", ["  0 + f 2x ^ 40000000", "  " + "^" * 19]),
    ],
)
def test_a_refused_library_call_is_rendered_against_its_sentence(src, shown):
    import ririvud

    with pytest.raises(ririvud.VornError) as e:
        ririvud.compile("j", src).run([], None, False)
    lines = str(e.value).split("\n")
    assert lines[0].startswith("limit error: ") and lines[1:] == shown


# Python code that runs while an argument is converted (an int subclass's text, an array-interface
# property) and changes the list being read: the conversion sees the items as they were.
CHANGING_LISTS = [
    (
        """
        L = []
        class Big(int):
            def __str__(self):
                L.clear()
                return int.__str__(self)
        L.extend([Big(2**70), 1, 2] * 100)
        report(lambda: j('# {y}', L))
        """,
        "ok 300",
    ),
    (
        """
        L = []
        class Clears:
            @property
            def __array_interface__(self):
                L.clear()
                raise AttributeError
        L.extend([1.5, Clears()] + [[1, 2]] * 100)
        report(lambda: j('# {y}', L))
        """,
        "TypeError cannot pass a Clears to ririvud; supported:",
    ),
    (
        """
        values = []
        class Big(int):
            def __str__(self):
                values.clear()
                return int.__str__(self)
        values.extend([Big(2**70), [1] * 100])
        report(lambda: ririvud.compile('j', '{a} + # {b}').run(values, None, False)[0])
        """,
        "ok 1180591620717411303524",
    ),
]


@pytest.mark.parametrize("body, expected", CHANGING_LISTS)
def test_list_changed_while_converted(body, expected):
    assert child(body).startswith(expected)


# An interrupt, an exit or running out of memory inside an argument's protocol lookup reaches
# the caller as itself, not as "cannot pass".
@pytest.mark.parametrize("exc", ["KeyboardInterrupt", "SystemExit", "MemoryError"])
@pytest.mark.parametrize("protocol", ["__array_interface__", "__arrow_c_array__", "__arrow_c_stream__"])
def test_protocol_lookup_lets_exits_through(exc, protocol):
    out = child(
        f"""
        class Stops:
            @property
            def {protocol}(self):
                raise {exc}("stop here")
        try:
            j('# {{y}}', Stops())
        except BaseException as e:
            print(type(e).__name__, e)
        """
    )
    assert out == f"{exc} stop here"


# Runs that once ignored a stop for many seconds, one per kind of loop: each ends within a second
# of SIGINT, sent well into the run. The callbacks are live, so a stop may land inside them too.
STOPPED_WITHIN_A_SECOND = [
    ("apl", "(≢⌺10000000)⍳400"),  # long windows
    ("j", "(i. 1e9 0) %. 2"),  # a sum of many empty items
    ("j", "+/ (p. $.) 1e6 $ 0.5"),  # roots of a polynomial of high degree
    ("j", "+/ (i. 1e5) p. i. 1e5"),  # many coefficients at many points
    ("j", "# (e.\\) i. 1e5"),  # prefixes on the pool, each long
    ("j", "1 =\\.[ 2000 200 $ <'ab'"),  # many boxes keyed and compared in every outfix
    ("j", "f =: 3 : 0\nwhile. 1 do. echo 1 end.\n)\nf 0"),  # the stop lands inside `out`
    ("apl", ":While 1\n⎕←1\n:EndWhile"),
    ("j", "3 : 'while. 1 do. y =. 1!:1 ]1 end.' 0"),  # or inside `inp`
    ("j", "# ?. 2e8 $ 1e9"),  # many rolls
    ("apl", "≢?2e8⍴1e9"),
    ("j", "# 2e8 ? 1e9"),  # one large deal
    ("j", "((3!:3) ^: 2147483647) 0 $ 0"),  # representations of ever longer text
    ("apl", "(⊂1E5⍴1E¯9 1 1E18 10 1.5 3J4)÷1E5⍴970"),  # scalar functions into boxes: a few large
    ("apl", "≢(1E6⍴0.5)×⊂⍳2 3 4"),  # and many small
    ("j", "# (i. 1e3) #: I. i. 1e3"),  # many values encoded
    ("j", "# #: 4e5 $ 1e308"),  # many wide values in bits
    ("j", '+/ #@(1e9&": )"0 ] 8 $ 816'),  # wide fields, each about as long as the delay
    # a word list replicated to 4.7e8 words, its result faulted in as it is written (a few
    # times over, so a fast machine is still copying when the stop comes)
    ("j", "y =. <;.1 ' ' , 1e5 $ 'ab cd é  xyz 🙂 abc ab '\n" + "n =. # (>: i. # y) # y\n" * 4),
    # searches and keys of many floats: the sort, the tolerant check and the grouping
    ("j", "# i.~ 1e_3 * ?. 3e7 $ 1e7"),
    ("apl", "≢⍳⍨0.5×?3E7⍴3E6"),
    ("j", "# #/.~ 1e_3 * ?. 3e7 $ 1e7"),
    ("apl", "≢{⍺,≢⍵}⌸0.5×?3E7⍴3E6"),
]


@pytest.mark.parametrize("lang, src", STOPPED_WITHIN_A_SECOND, ids=[r[1][:40] for r in STOPPED_WITHIN_A_SECOND])
def test_interrupt_is_answered_within_a_second(lang, src):
    interrupt_in_child(
        f"k = ririvud.compile({lang!r}, {src!r})",
        'k.run([], lambda text: None, False, inp=lambda: "1")',
        delay=1.5,
        bound=1,
    )


# Long lists passed as arguments, made before the run: their conversion asks the stop check as it
# goes, item by item and list by list.
ARGUMENTS_STOPPED = [
    "[str(i) for i in range(2 * 10**7)]",  # strs, some of one character: each its own value
    "[[1, 2]] * 10**7",  # lists within the list
]


@pytest.mark.parametrize("arg", ARGUMENTS_STOPPED, ids=["strs", "lists"])
def test_interrupt_while_arguments_are_converted(arg):
    interrupt_in_child(f"k = ririvud.compile('j', '# {{y}}')\nL = {arg}", "k.run([L], None, False)", delay=1.5, bound=1)


# A list of plain floats is read in place, where no Python code may run: a SIGINT handler that
# empties the list and lets the run go on runs once nothing is borrowed, and the list is read
# again as the handler left it. The signal comes from another process, well into the reading.
def test_signal_handler_that_empties_a_list_being_read():
    out = child(
        """
        import os, signal, subprocess
        k = ririvud.compile('j', '# {y}')
        k.run([[0.5]], None, False)  # what the first list argument loads is loaded
        L = [1.5] * (3 * 10**7)
        signal.signal(signal.SIGINT, lambda *a: L.clear())
        subprocess.Popen(["sh", "-c", f"sleep 0.1; kill -INT {os.getpid()}"])
        print(k.run([L], None, False)[0], len(L))
        """
    )
    assert out in ("0 0", "30000000 0"), out


# Work that follows the data, not the window or the path: windows over cells without atoms, and
# paths of empty steps.
@pytest.mark.parametrize(
    "expr, expected",
    [
        ("apl('⍴(⊢⌺4294967296) ⍳5 0').tolist()", "ok [5, 4294967296, 0]"),
        ("apl('⍴(⊢⌺4294967296) ⍳4 1 0 2').tolist()", "ok [4, 4294967296, 1, 0, 2]"),
        ("apl('⍴(⊢⌺4294967296 4294967296) 3 2 0⍴0').tolist()", "ok [3, 2, 4294967296, 4294967296, 0]"),
        ("apl('(1E9 0⍴0)⊃10')", "ok 10"),
        ("apl('≡(2 0⍴0)⊃⊂⊂⊂1 2')", "ok 2"),  # an empty step still opens a boxed scalar
        ("apl('(1E9 0⍴0)⊃⊂⊂⊂10')", "ok 10"),
        ("apl('(1E9 0⍴0)⊃1 2')", "VornError rank error: a path step of 0 index(es) into a value of rank 1"),
    ],
)
def test_empty_windows_and_paths_answer_at_once(expr, expected):
    out = child(f"report(lambda: {expr})", timeout=30)
    assert out.startswith(expected), out


# A display is text drawn for real: a picture past the element ceiling is refused before it is
# drawn, and one that Python cannot hold a copy of under an address-space cap is the limit error,
# not a bare MemoryError. The interpreter stays usable after both.
@pytest.mark.parametrize(
    "expr, expected",
    [
        ("apl('(⍪⍳70000)(70000⍴0)', display=True)", "VornError limit error: a result of 9800630000 elements is past"),
        ("j('(<,.i.70000),<70000$0', display=True)", "VornError limit error: a result of 9800840016 elements is past"),
        (
            "apl('((⎕CT)((⍳1E3)))((((⍳10) ↑ (⊂3J4)) | (⊂41)))', display=True)",
            "VornError limit error: the display of 1614328331 bytes is too large to allocate",
        ),
    ],
)
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow reservations fill the address space")
def test_display_too_large_is_a_limit_error(expr, expected):
    out = child(
        f"""
        import resource
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        report(lambda: {expr})
        print(j('1 + 2'))
        """
    )
    assert out.split("\n") == [out.split("\n")[0], "3"] and out.startswith(expected), out


# Cells whose results are framed whole: as soon as the frame times one cell's atoms passes the
# element ceiling, the limit error, before the other cells are made and kept. Under an
# address-space cap and on one thread or on the pool. A prefix grows to a size that passes only
# well into the run: on one thread every smaller prefix is kept until then.
@pytest.mark.parametrize(
    "lang, src, threads, count",
    [
        ("j", '(1e5 $ ])"0 i. 1e5', "1", 10**10),
        ("j", '(1e5 $ ])"0 i. 1e5', "4", 10**10),
        ("j", '# (1e5 $ ])"0 i. 1e5', "4", 10**10),
        ("j", "+:\\ 1e5 $ 0.5", "4", 42950 * 10**5),
        ("j", "+:\\. 1e5 $ 0.5", "1", 10**10),
        ("j", "+:\\. 1e5 $ 0.5", "4", 10**10),
        ("j", "2 (1e5 $ ])\\ i. 1e5", "1", 99999 * 10**5),
        ("j", "$ 300000 ? 100000 ? 60100060100", "4", 3 * 10**10),
        ("apl", "{1E5⍴⍵}⍤0⊢⍳1E5", "1", 10**10),
        ("apl", "{1E5⍴⍵}⍤0⊢⍳1E5", "4", 10**10),
    ],
)
@pytest.mark.skipif(SANITIZED, reason="the sanitizer's shadow reservations fill the address space")
def test_cells_past_the_ceiling_are_refused_before_memory_fills(lang, src, threads, count):
    out = child(
        f"""
        import resource, time
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
        start = time.monotonic()
        report(lambda: {lang}({src!r}))
        print(time.monotonic() - start < 10)
        print(j('1 + 2'))
        """,
        env={"REVERAR_ODURIZA": threads},
    )
    message = f"VornError limit error: a result of {count} elements is past the 4294967296-element ceiling"
    assert out.split("\n") == [message, "True", "3"], out


def test_windows_over_an_empty_argument_whose_item_shape_passes_64_bits():
    # The cell the result's shape is asked of would have more atoms than 64 bits count.
    # No cell is made: the result is the empty list of windows, and no invariant breaks.
    import ririvud

    assert ririvud.compile("j", "$ 922 -/\\ i.i. 92").run([], None, False)[0].tolist() == [0, 0]
