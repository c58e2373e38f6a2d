// Grades, sorts, nub, searches and match as J programs run them.
#include <gtest/gtest.h>

#include "j_parse_helpers.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using testing::run_j;

// A row pairs a J program with the exact text it prints, and refusals are compared the same way,
// message and span included. EXPECT_EQ lets the remaining rows run after a mismatch, and streaming
// src names the program that failed.
void expect_runs(const std::vector<std::pair<std::string, std::string>>& rows) {
  for (const auto& [src, want] : rows) EXPECT_EQ(run_j(src), want) << src;
}

// Ties keep their source order in both directions, so a down grade is not a reversed up grade. In
// `2 0 _1 2.5 0` the zeros at 1 and 4 come out as 1 4 both ways: 2 1 4 0 3 going up and 3 0 1 4 2
// going down. NaN grades after the numbers, and complex values compare by real part before
// imaginary part.
TEST(JOrder, Grades) {
  expect_runs({
      {"/: 3 1 2", "1 2 0"},
      {"\\: 3 1 3", "0 2 1"},
      {"/: 5", "0"},
      {"$ /: i.0", "0"},
      {"/: 2 0 _1 2.5 0", "2 1 4 0 3"},
      {"\\: 2 0 _1 2.5 0", "3 0 1 4 2"},
      {"/: _. 3 1", "2 1 0"},
      {"/: 0 _0.0 0", "0 1 2"},
      {"/: 'bca'", "2 0 1"},
      {"/: 3 2 $ 1 2 1 1 0 5", "2 1 0"},
      {"/: 1j5 2j0 1j2 1j3", "2 3 0 1"},
      {"/: 3x 1x 2x", "1 2 0"},
      {"/: 1r2 1r3 1", "1 0 2"},
      // Boxes: by kind class, then rank, then contents and shape.
      {"/: (1 2 3);(1 2);'ab';9", "3 1 0 2"},
      {"/: 'abc';'ab'", "1 0"},
      {"/: (<'a'),(<1 2)", "1 0"},
      {"/: 2 1 3 ; 'a' ; (<0)", "2 0 1"},
      {"/: ('');1 2", "0 1"},
  });
}

// Reshaping x to n rows of one column keeps the keys but raises the rank, which gives a second
// grade to compare with. `+/ a ~: b` counts the positions that differ, so 0 means full agreement.
// The small moduli are deliberate: `7 | i. 200` has only seven distinct keys, so an unstable sort
// would show.
TEST(JOrder, LargeGradesMatchTheMergeSort) {
  // The radix path for long lists must agree with the comparison sort, stable both ways.
  expect_runs({
      {"x =: 50 | 7919 * i. 1000\n+/ (/: x) ~: (/: 1000 1 $ x)", "0"},
      {"x =: 7 | i. 200\n+/ (/: x) ~: (/: 200 1 $ x)", "0"},
      {"x =: 7 | i. 200\n+/ (\\: x) ~: (\\: 200 1 $ x)", "0"},
      {"x =: _3.5 + 0.5 * 7 | i. 200\n+/ (/: x) ~: (/: 200 1 $ x)", "0"},
      {"x =: _3.5 + 0.5 * 7 | i. 200\n+/ (\\: x) ~: (\\: 200 1 $ x)", "0"},
      {"x =: (200 $ 'zqa')\n+/ (/: x) ~: (/: 200 1 $ x)", "0"},
  });
}

