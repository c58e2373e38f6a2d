// J programs compiled from source and run: the parser's trees as the interpreter executes them.
#include <gtest/gtest.h>

#include <chrono>

#include "j_parse_helpers.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::reduced;
using testing::run_j;

using Rows = std::vector<std::pair<std::string, std::string>>;

// Compares printed results, with errors as text too, so one table can mix values and failures. A
// program whose last sentence is an assignment prints `(none)`.
void expect_runs(const Rows& rows, const Dialect& dialect = {}) {
  for (const auto& [src, want] : rows) EXPECT_EQ(run_j(src, dialect), want) << src;
}

// Verbs have no precedence and take everything to their right, so `2 - - 3` is 2 minus _3. That
// order also decides when names exist: in `(x =: 2) + x` the right `x` is read before the
// assignment has happened. The hook `- #` subtracts the count 3 from each item, giving `_2 _1 0`.
TEST(JRun, SentencesAndNames) {
  expect_runs({
      {"x =: 1 + 2 * 3\nx", "7"},
      {"x =: 1 + 2 * 3", "(none)"},
      {"- 3", "_3"},
      {"2 - - 3", "5"},
      {"(2 - 3) - 4", "_5"},
      {"'a b' =: 1 2\na + b", "3"},
      {"'a' =. 5\na * a", "25"},
      {"x =: y =: 4\nx + y", "8"},
      // The right operand is evaluated first.
      {"x + (x =: 2)", "4"},
      {"(x =: 2) + x", "value error: undefined name: x @11-12"},
      {"f =: +/\nf 1 2 3", "6"},
      {"h =: - #\nh 1 2 3", "_2 _1 0"},
      {"k =: ]\nk 9", "9"},
  });
}

// Three verbs form a fork: `(+/ - #) 1 2 3 4` is 10 minus 4. Two form a hook, which applies the
// second verb to the right argument only, so `3 (+ #) 1 2 3` is 3 plus 3. Longer trains group from
// the right: `+/ - ] - #` takes `_2 _1 0` from 6.
TEST(JRun, Trains) {
  expect_runs({
      {"(+/ - #) 1 2 3 4", "6"},
      {"1 2 (+ - *) 3 4", "1 _2"},
      {"(+ #) 1 2 3", "4 5 6"},
      {"3 (+ #) 1 2 3", "6"},
      {"([: - +/) 1 2 3", "_6"},
      {"2 ([: - +) 3", "_5"},
      {"(1 + ]) 5", "6"},
      {"2 (10 - +) 3", "5"},
      {"(+/ - ] - #) 1 2 3", "8 7 6"},
      {"x =: 5\n(x + ]) 3", "8"},
      {"n =: 1 + 1\n(n + ]) 3", "5"},
      // The noun is read where the train is made, not when it is applied.
      {"n =: 1 + 1\nf =: n + ]\nn =: 10\nf 3", "5"},
  });
  // The mean as a fork.
  EXPECT_EQ(reduced("(+/ % #)"), "Fork(Reduce(+), %, #) @0-8");
  EXPECT_EQ(run_j("(+/ % #) 1 2 3 4"), "2.5");
}

// Parentheses around some arguments keep adjacent numbers apart: `+&2 3` would read `2 3` as one
// list. With `::` the right side answers only when the left fails, so adding `1 2` to three items
// falls back while adding it to `5 6` gives `6 8`.
TEST(JRun, Modifiers) {
  expect_runs({
      {"-@:(+/) 1 2 3", "_6"},
      {"-@- 3", "3"},
      {"1 2 (-@+) 3 4", "_4 _6"},
      {"(-@2) 7", "_2"},
      {"2&+ 3", "5"},
      {"+&2 (3)", "5"},
      {"(2&-) 7 8", "_5 _6"},
      {"2 +&:- 3", "_5"},
      {"2 +&- 3", "_5"},
      {"n =: 1 + 1\n(n&+) 3", "5"},
      {"n =: 1 + 1\n(-&n) 3", "1"},
      {"1 2 3 +\"0 (4 5 6)", "5 7 9"},
      {"+/\"0 (1 2 3)", "1 2 3"},
      {"#\"0 (1 2 3)", "1 1 1"},
      {"(7\"0) 1 2 3", "7 7 7"},
      {"2 -~ 5", "3"},
      {"-~ 3", "0"},
      {"*/ 1 2 3 4", "24"},
      {">./ 3 1 4", "4"},
      {"<./ 3 1 4", "1"},
      {"+/ 5", "5"},
      {"(- f.) 4", "_4"},
      {"(1 2&+) :: (0&*) 1 2 3", "0 0 0"},
      {"(1 2&+) :: (0&*) 5 6", "6 8"},
      {"(1 2&+) :: 9 (1 2 3)", "9"},
      {"((- :. +) 3) + 1", "_2"},
      {"(- : +) 3", "_3"},
      {"2 (- : +) 3", "5"},
  });
  // The adverbs parse, and running them reaches the scan driver.
  EXPECT_EQ(reduced("+/\\"), "Windowed(Reduce(+), prefix) @0-3");
  EXPECT_EQ(run_j("+/\\ 1 2 3"), "1 3 6");
  // The suffixes are summed here instead of the prefixes: 1+2+3, then 2+3, then 3.
  EXPECT_EQ(run_j("+/\\. 1 2 3"), "6 5 3");
}

