import pytest

import ririvud

ARROW = "\u2192"
STRUCTURE_ONLY = "values: none supplied \u2014 structure only"


def explain(src, *args, **kw):
    return ririvud.compile("j", src).explain(*args, **kw)


def lines(text):
    return text.split("\n")


def test_constant_exact_text():
    assert explain("1 2 3") == (
        "source:\n"
        "  1 2 3\n"
        "\n"
        "sentence 1  |  1 2 3\n"
        f"  const 1 2 3  {ARROW} 3 $ integer\n"
    )


def test_parameters_without_values_exact_text():
    assert explain("{a} + {b}") == (
        "source:\n"
        "  {a} + {b}\n"
        "parameters: a, b\n"
        f"{STRUCTURE_ONLY}\n"
        "\n"
        "sentence 1  |  {a} + {b}\n"
        "  dyad +\n"
        "    + primitive  ranks 0 0 0\n"
        "    x:\n"
        "      {a}\n"
        "    y:\n"
        "      {b}\n"
    )


def test_parameters_with_values_are_traced():
    text = explain("{a} + {b}", [1, [2.5, 3]])
    assert STRUCTURE_ONLY not in text
    assert f"  dyad +  {ARROW} 2 $ float" in lines(text)
    assert f"      {{a}}  {ARROW} scalar integer" in lines(text)
    assert f"      {{b}}  {ARROW} 2 $ float" in lines(text)
    # The same by keyword.
    assert ririvud.compile("j", "{a} + {b}").explain(values=[1, [2.5, 3]]) == text


@pytest.mark.parametrize("values", [[], [1], [1, 2, 3]])
def test_wrong_count_gives_the_structure(values):
    text = explain("{a} + {b}", values)
    assert STRUCTURE_ONLY in lines(text)
    assert ARROW not in text


def test_no_parameters_runs_without_values_and_with_an_empty_list():
    for args in [(), (None,), ([],)]:
        text = explain("2 * 3", *args)
        assert STRUCTURE_ONLY not in text
        assert f"  dyad *  {ARROW} scalar integer" in lines(text)


def test_statements_with_assignments():
    text = explain('x =: 2 3 $ i. 6\ny =: +/"1 x\ny * 2')
    ls = lines(text)
    for line in [
        "sentence 1  |  x =: 2 3 $ i. 6",
        f"  assign x  {ARROW} 2 3 $ integer",
        f"    dyad $  {ARROW} 2 3 $ integer",
        "      $ primitive  ranks _ 1 _",
        f"        const 2 3  {ARROW} 2 $ integer",
        "sentence 2  |  y =: +/\"1 x",
        f"  assign y  {ARROW} 2 $ integer",
        f"        name x  {ARROW} 2 3 $ integer",
        "sentence 3  |  y * 2",
        f"      const 2  {ARROW} scalar integer",
    ]:
        assert line in ls, line


def test_tacit_verb_with_ranks():
    text = explain('f =: +/ % #\nf"1 ] 2 3 $ 1.5')
    ls = lines(text)
    assert "  verb definition f = (+/ % #)  [named at parse time; no runtime work]" in ls
    assert "    fork (f y) g (h y)  ranks _ _ _" in ls
    assert "      reduce (insert between items)  ranks _ _ _" in ls
    assert "        + primitive  ranks 0 0 0" in ls
    assert "      # primitive  ranks _ 1 _" in ls
    assert f'  monad (+/ % #)"1  {ARROW} 2 $ float' in ls
    assert '    rank "1 1 1  ranks 1 1 1' in ls


def test_explicit_definition_and_control_structures():
    src = "h =: 4 : 0\nr =. 0\nfor_k. i. y do. r =. r + x * k end.\nr\n)\n2 h 3"
    ls = lines(explain(src))
    assert "sentence 1  |  h =: 4 : 0" in ls
    assert "      arguments x and y; body of 3 sentence(s)" in ls
    assert "      sentence 2:" in ls
    assert "        for over items, item in k, index in k_index" in ls
    assert "          source:" in ls
    assert "          body:" in ls
    assert "sentence 2  |  2 h 3" in ls
    # The call is annotated; statements inside the definition never are.
    assert any(l.startswith("  dyad ") and l.endswith(f"{ARROW} scalar integer") for l in ls)
    assert not any(ARROW in l for l in ls if l.startswith("        "))