// `x /: y` picks items of x by the grade of y, so x may be longer than y but not too short. The
// grade of 2 0 1 is 1 2 0: 'abcd' yields bca, while 'ab' fails on index 2. In the long rows `x *
// 1` has the same values as x without being the same operand, which keeps the sort from
// recognising a list sorted by itself.
TEST(JOrder, Sort) {
  expect_runs({
      {"/:~ 3 1 2", "1 2 3"},
      {"\\:~ 3 1 2", "3 2 1"},
      {"'abc' /: 2 0 1", "bca"},
      {"'abcd' /: 2 0 1", "bca"},
      {"'ab' /: 2 0 1", "domain error: index 2 is out of range: the argument has 2 items @0-13"},
      {"'a' /: 0", "a"},
      {"$ 'a' /: 0", "1"},
      {"'a' /: 0 1", "domain error: index 1 is out of range: the argument has 1 item @0-10"},
      {"/:~ 'hello'", "ehllo"},
      {"/:~ 3 2 $ 3 1 2 9 0 0", "0 0\n2 9\n3 1"},
      // Long lists sorted by themselves take the keys alone; the permutation must agree.
      {"x =: _500 + 1000 | 7919 * i. 300\n((/:~ x) -: (x * 1) /: x) , (\\:~ x) -: (x * 1) \\: x", "1 1"},
      {"x =: 0.25 * _500 + 1000 | 7919 * i. 300\n((/:~ x) -: (x * 1) /: x) , (\\:~ x) -: (x * 1) \\: x", "1 1"},
      {"x =: (100 $ 1 0 _1) * 0.0 , 99 $ 2\n+/ (/:~ x) ~: (x * 1) /: x", "0"},
  });
}

// Equality is tolerant by default, so 1 and 1 + 1e_15 collapse to one item until `!.0` turns
// tolerance off. NaN does not equal itself here, so both copies stay. Items are whole rows for a
// table, which is why three empty rows reduce to a single one of shape 1 0.
TEST(JOrder, Nub) {
  expect_runs({
      {"~. 3 1 3 2 1", "3 1 2"},
      {"~. 5", "5"},
      {"$ ~. 5", "1"},
      {"~. 3 2 $ 1 2 3 4 1 2", "1 2\n3 4"},
      {"~. 1 , 1 + 1e_15", "1"},
      {"# ~.!.0 (1 , 1 + 1e_15)", "2"},
      {"~. 0 _0.0", "0"},
      {"# ~. _. , _.", "2"},
      {"~. 1;1.0;2", "+-+-+\n|1|2|\n+-+-+"},
      {"$ ~. 3 0 $ 0", "1 0"},
      {"$ ~. i.0", "0"},
      {"~. 'mississippi'", "misp"},
      {"~. 1x 2x 1x", "1 2"},
      {"~. 1j1 2 1j1", "1j1 2"},
      {"# ~. 1j1 1.000000000000001j1", "2"},
      {"# ~. _. 1j1 1.000000000000001j1", "2"},
  });
}

// Shape counts as well as value, so `,5` does not match 5. Tolerance is relative: 1 + 2^_45
// matches 1, but no nonzero number, however small, matches 0. Unlike nub and index-of, match
// treats two NaNs as the same, and empty lists match across kinds.
TEST(JOrder, Match) {
  expect_runs({
      {"1 2 3 -: 1 2 3.0", "1"},
      {"(,5) -: 5", "0"},
      {"'a' -: 97", "0"},
      {"(<1 2) -: <1 2", "1"},
      {"1 -: 1 + 2^_45", "1"},
      {"0 -: 2^_60", "0"},
      {"_ -: _", "1"},
      {"_ -: __", "0"},
      {"_. -: _.", "1"},
      {"(<_.) -: <_.", "1"},
      {"'' -: 0$0", "1"},
  });
}

