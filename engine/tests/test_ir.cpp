/*
 * Builds small expression trees by hand, runs them and compares the value, the quiet flag, the
 * printed text or the error with its kind, wording and span. The usual path is from node helpers
 * into a block, from the block into a program, through run, and out by value_of or error_of, which
 * fail the test when the outcome is of the other sort. Name lookups instead go one expression at a
 * time through a bench whose environment lasts between calls, and a few rules, such as truth,
 * folding and branch targets, are called directly. Definitions are shared objects, so several
 * tests change a field between two runs to show what that field alone decides. Runs also touch the
 * nesting counter and the random link, which live outside any program, and the tests check that
 * both are back in their resting state afterwards.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "rng/rng.hpp"
#include "tree_helpers.hpp"
#include "verb/core/spell.hpp"

namespace vorn::testing {
namespace {

using rules::Lang;

// One spelling carries two meanings: with one argument it encloses, with two it compares. The rank
// triple gives the monad the whole argument and the dyad one atom from each side.
Verb less() { return prim("<", MonadOp{.code = MonadOp::Enclose}, DyadOp::of_scalar(ScalarDyad::Lt), {INF, 0, 0}); }
Expr lt(Expr x, Expr y) { return Expr::dyad(less(), std::move(x), std::move(y)); }
Expr call(Verb v, Expr y, Span s = {}) { return Expr::monad(std::move(v), std::move(y), s); }
Expr call2(Verb v, Expr x, Expr y, Span s = {}) { return Expr::dyad(std::move(v), std::move(x), std::move(y), s); }
Expr str(const std::u32string& t) { return chars(t); }
Array text(const std::u32string& t) { return Array::from_chars(std::vector<char32_t>(t.begin(), t.end())); }

// A verb whose monad is a domain error.
Verb failing() { return verb::form::Choose{Array::scalar_i64(0)}; }

// Throwing turns an unexpected success into a test failure with a clear reason, where reading the
// error of a result that holds a value would not. The error is returned by value because callers
// pass a temporary Ran, which is gone by the end of the statement.
Error error_of(const Ran& r) {
  if (r.result) throw std::runtime_error("the run succeeded");
  return r.result.error();
}

// ---- runs, values and scopes ----

TEST(Run, ScalarDyadOfTwoLeavesIsNotQuiet) {
  // After a quiet assignment, x + y of two arguments (lists, so not the atom path) is shown.
  const Program p = program(block(set("a", num(1)), add(Expr::param(0), Expr::param(1))), Lang::Apl, {"x", "y"});
  // The assignment before the sum is quiet, and that must not carry over to the last statement:
  // 1+3 and 2+4 give 4 6, and the result is marked to be shown.
  const Ran r = run(p, {Array::from_i64({1, 2}), Array::from_i64({3, 4})});
  EXPECT_EQ(value_of(r), Array::from_i64({4, 6}));
  EXPECT_FALSE(r.result->quiet);
  // A constant against an argument, and its length error at the node's span.
  const Program q = program(block(add(list({1, 2, 3}), Expr::param(0), {2, 7})), Lang::J, {"y"});
  EXPECT_EQ(value_of(run(q, {Array::scalar_i64(1)})), Array::from_i64({2, 3, 4}));
  // Two items against the constant's three cannot be paired, while the single atom of the run
  // before extends to all three. The span 2 to 7 belongs to the sum and not to either operand.
  const Error e = error_of(run(q, {Array::from_i64({1, 2})}));
  EXPECT_EQ(e.kind, ErrorKind::Length);
  EXPECT_EQ(e.span, (Span{2, 7}));
}


TEST(Run, ValueIsTheLastStatementsUnlessItAssigns) {
  // An assignment in last place leaves the result without a value, which differs from an empty
  // array. To see what was bound, a program has to name it afterwards, as the next check does.
  EXPECT_FALSE(run(program(block(set("x", num(5))))).result->value);
  EXPECT_EQ(value_of(run(program(block(set("x", num(5)), name("x"))))), Array::scalar_i64(5));
  EXPECT_FALSE(run(program({})).result->value);
  // A control statement that ran nothing leaves no value.
  auto If0 = ctl::If{{Branch{.test = block(num(0)), .body = block(num(1))}}, std::nullopt};
  // The test is 0 and there is no else arm, so no body runs. The 3 produced by the statement
  // before is not kept as the program's value: the last statement decides, even when it yields
  // nothing.
  EXPECT_FALSE(run(program(block(num(3), ctl(If0)))).result->value);
  // Definitions and printing leave none either.
  EXPECT_FALSE(run(program(block(Expr(ex::VerbDef{"f", plus(), {}})))).result->value);
  EXPECT_FALSE(run(program(block(print(num(1))))).result->value);
}

// The count of values given must equal the count of parameters. The message lists the parameter
// names, and the error has no span because it concerns the call of the program and not a place in
// its text.
TEST(Run, ArgumentCountIsChecked) {
  const Program one = program(block(Expr::param(0)), Lang::J, {"a"});
  EXPECT_EQ(value_of(run(one, {Array::scalar_i64(4)})), Array::scalar_i64(4));
  const Error e1 = error_of(run(one, {Array::scalar_i64(1), Array::scalar_i64(2)}));
  EXPECT_EQ(e1.kind, ErrorKind::Value);
  EXPECT_EQ(e1.msg, "this program takes one value for each of a, and was given 2");
  EXPECT_FALSE(e1.span);
  // A program without parameters gets its own wording, since there are no names to list.
  EXPECT_EQ(error_of(run(program({}), {Array::scalar_i64(1)})).msg, "this program takes no arguments, and was given 1");
  EXPECT_EQ(error_of(run(program({}, Lang::J, {"a", "b"}), {Array::scalar_i64(1)})).msg,
            "this program takes one value for each of a, b, and was given 1");
}

TEST(Run, ScopesOfAssignment) {
  // Inside a definition Local binds a local and Global a global; at the top level both bind globals.
  auto f = definition("f", block(set("a", num(1)), set("b", num(2), Scope::Global), name("a")));
  const Program p = program(block(call(explicit_verb(f), num(0)), name("b")));
  // The definition runs first and leaves b as a global 2, which the next top-level statement
  // reads. Its a was bound in the frame of the call and went with it, so the following program
  // finds no a.
  EXPECT_EQ(value_of(run(p)), Array::scalar_i64(2));
  const Program q = program(block(call(explicit_verb(f), num(0)), name("a")));
  EXPECT_EQ(error_of(run(q)).msg, "undefined name: a");
  EXPECT_EQ(value_of(run(program(block(set("t", num(3)), name("t"))))), Array::scalar_i64(3));
  // LocalDefault keeps a visible value and still yields the right-hand side.
  const Program d = program(block(set("x", num(5)), set("x", num(7), Scope::LocalDefault)));
  // This is still an assignment in last place, so the run has no value, although the expression
  // yields its right-hand side to whatever encloses it.
  EXPECT_FALSE(run(d).result->value);
  // The inner assignment finds x already visible and leaves it at 5, yet passes 7 outwards to z.
  // The sum 5 + 7 = 12 tells the two effects apart: rebinding x would give 14, and yielding the
  // kept value would give 10.
  const Program d2 = program(block(set("x", num(5)), Expr(ex::Assign{"z", Box<Expr>(set("x", num(7), Scope::LocalDefault)),
                                                                         Scope::Local, {}}),
                                   add(name("x"), name("z"))));
  EXPECT_EQ(value_of(run(d2)), Array::scalar_i64(12));
}

TEST(Run, DistributedAssignment) {
  // With by_items off the value is spread atom by atom; with it on, each name takes one item along
  // the first axis.
  auto many = [](std::vector<std::string> names, Expr v, bool by_items = false) {
    return Expr(ex::AssignMany{std::move(names), Box<Expr>(std::move(v)), Scope::Local, by_items, {}});
  };
  // The names take the values in order, so a is 1 and b is 2, and 1 - 2 = -1. A sum would not
  // notice if the two were swapped.
  EXPECT_EQ(value_of(run(program(block(many({"a", "b"}, list({1, 2})), sub(name("a"), name("b")))))),
            Array::scalar_i64(-1));
  // A scalar has no items to share out, so every name gets the whole of it: 7 + 7 = 14.
  EXPECT_EQ(value_of(run(program(block(many({"a", "b"}, num(7)), add(name("a"), name("b")))))), Array::scalar_i64(14));
  Array boxes({2}, Data(std::vector<Array>{Array::from_i64({1, 2}), Array::scalar_i64(9)}));
  // Boxed items are opened on the way into the names: a holds the list 1 2 itself and not a box
  // around it.
  EXPECT_EQ(value_of(run(program(block(many({"a", "b"}, Expr::constant(boxes)), name("a"))))), Array::from_i64({1, 2}));
  // Only a scalar extends. A vector must have as many items as there are names, so three values
  // for two names are refused rather than cut short.
  EXPECT_EQ(error_of(run(program(block(many({"a", "b"}, list({1, 2, 3})))))).msg,
            "distributed assignment to 2 names from 3 value(s)");
  // Without by_items a matrix is refused for its rank, even though its two rows would match the
  // two names. The last check below passes the same matrix by items and gets the second row.
  const Error r = error_of(run(program(block(many({"a", "b"}, matrix(2, 2, {1, 2, 3, 4}))))));
  EXPECT_EQ(r.kind, ErrorKind::Rank);
  EXPECT_EQ(r.msg, "distributed assignment to 2 names takes a scalar or a vector, not a rank-2 value");
  // By items: each name takes a row.
  EXPECT_EQ(value_of(run(program(block(many({"a", "b"}, matrix(2, 2, {1, 2, 3, 4}), true), name("b"))))),
            Array::from_i64({3, 4}));
}

// A name stands for either a noun or a verb at one time. Defining the verb f removes the noun f,
// so reading f as a value fails as if it had never been set.
TEST(Run, VerbDefinitionReplacesANoun) {
  const Program p = program(block(set("f", num(1)), Expr(ex::VerbDef{"f", plus(), {}}), name("f")));
  EXPECT_EQ(error_of(run(p)).msg, "undefined name: f");
  // The bond fixes 1 as the left argument of plus, which makes a one-argument verb. Applied to 5
  // through its name it gives 1 + 5 = 6.
  const Program q = program(block(Expr(ex::VerbDef{"inc", verb::form::BondLeft{Array::scalar_i64(1), verb::box(plus())}, {}}),
                                  call(verb::form::Named{"inc"}, num(5))));
  EXPECT_EQ(value_of(run(q)), Array::scalar_i64(6));
  EXPECT_EQ(error_of(run(program(block(call(verb::form::Named{"nope"}, num(5)))))).msg, "undefined verb: nope");
}

TEST(Run, UndefinedNameIsRenderedWithItsCaret) {
  const std::string source = "1 + foo";
  Program p = program(block(add(num(1, {0, 1}), name("foo", {4, 7}), {0, 7})), Lang::J, {}, source);
  const Error e = error_of(run(p));
  // The span 4 to 7 is half open and covers the three characters of foo. The caret line has two
  // spaces of indent plus four for the offset, then three carets; the wider span of the sum, 0 to
  // 7, is not the one reported.
  EXPECT_EQ(e.render(source), "value error: undefined name: foo\n  1 + foo\n      ^^^");
}

// ---- output and input ----

TEST(Run, OutputGoesOnlyToTheSink) {
  // The right argument is evaluated first, so its text comes first.
  const Program p = program(block(add(print(num(1)), print(num(2)))));
  const Ran r = run(p);
  const auto opts = fmt::DisplayOptions::j();
  // Each print writes its text and a newline and then yields its value, so the text is 2 before 1
  // while the sum is still 3.
  EXPECT_EQ(r.out, fmt::format_array(Array::scalar_i64(2), opts) + "\n" + fmt::format_array(Array::scalar_i64(1), opts) + "\n");
  EXPECT_EQ(value_of(r), Array::scalar_i64(3));
  // The second argument of print leaves out the closing newline, so the output is exactly the
  // formatted value.
  const Ran bare = run(program(block(Expr::print(num(4), true))));
  EXPECT_EQ(bare.out, fmt::format_array(Array::scalar_i64(4), opts));
}

TEST(Run, InputComesOnlyFromTheSource) {
  const Program p = program(block(Expr(ex::Input{false, {0, 1}}), Expr(ex::Input{false, {2, 3}})));
  // The second line is two bytes of UTF-8 that decode to a single character. Comparing with U+00E9
  // shows that input becomes characters and not bytes.
  std::vector<std::string> lines{"ab", "\xC3\xA9"};
  std::size_t next = 0;
  // The source hands out one line per call and answers nullopt once they are used up. It holds
  // next by reference, so resetting next to 0 lets the following program read from the start
  // again.
  InSource two = [&]() -> std::optional<std::string> {
    if (next < lines.size()) return lines[next++];
    return std::nullopt;
  };
  EXPECT_EQ(value_of(run(p, {}, &two)), text(U"\u00E9"));
  const Program three = program(block(Expr(ex::Input{false, {}}), Expr(ex::Input{false, {}}), Expr(ex::Input{false, {7, 8}})));
  next = 0;
  // The first two reads use up both lines and the third fails. The span 7 to 8 is that of the
  // third read, the only one given a position here.
  const Error end = error_of(run(three, {}, &two));
  EXPECT_EQ(end.kind, ErrorKind::Value);
  EXPECT_EQ(end.msg, "the input has ended: there is no line to read");
  EXPECT_EQ(end.span, (Span{7, 8}));
  // Having no source at all is told apart from a source that has run dry: the wording differs, and
  // a note goes with it.
  const Error none = error_of(run(p));
  EXPECT_EQ(none.msg, "this expression reads input, and this run has no input source attached");
  EXPECT_EQ(none.notes.size(), 1u);
}

// ---- conditions ----

TEST(Conditions, TruthOfAControlCondition) {
  struct Case {
    const char* what;
    Array value;
    bool truth;
  };
  // Only the first item decides, so 0 1 is false. Anything that is not zero is true, which takes
  // in NaN and a complex number whose real part is zero. A blank is true because its code point is
  // 32 and not 0. An empty value has no first item and counts as true.
  const Case cases[] = {
      {"character a", text(U"a"), true},
      {"blank", text(U" "), true},
      {"code point zero", text(std::u32string(1, U'\0')), false},
      {"complex zero", Array({}, Data(std::vector<array::Complex>{{0.0, 0.0}})), false},
      {"imaginary one", Array({}, Data(std::vector<array::Complex>{{0.0, 1.0}})), true},
      {"NaN", Array::scalar_f64(std::nan("")), true},
      {"empty", Array::empty(DataKind::I64), true},
      {"first of 0 1", Array::from_i64({0, 1}), false},
      {"extended zero", Array({}, Data(std::vector<mpz_class>{mpz_class(0)})), false},
  };
  for (const Case& c : cases) {
    auto t = is_true(c.value, {});
    ASSERT_TRUE(t) << c.what;
    EXPECT_EQ(*t, c.truth) << c.what;
  }
  // Unsigned 32-bit data is the symbol kind. It is refused like a box, since neither has a number
  // to compare with zero.
  EXPECT_EQ(is_true(Array({}, Data(std::vector<std::uint32_t>{1})), {}).error().msg,
            "a condition must be numeric, not a symbol");
  EXPECT_EQ(is_true(Array::boxed(Array::scalar_i64(1)), {3, 4}).error(),
            make_error(ErrorKind::Domain, "a condition must be numeric, not boxed", Span{3, 4}));
}

TEST(Conditions, GuardHoldsOnlyForOneZeroOrOne) {
  struct Case {
    Array value;
    int holds;  // -1: refused
  };
  // The value 1 passes in each form that holds one item: integer, float or a list of one. An empty
  // list and 1 1 fail on their count, while 2, 0.5 and a character fail on their value. This is
  // narrower than a control condition, which takes a character or an empty value.
  const Case cases[] = {
      {Array::scalar_i64(0), 0},     {Array::scalar_i64(1), 1},       {Array::scalar_f64(1.0), 1},
      {Array::from_i64({1}), 1},     {Array::scalar_bool(false), 0},  {Array::scalar_i64(2), -1},
      {Array::scalar_f64(0.5), -1},  {text(U"a"), -1},                {Array::empty(DataKind::I64), -1},
      {Array::from_i64({1, 1}), -1},
  };
  for (const Case& c : cases) {
    auto h = guard_holds(c.value, {});
    if (c.holds < 0) {
      ASSERT_FALSE(h) << c.value.debug();
      EXPECT_EQ(h.error().msg, "a guard's condition must be a single 0 or 1");
    } else {
      ASSERT_TRUE(h) << c.value.debug();
      EXPECT_EQ(*h, c.holds == 1);
    }
  }
}

// The atom rule answers at once only where the array rule gives the same truth; where it answers
// none, the array rule decides (an answer or the error).
TEST(Conditions, AtomTruthAgreesWithTheArrayRule) {
  using verb::Atom;
  // Each atom is a kind, an integer slot and a float slot, and the slot that does not belong to
  // the kind stays 0. Negative zero must count as zero, and the smallest integer guards the far
  // end of the range.
  const Atom atoms[] = {
      {DataKind::Bool, 0, 0}, {DataKind::Bool, 1, 0},  {DataKind::I64, 0, 0},    {DataKind::I64, 1, 0},
      {DataKind::I64, 2, 0},  {DataKind::I64, -1, 0},  {DataKind::F64, 0, 0.0},  {DataKind::F64, 0, 1.0},
      {DataKind::F64, 0, 0.5}, {DataKind::F64, 0, -0.0}, {DataKind::I64, INT64_MIN, 0},
  };
  // Counting the quick answers keeps the test from passing when atom_truth declines everything.
  // All 11 atoms are answered as conditions. As guards only four are: boolean 0 and 1 and integer
  // 0 and 1, so the floats 0.0 and 1.0 go to the array rule.
  int answered = 0;
  for (const ir::Test test : {ir::Test::Condition, ir::Test::Guard}) {
    for (const Atom& a : atoms) {
      const auto whole = truth(a.array(), test, {});
      const auto quick = atom_truth(a, test);
      if (quick) {
        ++answered;
        ASSERT_TRUE(whole) << a.array().debug();
        EXPECT_EQ(*quick, *whole) << a.array().debug();
      }
      // The combined form tries the atom first and falls back to the array. It has to agree with
      // the array rule on success or failure as well as on the truth itself.
      const auto either = truth(a, test, {});
      ASSERT_EQ(bool(either), bool(whole)) << a.array().debug();
      if (whole) {
        EXPECT_EQ(*either, *whole) << a.array().debug();
      }
    }
  }
  // Every condition on an atom, and a guard's boolean or integer 0 or 1, is read without an array.
  EXPECT_EQ(answered, 11 + 4);
}

TEST(Control, IfArmsAndStrictness) {
  // The arm yields 1 and the else part 2, so the value shows which way the test went. The span 0
  // to 9 is on the control node, where a refused condition is reported.
  auto if_of = [](Block test) {
    return ctl(ctl::If{{Branch{.test = std::move(test), .body = block(num(1))}}, block(num(2))}, {0, 9});
  };
  struct Case {
    const char* what;
    Block test;
    bool strict;
    std::int64_t want;  // 0: the error
  };
  // Strictness bears only on a test that produced a value which is not single, such as 1 1 or an
  // empty list. A test block that produced no value at all holds in both modes.
  std::vector<Case> cases;
  cases.push_back({"1 1 under lenient", block(list({1, 1})), false, 1});
  cases.push_back({"1 1 under strict", block(list({1, 1})), true, 0});
  cases.push_back({"empty value under lenient", block(list({})), false, 1});
  cases.push_back({"empty value under strict", block(list({})), true, 0});
  cases.push_back({"no value under strict", Block{}, true, 1});
  cases.push_back({"no value under lenient", Block{}, false, 1});
  cases.push_back({"zero", block(num(0)), false, 2});
  // The loop variable is not const because each test block is moved into its program. The
  // strictness is set on the program's rules before the run and is not part of the tree.
  for (Case& c : cases) {
    Program p = program(block(if_of(std::move(c.test))));
    p.rules.control_strictness = c.strict ? rules::ControlStrictness::Strict : rules::ControlStrictness::Lenient;
    const Ran r = run(p);
    if (c.want == 0) {
      ASSERT_FALSE(r.result) << c.what;
      EXPECT_EQ(r.result.error(), make_error(ErrorKind::Domain, "a condition must be a single value", Span{0, 9}));
    } else {
      EXPECT_EQ(value_of(r), Array::scalar_i64(c.want)) << c.what;
    }
  }
  // The first arm that holds wins; the others are not tested.
  auto two = ctl::If{{Branch{.test = block(num(0)), .body = block(num(1))},
                      Branch{.test = block(num(1)), .body = block(num(2))},
                      Branch{.test = block(print(num(9))), .body = block(num(3))}},
                     std::nullopt};
  const Ran r = run(program(block(ctl(std::move(two)))));
  EXPECT_EQ(value_of(r), Array::scalar_i64(2));
  // The third arm's test would print 9, so empty output proves that it was never evaluated.
  EXPECT_EQ(r.out, "");
}

TEST(Control, WhileWhilstAndUntil) {
  // i =. 0 while. i < 3 do. i =. i + 1 end. i
  auto loop = [](Block test, bool body_first, bool until) {
    return program(block(set("i", num(0)),
                         ctl(ctl::While{std::move(test), block(set("i", add(name("i"), num(1)))), body_first, until}),
                         name("i")));
  };
  // The test comes before each pass: it holds for i = 0, 1 and 2 and fails at 3, after three
  // passes.
  EXPECT_EQ(value_of(run(loop(block(lt(name("i"), num(3))), false, false))), Array::scalar_i64(3));
  // Here the body runs before the first test, and the loop goes on until the test holds, so it
  // ends when i = 3 is found true.
  EXPECT_EQ(value_of(run(loop(block(eq(name("i"), num(3))), true, true))), Array::scalar_i64(3));
  // An empty test: while. runs nothing, whilst. runs the body once.
  EXPECT_EQ(value_of(run(loop(Block{}, false, false))), Array::scalar_i64(0));
  // An empty test ends a loop, whereas an if. arm with an empty test is taken. If the two were
  // treated alike, this loop would have no end.
  EXPECT_EQ(value_of(run(loop(Block{}, true, false))), Array::scalar_i64(1));
  // The loop's value is the body's last value.
  const Program v = program(block(set("i", num(0)),
                                  ctl(ctl::While{block(lt(name("i"), num(2))),
                                                 block(set("i", add(name("i"), num(1))), add(name("i"), num(100))), false,
                                                 false})));
  // The second pass sets i to 2 and then yields 2 + 100 = 102. The failing test that follows also
  // produces a value, and that one must not replace the body's.
  EXPECT_EQ(value_of(run(v)), Array::scalar_i64(102));
}

TEST(Control, ForBindsItemsAndIndices) {
  // s =. 0 for_k. 3 4 5 do. s =. s + k end.
  const Program p = program(block(set("s", num(0)),
                                  ctl(ctl::For{{"k"}, Box<Expr>(list({3, 4, 5})), block(set("s", add(name("s"), name("k"))))}),
                                  add(name("s"), Expr::dyad(times(), name("k_index"), num(100)))));
  // Both names outlive the loop: s is 3 + 4 + 5 = 12 and k_index stays at 2, the index of the last
  // item, so the sum is 12 + 200 = 212.
  EXPECT_EQ(value_of(run(p)), Array::scalar_i64(212));
  const Program scalar = program(block(ctl(ctl::For{{"k"}, Box<Expr>(num(7)), block(name("k"))})));
  // A scalar is treated as one item, so the body runs once with k bound to 7.
  EXPECT_EQ(value_of(run(scalar)), Array::scalar_i64(7));
  const Program none = program(block(ctl(ctl::For{{"k"}, Box<Expr>(list({})), block(print(num(1)))})));
  const Ran r = run(none);
  EXPECT_FALSE(r.result->value);
  EXPECT_EQ(r.out, "");
  // Two names bind each row's two atoms.
  const Program pairs = program(block(set("s", num(0)),
                                      ctl(ctl::For{{"a", "b"}, Box<Expr>(matrix(3, 2, {1, 2, 3, 4, 5, 6})),
                                                   block(set("s", add(name("s"), sub(name("a"), name("b")))))}),
                                      name("s")));
  // Each row binds a and b afresh: (1-2) + (3-4) + (5-6) = -3.
  EXPECT_EQ(value_of(run(pairs)), Array::scalar_i64(-3));
  // The rows have three atoms for two names. The body is empty, so the error can only come from
  // the binding, and it carries the loop's span.
  const Program bad = program(block(ctl(ctl::For{{"a", "b"}, Box<Expr>(matrix(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9})), {}},
                                        {2, 5})));
  EXPECT_EQ(error_of(run(bad)), make_error(ErrorKind::Length, "2 names bind an item of 3", Span{2, 5}));
}

TEST(Control, SelectMatchesCases) {
  auto select = [](Expr subject, std::vector<Branch> cases) {
    return program(block(ctl(ctl::Select{Box<Expr>(std::move(subject)), std::move(cases)})));
  };
  // The list is made anew for each call because select takes its cases by value and moves them
  // into the tree. The branch without a test is the default.
  auto cases = [] {
    return std::vector<Branch>{Branch{.test = block(num(1)), .body = block(str(U"one"))},
                               Branch{.test = block(num(2)), .body = block(str(U"two"))},
                               Branch{.test = std::nullopt, .body = block(str(U"other"))}};
  };
  EXPECT_EQ(value_of(run(select(num(2), cases()))), text(U"two"));
  EXPECT_EQ(value_of(run(select(num(5), cases()))), text(U"other"));
  // With list set, any item (opened) may match; without, only the whole value.
  Array alternatives({2}, Data(std::vector<Array>{Array::scalar_i64(3), Array::scalar_i64(2)}));
  // The case holds two boxes, 3 and 2. With list set each is opened and compared in turn, and the
  // second one matches the subject 2.
  EXPECT_EQ(value_of(run(select(num(2), {Branch{.test = block(Expr::constant(alternatives)), .body = block(num(1)), .list = true},
                                         Branch{.test = std::nullopt, .body = block(num(0))}}))),
            Array::scalar_i64(1));
  EXPECT_EQ(value_of(run(select(num(2), {Branch{.test = block(list({3, 2})), .body = block(num(1))},
                                         Branch{.test = std::nullopt, .body = block(num(0))}}))),
            Array::scalar_i64(0));
  // A float within the tolerance matches.
  EXPECT_EQ(value_of(run(select(flt(1.0 + 1e-15), {Branch{.test = block(num(1)), .body = block(num(7))}}))),
            Array::scalar_i64(7));
  // After a matching fall-through case the next case runs without its test.
  const Ran r = run(select(num(1), {Branch{.test = block(num(1)), .body = block(num(10)), .fall_through = true},
                                    Branch{.test = block(print(num(5))), .body = block(add(num(1), num(10)))}}));
  // Falling through runs the next body, and the value is that of the last body run, 1 + 10 = 11,
  // not the 10 of the case that matched. The empty output shows that the printing test was
  // skipped.
  EXPECT_EQ(value_of(r), Array::scalar_i64(11));
  EXPECT_EQ(r.out, "");
}

TEST(Control, BreakAndContinueReachTheInnermostLoop) {
  // for_k. 1 2 3 do. select. k case. 2 do. break. end. s =. s + k end.
  const Program b = program(block(
      set("s", num(0)),
      ctl(ctl::For{{"k"}, Box<Expr>(list({1, 2, 3})),
                   block(ctl(ctl::Select{Box<Expr>(name("k")), {Branch{.test = block(num(2)), .body = block(ctl(ctl::Break{}))}}}),
                         set("s", add(name("s"), name("k"))))}),
      name("s")));
  // The pass for 1 adds 1. The pass for 2 breaks before its addition, and the break passes through
  // the select. to end the loop, so 3 is never reached.
  EXPECT_EQ(value_of(run(b)), Array::scalar_i64(1));
  // for_k. 1 2 3 do. try. if. k = 2 do. continue. end. catch. end. s =. s + k end.
  const Program c = program(block(
      set("s", num(0)),
      ctl(ctl::For{{"k"}, Box<Expr>(list({1, 2, 3})),
                   block(ctl(ctl::Try{block(ctl(ctl::If{{Branch{.test = block(eq(name("k"), num(2))),
                                                                .body = block(ctl(ctl::Continue{}))}},
                                                       std::nullopt})),
                                      {}, {}}),
                         set("s", add(name("s"), name("k"))))}),
      name("s")));
  // The continue passes through the try. and is not caught as an error would be. It skips the
  // addition for 2 only, leaving 1 + 3 = 4.
  EXPECT_EQ(value_of(run(c)), Array::scalar_i64(4));
  // Outside any definition a transfer is refused.
  const Error e = error_of(run(program(block(ctl(ctl::Return{})))));
  EXPECT_EQ(e, make_error(ErrorKind::Domain, "this control word leaves a definition, and there is none here"));
}

TEST(Control, TryCatchesAllButNotYetAndInternal) {
  // try. (a domain error) end. swallows it and yields nothing.
  const Program swallow = program(block(num(1), ctl(ctl::Try{block(call(failing(), num(0))), {}, {}})));
  // The 1 before the try. is not taken as the value either: a handled error with no catch. body
  // leaves the statement without a value.
  EXPECT_FALSE(run(swallow).result->value);
  const Program handled = program(block(ctl(ctl::Try{block(call(failing(), num(0))), block(num(5)), {}})));
  EXPECT_EQ(value_of(run(handled)), Array::scalar_i64(5));
  // A catch. that exists runs even when a catcht. does too; a lone catcht. lets other errors pass.
  const Program only_t = program(block(ctl(ctl::Try{block(call(failing(), num(0))), {}, block(num(5))})));
  EXPECT_EQ(error_of(run(only_t)).kind, ErrorKind::Domain);
  // This verb has a monad that is known but not supported. Its error must get past the catch. body
  // of 5, because a program that caught it would hide that a feature is absent.
  Verb missing = prim("thing", MonadOp::not_yet("the thing"), DyadOp::of(DyadOp::None), {INF, INF, INF});
  const Program nyi = program(block(ctl(ctl::Try{block(call(missing, num(0))), block(num(5)), {}})));
  const Error e = error_of(run(nyi));
  EXPECT_EQ(e.kind, ErrorKind::NotYet);
  EXPECT_EQ(e.msg, "the thing is not supported yet");
  // Inside a definition a try. that swallowed takes the definition's empty value.
  auto f = definition("f", block(ctl(ctl::Try{block(call(failing(), num(0))), {}, {}})));
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(f), num(0)))))), empty_result());
}

TEST(Control, ThrowIsCaughtOnlyFromACalledDefinition) {
  // g throws; f calls g inside try. with a catcht.
  auto g = definition("g", block(ctl(ctl::Throw{}, {3, 9})));
  // The throw leaves g, and f's try. sees it come out of a call, which is the case its catcht. is
  // for.
  auto f = definition("f", block(ctl(ctl::Try{block(call(explicit_verb(g), name("y"))), {}, block(str(U"caught"))})));
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(f), num(0)))))), text(U"caught"));
  // The same from the top level.
  const Program top = program(block(ctl(ctl::Try{block(call(explicit_verb(g), num(0))), {}, block(num(1))})));
  EXPECT_EQ(value_of(run(top)), Array::scalar_i64(1));
  // A throw in the definition that holds the try. is not its catcht.'s.
  auto h = definition("h", block(ctl(ctl::Try{block(ctl(ctl::Throw{}, {3, 9})), {}, block(num(1))})));
  // Here the throw stands directly in h, so h's own catcht. is passed over. With no caller to
  // catch it, the run ends with an error at the span of the throw itself.
  const Error e = error_of(run(program(block(call(explicit_verb(h), num(0))))));
  EXPECT_EQ(e, make_error(ErrorKind::Throw, "uncaught throw.", Span{3, 9}));
  // Nobody catches it: it ends the run as a Throw.
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(g), num(0)))))).kind, ErrorKind::Throw);
}

// The second field of a goto is the index of the statement to go to, counted from 0: the label is
// statement 1. The jump is taken with i at 1 and at 2, and at 3 the body runs on to its last
// statement.
TEST(Control, GotoAndLabelsInADefinition) {
  // i =. 0  label_l.  i =. i + 1  if. i < 3 do. goto_l. end.  i
  auto f = definition("f", block(set("i", num(0)), ctl(ctl::Label{"l"}), set("i", add(name("i"), num(1))),
                                 ctl(ctl::If{{Branch{.test = block(lt(name("i"), num(3))),
                                                     .body = block(ctl(ctl::Goto{"l", 1}))}},
                                             std::nullopt}),
                                 name("i")));
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(f), num(0)))))), Array::scalar_i64(3));
  // A goto past the end leaves with the last value produced.
  auto g = definition("g", block(num(4), ctl(ctl::Goto{"end", 9}), num(5)));
  // Index 9 lies beyond the three statements, so the definition ends there with the 4 and the 5 is
  // never evaluated.
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(g), num(0)))))), Array::scalar_i64(4));
}

TEST(Control, AplBranches) {
  // The definition has three statements: 1, the branch, and 2. A result of 1 means that the branch
  // left the definition, and 2 means that the last line ran.
  auto with_branch = [](Expr target) {
    auto d = definition("f", block(num(1), ctl(ctl::Branch{Box<Expr>(std::move(target))}, {4, 8}), num(2)));
    return program(block(call(explicit_verb(d), num(0))), Lang::Apl);
  };
  EXPECT_EQ(value_of(run(with_branch(num(0)))), Array::scalar_i64(1));  // leaves
  EXPECT_EQ(value_of(run(with_branch(num(9)))), Array::scalar_i64(1));  // past the end leaves
  // An empty target means no jump, so control falls to the next line. The scalar 0 two checks
  // above is a target like any other and leaves.
  EXPECT_EQ(value_of(run(with_branch(list({})))), Array::scalar_i64(2));  // no branch
  EXPECT_EQ(value_of(run(with_branch(num(3)))), Array::scalar_i64(2));  // to line 3
  EXPECT_EQ(error_of(run(with_branch(str(U"a")))),
            make_error(ErrorKind::Domain, "a branch target is a line number", Span{4, 8}));
  // A line that exists but does not start a top-level statement.
  auto d = definition("f", block(num(1), ctl(ctl::Branch{Box<Expr>(num(3))}, {4, 8}), num(2)));
  d->lines = {1, 2, 5};
  const Error e = error_of(run(program(block(call(explicit_verb(d), num(0))), Lang::Apl)));
  EXPECT_EQ(e.kind, ErrorKind::NotYet);
  EXPECT_EQ(e.msg, "a branch INTO a control structure, which line 3 is inside of, is not supported yet");
  EXPECT_EQ(branch_target(d.get(), 5), (std::pair<std::uint8_t, std::uint64_t>{0, 2}));
  EXPECT_EQ(branch_target(d.get(), 6), (std::pair<std::uint8_t, std::uint64_t>{1, 0}));
  EXPECT_EQ(branch_target(nullptr, 1), (std::pair<std::uint8_t, std::uint64_t>{1, 0}));
}

TEST(Control, GuardsAndConditionalLines) {
  auto dfn = [](Expr test) {
    // When the guard holds, its body yields 1 and returns, so the 2 after it is reached only when
    // the guard is 0.
    auto d = definition("f", block(ctl(ctl::Guard{block(std::move(test)), block(num(1), ctl(ctl::Return{}))}, {0, 3}), num(2)));
    return program(block(call(explicit_verb(d), num(0))), Lang::Apl);
  };
  EXPECT_EQ(value_of(run(dfn(num(0)))), Array::scalar_i64(2));
  EXPECT_EQ(value_of(run(dfn(num(1)))), Array::scalar_i64(1));
  EXPECT_EQ(error_of(run(dfn(num(2)))),
            make_error(ErrorKind::Domain, "a guard's condition must be a single 0 or 1", Span{0, 3}));
  EXPECT_EQ(error_of(run(dfn(list({1, 1})))).msg, "a guard's condition must be a single 0 or 1");
  // A guard whose test gives no value is an error, while an if. arm in the same position is taken.
  auto nothing = definition("f", block(ctl(ctl::Guard{Block{}, block(num(1))}, {0, 3})));
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(nothing), num(0))), Lang::Apl))).msg,
            "a guard's condition produced no value");
  // A conditional line whose chosen branch is empty yields the empty list, quietly.
  const Program cond = program(block(ctl(ctl::Cond{block(num(0)), block(num(5)), {}})), Lang::Apl);
  const Ran r = run(cond);
  EXPECT_EQ(value_of(r), Array::empty(DataKind::I64));
  // The empty list is a real value, so callers can use it, but the quiet flag keeps it from being
  // shown.
  EXPECT_TRUE(r.result->quiet);
  EXPECT_EQ(value_of(run(program(block(ctl(ctl::Cond{block(num(1)), block(num(5)), {}})), Lang::Apl))),
            Array::scalar_i64(5));
}

// ---- explicit definitions ----

TEST(Explicit, ValenceMessages) {
  auto empty = definition("f", {});
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(empty), num(0), {2, 6}))))),
            make_error(ErrorKind::Domain, "f has an empty body: it defines neither a monad nor a dyad", Span{2, 6}));
  auto monadic = definition("m", block(name("y")));
  EXPECT_EQ(error_of(run(program(block(call2(explicit_verb(monadic), num(1), num(0)))))).msg, "m has no dyadic definition");
  // Setting this lets the same body be called with a left argument that it never names. The 1 is
  // dropped and y, which is 0, is returned.
  monadic->spare_left = true;
  EXPECT_EQ(value_of(run(program(block(call2(explicit_verb(monadic), num(1), num(0)))))), Array::scalar_i64(0));
  auto dyadic = definition("d", block(sub(name("x"), name("y"))));
  dyadic->left = "x";
  // This flag is what refuses a call with one argument: the body reads x, which such a call would
  // leave unbound. With both given, 5 - 2 = 3.
  dyadic->dyad_only = true;
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(dyadic), num(0)))))).msg,
            "d has no monadic definition: it names x");
  EXPECT_EQ(value_of(run(program(block(call2(explicit_verb(dyadic), num(5), num(2)))))), Array::scalar_i64(3));
  // With no left name to quote, the message speaks of a left argument in general. The refusal
  // itself still comes from dyad_only.
  dyadic->left.reset();
  dyadic->spare_left = true;
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(dyadic), num(0)))))).msg,
            "d has no monadic definition: it names a left argument");
}

TEST(Explicit, ResultsAndEmptyBodies) {
  // The trailing 99 shows that a named result wins over the last value: r was set to 1 + 1 = 2,
  // and that is returned.
  auto named = definition("f", block(set("r", add(name("y"), num(1))), num(99)));
  named->result = "r";
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(named), num(1)))))), Array::scalar_i64(2));
  auto unset = definition("g", block(num(1)));
  unset->result = "r";
  // The body did yield a 1, but a named result that was never set is not replaced by it. The error
  // points at the call, 4 to 5.
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(unset), num(1), {4, 5}))))),
            make_error(ErrorKind::Value, "g did not set its result r", Span{4, 5}));
  // An empty body whose result names the argument returns it.
  auto arg = definition("h", {});
  arg->result = "y";
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(arg), num(8)))))), Array::scalar_i64(8));
  auto novalue = definition("n", block(ctl(ctl::Label{"a"})));
  // A label runs without producing a value, so the call falls back on the definition's empty
  // value. Once that is reset below, there is nothing to return and the call becomes an error.
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(novalue), num(1)))))), empty_result());
  novalue->empty.reset();
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(novalue), num(1)))))).msg, "n produced no result");
  // A break outside any loop leaves like a return.
  auto brk = definition("b", block(num(1), ctl(ctl::Break{}), num(2)));
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(brk), num(0)))))), Array::scalar_i64(1));
}

TEST(Explicit, QuietnessOfTheResult) {
  // APL: a call whose last statement assigns returns quietly; a named result is not quiet.
  auto assigns = definition("f", block(set("z", name("y"))));
  const Ran a = run(program(block(call(explicit_verb(assigns), num(3))), Lang::Apl));
  EXPECT_EQ(value_of(a), Array::scalar_i64(3));
  // The value is there, 3, so the call can be used inside a larger expression; quiet only says
  // that it need not be shown.
  EXPECT_TRUE(a.result->quiet);
  auto named = definition("g", block(set("z", name("y"))));
  // The body is the same as above, so the named result alone turns off the quietness.
  named->result = "z";
  EXPECT_FALSE(run(program(block(call(explicit_verb(named), num(3))), Lang::Apl)).result->quiet);
  // J runs are never quiet.
  EXPECT_FALSE(run(program(block(call(explicit_verb(assigns), num(3))))).result->quiet);
}

TEST(Explicit, FortyEightFramesAndNoMore) {
  // f =: 3 : 'if. y do. f y - 1 else. 0 end.'
  auto f = std::make_shared<ExplicitDef>();
  f->name = "f";
  f->right = "y";
  f->empty = empty_result();
  f->body = block(ctl(ctl::If{{Branch{.test = block(name("y")),
                                      .body = block(Expr::monad(verb::form::SelfRef{}, sub(name("y"), num(1)), {10, 20}))}},
                              block(num(0))}));
  // Calls are made for 47, 46 and so on down to 0, which is 48 frames, exactly the number allowed.
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(f), num(47)))))), Array::scalar_i64(0));
  // Starting from 48 takes a 49th frame. The refused call is the self-reference inside the body,
  // so the span is 10 to 20 and not that of the outer call.
  const Error e = error_of(run(program(block(call(explicit_verb(f), num(48))))));
  EXPECT_EQ(e.kind, ErrorKind::Domain);
  EXPECT_EQ(e.msg, "explicit definitions called each other more than 48 deep");
  EXPECT_EQ(e.span, (Span{10, 20}));
  ASSERT_EQ(e.notes.size(), 1u);
  EXPECT_EQ(e.notes[0], "a definition that recurses needs a case that stops");
  // $: outside any definition is not supported.
  EXPECT_EQ(error_of(run(program(block(call(verb::form::SelfRef{}, num(0)))))).msg,
            "a self-reference in a tacit verb ($: outside a definition) is not supported yet");
}

// The first statement runs once, the decrement and the branch run k times each, and the last name
// runs once. With k = 2097151 that is 1 + 4194302 + 1 = 4194304, the whole budget.
TEST(Explicit, StatementBudget) {
  // n =. y  (n =. n - 1  then  go back one line while n is not 0)  n
  auto f = definition("f", block(set("n", name("y")), set("n", sub(name("n"), num(1))),
                                 ctl(ctl::BranchBy{Box<Expr>(num(-1)), Box<Expr>(name("n"))}, {20, 30}), name("n")));
  // 1 + 2k + 1 statements: exactly the budget completes.
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(f), num(2097151)))))), Array::scalar_i64(0));
  // One more turn puts statement 4194305 on the last branch, since the branches fall on the odd
  // counts from 3 on. This is why the error has the branch's span, 20 to 30.
  const Error e = error_of(run(program(block(call(explicit_verb(f), num(2097152))))));
  EXPECT_EQ(e.kind, ErrorKind::Domain);
  EXPECT_EQ(e.msg, "one call of a definition ran more than 4194304 statements");
  EXPECT_EQ(e.span, (Span{20, 30}));
  ASSERT_EQ(e.notes.size(), 1u);
  EXPECT_EQ(e.notes[0], "a loop written with \u2192 needs a branch that leaves it");
}

TEST(Explicit, LocalesAndEnclosingFrames) {
  // A definition with a home locale sets its globals there, and the caller's locale comes back.
  auto f = definition("f", block(set("g", name("y"), Scope::Global)));
  f->home = "abc";
  const Program p = program(block(call(explicit_verb(f), num(4)), name("g_abc_")));
  EXPECT_EQ(value_of(run(p)), Array::scalar_i64(4));
  // The global went to the home locale abc only. The caller is back in its own locale, where g was
  // never bound.
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(f), num(4)), name("g"))))).msg, "undefined name: g");
  // A nested definition sees the locals of the one that encloses it, not those of a caller.
  auto inner = definition("inner", block(name("secret")));
  inner->id = 2;
  // The list holds the ids of the definitions whose locals may be seen. Here it is outer's id, 1,
  // so secret is found in outer's frame.
  inner->enclosing = {1};
  auto outer = definition("outer", block(set("secret", num(42)), call(explicit_verb(inner), num(0))));
  outer->id = 1;
  EXPECT_EQ(value_of(run(program(block(call(explicit_verb(outer), num(0)))))), Array::scalar_i64(42));
  auto stranger = definition("stranger", block(set("secret", num(42)), call(explicit_verb(inner), num(0))));
  stranger->id = 3;
  // The stranger has the same local and calls inner in the same way, but its id 3 is not in the
  // list. Visibility follows where a definition stands and not who calls it.
  EXPECT_EQ(error_of(run(program(block(call(explicit_verb(stranger), num(0)))))).msg, "undefined name: secret");
}

TEST(Explicit, LabelsAndArgumentsAreBound) {
  auto f = definition("f", block(add(name("x"), name("here"))));
  f->left = "x";
  // A label is readable as a name whose value is its line number, so x + here is 1 + 7 = 8.
  f->labels = {{"here", 7}};
  EXPECT_EQ(value_of(run(program(block(call2(explicit_verb(f), num(1), num(0)))))), Array::scalar_i64(8));
}

TEST(ExplicitRep, TextForms) {
  ExplicitRep one{3, {"it's"}, false};
  // A single line is written as a quoted string, so a quote within it is doubled. Several lines
  // take the form that ends with a lone parenthesis, where no doubling is needed.
  EXPECT_EQ(one.header_form(), "3 : 'it''s'");
  ExplicitRep two{3, {"a", "b"}, false};
  EXPECT_EQ(two.header_form(), "3 : 0\na\nb\n)");
  EXPECT_EQ(two.display(), two.header_form());
  EXPECT_EQ((ExplicitRep{4, {}, false}).header_form(), "4 : ''");
  // The last field marks a body written in double braces. It changes what display gives, so the
  // text shown follows the way the definition was entered.
  EXPECT_EQ((ExplicitRep{3, {"y + 1"}, true}).display(), "{{ y + 1}}");
  // Several lines become a character matrix as wide as the longest, so ab is padded with two
  // blanks to match abcd. One line stays a plain list, and no lines give a table of 0 rows and 1
  // column.
  Array body = (ExplicitRep{3, {"ab", "abcd"}, false}).body();
  EXPECT_EQ(body, Array({2, 4}, Data(std::vector<char32_t>{U'a', U'b', U' ', U' ', U'a', U'b', U'c', U'd'})));
  EXPECT_EQ((ExplicitRep{3, {}, false}).body(), Array({0, 1}, Data::empty(DataKind::Char)));
  EXPECT_EQ((ExplicitRep{3, {"ab"}, false}).body(), text(U"ab"));
}

// ---- names and locatives ----

struct Bench {
  // Members are built in the order they are declared, so env has to stand before ctx, which is
  // given it on construction. Both last as long as the bench, so what one eval binds the next can
  // read.
  verb::Env env;
  verb::Ctx ctx;
  explicit Bench(Lang lang = Lang::J)
      : ctx(verb::EvalCfg::of(rules::Rules::plain(lang), fmt::DisplayOptions::j()), verb::Ctx::discard(), env) {}
  Result<Array> eval(const Expr& e) { return ir::eval(e, ctx, nullptr); }
};

TEST(Names, Locatives) {
  Bench b;
  EXPECT_EQ(b.eval(name("x_abc_")).error().msg, "undefined name: x_abc_");
  // A named locale comes into being on first mention, even when the lookup fails. A numbered one
  // does not, which the check on 12 below confirms after its own failed lookup.
  EXPECT_TRUE(b.env.locales.count("abc"));  // the lookup made the locale
  const Error e = b.eval(name("x_12_", {1, 6})).error();
  EXPECT_EQ(e.kind, ErrorKind::Value);
  EXPECT_EQ(e.msg, "there is no locale 12, so x_12_ names nothing");
  EXPECT_EQ(e.span, (Span{1, 6}));
  EXPECT_EQ(e.notes, std::vector<std::string>{"a numbered locale comes from `18!:3 ''` and from nowhere else"});
  EXPECT_FALSE(b.env.locales.count("12"));
  EXPECT_EQ(b.eval(set("x_12_", num(1))).error().msg, "there is no locale 12, so x_12_ names nothing");
  ASSERT_TRUE(b.eval(set("x_abc_", num(5))));
  EXPECT_EQ(*b.eval(name("x_abc_")), Array::scalar_i64(5));
  // Binding x in abc leaves the current locale alone, so the plain name is still undefined.
  EXPECT_FALSE(b.eval(name("x")));
  ASSERT_TRUE(b.eval(set("y", num(6))));
  // An empty locale part stands for the base locale, which is where the plain assignment put y.
  EXPECT_EQ(*b.eval(name("y__")), Array::scalar_i64(6));
  // A global of "z" is seen from every locale.
  ASSERT_TRUE(b.eval(set("w_z_", num(3))));
  EXPECT_EQ(*b.eval(name("w_abc_")), Array::scalar_i64(3));
  EXPECT_EQ(*b.eval(name("w")), Array::scalar_i64(3));
}

TEST(Names, IndirectLocatives) {
  Bench b;
  ASSERT_TRUE(b.eval(set("loc", boxed(text(U"abc")))));
  // The locale's name is read from the value of loc, so this binds x in abc. The direct and the
  // indirect spelling then read the same 9.
  ASSERT_TRUE(b.eval(set("x__loc", num(9))));
  EXPECT_EQ(*b.eval(name("x_abc_")), Array::scalar_i64(9));
  EXPECT_EQ(*b.eval(name("x__loc")), Array::scalar_i64(9));
  // The message names the locative after resolution, q_abc_, while the span still covers the
  // spelling in the program.
  EXPECT_EQ(b.eval(name("q__loc", {0, 6})).error(), make_error(ErrorKind::Value, "undefined name: q_abc_", Span{0, 6}));
  EXPECT_EQ(b.eval(name("x__nope")).error().msg, "undefined name: nope");
  ASSERT_TRUE(b.eval(set("bad", str(U"abc"))));
  // The characters abc without a box are refused, so a text that merely looks like a locale name
  // is not taken for one.
  const Error e = b.eval(name("x__bad")).error();
  EXPECT_EQ(e.kind, ErrorKind::Rank);
  EXPECT_EQ(e.msg, "bad names a locale for an indirect locative, so it holds one box");
  // APL has no indirect locatives: the whole text is one name.
  Bench apl(Lang::Apl);
  EXPECT_EQ(apl.eval(name("x__loc")).error().msg, "undefined name: x__loc");
}

// ---- system variables and the random link ----

TEST(SystemVariables, AplRunsStartWithThem) {
  EXPECT_EQ(value_of(run(program(block(name("\u2395PP")), Lang::Apl))), Array::scalar_i64(6));
  EXPECT_EQ(value_of(run(program(block(name("\u2395RL")), Lang::Apl))), Array::scalar_i64(16807));
  EXPECT_EQ(error_of(run(program(block(name("\u2395PP"))))).msg, "undefined name: \u2395PP");
}

TEST(SystemVariables, PrintPrecisionAndRandomLink) {
  const Ran big = run(program(block(set("\u2395PP", num(30)), name("\u2395PP")), Lang::Apl));
  EXPECT_EQ(value_of(big), Array::scalar_i64(30));
  // The variable keeps the 30 it was given, but the display uses at most 17 digits, which is
  // enough to tell any two doubles apart.
  EXPECT_EQ(big.result->display.precision, 17);
  struct Case {
    Expr value;
    ErrorKind kind;
    const char* msg;
  };
  Case cases[] = {
      {num(0), ErrorKind::Domain, "\u2395PP is a print precision: at least 1 significant digit, and 0 is fewer"},
      {num(-3), ErrorKind::Domain, "\u2395PP is a print precision: at least 1 significant digit, and -3 is fewer"},
      {flt(2.5), ErrorKind::Domain, "\u2395PP takes a whole number"},
      {list({1, 2}), ErrorKind::Length, "\u2395PP takes one number, and was given 2"},
  };
  for (Case& c : cases) {
    // A refused value binds nothing.
    const Ran r = run(program(block(set("\u2395PP", std::move(c.value), Scope::Local, {1, 2})), Lang::Apl));
    EXPECT_EQ(error_of(r), make_error(c.kind, c.msg, Span{1, 2}));
  }
  // A list of one number is accepted, and reading the variable gives back that list and not a
  // scalar.
  EXPECT_EQ(value_of(run(program(block(set("\u2395PP", list({9})), name("\u2395PP")), Lang::Apl))), Array::from_i64({9}));
  // The link a run installs ends with the run, whether it succeeds or fails.
  rng::install_link(1);
  // A link is installed beforehand so that the next check means something: LINK must be empty
  // because the run cleared it, and not because it was never set.
  EXPECT_TRUE(run(program(block(set("\u2395RL", num(-1))), Lang::Apl)).result);
  EXPECT_FALSE(rng::LINK.has_value());
  rng::install_link(1);
  // The undefined name comes after the link has been set, so the run fails with its own link in
  // place and still has to remove it.
  EXPECT_FALSE(run(program(block(set("\u2395RL", num(42)), name("nope")), Lang::Apl)).result);
  EXPECT_FALSE(rng::LINK.has_value());
}

// ---- nesting ----

Expr chain(std::size_t monads) {
  // The innermost constant has a span unlike that of the applications, so an error at 0 to 1 can
  // only come from one of them. The verb returns its argument, so the chain's value is 1 at any
  // length.
  Expr e = num(1, {100, 101});
  for (std::size_t i = 0; i < monads; ++i) e = Expr::monad(right(), std::move(e), {0, 1});
  return e;
}

// Applications count, as at compile time: 400 nested applications run, 401 do not.
TEST(Nesting, FourHundredLevelsAndNotOneMore) {
  const Program ok = program(block(chain(400)));
  EXPECT_EQ(value_of(run(ok)), Array::scalar_i64(1));
  const Program deep = program(block(chain(401)));
  const Error e = error_of(run(deep));
  EXPECT_EQ(e, make_error(ErrorKind::Limit, "this program nests more than 400 applications deep", Span{0, 1}));
  // The counter must be back at 0 after a refusal too. Any levels left over would count against
  // the next run and refuse programs that nest less deeply.
  EXPECT_EQ(limits::HERE.nesting, 0u);
  // The next run starts afresh.
  EXPECT_EQ(value_of(run(ok)), Array::scalar_i64(1));
}

TEST(Nesting, ARunawayVerbStopsAtTheBoundAndUnwinds) {
  // f =: f@:]  applied to 1 recurses until the bound refuses it.
  Verb f = verb::form::Atop{verb::box(verb::form::Named{"f"}), verb::box(right()), verb::AtopForm::At};
  // The verb refers to itself by name, so the tree is small and a check of its depth would find
  // nothing. The recursion shows only while it runs, and it is reported at the one call that has a
  // span.
  const Program p = program(block(Expr(ex::VerbDef{"f", f, {}}), Expr::monad(verb::form::Named{"f"}, num(1), {3, 4})));
  const Error e = error_of(run(p));
  EXPECT_EQ(e.kind, ErrorKind::Limit);
  EXPECT_EQ(e.span, (Span{3, 4}));
  EXPECT_EQ(limits::HERE.nesting, 0u);
  EXPECT_EQ(value_of(run(program(block(add(num(1), num(2)))))), Array::scalar_i64(3));
}

// ---- constant folding ----

TEST(Folding, UsesTheProgramsOwnRules) {
  Program p = program(block(eq(Expr::param(0), flt(1.05))), Lang::J, {"a"});
  // The tolerance scales with the larger value: 0.1 times 1.05 is 0.105, and 1 and 1.05 differ by
  // 0.05, so they count as equal. It is set before cfg is taken, so folding and running use the
  // same rule.
  p.rules.comparison_tolerance = 0.1;
  const Expr closed = eq(num(1), flt(1.05));
  auto folded = fold_const(closed, p.cfg());
  ASSERT_TRUE(folded);
  EXPECT_EQ(*folded, Array::scalar_bool(true));
  EXPECT_EQ(value_of(run(p, {Array::scalar_i64(1)})), *folded);
  // Under the default tolerance the same phrase is false.
  EXPECT_EQ(*fold_const(closed, verb::EvalCfg::of(rules::Rules::plain(Lang::J), fmt::DisplayOptions::j())),
            Array::scalar_bool(false));
}

TEST(Folding, OnlyClosedPureExpressionsFold) {
  const verb::EvalCfg cfg = program({}).cfg();
  EXPECT_EQ(*fold_const(add(num(1), num(2)), cfg), Array::scalar_i64(3));
  // A name may be rebound before the phrase is reached, and input differs with each run, so
  // neither can be replaced by a constant.
  EXPECT_FALSE(fold_const(add(num(1), name("a")), cfg));
  EXPECT_FALSE(fold_const(Expr(ex::Input{false, {}}), cfg));
  // A closed phrase that fails folds to nothing rather than an error.
  EXPECT_TRUE(fold_closed(add(list({1, 2}), list({1, 2, 3}))));
  // The phrase is closed, as the check above shows, but evaluating it gives a length error.
  // Declining to fold leaves that error to the run, where it appears only if the phrase is
  // reached.
  EXPECT_FALSE(fold_const(add(list({1, 2}), list({1, 2, 3})), cfg));
  // Execute and the name queries read the environment: never folded.
  for (MonadOp::Code code : {MonadOp::Execute, MonadOp::NameClass, MonadOp::NameClasses, MonadOp::Echo}) {
    Verb v = prim("v", MonadOp::of(code), DyadOp::of(DyadOp::None), {INF, INF, INF});
    EXPECT_FALSE(v.is_pure()) << verb::code_name(code);
    EXPECT_FALSE(fold_closed(Expr::monad(v, num(1)))) << verb::code_name(code);
  }
  // The body is a mere constant, yet a call of an explicit definition is not treated as closed.
  EXPECT_FALSE(fold_closed(Expr::monad(explicit_verb(definition("f", block(num(1)))), num(1))));
}

// ---- the tree itself ----

TEST(Tree, Depth) {
  EXPECT_EQ(num(1).depth(), 1u);
  EXPECT_EQ(Expr::monad(minus(), num(1)).depth(), 2u);
  // A node is one level more than its deepest operand: the constant 2 is 1, its negation 2 and the
  // sum 3. The shallower left side does not count.
  EXPECT_EQ(add(num(1), Expr::monad(minus(), num(2))).depth(), 3u);
  // The blocks of a control node are not added in, although each holds a chain of 51 levels.
  EXPECT_EQ(ctl(ctl::If{{Branch{.test = block(chain(50)), .body = block(chain(50))}}, std::nullopt}).depth(), 1u);
  std::vector<Box<Expr>> slots;
  // The first slot holds no expression and has to be skipped in the measure. The second has depth
  // 2, which makes the whole 3.
  slots.emplace_back();
  slots.emplace_back(Expr::monad(minus(), num(1)));
  Expr amend = ex::AmendIndex{"a", std::move(slots), Box<Expr>(num(1)), 0, Scope::Local, {}};
  EXPECT_EQ(amend.depth(), 3u);
  // Far deeper than the bound is measured and dropped without exhausting the stack.
  Expr deep = chain(200000);
  EXPECT_EQ(deep.depth(), 200001u);
}

TEST(Tree, CopiesAreDeepAndShareConstants) {
  auto original = std::make_unique<Expr>(add(list({1, 2, 3, 4, 5}), num(4)));  // a heap block to share
  Expr copy = *original;
  const auto* c1 = copy.as<ex::Dyad>()->x->as<ex::Const>();
  const auto* o1 = original->as<ex::Dyad>()->x->as<ex::Const>();
  // The two trees have separate nodes, but the next check finds the same data address in both, so
  // copying a program does not copy its large constants.
  EXPECT_NE(c1, o1);
  EXPECT_EQ(c1->value.data.view<std::int64_t>().data(), o1->value.data.view<std::int64_t>().data());
  // Dropping the first tree must leave the shared block alive, since the copy still refers to it.
  original.reset();
  EXPECT_EQ(c1->value, Array::from_i64({1, 2, 3, 4, 5}));
  // The span of a control node is its own.
  EXPECT_EQ(ctl(ctl::Return{}, {5, 9}).span(), (Span{5, 9}));
}

TEST(Tree, TracedRunNotesEachValue) {
  const Program p = program(block(add(num(1), list({2, 3}))));
  TraceMap trace;
  auto r = p.exec({}, verb::Ctx::discard(), nullptr, nullptr, &trace);
  ASSERT_TRUE(r);
  // The id is taken from the very program that ran, so the note found is that of the sum, with the
  // shape of its result, two integers.
  const Note& n = trace.at(node_id(p.statements[0]));
  EXPECT_EQ(n.shape, (Shape{2}));
  EXPECT_EQ(n.kind, DataKind::I64);
  EXPECT_EQ(n.kernel, 2);
  EXPECT_EQ(n.decline, 6);
  // There is one note for each node evaluated: the sum and its two constants.
  EXPECT_EQ(trace.size(), 3u);
}

}  // namespace
}  // namespace vorn::testing
