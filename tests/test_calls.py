"""Calls of user definitions (J explicit definitions, APL dfns and ∇ functions): the quick ways a
call is entered, a guard or an if. is decided and a call ends must answer what the general ways
answer, errors and the frame limit included."""
import pytest

from conftest import error_of, run_apl, run_j

J_FIB = "f=: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\n"
APL_FIB = "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2}"
DEEP = "explicit definitions called each other more than 48 deep"


def value(v):
    return v.tolist() if hasattr(v, "tolist") else v


@pytest.mark.parametrize(
    "lang, source, want",
    [
        ("j", J_FIB + "f 15", 610),
        ("j", J_FIB + "f 20x", 6765),
        ("j", J_FIB + "f 9.5", 10.5),
        ("j", J_FIB + "f 1 2", [1, 2]),  # a list test: the whole-array path
        ("apl", APL_FIB + " 15", 610),
        ("apl", APL_FIB + "¨⍳10", [1, 1, 2, 3, 5, 8, 13, 21, 34, 55]),
        ("apl", APL_FIB + " 'a'", "a"),
        ("apl", "∇r←F n\n:If n≤1 ⋄ r←n ⋄ :Else ⋄ r←(F n-1)+F n-2 ⋄ :EndIf\n∇\nF 15", 610),
        ("apl", "3 {⍺≤0:⍵ ⋄ (⍺-1)∇ ⍵+1} 5", 8),
        ("j", "f=: 3 : 'if. y<:0 do. 0 else. 1+$: y-1 end.'\nf 40", 40),
        ("j", "h=: 4 : 'if. x<y do. x else. y end.'\n(3 h 4), 5 h 4", [3, 4]),
        ("j", "f=: 3 : 'y+1'\nf $. 1 0 0 1", [2, 1, 1, 2]),  # a sparse argument: the general way in
        # elseif. arms, tests on floats (tolerant) and tests that are no boolean
        ("j", "g=: 3 : 'if. y<0 do. _1 elseif. y=0 do. 0 else. 1 end.'\ng\"0 ] _5 0 7", [-1, 0, 1]),
        ("j", "f=: 3 : 'if. y<1 do. 1 elseif. y<2 do. 2 elseif. y<3.5 do. 3 else. 4 end.'\nf\"0 ] 0 1 2 3 4",
         [1, 2, 3, 3, 4]),
        ("j", "f=: 3 : 'if. y<1 do. 1 elseif. (y+0) do. 2 else. 4 end.'\nf\"0 ] 0 1 2", [1, 2, 2]),
        ("j", "h=: 3 : 'if. y+0 do. 1 else. 0 end.'\n(h 2), h 0", [1, 0]),
        ("j", "h=: 3 : 'if. y<1.5 do. 1 else. 0 end.'\nh 1.5", 0),
        ("apl", "{⍵≤1.5:⍵ ⋄ 0} 1.5", 1.5),
        ("apl", "{(⍵-1):1 ⋄ 0}¨1 2", [0, 1]),
        # what the chosen sentence is: an assignment, a return, no sentence at all
        ("j", "h=: 3 : 'if. y=1 do. z=. 5 else. 0 end.'\nh 1", 5),
        ("j", "h=: 3 : 'if. y=1 do. 5 return. end. 7'\n(h 1), h 2", [5, 7]),
        ("j", "h=: 3 : 'if. y=1 do. z=. 5 else. z=. 6 end. z+1'\nh 2", 7),
        ("j", "h=: 3 : 'if. y>5 do. 1 end.'\n$ h 3", [0, 0]),
        ("j", "h=: 3 : 'if. y=1 do. else. 6 end.'\n$ h 1", [0, 0]),
        ("apl", "{⍵=1:a←5 ⋄ 0} 1", 5),
        ("apl", "{x←⍵ ⋄ x=1:x ⋄ 0} 1", 1),
    ],
)
def test_recursive_and_conditional_calls(lang, source, want):
    run = run_j if lang == "j" else run_apl
    assert value(run(source)) == want