// A miss answers the item count, so `1 2 3 i. 5` is 3. The rank of the searched array's items sets
// what is looked up: against `i.2 3` the list 3 4 5 is one row, found at 1. In the last row `,. 0`
// turns both sides into two-column rows, forcing a different search. Tolerant equality is not
// transitive, so which index comes first in a run is the delicate part.
TEST(JOrder, IndexOfAndMembership) {
  expect_runs({
      {"3 e. 1 2 3", "1"},
      {"(1 2,:3 4) e. 3 4", "0 0\n1 1"},
      {"(1 2,:3 4) e. ,:3 4", "0 1"},
      {"1 2 3 i. 5", "3"},
      {"'abc' i. 'cx'", "2 3"},
      {"(i.0) i. 7", "0"},
      {"(i.2 3) i. 3 4 5", "1"},
      {"(i.2 3) i. 5", "2"},
      {"1 2 3 i. 2.0 3 7", "1 2 3"},
      {"1 2 3 i. 1 + 2^_45", "0"},
      {"1 2 3 i.!.0 (1 + 2^_45)", "3"},
      {"0 1 2 i. 2^_60", "3"},
      {"_. 1 i. _. 1", "2 1"},
      {"(1;'a';2) i. 'a';2;3", "1 2 3"},
      {"1x 2x i. 2", "1"},
      {"3 4 e. i.0", "0 0"},
      {"$ (i.0) e. 1 2", "0"},
      {"$ 1 2 i. i.0", "0"},
      {"'ab' i. 1 2", "2 2"},
      {"(2 2$0) i. 2 0$0", "2 2"},
      {"1 2 e. 2", "0 1"},
      {"5 e. 5", "1"},
      {"(3 1$1 2 3) e. 1 2 3", "1\n1\n1"},
      {"0.1 0.2 0.30000000000000004 i. 0.3", "2"},
      {"(i. 100000) i. 99999 5 100000", "99999 5 100000"},
      {"(0.5 * i. 100000) i. 3.5 , (1 + 2^_45) , 1e9 , _.", "7 2 100000 100000"},
      {"+/ (0.5 * i. 100000) e. 3.5 , 1e9", "1"},
      {"3.5 4.25 e. 0.5 * i. 100000", "1 0"},
      // Runs of tolerantly equal floats: the sorted search agrees with the pairwise one.
      {"h =: 5 , (|. 1 + 2e_15 * i. 40) , 1 + 3e_15 * i. 40\nn =: 1 + 1e_14 * i. 20\n(h i. n) -: (h ,. 0) i. n ,. 0", "1"}
  });
}

}  // namespace
}  // namespace vorn::frontend::j

namespace vorn::frontend::j {
namespace {

// Needs a name different from expect_runs, because reopening the unnamed namespace in the same
// translation unit continues the earlier one.
void expect_products(const std::vector<std::pair<std::string, std::string>>& rows) {
  for (const auto& [src, want] : rows) EXPECT_EQ(testing::run_j(src), want) << src;
}

// The result shape is the left frame, the right frame, then the shape of one cell result. With
// `,"1/` the frames are 2 and 5 and two rows of 3 join into 6, giving 2 5 6. Plain `,/` takes both
// arguments whole, so it joins just once.
TEST(JProducts, Tables) {
  expect_products({
      {"$ (2 3 $ i.6) +/ i.4", "2 3 4"},
      {"1 2 */ 3 4 5", "3 4  5\n6 8 10"},
      {"$ (i.0) +/ 1 2 3", "0 3"},
      {"1 2 ,/ 3 4", "1 2 3 4"},
      {"$ (i. 2 3) ,\"1/ i. 5 3", "2 5 6"},
      {"'ab' ;/ 1 2", "+--+---+\n|ab|1 2|\n+--+---+"},
  });
}

// The `3!:0` rows pin the result type, not only the value. 2^62 times 1 still fits and stays
// integer (4), while 2^62 * 2 added twice is 2^64 and turns to floating point (8). Extended and
// rational inputs keep types 64 and 128, even when the rational result is the whole number 2.
TEST(JProducts, MatrixProducts) {
  expect_products({
      {"(2 3 $ i. 6) +/ . * (3 2 $ i. 6)", "10 13\n28 40"},
      {"1 2 3 +/ . * 4 5 6", "32"},
      {"$ (0 3 $ 0) +/ . * 3 4 $ 1", "0 4"},
      {"(2 0 $ 0) +/ . * 0 3 $ 0", "0 0 0\n0 0 0"},
      {"(1 2 $ 4611686018427387904 0) +/ . * 2 1 $ 1 2", "4611686018427387904"},
      {"3!:0 (1 2 $ 4611686018427387904 0) +/ . * 2 1 $ 1 2", "4"},
      {"3!:0 (1 2 $ 4611686018427387904 4611686018427387904) +/ . * 2 1 $ 2 2", "8"},
      {"(2 2 $ 0.5 1 1.5 2) +/ . * 2 2 $ 1 0 0 1", "0.5 1\n1.5 2"},
      {"(2 2 $ 1x 2 3 4) +/ . * 2 2 $ 5 6 7 8", "19 22\n43 50"},
      {"3!:0 (2 2 $ 1x 2 3 4) +/ . * 2 2 $ 5 6 7 8", "64"},
      {"(1 2 $ 1r2 1r3) +/ . * 2 1 $ 2 3", "2"},
      {"3!:0 (1 2 $ 1r2 1r3) +/ . * 2 1 $ 2 3", "128"},
      {"(1 2 $ 12345678901234567890x 1) +/ . * 2 1 $ 10 1", "123456789012345678901"},
      {"(2 2 $ 1 2 3 4) >./ . + 2 2 $ 1 2 3 4", "5 6\n7 8"},
      {"2 +/ . * 1 2 3", "12"},
      {"(i. 3 3) +/ . * i. 4 2", "shape error: arguments do not agree: left shape 3, right shape 4 2 @0-22"},
  });
}

// The reference side `+/@:*"1 _` multiplies each row of the left table into the whole right table
// and sums. `-:` is tolerant, so the floating rows allow rounding differences from another order
// of addition.
TEST(JProducts, KernelsAgreeWithTheSerialSum) {
  // k past one inner block and widths beyond the vector lanes, against +/ over the products.
  expect_products({
      {"a =: 3 129 $ 0.1 * i. 7\nb =: 129 5 $ 0.01 * i. 11\n(a +/ . * b) -: a (+/@:*\"1 _) b", "1"},
      {"a =: 4 129 $ i. 7\nb =: 129 17 $ i. 11\n(a +/ . * b) -: a (+/@:*\"1 _) b", "1"},
      {"a =: 300 300 $ 0.5 * i. 13\n(a +/ . * a) -: a (+/@:*\"1 _) a", "1"},
  });
}

}  // namespace
}  // namespace vorn::frontend::j

