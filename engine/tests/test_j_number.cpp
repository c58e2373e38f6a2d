/*
 * Checks how one numeric word of J becomes a value, how several values are merged into one array,
 * and how numbers are read out of free text. The tables compare num, which expects a word to be
 * accepted, or err, which expects it to be refused, with values built by the small constructors,
 * one for each kind of number. The array tests reuse num to make their input, so a broken word
 * shows up there as well.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>

#include "frontend/j/number.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using C = std::complex<double>;
const double INF = std::numeric_limits<double>::infinity();

// The span starts at 3, not 0, so it differs from the position in the word. After a failure _999
// is returned in place of a value, which lets the rest of the table run.
Num num(std::string_view w) {
  auto n = parse_number(w, Span{3, 3 + w.size()});
  EXPECT_TRUE(n.has_value()) << w << ": " << (n ? "" : n.error().msg);
  return n ? *n : Num{std::int64_t{-999}};
}
// Also checks that the error is a parse error, spans the whole word and has no notes. An accepted
// word returns text that matches no expected message, so it fails its row.
std::string err(std::string_view w) {
  auto n = parse_number(w, Span{3, 3 + w.size()});
  if (n) return "accepted";
  EXPECT_EQ(n.error().kind, ErrorKind::Parse);
  EXPECT_EQ(n.error().span, (Span{3, 3 + w.size()}));
  EXPECT_TRUE(n.error().notes.empty());
  return n.error().msg;
}
Num I(std::int64_t v) { return Num{v}; }
Num F(double v) { return Num{v}; }
Num X(long v) { return Num{mpz_class(v)}; }
// Dereferences the result of make at once, so give it only a pair that make accepts.
Num R(long n, long d) { return Num{*exact::Rat::make(n, d)}; }
Num Z(double re, double im) { return Num{C(re, im)}; }

TEST(JNumber, ExactAndPlainForms) {
  // In `_16bff` the base is negative, so ff is 15 * _16 + 15, which is _225, whereas `16b_ff`
  // negates the digits and gives _255. A digit may exceed the base, as in `2b9`. Angles wrap, so
  // 450 degrees equals 90. `2x_1` is 2 times e to the power _1, while a bare trailing x, as in
  // `5x`, marks an exact integer.
  const std::pair<const char*, Num> rows[] = {
      {"_", F(INF)},        {"__", F(-INF)},     {"_5", I(-5)},       {"1e_2", F(0.01)},
      {"5x", X(5)},         {"_5x", X(-5)},      {"_0x", X(0)},       {"1p1", F(std::numbers::pi)},
      {"16bff", I(255)},    {"2b0.1", F(0.5)},   {"_16bff", I(-225)}, {"16b_ff", I(-255)},
      {"2b9", I(9)},        {"10b1.0", I(1)},    {"1r2", R(1, 2)},    {"4r2", R(2, 1)},
      {"_3r6", R(-1, 2)},   {"1r0", F(INF)},     {"_1r0", F(-INF)},   {"0r0", I(0)},
      {"1j2", Z(1, 2)},     {"2ad90", Z(0, 2)},  {"1ar0", Z(1, 0)},   {"2ad_90", Z(0, -2)},
      {"2ad450", Z(0, 2)},  {"3ad180", Z(-3, 0)}, {"1e3", F(1000)},   {"1.", F(1)},
      {"_.5", F(-0.5)},     {"0", I(0)},         {"9223372036854775807", I(9223372036854775807)},
      {"99999999999999999999", F(1e20)},         {"1e400", F(INF)},   {"_1e400", F(-INF)},
      {"1e_400", F(0)},     {"1j2r4", Z(1, 0.5)}, {"1r2j1", Z(0.5, 1)}, {"2x_1", F(2 / std::numbers::e)},
  };
  for (const auto& [word, want] : rows) EXPECT_EQ(num(word), want) << word;
  // NaN is not equal to itself, so this word cannot be a row of the table.
  EXPECT_TRUE(std::isnan(std::get<double>(num("_.").v)));
  EXPECT_EQ(num("2x3"), F(2 * std::pow(std::numbers::e, 3)));
  // Too small for a normal double but still representable as a subnormal one, so it must not be
  // flushed to zero as 1e_400 is.
  EXPECT_EQ(std::get<double>(num("1e_320").v), 1e-320);
  // A large x-suffixed word stays exact.
  EXPECT_EQ(num("123456789012345678901234567890x"), Num{mpz_class("123456789012345678901234567890")});
}

TEST(JNumber, ComplexBasesAndScales) {
  // Base 1j1: 1 1 gives 1j1 * 1 + 1 = 2j1.
  EXPECT_EQ(num("1j1b11"), Z(2, 1));
  // A zero complex base has reciprocal infinity, and 0 * infinity counts as 0.
  EXPECT_EQ(num("0j0b1.0"), Z(1, 0));
  // Pi to the power 0j1 is cos(ln pi) + i sin(ln pi). It is computed through library functions,
  // hence the small tolerance instead of equality.
  const Num z = num("1p0j1");
  EXPECT_NEAR(std::get<C>(z.v).real(), std::cos(std::log(std::numbers::pi)), 1e-15);
  EXPECT_NEAR(std::get<C>(z.v).imag(), std::sin(std::log(std::numbers::pi)), 1e-15);
  EXPECT_EQ(num("_1p0"), F(-1));
}

TEST(JNumber, RefusedWordsNameTheInnermostWord) {
  // The parts of a complex word are parsed as words of their own, so `1j2r` is reported as `2r`.
  // With a missing part, as in `1j`, the whole word is named.
  const std::pair<const char*, const char*> rows[] = {
      {"1_2", "1_2"},     {"1.5x", "1.5x"},   {"1p", "1p"},       {"16bFF", "16bFF"},
      {"16b", "16b"},     {"16b_", "16b_"},   {"2b1.1.1", "2b1.1.1"}, {"1.5r2", "1.5r2"},
      {"1j2r", "2r"},     {"1j", "1j"},       {"j1", "j1"},       {"1abc", "1abc"},
      {"__5", "__5"},     {"5_", "5_"},       {"1r2r3", "1r2r3"}, {"1e", "1e"},
      {"1E3", "1E3"},     {"1.2.3", "1.2.3"}, {"1ad", "1ad"},     {"x", "x"},
  };
  for (const auto& [word, named] : rows) EXPECT_EQ(err(word), std::string("invalid number: ") + named) << word;
}

TEST(JNumber, ListKinds) {
  // The array takes one kind that can hold all its members. Only zeros and ones give booleans, 1r2
  // with 3 stays rational, and 1r2 with 2.5 drops to floats. One number gives a scalar, and none
  // gives an empty boolean list.
  const auto list = [](std::initializer_list<const char*> words) {
    std::vector<Num> ns;
    for (const char* w : words) ns.push_back(num(w));
    return num_array(ns);
  };
  EXPECT_EQ(list({"1", "0", "1"}), Array({3}, Data(std::vector<std::uint8_t>{1, 0, 1})));
  EXPECT_EQ(list({"1", "2"}), Array::from_i64({1, 2}));
  EXPECT_EQ(list({"1", "2.5"}), Array::from_f64({1, 2.5}));
  EXPECT_EQ(list({"1r2", "3"}), Array({2}, Data(std::vector<exact::Rat>{*exact::Rat::make(1, 2), exact::Rat::integer(3)})));
  EXPECT_EQ(list({"1", "2x"}), Array({2}, Data(std::vector<mpz_class>{1, 2})));
  EXPECT_EQ(list({"1", "1j1"}), Array({2}, Data(std::vector<C>{{1, 0}, {1, 1}})));
  EXPECT_EQ(list({"1r2", "2.5"}), Array::from_f64({0.5, 2.5}));
  EXPECT_EQ(list({"5"}), Array::scalar_i64(5));
  EXPECT_EQ(list({"1"}), Array::scalar_bool(true));
  EXPECT_EQ(num_array({}), Array({0}, Data(std::vector<std::uint8_t>{})));
}

TEST(JNumber, NumbersFromText) {
  // A word that is not a number is replaced by the default, so abc becomes 0. The minus in -3 is
  // accepted here, although J itself writes _3.
  EXPECT_EQ(*numbers_from_text(U"1 abc -3", Array::scalar_i64(0)), Array::from_i64({1, 0, -3}));
  EXPECT_EQ(*numbers_from_text(U"1 abc 0", Array::scalar_bool(false)), Array({3}, Data(std::vector<std::uint8_t>{1, 0, 0})));
  EXPECT_EQ(*numbers_from_text(U"", Array::scalar_i64(0)), Array({0}, Data(std::vector<std::uint8_t>{})));
  EXPECT_EQ(*numbers_from_text(U"\u3000 2.5\t", Array::scalar_i64(7)), Array::scalar_f64(2.5));
  // The default may have several items: x takes the 9 and the 8 goes unused. The exact 1x turns
  // into a float to join it.
  EXPECT_EQ(*numbers_from_text(U"x 1x", Array::from_f64({9, 8})), Array::from_f64({9, 1}));
  // The default has to be numeric and not empty, even if no word needs it: boxed, character and
  // empty ones are refused although the text is a plain 1.
  EXPECT_FALSE(numbers_from_text(U"1", Array::boxed(Array::scalar_i64(1))));
  EXPECT_FALSE(numbers_from_text(U"1", Array::from_chars({U'a'})));
  EXPECT_FALSE(numbers_from_text(U"1", Array::empty(DataKind::I64)));
}

}  // namespace
}  // namespace vorn::frontend::j