@pytest.mark.parametrize(
    "lang, source",
    [
        ("j", "f=: 3 : 'f y'\nf 1"),
        ("j", "f=: 3 : 'if. y<:0 do. 0 else. 1+f y-1 end.'\nf 48"),
        ("j", "f=: 3 : 'if. y<:0 do. 0 else. 1+$: y-1 end.'\nf 60"),
        ("apl", "{∇ ⍵} 1"),
        ("apl", "{⍵≤0:0 ⋄ 1+∇ ⍵-1} 48"),
        ("apl", "∇r←F n\nr←F n\n∇\nF 3"),
    ],
)
def test_the_frame_limit_still_stops_recursion(lang, source):
    msg = error_of(lang, source)
    assert msg.startswith("domain error: " + DEEP)
    assert "note: a definition that recurses needs a case that stops" in msg


def test_recursion_just_inside_the_frame_limit():
    assert run_j("f=: 3 : 'if. y<:0 do. 0 else. 1+f y-1 end.'\nf 47") == 47
    assert run_apl("{⍵≤0:0 ⋄ 1+∇ ⍵-1} 47") == 47


@pytest.mark.parametrize(
    "lang, source, start",
    [
        ("apl", "{(⍵+1):1 ⋄ 0} 1", "domain error: a guard's condition must be a single 0 or 1"),
        ("apl", APL_FIB + " 2 3", "domain error: a guard's condition must be a single 0 or 1"),
        ("apl", "{⍵=1:'a'+1 ⋄ 0} 1", "type error: cannot mix character and numeric data"),
        ("apl", "{⍵<0:÷0 ⋄ ∇ ⍵-1} 3", "domain error: zero has no reciprocal"),
        ("apl", "{⍵=1:⍵}0", "value error: {…} produced no result"),
        ("apl", "∇r←F n\n:If n>0 ⋄ r←1 ⋄ :EndIf\n∇\nF 0", "value error: ∇F did not set its result r"),
        ("j", J_FIB + "f 'a'", "type error: cannot compare character and numeric data"),
        ("j", "h=: 3 : 'if. y=1 do. ''a'' + 1 else. 6 end.'\nh 1", "type error: cannot mix character and numeric data"),
        ("j", "f=: 3 : 'y + ''a'''\ng=: 3 : 'if. y do. f y else. 0 end.'\ng 1",
         "type error: cannot mix character and numeric data"),
        ("j", "f=: 4 : 'x + y'\nf 1", "domain error: 4 : '...' has no monadic definition: it names x"),
        ("j", "f=: 3 : 'y'\n1 f 2", "domain error: 3 : '...' has no dyadic definition"),
        ("j", "h=: 3 : 0\nf 1\n)\nh 1", "value error: undefined name: f"),
    ],
)
def test_errors_inside_calls_keep_their_messages(lang, source, start):
    assert error_of(lang, source).startswith(start)


def test_errors_inside_calls_point_at_the_failing_sentence():
    msg = error_of("j", "f=: 3 : 'y + ''a'''\ng=: 3 : 'f y'\ng 1")
    assert msg == "type error: cannot mix character and numeric data\n  f=: 3 : 'y + ''a'''\n           ^^^^^^^"


@pytest.mark.parametrize(
    "source, want",
    [
        # the running definition defines its own name again: this call ends as it began
        ("f=: 3 : 0\nf=: 3 : 'y+100'\ny+1\n)\nf 1", 2),
        ("f=: 4 : 0\nf=: 4 : 'x-y'\nx+y\n)\n1 f 2", 3),
        ("f=: 3 : 0\n\". 'f=: 3 : ''y+7'''\ny\n)\n(f 1) + f 1", 9),
        ("f=: 3 : 0\n(4!:55) <'f'\ny+1\n)\nf 1", 2),
        # and then answers with its empty result, read before the call ends
        ("f=: 3 : 0\nf=: 3 : 'y'\nif. y do. 1 end.\n)\n$ f 0", [0, 0]),
        ("f=: 3 : 0\n(4!:55) <'f'\nif. y do. 1 end.\n)\n$ f 0", [0, 0]),
        # a tacit verb whose application defines its name again keeps running as it was
        ("g=: 3 : 0\nf=: ]\ny\n)\nf=: g@:>: , g@:<:\nf 1", [2, 0]),
    ],
)
def test_a_definition_may_redefine_its_own_name(source, want):
    assert value(run_j(source)) == want