namespace vorn::frontend::j {
namespace {

// Encoding works from the last radix: 3725 leaves 5 by 60, then 62 leaves 2, then 1. A zero radix
// takes all that remains, so `0 10 #: 1234` is 123 4. Monadic `#:` takes its width from the
// magnitude: _5 needs three bits and wraps to 3, printed as 0 1 1.
TEST(JNumberBases, DecodeAndEncode) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"10 10 10 #. 1 2 3", "123"},
      {"#. 1 0 1 1", "11"},
      {"#. ''", "0"},
      {"10 #. ''", "0"},
      {"10 #. 1 2 3", "123"},
      {"(,10) #. 1 2 3", "length error: 1 radices for 3 digits @0-14"},
      {"10 10 #. 5", "55"},
      {"0 10 #. 3 4", "34"},
      {"1 2 #. 5 6", "16"},
      {"10 #. 20 $ 9", "1e20"},
      {"3!:0 (10 #. 1x 2)", "64"},
      {"1r2 #. 1 1", "3r2"},
      {"2 #. 1.5 2", "5"},
      {"3!:0 (2 #. 1.5 2)", "8"},
      {"_ 0 #. 1 2", "2"},
      {"(,10) #. 0$0", "length error: 1 radices for 0 digits @0-12"},
      {"24 60 60 #: 3725", "1 2 5"},
      {"2 2 2 #: 5", "1 0 1"},
      {"10 #: 123", "3"},
      {"0 10 #: 1234", "123 4"},
      {"2 2 #: _1", "1 1"},
      {"_2 #: 5", "_1"},
      {"$ (0$0) #: 5 6", "2 0"},
      {"2 2 2 #: 5.5", "1 0 1.5"},
      {"10 #: 9.99999999999999", "0"},
      {"10 #: _", "NaN error: `_` has no digits in this base @0-7"},
      {"1r2 #: 3r4", "1r4"},
      {"24 60 #: 100 200", "1 40\n3 20"},
      {"#: 5", "1 0 1"},
      {"#: 5 3", "1 0 1\n0 1 1"},
      {"#: 0", "0"},
      {"#: _1", "1"},
      {"#: _2", "1 0"},
      {"#: _5", "0 1 1"},
      {"#: 2.0", "1 0"},
      {"#: 2.5", "1 0.5"},
      {"#: _", "domain error: cannot encode an infinite value @0-4"},
      {"$ #: i.0", "0 0"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(testing::run_j(src), want) << src;
}

}  // namespace
}  // namespace vorn::frontend::j