@pytest.mark.parametrize(
    "body, expected",
    [
        ("if. y > 0 do. 1 elseif. y < 0 do. 2 else. 3 end.",
         ["if \u2014 2 arm(s)", "  test 1:", "  body 1:", "  test 2:", "  body 2:", "  else:"]),
        ("while. y > 0 do. y =. y - 1 end.", ["while", "  test:", "  body:"]),
        ("whilst. y > 0 do. y =. y - 1 end.", ["while, body first"]),
        ("try. 1 + 'a' catch. 0 end.", ["try", "  body:", "  catch:", "  catcht:"]),
        ("select. y case. 1 do. 10 case. do. 30 end.",
         ["select \u2014 2 case(s), matched with e.", "  subject:", "  case 1:", "  body 1:",
          "  case 2 (default):", "  body 2:"]),
        ("for. i. 2 do. 5 end.", ["for over items", "  source:", "  body:"]),
        ("for_a. i. 2 do. 5 end.", ["for over items, item in a, index in a_index"]),
    ],
)
def test_control_lines(body, expected):
    ls = lines(explain(f"v =: 3 : 0\n{body}\n)\nv 1"))
    at = "        "  # the definition's sentence sits at depth 4
    for line in expected:
        assert at + line in ls, line


def test_run_error_is_shown_not_raised():
    text = explain("a =: 1 2 3\n1 2 3 + 4 5\na")
    ls = lines(text)
    # Statement 1 produced a value; statement 2 failed before its own value; statement 3 never ran.
    assert f"  assign a  {ARROW} 3 $ integer" in ls
    assert "  dyad +" in ls
    assert f"      const 4 5  {ARROW} 2 $ integer" in ls
    assert "sentence 3  |  a" in ls
    assert "  name a" in ls
    tail = text.split("\nthe run stopped here:\n", 1)[1]
    assert tail.startswith("length error: ")
    assert "\n  1 2 3 + 4 5\n" in tail
    assert tail.endswith("\n") and not tail.endswith("\n\n")


def test_reading_input_stops_the_traced_run():
    text = explain("1!:1 ] 1")
    assert "    1!:1 primitive (reads stdin)  ranks _ _ _" in lines(text)
    tail = text.split("\nthe run stopped here:\n", 1)[1]
    assert tail.startswith("value error: this expression reads input, and this run has no input source attached")


def test_output_is_discarded(capsys):
    text = explain("echo 5\n7")
    assert f"  const 7  {ARROW} scalar integer" in lines(text)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("src", ["1 2\n", "1 2\r\n", "1 2"])
def test_source_lines(src):
    text = explain(src)
    assert text.startswith("source:\n  1 2\n\nsentence 1  |  1 2\n")


def test_multi_line_source_and_sentence_texts():
    text = explain("a =: 1\n\nb =: 2")
    assert text.startswith("source:\n  a =: 1\n  \n  b =: 2\n\nsentence 1  |  a =: 1\n")
    assert "sentence 2  |  b =: 2" in lines(text)


def test_infinite_rank_and_scalars():
    ls = lines(explain("<\"_ ] 2.5"))
    assert f'  monad <"_  {ARROW} scalar boxed' in ls
    assert '    rank "_ _ _  ranks _ _ _' in ls
    assert "      < primitive  ranks _ 0 0" in ls
    assert f"          const 2.5  {ARROW} scalar float" in ls


def test_long_constants_are_summarised():
    ls = lines(explain("i. 7\n1 2 3 4 5 6 7\n'abc'"))
    assert f"  const 1 2 3 4 5 6 7  {ARROW} 7 $ integer" not in ls
    assert f"  const 7 $ integer  {ARROW} 7 $ integer" in ls
    assert f"  const abc  {ARROW} 3 $ character" in ls


def test_deployed_kernel_names_its_device():
    k = ririvud.compile("j", "1 + 2").deploy("cpu")
    text = k.explain()
    assert "device: cpu" in lines(text)
    assert "device:" not in ririvud.compile("j", "1 + 2").explain()