@pytest.mark.parametrize(
    "source, want",
    [
        ("f=: 3 : 0\n\". 'z=. y*2'\nz+1\n)\nf 3", 7),
        ("g=: 3 : 0\nw=. 5\n4!:55 <'w'\n4!:0 <'w'\n)\ng 1", -1),
    ],
)
def test_names_made_or_erased_by_executed_text_inside_a_call(source, want):
    assert run_j(source) == want


def test_a_verb_erased_inside_a_call_is_gone_for_the_call():
    msg = error_of("j", "f=: 3 : 'y+1'\nh=: 3 : 0\n4!:55 <'f'\nf 1\n)\nh 1")
    assert msg.startswith("value error: undefined verb: f")


def test_a_verb_made_a_noun_by_executed_text_is_refused_by_name():
    msg = error_of("j", "f=: 3 : 'y+1'\nh=: 3 : 0\n\". 'f=: 5'\nf 1\n)\nh 1")
    assert msg.startswith("value error: f is a noun now, and this sentence was read with f as a verb")


@pytest.mark.parametrize(
    "source, want",
    [
        ("f_abc_=: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf_abc_ 10", 55),
        (J_FIB + "f_base_ 10", 55),
        ("f_abc_=: 3 : '18!:5 '''''\nf_abc_ 10", "abc"),
        # the caller's locale is current again after the call
        ("f_abc_=: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf_abc_ 10\n18!:5 ''", "base"),
        ("g=: 3 : 0\ncocurrent 'xyz'\ny+1\n)\ng 1\n18!:5 ''", "base"),
        ("g=: 3 : 0\ncocurrent 'abc'\nv=: y\n0\n)\ng 5\nv_abc_", 5),
        ("g=: 3 : 0\ncocurrent y\n18!:55 y\n0\n)\ng 18!:3 ''\n18!:5 ''", "base"),
        # a call that erases its caller's numbered locale: the caller's locale is made again
        ("inner=: 3 : '18!:55 y'\nouter=: 3 : 0\ncocurrent y\ninner y\n18!:5 ''\n)\nouter 18!:3 ''", "0"),
        ("inner=: 3 : '18!:55 y'\nouter=: 3 : 0\ncocurrent y\ninner y\n18!:5 ''\n)\nl=: 18!:3 ''\nouter l\n(18!:1) 0",
         ["0", "base", "z"]),
    ],
)
def test_locales_of_calls(source, want):
    assert value(run_j(source)) == want


@pytest.mark.parametrize(
    "lang, source, want",
    [
        # an argument atom written into the block an ended call left: never one a caller still holds
        ("j", "f=: 3 : 0\ny=. y+1\ny\n)\na=: 5\n(f a-0), (f a), a", [6, 6, 5]),
        ("j", "f=: 3 : '<y'\nr=: f 1+1\ns=: f 5-1\n>r,s", [2, 4]),
        ("j", "f=: 3 : 'y'\na=: f 1+1\nb=: f 2+3\nc=: f a+0\na,b,c", [2, 5, 2]),
        ("j", "f=: 3 : 0\nv=: y\ny+0\n)\nf 1+1\nw=: v\nf 5-1\nw, v", [2, 4]),
        ("j", "g=: 3 : 'y+0'\nh=: 3 : 'y=. y*2'\n(g 1+1), (h 2+1), g 3+4", [2, 6, 7]),
        ("apl", "a←{⍵}1+1 ⋄ b←{⍵}2+3 ⋄ a,b", [2, 5]),
        ("apl", "∇r←F n\n:If n≤0 ⋄ r←n ⋄ :Else ⋄ r←F n-1 ⋄ :EndIf\n∇\n(F 3-1),(F 2.5-0),F 7-8", [0, -0.5, -1]),
        # x f y on two calls' answers writes into an answer's atom only where nothing else holds it
        ("j", "f=: 3 : 'v=: y'\nr=: (f 1+1) + f 2+3\nr, v", [7, 2]),
        ("j", "f=: 3 : 'y'\na=: 4\nr=: (f a) * f 2+3\nr, a", [20, 4]),
        ("j", "f=: 3 : 'y'\n(f 1+1) < f 2.5+0", 1),
        ("apl", "a←5\nb←({⍵}a)+{⍵}a\nb,a", [10, 5]),
        # recursion whose atoms change kind, or whose arguments are no atoms at all
        ("j", "h=: 3 : 'if. y<:0 do. y else. h y-0.5 end.'\nh 3", 0),
        ("j", "k=: 3 : 'if. y do. 7 else. k y=0 end.'\nk 0", 7),
        ("j", J_FIB + "f 10.5-1", 10.5),
        ("j", J_FIB + "f 3 4-1", [1, 3]),  # the test reads the first atom
        ("j", "n=: 3 : 'if. 0=#y do. 0 else. 1+n }.y end.'\nn 1;2;'abc'", 3),
        ("apl", "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 10.5-1", 10.5),
        ("apl", "{0=≢⍵:0 ⋄ 1+∇ 1↓⍵} (1 2)(3 4)'ab'", 3),
        # a name defined again by executed text while its calls run: later calls take the new one
        ("j", "f=: 3 : 0\nif. y=2 do. \". 'f=: 3 : ''100''' end.\nif. y<:0 do. 0 else. 1+f y-1 end.\n)\nf 4", 103),
    ],
)
def test_calls_on_atoms_answer_as_the_general_way(lang, source, want):
    run = run_j if lang == "j" else run_apl
    assert value(run(source)) == want