namespace vorn::frontend::j {
namespace {

// A catalogue has one axis per box, so a single list gives the list's own shape and a lone boxed
// atom would add none. Monadic `e.` tests the razed items against each box: for 'ab';'bc' the raze
// is abbc, and the first row is 1 1 1 0.
TEST(JOrder, CatalogueAndRazeIn) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"$ { 1 2;3 4 5", "2 3"},
      {"> { 1 2;3 4 5", "1 3\n1 4\n1 5\n\n2 3\n2 4\n2 5"},
      {"{ <1 2 3", "+-+-+-+\n|1|2|3|\n+-+-+-+"},
      {"$ { 1 2 3", ""},
      {"> { 1 2 3", "1 2 3"},
      {"$ { (1 2);i.0", "2 0"},
      {"{ 1 2;'ab'", "type error: cannot frame character and numeric results into one array @0-10"},
      {"e. 'ab';'bc'", "1 1 1 0\n0 1 1 1"},
      {"e. 1 2;3", "1 1 0\n0 0 1"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(testing::run_j(src), want) << src;
}

TEST(JOrder, GerundAmend) {
  // The three verbs run in order and hand their results to amend; the first failing verb ends
  // the evaluation.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"10 ([`(1:)`]) } 1 2 3", "1 10 3"},
      {"1 2 (+`(1:)`]) } 1 2 3", "length error: arguments do not agree: left shape 2, right shape 3 @0-22"},
      {"1 2 ([`(1:)`(+)) } 1 2 3", "length error: arguments do not agree: left shape 2, right shape 3 @0-24"},
      {"([`(1:)`]) } 1 2 3", "2"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(testing::run_j(src), want) << src;
}

// The type codes distinguish two methods: the 3 by 3 integer table answers floating point, the 2
// by 2 one stays integer. A list counts as one column, so 1 2 3 4 5 gives 1-2+3-4+5 = 3. With no
// columns the answer is the identity of the right verb. `17 17 $ 1 , 17 $ 0` cycles 18 values
// through rows of 17, which puts the ones on the diagonal.
TEST(JDeterminants, DirectAndByMinors) {
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"-/ . * 3 3 $ 2 0 0 0 3 0 0 0 4", "24"},
      {"3!:0 -/ . * 3 3 $ 2 0 0 0 3 0 0 0 4", "8"},
      {"-/ . * 2 2 $ 1 2 3 4", "_2"},
      {"3!:0 -/ . * 2 2 $ 1 2 3 4", "4"},
      {"-/ . * 3 3 $ 0 1 2 0 3 4 0 5 6", "0"},
      {"-/ . * 3 3 $ 1 2 3 _1 5 6 1 8 10", "_5"},
      {"+/ . * 3 3 $ 1", "6"},
      {"-/ . * 0 0 $ 0", "1"},
      {"3!:0 -/ . * i. 0 0", "1"},
      {"*/ . + 0 0 $ 0", "0"},
      {"<./ . >. 0 0 $ 0", "__"},
      {"-/ . ^. 0 0 $ 0", "not supported yet: the identity element of ^. (a determinant with no columns) is not supported yet @0-15"},
      {"-/ . * 2 3 $ i. 6", "0"},
      {"+/ . * 2 3 $ 1", "0"},
      {"+/ . * 0 3 $ 0", "0"},
      {"-/ . * 1 2 3 4 5", "3"},
      {"-/ . * 3 2 $ 1 2 3 4 5 6", "0"},
      {"+/ . * 3 2 $ 1 2 3 4 5 6", "64"},
      {"-/ . * 2 3 3 $ 2 0 0 0 3 0 0 0 4 1 0 0 0 1 0 0 0 1", "24 1"},
      {"$ -/ . * 0 3 3 $ 0", "0"},
      {"-/ . * i. 17", "not supported yet: a determinant of more than 16 rows by minors (only -/ . * over machine "
                       "numbers has a direct method) is not supported yet @0-12"},
      {"-/ . * 17 17 $ 1 , 17 $ 0", "1"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(testing::run_j(src), want) << src;
}

}  // namespace
}  // namespace vorn::frontend::j
