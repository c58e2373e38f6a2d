#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "array/array.hpp"

using namespace vorn::array;
using I = std::vector<std::int64_t>;

namespace {

Array floats(std::vector<double> v) { return Array::from_f64(std::move(v)); }
Array complexes(std::vector<Complex> v) {
  Shape s{v.size()};
  return Array(s, Data(std::move(v)));
}
Array rats(std::vector<Rat> v) {
  Shape s{v.size()};
  return Array(s, Data(std::move(v)));
}
const double INF = std::numeric_limits<double>::infinity();
const double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

TEST(Convert, IntegersFromFloats) {
  EXPECT_EQ(floats({3.0, -0.0, 1e15}).to_i64_vec(), (I{3, 0, 1000000000000000}));
  for (double bad : {2.5, 9.223372036854776e18, -9.223372036854776e18, NaN, INF})
    EXPECT_FALSE(floats({bad}).to_i64_vec()) << bad;
}

TEST(Convert, IntegersFromExactAndComplex) {
  EXPECT_EQ(complexes({{2, 0}, {3, 0}}).to_i64_vec(), (I{2, 3}));
  EXPECT_FALSE(complexes({{2, 1}}).to_i64_vec());
  EXPECT_EQ(complexes({{2, -0.0}}).to_i64_vec(), (I{2}));
  EXPECT_EQ(rats({Rat{6, 1}}).to_i64_vec(), (I{6}));
  EXPECT_FALSE(rats({Rat{1, 2}}).to_i64_vec());
  EXPECT_FALSE(rats({Rat{1, 0}}).to_i64_vec());
  EXPECT_EQ(rats({Rat{1, 0}}).to_f64_vec(), (std::vector<double>{INF}));
  mpz_class two63 = mpz_class(1) << 63;
  EXPECT_FALSE(Array({1}, Data(std::vector<mpz_class>{two63})).to_i64_vec());
  EXPECT_EQ(Array({1}, Data(std::vector<mpz_class>{-two63})).to_i64_vec(), (I{std::numeric_limits<std::int64_t>::min()}));
}

TEST(Convert, NonNumericKinds) {
  Array empty_chars = Array::empty(DataKind::Char);
  EXPECT_EQ(empty_chars.to_i64_vec(), I{});
  EXPECT_EQ(empty_chars.to_f64_vec(), std::vector<double>{});
  EXPECT_EQ(empty_chars.to_complex_vec(), std::vector<Complex>{});
  Array a({}, Data(std::vector<char32_t>{U'a'}));
  EXPECT_FALSE(a.to_i64_vec());
  EXPECT_FALSE(Array::from_chars({U'a', U'b'}).to_f64_vec());
  EXPECT_EQ(Array({2, 0}, Data::empty(DataKind::Box)).to_complex_vec(), std::vector<Complex>{});
}

TEST(Convert, FloatsAndComplex) {
  EXPECT_EQ(Array({2}, Data(std::vector<std::uint8_t>{1, 0})).to_f64_vec(), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(complexes({{1.5, 0}}).to_f64_vec(), (std::vector<double>{1.5}));
  EXPECT_FALSE(complexes({{1.5, 2}}).to_f64_vec());
  EXPECT_EQ(Array::from_i64({1, 2}).to_complex_vec(), (std::vector<Complex>{{1, 0}, {2, 0}}));
}

TEST(Convert, NearIntRules) {
  NearInt fixed{NearInt::Fixed{}}, absolute{NearInt::Absolute{}};
  NearInt tolerant{NearInt::Tolerant{{1e-13, false, 0}}};
  struct Row {
    const NearInt* rule;
    double x;
    std::optional<std::int64_t> want;
  };
  const Row rows[] = {
      {&fixed, 2.9999999999999996, 3}, {&fixed, 2.5, std::nullopt}, {&fixed, 1e-20, std::nullopt},
      {&fixed, 4.0, 4},                {&absolute, 1e-20, 0},       {&absolute, 3.00000000001, 3},
      {&absolute, 3.0000001, std::nullopt}, {&tolerant, 3.0000000000001, 3}, {&tolerant, 3.000001, std::nullopt},
      {&fixed, NaN, std::nullopt},     {&tolerant, INF, std::nullopt}, {&absolute, -INF, std::nullopt},
      {&fixed, 9.223372036854776e18, std::nullopt},
  };
  for (const Row& r : rows) EXPECT_EQ(r.rule->round(r.x), r.want) << r.x;
  EXPECT_EQ(Array::from_i64({5, -1}).to_i64_vec_near(absolute), (I{5, -1}));
  EXPECT_FALSE(floats({1.0, 2.5}).to_i64_vec_near(fixed));
}