@pytest.mark.parametrize(
    "lang, source, start",
    [
        # the atom an ended call left in its frame is no value of the next call's other names
        ("j", "d=: 4 : 0\ny=. x+y\n0\n)\nm=: 3 : 0\nif. y do. z=. 7 end.\nz\n)\n1 d 2\nm 0-0", "value error"),
        ("j", "f=: 3 : 'y+1'\nh=: 3 : 0\n\". 'f=: 5'\nf y-1\n)\nh 1",
         "value error: f is a noun now, and this sentence was read with f as a verb"),
        ("j", "h=: 3 : 0\n(4!:55) <'f'\nf y-1\n)\nh 1", "value error: undefined name: f"),
        ("j", "f=: 4 : 'x+y'\nf 1-0", "domain error: 4 : '...' has no monadic definition: it names x"),
        ("apl", "{⍵<0:÷0 ⋄ ∇ ⍵-1} 3-0", "domain error: zero has no reciprocal"),
    ],
)
def test_calls_on_atoms_fail_as_the_general_way(lang, source, start):
    assert error_of(lang, source).startswith(start)


@pytest.mark.parametrize(
    "source, want",
    [
        # a name defined again or erased while its recursion runs: every later call finds what the
        # name holds then, the calls already running end as they began
        ("f=: 3 : 0\nif. y=3 do. \". 'f=: 3 : ''y*10''' end.\nif. y<:0 do. 0 else. (f y-1) + f y-2 end.\n)\nf 5",
         70),
        ("f=: 3 : 0\nif. y=1 do. (4!:55) <'f'\n\". 'f=: 3 : ''y+50''' end.\nif. y<:0 do. 0 else. 1 + f y-1 end.\n)\n"
         "f 3", 53),
        ("f=: 3 : 0\nif. y<:0 do. 0 else. 1 + f y-1 end.\n)\n"
         "k=: 3 : 0\n\". 'f=: 3 : ''y+100'''\nf y-1\n)\n(f 3), (k 3), f 3", [103, 102, 3]),
        # a verb name made mid-run by executed text, whose body calls it by name
        ("g=: 3 : 0\n\". 'h=: 3 : ''if. y<:0 do. 0 else. 2 + h y-1 end.'''\n\". 'h y'\n)\ng 4", 8),
        # names made by executed text one after another, each called at once: no call finds an
        # earlier name's verb, nor an earlier definition of the same name
        ("r=: 0$0\nt=: 3 : 0\nfor_i. i. 6 do.\n\". 'v', (\":i), '=: 3 : ''y+', (\":i), ''''\n"
         "r=: r, \". 'v', (\":i), ' 10'\nend.\nr\n)\nt 0", [10, 11, 12, 13, 14, 15]),
        ("t=: 3 : 0\nfor_i. i. 4 do.\n\". 'w=: 3 : ''y*', (\":i), ''''\nr=. \". 'w 5'\nend.\nr\n)\nt 0", 15),
    ],
)
def test_named_calls_find_what_the_name_holds_now(source, want):
    assert value(run_j(source)) == want


