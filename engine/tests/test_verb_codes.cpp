/*
 * Pins the numbers, names and printed forms of the primitive codes, and checks that two operations
 * are equal only when the data they carry agrees too.
 */
#include <gtest/gtest.h>

#include "verb/core/codes.hpp"

namespace vorn::verb {
namespace {

TEST(VerbCodes, OrderAndNames) {
  // Exact numbers catch a shift in the enumerators' order, which a check by name alone would miss.
  EXPECT_EQ(int(ScalarDyad::PolarBy), 22);
  EXPECT_EQ(int(ScalarMonad::Polar), 20);
  EXPECT_EQ(int(MonadOp::CharRep), 87);
  EXPECT_EQ(int(DyadOp::CharRep), 69);
  EXPECT_STREQ(code_name(MonadOp::Execute), "Execute");
  EXPECT_STREQ(code_name(DyadOp::LocalePathSet), "LocalePathSet");
  EXPECT_EQ(spelling(ScalarDyad::DivApl), "%");
  EXPECT_EQ(spelling(ScalarDyad::MakeComplex), "j.");
}

TEST(VerbCodes, EqualityComparesFields) {
  // Both grade up and differ only in origin, so comparing the code alone would wrongly merge them.
  MonadOp a{.code = MonadOp::GradeUp, .origin = 0};
  MonadOp b{.code = MonadOp::GradeUp, .origin = 1};
  EXPECT_NE(a, b);
  // Texts compare by content, not by address.
  std::string t1 = "thing", t2 = "thing";
  EXPECT_EQ(MonadOp::not_yet(t1), MonadOp::not_yet(t2));
  EXPECT_NE(DyadOp::not_yet("x"), DyadOp::not_yet("y"));
  EXPECT_EQ(DyadOp::of_scalar(ScalarDyad::Add), DyadOp::of_scalar(ScalarDyad::Add));
  EXPECT_NE(DyadOp::of_scalar(ScalarDyad::Add), DyadOp::of_scalar(ScalarDyad::Sub));
}

TEST(VerbCodes, Dump) {
  Prim p{"/:", MonadOp{.code = MonadOp::GradeUp, .origin = 0}, DyadOp{.code = DyadOp::GradeSelect},
         {INF, INF, INF}};
  EXPECT_EQ(dump(p.monad), "GradeUp { origin: 0 }");
  // `down` was not set when `p` was built, so this also pins its default and shows that defaults
  // are printed.
  EXPECT_EQ(dump(p.dyad), "GradeSelect { down: false }");
  EXPECT_EQ(dump(MonadOp::of_scalar(ScalarMonad::Neg)), "Scalar(Neg)");
  EXPECT_EQ(dump(DyadOp::not_yet("x")), "NotYet(\"x\")");
  EXPECT_EQ(dump(Ranks{{0, 1, 2}, 3}), "Ranks { r: [0, 1, 2], atoms: 3 }");
}

}  // namespace
}  // namespace vorn::verb