// Spans of the sandbox refusals cover just the `m!:n` phrase, not its argument. Naming such a verb
// is enough to be refused, as `f =: 15!:0` shows without ever applying it.
TEST(JRun, SentenceResultsAndErrors) {
  expect_runs({
      {"+", "+"},
      {"&.", "&."},
      {"+/", "+/"},
      {"1 b.", "not supported yet: writing b. back out as J source is not supported yet @0-4"},
      {"2 *", "parse error: syntax error @0-3"},
      {"1 2 + 1 2 3", "length error: arguments do not agree: left shape 2, right shape 3 @0-11"},
      {"g =: f =: +/", "not supported yet: a verb or modifier assignment used as a value inside a sentence is not "
                       "supported yet @5-12"},
      {"6!:1 ''", "closed by the sandbox: 6!:1 reads the clock, which is outside the program @0-4"},
      {"x =: 1!:4 <'/etc/passwd'", "closed by the sandbox: 1!:4 reaches the filesystem, which is outside the program "
                                    "@5-9"},
      {"(2!:0) 'ls'", "closed by the sandbox: 2!:0 reaches the host \u2014 its environment, its shell, its processes, "
                      "which is outside the program @1-5"},
      {"f =: 15!:0", "closed by the sandbox: 15!:0 calls into a shared library, which is outside the program @5-10"},
      {"0!:0 <'x.ijs'", "closed by the sandbox: 0!:0 runs a script file, which is outside the program @0-4"},
  });
  // The refusal comes before anything runs, even in a later line.
  EXPECT_EQ(run_j("1 + 1\n+/ 6!:0 ''"), "closed by the sandbox: 6!:0 reads the clock, which is outside the program @9-13");
}

TEST(JRun, ConstantsFoldUnderTheProgramsRules) {
  // 1 and 1.0000000001 are equal within 1e-9, and not within J's default tolerance.
  Dialect loose;
  loose.comparison_tolerance = 1e-9;
  // The comparison is folded to a noun at compile time, so folding must use the dialect's
  // tolerance, as running would. Adding the argument 0 leaves the folded 0 or 1 visible as the
  // result.
  const std::string noun_fork = "((1 = 1.0000000001) + ]) 0";
  EXPECT_EQ(run_j(noun_fork), "0");
  EXPECT_EQ(run_j(noun_fork, loose), "1");
  const std::string constant = "((1 = 1.0000000001)\"0) 5";
  EXPECT_EQ(run_j(constant), "0");
  EXPECT_EQ(run_j(constant, loose), "1");
  // The noun operand of `@` is folded as well: negating 1 gives `_1` under the loose tolerance,
  // and negating 0 gives 0 under the default.
  EXPECT_EQ(run_j("(-@(1 = 1.0000000001)) 5", loose), "_1");
  EXPECT_EQ(run_j("(-@(1 = 1.0000000001)) 5"), "0");
}

// What happens instead depends on the position. A fork's left noun and the operand of `}` leave a
// `Deferred` node, while the operand of `@` and the constant in `m"n` are refused as not supported
// yet.
TEST(JRun, ImpurePhrasesNeverFold) {
  // Execute and the name queries read the running program's names: never folded while compiling.
  EXPECT_EQ(reduced("(4!:0 'x') + ]"), "Deferred(\"n + ]\") @0-14");
  EXPECT_EQ(reduced("(\". '1') + ]"), "Deferred(\"n + ]\") @0-12");
  EXPECT_EQ(reduced("-@(\". '2')"), "not supported yet: a computed noun operand to @ is not supported yet @0-10");
  EXPECT_EQ(reduced("(4!:0 'x')\"0"), "not supported yet: a computed constant verb (m\"n) is not supported yet @0-12");
  EXPECT_EQ(reduced("(4!:0 'x') }"), "Deferred(\"n}\") @0-12");
}

// The chain is 500 times deeper than the bound, so the expected outcome is the limit error. The
// point is to get there without work that grows with the square of the length, and without
// exhausting the stack.
TEST(JRun, LongSentencesParseInLinearTime) {
  std::string s;
  for (int i = 0; i < 200000; ++i) s += "- ";
  s += "1";
  // Building the string is left out of the measurement, and a steady clock keeps system time
  // changes from affecting it.
  const auto t0 = std::chrono::steady_clock::now();
  const std::string r = run_j(s);
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  EXPECT_TRUE(r.starts_with("limit error: this program nests more than 400 applications deep")) << r;
#if defined(__SANITIZE_ADDRESS__)
  constexpr double budget = 30.0;  // instrumented code runs several times slower
#else
  constexpr double budget = 5.0;
#endif
  EXPECT_LT(seconds, budget);
}

}  // namespace
}  // namespace vorn::frontend::j