def test_a_name_erased_inside_its_own_recursion_then_called():
    src = "f=: 3 : 0\nif. y=2 do. (4!:55) <'f' end.\nif. y<:0 do. 0 else. 1 + f y-1 end.\n)\nf 4"
    assert error_of("j", src).startswith("value error: undefined verb: f")


@pytest.mark.parametrize(
    "source, want",
    [
        # each level of a recursion moves to a locale of its own; after every inner call returns,
        # the level is back in its own locale, and the outermost caller in base
        ("g=: 3 : 0\nif. y<:0 do. '' return. end.\ncocurrent 'l', \":y\nr=. g_base_ y-1\n"
         "(>18!:5 ''), ' ', r\n)\n(g 3), '|', >18!:5 ''", "l3 l2 l1 |base"),
        # a locative call inside a recursion that moved: the locative's home, then back
        ("h_abc_=: 3 : '>18!:5 '''''\ng=: 3 : 0\ncocurrent 'xyz'\nif. y do. g_base_ y-1 end.\n"
         "(h_abc_ 0), >18!:5 ''\n)\ng 2", "abcxyz"),
        # a call that moves and returns without moving back, twice at the same depth
        ("m=: 3 : 'cocurrent y'\ng=: 3 : 0\nm 'p'\na=. >18!:5 ''\nm 'q'\na, >18!:5 ''\n)\n(g 0), >18!:5 ''",
         "basebasebase"),
        # the home locale of a definition called from a moved caller
        ("f_abc_=: 3 : 'if. y<:0 do. >18!:5 '''' else. f y-1 end.'\ng=: 3 : 0\ncocurrent 'xyz'\n"
         "(f_abc_ y), >18!:5 ''\n)\n(g 3), >18!:5 ''", "abcxyzbase"),
        # numbered locales a recursion moved into and erased are made again for their callers
        ("g=: 3 : 0\nif. y<:0 do. 18!:55 <18!:5 '' return. end.\ncocurrent 18!:3 ''\ng y-1\n>18!:5 ''\n)\n"
         "(g 2), '|', >18!:5 ''", "0|base"),
        ("g=: 3 : 0\nif. y<:0 do. 0 return. end.\ncocurrent 18!:3 ''\ng y-1\n18!:55 <18!:5 ''\ng y-1\n"
         ">18!:5 ''\n)\n(g 2), '|', >18!:5 ''", "0|base"),
    ],
)
def test_recursive_calls_keep_their_locales(source, want):
    assert value(run_j(source)) == want