def test_bad_values_raise_before_anything_runs():
    k = ririvud.compile("j", "{a}")
    with pytest.raises(TypeError):
        k.explain("ab")
    with pytest.raises(TypeError):
        k.explain([object()])


def test_explain_is_repeatable():
    k = ririvud.compile("j", "x =: 3\nx * x")
    assert k.explain() == k.explain()


@pytest.mark.parametrize(
    "src, line",
    [
        ("+&.> 1 2", "    each (open, apply, box again)  ranks 0 0 0"),
        ("2&+ 3", "    bond, left argument 2  ranks _ _ _"),
        ("+^:3 ] 1", "    power (3 times)  ranks _ _ _"),
        ("+^:_ ] 1", "    power (to convergence)  ranks _ _ _"),
        ("+~ 3", "    commute (swap the arguments)  ranks _ 0 0"),
        ("(+ -) 3", "    hook y f (g y)  ranks _ _ _"),
        ("(1 + -) 3", "    fork with the noun 1  ranks _ _ _"),
        ("([: - +) 3", "    capped fork f (g y)  ranks _ _ _"),
        ("-@:+ 3", "    atop f (g y)  ranks _ _ _"),
        ("-&:+ 3", "    compose (g x) f (g y)  ranks _ _ _"),
        ("+:`-:@.] 1", "    agenda @. over 2 verbs  ranks _ _ _"),
        ("%: :: 0: 3", "    adverse :: (the second verb answers a refusal)  ranks _ _ _"),
        ("(+ : -) 3", "    monad-dyad pair : (the monad first, then the dyad)  ranks _ _ _"),
        ("3 {.!.9 ] 1", "    fit !.9 (the element a value runs out into)  ranks _ 1 _"),
        ("=!.0 ] 1", "    fit !.0 (comparison tolerance)  ranks _ 0 0"),
        ("(+ F.. -) 1 2", "    fold F.. (the last result, items taken from the front)  ranks _ _ _"),
        ("+/ . * ~ 2 2 $ 1", "      inner product (u . v; the matrix product for +/ . *)  ranks 2 _ _"),
        ("(1 2 3) 0 } 5 6 7", "    amend at 1 index(es)  ranks _ _ _"),
        ("<;.1 ] 1 0 1", "    cut ;.1  ranks _ 1 _"),
        ("'a b' =: 1 2", f"  assign (a b)  {ARROW} 2 $ integer"),
        ("adv =: 1 : 'u/'", "  adverb definition adv = 1 : '...'  [named at parse time; no runtime work]"),
        ("3 : 'goto_x. label_x. y' 5", "        goto x"),
        ("3 : 'goto_x. label_x. y' 5", "        label x"),
        ("3 : 'return. y' 5", "        return"),
    ],
)
def test_verb_and_statement_lines(src, line):
    assert line in lines(explain(src))


# ---- APL programs explained in APL's own words ----


@pytest.mark.parametrize(
    "src, kw, present, absent",
    [
        ("+/[1] 2 3⍴⍳6", {}, ["[1]  →", "along axis 1 "], ["[0]", "along axis 0 "]),
        ("+/[0] 2 3⍴⍳6", {"index_origin": 0}, ["[0]  →", "along axis 0 "], ["[1]"]),
        ("1 2∘.×3 4", {}, ["dyad ∘.×", "outer product ∘."], ["reduce (insert between items)"]),
        ("+\\1 2 3", {}, ["monad +\\", "reduce (insert between items)"], ["outer product"]),
        ("2 2+.×2 2⍴⍳4", {}, ["inner product f.g", "reduce (insert between items)"], ["outer product"]),
    ],
)
def test_apl_in_its_own_words(src, kw, present, absent):
    text = ririvud.compile("apl", src, **kw).explain()
    for p in present:
        assert p in text, text
    for a in absent:
        assert a not in text, text


def test_j_keeps_its_words():
    text = explain("1 2 */ 3 4")
    assert "dyad */" in text and "reduce (insert between items)" in text and "outer product" not in text