@pytest.mark.parametrize(
    "lang, source, want",
    [
        # dyadic calls whose right argument is an atom dyad on leaves
        ("j", "g=: 4 : 'if. y<:0 do. x else. (x+1) g y-1 end.'\n0 g 10", 10),
        ("j", "h=: 4 : 'if. y<:1 do. x*y else. (x h y-1) + x h y-2 end.'\n2 h 10", 110),
        ("apl", "2 {⍵≤1:⍵×⍺ ⋄ (⍺ ∇ ⍵-1)+⍺ ∇ ⍵-2} 10", 110),
        ("apl", "∇r←a F n\n:If n≤1 ⋄ r←a×n ⋄ :Else ⋄ r←(a F n-1)+a F n-2 ⋄ :EndIf\n∇\n2 F 10", 110),
        # the right argument's atom is written into a block no left argument or answer holds
        ("j", "i=: 4 : 'y'\nk=: 4 : 'x'\n((0 i 1+1) i 2+3), ((0 i 1+1) k 2+3), (0 k 1+1)", [5, 2, 0]),
        ("j", "d=: 4 : 0\nv=: x\ny\n)\nr=: 7 d 1+1\ns=: r d 2+3\nr, s, v", [2, 5, 2]),
        ("j", "z=: 4 : '0'\ni=: 4 : 'y'\na=: 1 z 4-1\nb=: (1 z 4-1) i 5-1\na, b", [0, 4]),
        ("apl", "a←5\nb←a {⍺+⍵} a-1\nb,a", [9, 5]),
        # the left argument defines the name again or erases it: the verb is found after it
        ("j", "f=: 4 : 'x+y'\nr=: 3 : 0\n\". 'f=: 4 : ''x*y'''\n10\n)\nt=: 3 : '(r 0) f y-1'\nt 3", 20),
        ("j", "f=: 4 : 'x+y'\ne=: 3 : 0\n\". 'f=: 4 : ''x-y'''\n1\n)\nt=: 3 : '(e 0) f y-1'\nt 5", -3),
        # left arguments that are no plain atoms, answers past the atom path, a tacit verb by name
        ("j", "f=: 4 : 'x+y'\nt=: 3 : '($. 1 0 1) f y-1'\nt 2", [2, 1, 2]),
        ("j", "f=: 4 : 'x,y'\nt=: 3 : '(|: i. 2 3) f y-1'\nt 2", [[0, 3], [1, 4], [2, 5], [1, 1]]),
        ("j", "f=: 4 : 'x+y'\n1 2 3 f 2-1", [2, 3, 4]),
        ("j", "f=: 4 : 'x+y'\nt=: 3 : '9223372036854775807 f y+1'\nt 9223372036854775807", 2.0**64),
        ("j", "g=: +\nt=: 3 : '3 g y-1'\nt 2", 4),
    ],
)
def test_dyadic_calls_on_atoms_answer_as_the_general_way(lang, source, want):
    run = run_j if lang == "j" else run_apl
    assert value(run(source)) == want


@pytest.mark.parametrize(
    "lang, source, start",
    [
        ("j", "f=: 4 : 'x+y'\ne=: 3 : 0\n\". 'f=: 7'\n1\n)\nt=: 3 : '(e 0) f y-1'\nt 5",
         "value error: f is a noun now, and this sentence was read with f as a verb"),
        ("j", "f=: 4 : 'x+y'\ne=: 3 : 0\n(4!:55) <'f'\n1\n)\nt=: 3 : '(e 0) f y-1'\nt 2",
         "value error: undefined verb: f"),
        ("j", "f=: 3 : 'y'\nt=: 3 : '1 f y-1'\nt 2", "domain error: 3 : '...' has no dyadic definition"),
        ("j", "f=: 4 : 'x+y'\n'a' f 1-1", "type error: cannot mix character and numeric data"),
        ("j", "f=: 4 : 'x f y-1'\n1 f 3", "domain error: " + DEEP),
        ("apl", "1 {⍺ ∇ ⍵-1} 3", "domain error: " + DEEP),
    ],
)
def test_dyadic_calls_on_atoms_fail_as_the_general_way(lang, source, start):
    assert error_of(lang, source).startswith(start)


@pytest.mark.parametrize(
    "lang, source, want",
    [
        # one frame's right slot given atoms of each kind, then lists and boxes, then atoms again:
        # an atom an ended call left there is written over only by an atom of its own kind
        ("j", "f=: 3 : 'y'\n(4 -: f 4),(7x -: f 7x),((<3) -: f <3),((0=0) -: f 0=0),(1 -: f 1),"
         "((1 2) -: f 1 2),('a' -: f 'a'),(2.5 -: f 2.5),1 -: f 1", "1 1 1 1 1 1 1 1 1"),
        ("apl", "F←{⍵}\n(4≡F 4),((⊂3)≡F ⊂3),(1≡F 1),(1 2≡F 1 2),('a'≡F 'a'),(2.5≡F 2.5),1≡F 1",
         "1 1 1 1 1 1 1"),
        # names executed text made in a call are gone with it: a later call on the same frame
        # storage does not find them
        ("j", "g=: 3 : 0\n\". 'zz=. y'\nzz\n)\nh=: 3 : '4!:0 <''zz'''\n(g 5), (h 0), (g 6), h 0", "5 _1 6 _1"),
        # more such names than a short scan suits, found through their index, and gone as well
        ("j", "g=: 3 : 0\n\". '" + " ".join(f"n{i}=." for i in range(20)) + " y'\nn0 + n19\n)\n"
         "h=: 3 : '4!:0 ;: ''n0 n19'''\n(g 5), (h 0), (g 6), h 0", "10 _1 _1 12 _1 _1"),
        # the body changes its argument's kind or shape: the next call still binds its own atom
        ("j", "f=: 3 : 'y=. y + 0.5'\n(f 1), (f 2), (f 0.5), f 3", "1.5 2.5 1 3.5"),
        ("j", "f=: 3 : 0\ny=. i. y\n+/ y\n)\n(f 3), (f 4), f 5", "3 6 10"),
        # what a call let out of its argument (a global, its answer, a box) keeps its value when
        # the next call writes its atom over the one the frame kept
        ("j", "f=: 3 : 'G=: y'\nG, (f 5), f 4", "5 5 4"),
        ("j", "f=: 3 : 'y'\na=: f 4\nb=: f 5\na, b", "4 5"),
        ("j", "f=: 3 : '<y'\n>(f 4), (f 5), f 6", "4 5 6"),
        ("apl", "F←{⍵}\na←F 4 ⋄ b←F 5 ⋄ a,b", "4 5"),
        # a recursion whose depths see an integer, a boolean and a float in turn
        ("j", "f=: 3 : 'if. y<:0 do. 0 else. y + f y-1 end.'\n(f 4), (f 1=1), f 2.5", "10 1 4.5"),
    ],
)
def test_a_frame_left_by_a_call_holds_nothing_of_it_for_the_next(lang, source, want):
    from conftest import display_of

    assert display_of(lang, source) == want


def test_one_recursive_kernel_runs_from_many_threads():
    import threading

    import ririvud

    kernels = [ririvud.compile("j", J_FIB + "f {y}"), ririvud.compile("apl", APL_FIB + " {y}")]
    fib = [0, 1]
    while len(fib) < 16:
        fib.append(fib[-1] + fib[-2])
    failures = []

    def work(seed):
        for i in range(60):
            n = (seed * 7 + i) % 16
            for k in kernels:
                if k.run([n], None, False)[0] != fib[n]:
                    failures.append((seed, n))
                    return

    threads = [threading.Thread(target=work, args=(s,)) for s in range(6)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


@pytest.mark.parametrize(
    "lang, source, want",
    [
        # The answer of a chosen block that is one leaf keeps the leaf's own kind.
        ("j", "f=: 3 : 'if. y do. y else. 2.5 end.'\nf 1=1", True),
        ("j", "f=: 3 : 'if. y do. y else. 2.5 end.'\nf 1=0", 2.5),
        ("j", "f=: 3 : 'if. y<0 do. 7 else. y end.'\n(f _1), f 3", [7, 3]),
        ("j", "f=: 3 : 0\nif. y do. a=. y+0.5\na else. 2 end.\n)\nf 1", 1.5),
        ("j", "f=: 3 : 'if. 1 do. y end.'\nf 1 2 3", [1, 2, 3]),  # no atom: the general way
        ("j", "f=: 3 : 'if. 1 do. y end.'\n$ f <1", []),
        ("apl", "{⍵:⍵ ⋄ 0} 1=1", True),
        ("apl", "{⍵≤1:⍵ ⋄ 0} 0.5", 0.5),
        ("apl", "{⍵≤1:⍵ ⋄ 0}¨0 1 2", [0, 1, 0]),
        ("apl", "{⍵≤1:'a' ⋄ ⍵} 0", "a"),
    ],
)
def test_a_chosen_leaf_answers_as_the_general_way(lang, source, want):
    got = value(run_j(source) if lang == "j" else run_apl(source))
    assert got == want and type(got) is type(want)


# A call of a definition by name finds what the name holds when the call is made: a helper
# defined after its caller, a callee defined again between calls, a local of the same name.
@pytest.mark.parametrize(
    "lang, source, want",
    [
        # helpers defined after the definitions that call them, and helpers that call each other
        ("j", "g=: 3 : 'h y+1'\nh=: 3 : 'y*2'\ng 3", 8),
        ("j", "ev=: 3 : 'if. y=0 do. 1 else. od y-1 end.'\nod=: 3 : 'if. y=0 do. 0 else. ev y-1 end.'\n"
         "(ev 10), (od 10), (ev 7), od 7", [1, 0, 0, 1]),
        ("apl", "G←{H ⍵+1}\nH←{⍵×2}\nG 3", 8),
        ("apl", "Ev←{⍵=0:1 ⋄ Od ⍵-1}\nOd←{⍵=0:0 ⋄ Ev ⍵-1}\n(Ev 10),(Od 10),(Ev 7),Od 7", [1, 0, 0, 1]),
        # recursion by the definition's own name
        ("apl", "Fib←{⍵≤1:⍵ ⋄ (Fib ⍵-1)+Fib ⍵-2}\nFib 15", 610),
        ("j", "fib=: 3 : 'if. y<:1 do. y else. (fib y-1)+fib y-2 end.'\nfib\"0 i. 8", [0, 1, 1, 2, 3, 5, 8, 13]),
        # the callee defined again later in the program: each call finds the definition of its time
        ("j", "h=: 3 : 'y+1'\ng=: 3 : 'h y'\na=: g 1\nh=: 3 : 'y+100'\na, g 1", [2, 101]),
        ("apl", "H←{⍵+1}\nG←{H ⍵}\na←G 1\nH←{⍵+100}\na,G 1", [2, 101]),
        ("j", "h=: 3 : 'y+1'\nt=: 3 : 0\nr=. 0$0\nfor_i. i. 3 do.\nr=. r, h i\nh=: 3 : 'y*10'\nend.\nr\n)\nt 0",
         [1, 10, 20]),
        ("j", "f=: 3 : 'if. y<:0 do. 0 else. 1 + f y-1 end.'\na=: f 5\nf=: 3 : 'y'\na, f 5", [5, 5]),
        # a callee that is a tacit verb at one time and a definition at another
        ("j", "h=: >:\ng=: 3 : 'h y'\na=: g 1\nh=: 3 : 'y*7'\na, g 1", [2, 7]),
        # locals of the same name as a global: the local is found inside, the global outside
        ("j", "v=: 5\nf=: 3 : 0\nv=. y\nv+1\n)\n(f 10), v", [11, 5]),
        ("j", "h=: 3 : 'y+1'\ng=: 3 : 0\nh=. 3 : 'y*2'\nh y\n)\n(g 5), h 5", [10, 6]),
        ("apl", "H←{⍵+1}\nG←{H←{⍵×2} ⋄ H ⍵}\n(G 5),H 5", [10, 6]),
        ("apl", "F←{F←{⍵×100} ⋄ ⍵+1}\n(F 1),F 1", [2, 2]),
        ("apl", "∇r←G n;H\nH←{⍵×3}\nr←H n\n∇\nH←{⍵+1}\n(G 5),H 5", [15, 6]),
    ],
)
def test_calls_by_name_find_the_name_at_the_time_of_the_call(lang, source, want):
    run = run_j if lang == "j" else run_apl
    assert value(run(source)) == want


@pytest.mark.parametrize(
    "lang, source, start",
    [
        # an error at the bottom of a deep recursion ends the whole run with its own message
        ("j", "f=: 3 : 'if. y<:0 do. ''a''+1 else. 1+f y-1 end.'\nf 40",
         "type error: cannot mix character and numeric data"),
        ("apl", "{⍵≤0:'a'+1 ⋄ 1+∇ ⍵-1} 40", "type error: cannot mix character and numeric data"),
        ("apl", "F←{⍵≤0:'a'+1 ⋄ 1+F ⍵-1}\nF 40", "type error: cannot mix character and numeric data"),
        # recursion by name with no case that stops, and a helper that calls back forever
        ("apl", "F←{1+F ⍵-1}\nF 3", "domain error: " + DEEP),
        ("j", "g=: 3 : 'h y'\nh=: 3 : 'g y'\ng 1", "domain error: " + DEEP),
        # a helper called before any definition of it
        ("j", "g=: 3 : 'h y+1'\ng 3", "value error: undefined name: h"),
    ],
)
def test_errors_of_calls_by_name(lang, source, start):
    assert error_of(lang, source).startswith(start)
