#include <gtest/gtest.h>

#include <cmath>

#include "tree_helpers.hpp"
#include "verb/core/apply.hpp"
#include "verb/select/select.hpp"
#include "verb/modifier/modifier.hpp"
#include "verb/core/spell.hpp"

namespace vorn::testing {
namespace {

using namespace vorn::verb::form;
using rules::Lang;
using verb::box;
using verb::Env;
using verb::Ranks;
using verb::RankTriple;

Verb wrap_rank(Verb u, RankTriple r, std::uint8_t atoms = 1) { return rank(std::move(u), r, atoms); }
Verb roll() {
  return prim("?", MonadOp{.code = MonadOp::Roll}, DyadOp{.code = DyadOp::Deal}, {0, 0, 0});
}
Verb enclose() { return prim("<", MonadOp{.code = MonadOp::Enclose}, DyadOp::of_scalar(ScalarDyad::Lt), {INF, 0, 0}); }
Verb comma() { return prim(",", MonadOp::of(MonadOp::Ravel), DyadOp::of(DyadOp::AppendLeading), {INF, INF, INF}); }
Verb from() { return prim("{", MonadOp::of(MonadOp::Catalogue), DyadOp::of(DyadOp::From), {1, 0, INF}); }

// ---- the value: ranks, purity, tolerance ----

TEST(VerbValue, Ranks) {
  const Verb p = prim("p", MonadOp::of(MonadOp::None), DyadOp::of(DyadOp::None), {0, 1, 2});
  EXPECT_EQ(wrap_rank(right(), {1, 1, 1}).ranks(), (RankTriple{1, 1, 1}));
  EXPECT_EQ(Verb(Commute{box(p)}).ranks(), (RankTriple{INF, 2, 1}));
  EXPECT_EQ(Verb(Cut{box(plus()), 0}).ranks(), (RankTriple{INF, 2, INF}));
  EXPECT_EQ(Verb(Cut{box(plus()), 1}).ranks(), (RankTriple{INF, 1, INF}));
  EXPECT_EQ(Verb(Cut{box(plus()), -2}).ranks(), (RankTriple{INF, 1, INF}));
  EXPECT_EQ(Verb(Cut{box(plus()), 3}).ranks(), (RankTriple{INF, 2, INF}));
  EXPECT_EQ(Verb(Cut{box(plus()), -3}).ranks(), (RankTriple{INF, 2, INF}));
  EXPECT_EQ(Verb(Windowed{box(plus()), verb::WindowKind::Prefix}).ranks(), (RankTriple{INF, 0, INF}));
  EXPECT_EQ(Verb(Windowed{box(plus()), verb::WindowKind::Scan}).ranks(), (RankTriple{INF, INF, INF}));
  EXPECT_EQ(Verb(Each{box(tally()), verb::BoxRule::Always}).ranks(), (RankTriple{0, 0, 0}));
  EXPECT_EQ(Verb(Fit{box(Verb(Memo{box(p), nullptr})), 0.0}).ranks(), (RankTriple{0, 1, 2}));
  EXPECT_EQ(Verb(InnerProduct{box(plus()), box(times()), false}).ranks(), (RankTriple{2, INF, INF}));
  EXPECT_EQ(Verb(Fork{box(plus()), box(plus()), box(plus())}).ranks(), (RankTriple{INF, INF, INF}));
}

TEST(VerbValue, Purity) {
  EXPECT_TRUE(Verb(Fork{box(plus()), box(minus()), box(tally())}).is_pure());
  EXPECT_FALSE(Verb(Fork{box(plus()), box(roll()), box(tally())}).is_pure());
  EXPECT_FALSE(Verb(Fork{box(plus()), box(minus()), box(Verb(Named{"f"}))}).is_pure());
  EXPECT_FALSE(Verb(Hook{box(plus()), box(wrap_rank(roll(), {0, 0, 0}))}).is_pure());
  EXPECT_TRUE(Verb(At{verb::Operand::value(Array::scalar_i64(1)), verb::Operand::value(Array::scalar_i64(2))}).is_pure());
  EXPECT_FALSE(Verb(At{verb::Operand::func(roll()), verb::Operand::value(Array::scalar_i64(2))}).is_pure());
  EXPECT_TRUE(Verb(Constant{Array::scalar_i64(1)}).is_pure());
  EXPECT_FALSE(Verb(SelfRef{}).is_pure());
  EXPECT_TRUE(Verb(Cycle{{}}).is_pure());
  EXPECT_FALSE(Verb(Agenda{{box(plus())}, box(roll())}).is_pure());
  // The obverse does not count: u :. v is as pure as u.
  EXPECT_TRUE(Verb(WithObverse{box(plus()), box(roll())}).is_pure());
}

TEST(VerbValue, UsesTolerance) {
  EXPECT_TRUE(equal().uses_tolerance());
  EXPECT_FALSE(plus().uses_tolerance());
  EXPECT_TRUE(prim("<.", MonadOp::of_scalar(ScalarMonad::Floor), DyadOp::of_scalar(ScalarDyad::Min), {0, 0, 0})
                  .uses_tolerance());
  EXPECT_TRUE(Verb(Fork{box(plus()), box(equal()), box(tally())}).uses_tolerance());
  EXPECT_FALSE(Verb(At{verb::Operand::value(Array::scalar_i64(1)), verb::Operand::value(Array::scalar_i64(2))})
                   .uses_tolerance());
  auto rec = std::make_shared<verb::Deferred>(verb::Deferred{nullptr, equal(), nullptr, "d", {}});
  EXPECT_TRUE(Verb(verb::form::Deferred{rec}).uses_tolerance());
  EXPECT_FALSE(Verb(Named{"f"}).uses_tolerance());
}

TEST(VerbValue, CopiesShareTheMemoCache) {
  auto cache = std::make_shared<verb::MemoCache>();
  const Verb a = Memo{box(plus()), cache};
  const Verb b = a;
  EXPECT_EQ(b.as<Memo>()->cache.get(), cache.get());
  EXPECT_EQ(verb::dump(wrap_rank(plus(), {1, 1, 1})),
            "Rank(Prim(Prim { name: \"+\", monad: Scalar(Conj), dyad: Scalar(Add), ranks: [0, 0, 0] }), "
            "Ranks { r: [1, 1, 1], atoms: 1 })");
}

// ---- spelling ----

TEST(VerbSpelling, Texts) {
  const Verb lt = enclose();
  struct Case {
    Verb v;
    const char* text;
  };
  const Case cases[] = {
      {wrap_rank(plus(), {0, 0, 0}), "+"},
      {wrap_rank(plus(), {1, 1, 1}, 1), "+\"1"},
      {wrap_rank(plus(), {1, 1, 1}, 2), "+\"1 1"},
      {wrap_rank(plus(), {1, 1, 1}, 3), "+\"1 1 1"},
      {wrap_rank(plus(), {INF, INF, INF}, 1), "+\"_"},
      {AlongAxis{box(comma()), verb::AxisSpec{verb::AxisSpec::Between{1}}}, ",[1.5]"},
      {AlongAxis{box(comma()), verb::AxisSpec{verb::AxisSpec::Axes{{0, 2}}}}, ",[0 2]"},
      {Fold{box(plus()), box(right()), true, false}, "(+ F:. ])"},
      {Level{box(lt), Ranks{{0, 0, 0}, 1}, true}, "< S: 0"},
      {PowerN{box(plus()), verb::Power{verb::Power::Inverse{1}}}, "+^:_1"},
      {PowerN{box(plus()), verb::Power{verb::Power::Each{{1, 2}}}}, "+^:n"},
      {Cycle{{}}, ""},
      {AmendGerund{{box(plus()), box(minus())}}, "(+`-})"},
      {Hypergeometric{{{1, 0}, {2, 3}}, {{0.5, 0}}}, "(1 2j3 H. 0.5)"},
      {Fork{box(plus()), box(minus()), box(times())}, "(+ - *)"},
      {wrap_rank(Verb(Fork{box(plus()), box(minus()), box(times())}), {1, 1, 1}), "(+ - *)\"1"},
      {NounFork{Array::scalar_i64(1), box(minus()), box(times())}, "(n - *)"},
      {Atop{box(plus()), box(minus()), verb::AtopForm::Cap}, "([: + -)"},
      {BondLeft{Array::scalar_i64(1), box(plus())}, "(1&+)"},
      {BondRight{box(minus()), Array::scalar_i64(-2)}, "(-&_2)"},
      {BondLeft{Array::from_chars({U'i', U't', U'\'', U's'}), box(plus())}, "('it''s'&+)"},
      {BondLeft{Array::from_i64(std::vector<std::int64_t>(30, 7)), box(plus())}, "(n&+)"},
      {Each{box(plus()), verb::BoxRule::ExceptSimpleScalar}, "(+\u00A8)"},
      {Fit{box(equal()), 0.5}, "=!.0.5"},
      {Fill{box(plus()), verb::FillAtom{U'a'}}, "+!.'a'"},
      {Fill{box(plus()), verb::FillAtom{std::int64_t(-3)}}, "+!.-3"},
      {Commute{box(minus())}, "-~"},
      {Windowed{box(plus()), verb::WindowKind::Suffix}, "+\\."},
      {SelfRef{}, "$:"},
      {Named{"inc"}, "inc"},
      {BoundAxis{box(plus()), Array::scalar_i64(1)}, "+[k]"},
      {UserDerived{nullptr, verb::Operand::func(plus()), verb::Operand::value(Array::scalar_i64(1))}, "(+ {\u2026} n)"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.v.name(), c.text) << verb::dump(c.v);
}

TEST(VerbSpelling, NumbersAndShapes) {
  EXPECT_EQ(verb::one_rank(-1), "-1");
  EXPECT_EQ(verb::one_rank(-INF), "__");
  EXPECT_EQ(verb::one_rank(INF), "_");
  EXPECT_EQ(verb::j_number(std::nan("")), "_.");
  EXPECT_EQ(verb::j_number(INFINITY), "_");
  EXPECT_EQ(verb::j_number(-INFINITY), "__");
  EXPECT_EQ(verb::j_number(0.5), "0.5");
  EXPECT_EQ(verb::j_number(3.0), "3");
  EXPECT_EQ(verb::j_number(1e-7), "0.0000001");
  EXPECT_EQ(verb::float_text(-INFINITY), "-inf");
  EXPECT_EQ(verb::show_shape({}), "(scalar)");
  EXPECT_EQ(verb::show_shape({0}), "0");
  EXPECT_EQ(verb::show_shape({2, 3}), "2 3");
  EXPECT_EQ(verb::FillAtom{U'\n'}.text(), "'\\n'");
  EXPECT_EQ((verb::FillAtom{std::complex<double>(1, -2.5)}).text(), "1j-2.5");
}

TEST(FillAtomOf, OnlyOneAtomOfAFillKind) {
  EXPECT_EQ(verb::FillAtom::of(Array::from_i64({7})), (verb::FillAtom{std::int64_t(7)}));
  EXPECT_FALSE(verb::FillAtom::of(Array({1, 1}, Data(std::vector<std::int64_t>{7}))));
  EXPECT_FALSE(verb::FillAtom::of(Array::from_i64({1, 2})));
  EXPECT_FALSE(verb::FillAtom::of(Array::boxed(Array::scalar_i64(1))));
  EXPECT_EQ(verb::FillAtom{true}.array(), Array::scalar_bool(true));
}

// ---- the name environment ----

TEST(Environment, FreshLocalesAndPaths) {
  Env env;
  EXPECT_EQ(env.locale_names(false), (std::vector<std::string>{"base", "z"}));
  EXPECT_TRUE(env.locale_names(true).empty());
  EXPECT_EQ(env.current, "base");
  EXPECT_EQ(env.locale_path("base"), std::vector<std::string>{"z"});
  EXPECT_TRUE(env.locale_path("z").empty());
  EXPECT_TRUE(env.locale_path("nowhere").empty());
  // A global of "z" is found from "base" and from an ensured locale, paths one level deep.
  env.set_in_locale("z", "zed", Array::scalar_i64(1));
  env.ensure_locale("p");
  EXPECT_TRUE(env.get("zed"));
  EXPECT_TRUE(env.in_locale("p", "zed"));
  env.set_locale_path("p", {"q"});
  env.ensure_locale("q");
  EXPECT_FALSE(env.in_locale("p", "zed"));
  EXPECT_EQ(env.set_current_locale("p"), "base");
  EXPECT_EQ(env.current, "p");
}

TEST(Environment, NumberedLocales) {
  Env env;
  EXPECT_EQ(env.create_locale(std::nullopt), "0");
  EXPECT_EQ(env.create_locale(std::nullopt), "1");
  EXPECT_EQ(env.create_locale(std::nullopt), "2");
  env.erase_locale("1");
  EXPECT_EQ(env.create_locale(std::nullopt), "3");
  for (int i = 0; i < 7; ++i) env.create_locale(std::nullopt);
  const std::vector<std::string> want{"0", "10", "2", "3", "4", "5", "6", "7", "8", "9"};
  EXPECT_EQ(env.locale_names(true), want);
  // Only numbered locales can be erased.
  env.create_locale(std::string("named"));
  for (const char* l : {"base", "z", "named"}) env.erase_locale(l);
  EXPECT_EQ(env.locale_names(false), (std::vector<std::string>{"base", "named", "z"}));
  Env other;
  other.create_locale(std::string("0"));
  EXPECT_EQ(other.create_locale(std::nullopt), "1");
  // A locative into a missing numbered locale is reported and not created.
  EXPECT_EQ(other.missing_numbered("x_12_"), "12");
  other.touch_locative("x_12_");
  EXPECT_FALSE(other.locales.count("12"));
  EXPECT_FALSE(other.missing_numbered("x_0_"));
}

TEST(Environment, NameGrammar) {
  using P = std::pair<std::string, std::string>;
  EXPECT_EQ(verb::split_locative("x__"), (P{"x", "base"}));
  EXPECT_EQ(verb::split_locative("x_12_"), (P{"x", "12"}));
  EXPECT_EQ(verb::split_locative("a_b_c_"), (P{"a_b", "c"}));
  EXPECT_FALSE(verb::split_locative("x_\xC3\xA9_"));
  EXPECT_FALSE(verb::split_locative("_loc_"));
  EXPECT_FALSE(verb::split_locative("x_1a_"));
  EXPECT_EQ(verb::split_indirect("a__b__c"), (P{"a__b", "c"}));
  EXPECT_FALSE(verb::split_indirect("a__"));
  EXPECT_FALSE(verb::split_indirect("a__1"));
  EXPECT_TRUE(verb::is_name("abc_1"));
  EXPECT_TRUE(verb::is_name("x_loc_"));
  EXPECT_FALSE(verb::is_name("1x"));
  EXPECT_FALSE(verb::is_name("_x"));
  EXPECT_FALSE(verb::is_name(""));
}

TEST(Environment, IndirectLocaleValues) {
  EXPECT_EQ(*verb::locale_of_value(Array::boxed(Array::from_chars({U'l', U'o', U'c'})), "v", {}), "loc");
  const Array bad[] = {
      Array({2}, Data(std::vector<Array>{Array::from_chars({U'a'}), Array::from_chars({U'b'})})),
      Array::from_chars({U'l', U'o', U'c'}),
      Array::boxed(Array::scalar_i64(1)),
  };
  for (const Array& a : bad) {
    auto r = verb::locale_of_value(a, "v", {1, 2});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(),
              make_error(ErrorKind::Rank, "v names a locale for an indirect locative, so it holds one box", Span{1, 2}));
  }
}

TEST(Environment, ScopesAndClasses) {
  Env env;
  env.assign("g", Array::scalar_i64(1), Scope::Local);  // no frame: a global
  EXPECT_EQ(*env.global("g"), Array::scalar_i64(1));
  ASSERT_TRUE(env.enter({}, definition("f", block(num(1))), {}));
  env.assign("l", Array::scalar_i64(2), Scope::Local);
  env.assign("h", Array::scalar_i64(3), Scope::Global);
  env.assign("x_loc_", Array::scalar_i64(4), Scope::Local);  // a locative binds in its locale
  env.assign("g", Array::scalar_i64(9), Scope::LocalDefault);
  EXPECT_EQ(*env.get("g"), Array::scalar_i64(1));
  EXPECT_TRUE(env.frames.back().count("l"));
  EXPECT_FALSE(env.global("l"));
  EXPECT_EQ(*env.global("h"), Array::scalar_i64(3));
  EXPECT_EQ(*env.in_locale("loc", "x"), Array::scalar_i64(4));
  // Class 0 lists the current locale's globals only, sorted.
  EXPECT_EQ(env.names_of_class({0}), (std::vector<std::string>{"g", "h"}));
  env.verbs.insert_or_assign("v", plus());
  env.verbs.insert_or_assign("w_loc_", plus());
  env.define_mod("adv", false, nullptr);
  env.define_mod("conj", true, std::make_shared<const gerund::Ar>(gerund::spelling("@")));
  EXPECT_EQ(env.names_of_class({3, 1}), (std::vector<std::string>{"adv", "v"}));
  EXPECT_EQ(env.name_class("1x"), -2);
  EXPECT_EQ(env.name_class("_x"), -2);
  EXPECT_EQ(env.name_class("nothing"), -1);
  EXPECT_EQ(env.name_class("adv"), 1);
  EXPECT_EQ(env.name_class("conj"), 2);
  EXPECT_EQ(env.name_class("v"), 3);
  env.set_global("v", Array::scalar_i64(0));
  EXPECT_EQ(env.name_class("v"), 0);  // the noun wins; the verb entry stays
  EXPECT_TRUE(env.verbs.count("v"));
  env.erase_name("conj");
  EXPECT_FALSE(env.mod_reps.count("conj"));
  EXPECT_EQ(env.name_class("conj"), -1);
}

TEST(Environment, FrameLimit) {
  Env env;
  for (std::size_t i = 0; i < verb::FRAME_LIMIT; ++i) ASSERT_TRUE(env.enter({}, nullptr, {}));
  auto r = env.enter({}, nullptr, {4, 6});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().msg, "explicit definitions called each other more than 48 deep");
  EXPECT_EQ(r.error().notes, std::vector<std::string>{"a definition that recurses needs a case that stops"});
  EXPECT_EQ(env.depth(), verb::FRAME_LIMIT);
  EXPECT_EQ(env.arg(0).error(), make_error(ErrorKind::Internal, "a parameter was read where none is bound"));
}

// ---- application through the entry ----

struct Apply {
  Env env;
  verb::Ctx ctx;
  explicit Apply(Lang lang = Lang::J)
      : ctx(verb::EvalCfg::of(rules::Rules::plain(lang), fmt::DisplayOptions::j()), verb::Ctx::discard(), env) {}
  Result<Array> mon(const Verb& v, const Array& y, Span s = {}) { return v.monad(y, ctx, s); }
  Result<Array> dy(const Verb& v, const Array& x, const Array& y, Span s = {}) { return v.dyad(x, y, ctx, s); }
};

Array mat(std::uint64_t r, std::uint64_t c, std::vector<std::int64_t> v) { return Array({r, c}, Data(std::move(v))); }

TEST(Application, ByRank) {
  Apply a;
  EXPECT_EQ(*a.dy(wrap_rank(plus(), {0, 0, 0}), Array::from_i64({1, 2, 3}), Array::from_i64({10, 20, 30})),
            Array::from_i64({11, 22, 33}));
  EXPECT_EQ(*a.mon(wrap_rank(tally(), {1, 1, 1}), mat(2, 3, {1, 2, 3, 4, 5, 6})), Array::from_i64({3, 3}));
  EXPECT_EQ(*a.mon(wrap_rank(shape_of(), {-1, -1, -1}), mat(2, 3, {1, 2, 3, 4, 5, 6})),
            mat(2, 1, {3, 3}));
  // Left cells of rank 0 against right cells of rank 1.
  EXPECT_EQ(*a.dy(wrap_rank(plus(), {0, 0, 1}, 2), Array::from_i64({1, 2}), mat(2, 3, {10, 11, 12, 20, 21, 22})),
            mat(2, 3, {11, 12, 13, 22, 23, 24}));
  // J prefix agreement of a scalar dyad, and its refusal.
  EXPECT_EQ(*a.dy(plus(), Array::from_i64({1, 2}), mat(2, 3, {10, 11, 12, 20, 21, 22})),
            mat(2, 3, {11, 12, 13, 22, 23, 24}));
  EXPECT_EQ(a.dy(plus(), Array::from_i64({1, 2, 3}), Array::from_i64({1, 2})).error().kind, ErrorKind::Length);
  EXPECT_EQ(a.dy(wrap_rank(right(), {0, 0, 0}), Array::from_i64({1, 2, 3}), Array::from_i64({1, 2})).error().kind,
            ErrorKind::Length);
  // APL agreement extends scalars only.
  Apply apl(Lang::Apl);
  EXPECT_EQ(*apl.dy(plus(), Array::scalar_i64(1), Array::from_i64({1, 2})), Array::from_i64({2, 3}));
  EXPECT_FALSE(apl.dy(plus(), Array::from_i64({1, 2}), mat(2, 3, {10, 11, 12, 20, 21, 22})));
  EXPECT_EQ(limits::HERE.nesting, 0u);
}

TEST(Application, TrainsAndCompositions) {
  Apply a;
  const Array y = Array::from_i64({5, 6, 7});
  EXPECT_EQ(*a.mon(Fork{box(tally()), box(plus()), box(right())}, y), Array::from_i64({8, 9, 10}));
  EXPECT_EQ(*a.mon(NounFork{Array::scalar_i64(100), box(plus()), box(tally())}, y), Array::scalar_i64(103));
  EXPECT_EQ(*a.mon(Hook{box(plus()), box(tally())}, y), Array::from_i64({8, 9, 10}));
  EXPECT_EQ(*a.dy(Commute{box(minus())}, Array::scalar_i64(2), Array::scalar_i64(10)), Array::scalar_i64(8));
  EXPECT_EQ(*a.mon(Commute{box(plus())}, y), Array::from_i64({10, 12, 14}));
  EXPECT_EQ(*a.mon(Atop{box(tally()), box(right()), verb::AtopForm::At}, y), Array::scalar_i64(3));
  EXPECT_EQ(*a.dy(Atop{box(tally()), box(plus()), verb::AtopForm::At}, y, y), Array::scalar_i64(3));
  EXPECT_EQ(*a.dy(Compose{box(plus()), box(tally())}, y, y), Array::scalar_i64(6));
  EXPECT_EQ(*a.dy(Hook{box(plus()), box(tally())}, Array::scalar_i64(1), y), Array::scalar_i64(4));
  EXPECT_EQ(*a.mon(BondLeft{Array::scalar_i64(1), box(plus())}, y), Array::from_i64({6, 7, 8}));
  EXPECT_EQ(*a.mon(BondRight{box(minus()), Array::scalar_i64(1)}, y), Array::from_i64({4, 5, 6}));
  EXPECT_EQ(*a.mon(Before{box(tally()), box(plus())}, y), Array::from_i64({8, 9, 10}));
  EXPECT_EQ(*a.dy(Constant{Array::scalar_i64(4)}, y, y), Array::scalar_i64(4));
  EXPECT_EQ(*a.dy(Ambivalent{box(tally()), box(minus())}, y, y), Array::from_i64({0, 0, 0}));
  EXPECT_EQ(*a.mon(Ambivalent{box(tally()), box(minus())}, y), Array::scalar_i64(3));
  EXPECT_EQ(*a.mon(Cycle{{box(tally()), box(plus())}}, y), Array::scalar_i64(3));
  // Errors of the switch itself.
  EXPECT_EQ(a.dy(BondLeft{Array::scalar_i64(1), box(plus())}, y, y, {2, 3}).error(),
            make_error(ErrorKind::Domain, "(1&+) has no dyadic meaning", Span{2, 3}));
  EXPECT_EQ(a.mon(Cycle{{}}, y).error().msg, "an adverb's gerund is empty");
  EXPECT_EQ(a.mon(Choose{Array::scalar_i64(0)}, y).error().msg, "\u22A2[m] selects between two arguments and needs both");
  EXPECT_EQ(a.mon(Amend{Array::from_i64({1})}, y).error(),
            make_error(ErrorKind::Rank, "selecting with m} takes one index into a list", Span{}));
  EXPECT_EQ(a.dy(Characteristics{box(plus())}, y, y).error().msg, "u b. has no dyadic meaning");
  EXPECT_EQ(a.dy(Stencil{box(plus()), {3}}, y, y).error().msg, "f\u233Aw has no dyadic meaning");
  EXPECT_EQ(a.dy(Windowed{box(plus()), verb::WindowKind::Scan}, y, y).error().msg,
            "dyadic scan (x f\\ y) is not supported yet");
  EXPECT_EQ(a.dy(PowerUntil{box(plus()), box(plus())}, y, y).error().kind, ErrorKind::NotYet);
  EXPECT_EQ(a.dy(At{verb::Operand::func(plus()), verb::Operand::func(plus())}, y, y).error().msg,
            "the dyadic at (x f@g y) is not supported yet");
  const Verb deferred = verb::form::Deferred{nullptr};
  EXPECT_EQ(deferred.monad_rows(y, a.ctx, {1, 2}).error(),
            make_error(ErrorKind::Internal, "a deferred operand reached the verb table"));
  EXPECT_EQ(a.mon(deferred, y).error().kind, ErrorKind::Internal);
}

TEST(Application, Adverse) {
  Apply a;
  const Array y = Array::from_i64({5, 6});
  // A failure of u is replaced by v, unless it is "not supported yet".
  EXPECT_EQ(*a.mon(Adverse{box(Verb(Choose{Array::scalar_i64(0)})), box(tally())}, y), Array::scalar_i64(2));
  Verb missing = prim("m", MonadOp::not_yet("m"), DyadOp::not_yet("m"), {INF, INF, INF});
  EXPECT_EQ(a.mon(Adverse{box(missing), box(tally())}, y).error().kind, ErrorKind::NotYet);
  EXPECT_EQ(*a.dy(Adverse{box(Verb(BondLeft{Array::scalar_i64(1), box(plus())})), box(plus())}, y, y),
            Array::from_i64({10, 12}));
}

TEST(Application, Insert) {
  Apply a;
  EXPECT_EQ(*a.mon(Reduce{box(plus())}, Array::from_i64({1, 2, 3, 4})), Array::scalar_i64(10));
  EXPECT_EQ(*a.mon(Reduce{box(plus())}, mat(2, 2, {1, 2, 3, 4})), Array::from_i64({4, 6}));
  EXPECT_EQ(*a.mon(Reduce{box(minus())}, Array::from_i64({1, 2, 3})), Array::scalar_i64(2));  // 1-(2-3)
  EXPECT_EQ(*a.mon(Reduce{box(left())}, Array::from_i64({7, 8, 9})), Array::scalar_i64(7));
  EXPECT_EQ(*a.mon(Reduce{box(right())}, Array::from_i64({7, 8, 9})), Array::scalar_i64(9));
  EXPECT_EQ(*a.mon(Reduce{box(plus())}, Array::scalar_i64(5)), Array::scalar_i64(5));
  EXPECT_EQ(*a.mon(Reduce{box(Verb(Choose{Array::scalar_i64(0)}))}, Array::from_i64({5})), Array::scalar_i64(5));
  // Empty inserts.
  const Array none34({0, 3, 4}, Data::empty(DataKind::F64));
  EXPECT_EQ(*a.mon(Reduce{box(comma())}, none34), none34);
  EXPECT_EQ(*a.mon(Reduce{box(from())}, Array({0, 5}, Data::empty(DataKind::I64))), Array::from_i64({0, 1, 2, 3, 4}));
  EXPECT_EQ(a.mon(Reduce{box(right())}, Array::empty(DataKind::I64)).error().msg,
            "empty reduction has no identity for ]");
}

TEST(Application, Each) {
  Apply a;
  const Array y = Array::from_i64({1, 2});
  const Array boxed_neg({2}, Data(std::vector<Array>{Array::scalar_i64(-1), Array::scalar_i64(-2)}));
  EXPECT_EQ(*a.mon(Each{box(minus()), verb::BoxRule::Always}, y), boxed_neg);
  EXPECT_EQ(*a.mon(Each{box(minus()), verb::BoxRule::ExceptSimpleScalar}, y), Array::from_i64({-1, -2}));
  // Each opens boxes before applying.
  EXPECT_EQ(*a.mon(Each{box(tally()), verb::BoxRule::Always},
                   Array({2}, Data(std::vector<Array>{Array::from_i64({1, 2, 3}), Array::scalar_i64(0)}))),
            Array({2}, Data(std::vector<Array>{Array::scalar_i64(3), Array::scalar_i64(1)})));
  EXPECT_EQ(*a.mon(Each{box(minus()), verb::BoxRule::Always}, Array({0, 2}, Data::empty(DataKind::I64))),
            Array({0, 2}, Data::empty(DataKind::Box)));
  EXPECT_EQ(*a.dy(Each{box(plus()), verb::BoxRule::Always}, y, Array::scalar_i64(10)),
            Array({2}, Data(std::vector<Array>{Array::scalar_i64(11), Array::scalar_i64(12)})));
}

TEST(Application, IntegersCompareExactly) {
  Apply a;
  const Array big = Array::scalar_i64(9007199254740993), near = Array::scalar_i64(9007199254740992);
  EXPECT_EQ(*a.dy(equal(), big, near), Array::scalar_bool(false));
  EXPECT_EQ(*a.dy(equal(), big, big), Array::scalar_bool(true));
  // Sums that leave the integer range are redone in floating point.
  EXPECT_EQ(*a.dy(plus(), Array::scalar_i64(INT64_MAX), Array::scalar_i64(1)), Array::scalar_f64(9223372036854775808.0));
}

TEST(Application, FitRunsUnderItsOwnTolerance) {
  Apply a;
  const Verb loose = Fit{box(equal()), 0.1};
  EXPECT_EQ(*a.dy(loose, Array::scalar_i64(1), Array::scalar_f64(1.05)), Array::scalar_bool(true));
  EXPECT_EQ(*a.dy(equal(), Array::scalar_i64(1), Array::scalar_f64(1.05)), Array::scalar_bool(false));
  EXPECT_EQ(a.ctx.cfg.tol.ct, rules::J_TOLERANCE);
  const Verb power = prim("^", MonadOp::of_scalar(ScalarMonad::Exp), DyadOp::of_scalar(ScalarDyad::Pow), {0, 0, 0});
  // ^!.1 is the stope: 1 * 2 for two rising terms from 1.
  EXPECT_EQ(*a.dy(Fit{box(power), 1.0}, Array::scalar_i64(1), Array::scalar_i64(2)), Array::scalar_f64(2));
}

TEST(Application, DeferredVerbs) {
  Apply a;
  // A verb built from its operand at every application: (operand)&+
  verb::Deferred d;
  d.operand = std::make_shared<Expr>(num(10));
  d.tmpl = plus();
  d.build = [](const Verb& t, const Array& v, Span, const rules::Rules&) -> Result<Verb> {
    return Verb(BondLeft{v, box(t)});
  };
  d.spelling = "built";
  const Verb built = verb::form::Deferred{std::make_shared<verb::Deferred>(d)};
  EXPECT_EQ(*a.mon(built, Array::scalar_i64(1)), Array::scalar_i64(11));
  EXPECT_EQ(built.name(), "built");
  // A locative whose locale comes from a variable, with "z" as the fallback.
  verb::Deferred c;
  c.operand = std::make_shared<Expr>(name("loc"));
  c.tmpl = plus();
  c.spelling = "v__loc";
  c.choices.insert_or_assign("abc", tally());
  c.choices.insert_or_assign("z", minus());
  const Verb chosen = verb::form::Deferred{std::make_shared<verb::Deferred>(c)};
  a.env.set_global("loc", Array::boxed(Array::from_chars({U'a', U'b', U'c'})));
  EXPECT_EQ(*a.mon(chosen, Array::from_i64({4, 5})), Array::scalar_i64(2));
  a.env.set_global("loc", Array::boxed(Array::from_chars({U'q'})));
  EXPECT_EQ(*a.mon(chosen, Array::from_i64({4, 5})), Array::from_i64({-4, -5}));
  c.choices.erase("z");
  const Verb nofallback = verb::form::Deferred{std::make_shared<verb::Deferred>(c)};
  EXPECT_EQ(a.mon(nofallback, Array::scalar_i64(1), {1, 2}).error(),
            make_error(ErrorKind::Value, "undefined name: v_q_", Span{1, 2}));
}

TEST(Application, BoundAxisReachesOnlyTheFirstCall) {
  Apply a;
  auto f = definition("f", block(name("k")));
  f->axis = "k";
  const Verb bound = BoundAxis{box(explicit_verb(f)), Array::scalar_i64(2)};
  EXPECT_EQ(*a.mon(bound, Array::scalar_i64(0)), Array::scalar_i64(2));
  EXPECT_FALSE(a.ctx.axis);
  auto g = definition("g", block(name("y")));
  EXPECT_EQ(*a.mon(BoundAxis{box(explicit_verb(g)), Array::scalar_i64(2)}, Array::scalar_i64(5)), Array::scalar_i64(5));
  EXPECT_FALSE(a.ctx.axis);
}

TEST(Application, UserDefinedOperatorReadings) {
  Apply a;
  auto def = std::make_shared<verb::OpDef>();
  def->readings = {tally(), std::string("this operator takes a verb"), plus(), plus()};
  EXPECT_EQ(*a.mon(UserDerived{def, verb::Operand::func(plus()), std::nullopt}, Array::from_i64({1, 2})),
            Array::scalar_i64(2));
  const Error e = a.mon(UserDerived{def, verb::Operand::value(Array::scalar_i64(1)), std::nullopt}, Array::scalar_i64(1))
                      .error();
  EXPECT_EQ(e, make_error(ErrorKind::Parse, "this operator takes a verb"));
}

TEST(Application, ColumnMajorArguments) {
  Apply a;
  // 2 3 matrix 1 2 3 / 4 5 6 stored by columns.
  const Array cm({2, 3}, Data(std::vector<std::int64_t>{1, 4, 2, 5, 3, 6}), Layout::ColMajor);
  auto both = a.dy(plus(), cm, cm);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->layout, Layout::ColMajor);
  EXPECT_EQ(*both, mat(2, 3, {2, 4, 6, 8, 10, 12}));
  auto mixed = a.dy(plus(), cm, mat(2, 3, {1, 2, 3, 4, 5, 6}));
  ASSERT_TRUE(mixed);
  EXPECT_EQ(mixed->layout, Layout::RowMajor);
  EXPECT_EQ(*mixed, mat(2, 3, {2, 4, 6, 8, 10, 12}));
  auto rows = a.mon(wrap_rank(tally(), {1, 1, 1}), cm);
  ASSERT_TRUE(rows);
  EXPECT_EQ(*rows, Array::from_i64({3, 3}));
}

TEST(Application, QuietAndEmptyBranchAreClearedByEveryApplication) {
  Apply a;
  a.ctx.quiet = 1;
  a.ctx.empty_branch = true;
  ASSERT_TRUE(a.mon(tally(), Array::scalar_i64(1)));
  EXPECT_EQ(a.ctx.quiet, 0);
  EXPECT_FALSE(a.ctx.empty_branch);
}

TEST(EvalCfg, FromRules) {
  const verb::EvalCfg j = verb::EvalCfg::of(rules::Rules::plain(Lang::J), fmt::DisplayOptions::j());
  EXPECT_TRUE(j.tol.by_smaller);
  EXPECT_FALSE(j.apl_agreement);
  EXPECT_TRUE(std::holds_alternative<array::NearInt::Fixed>(j.near_rule().rule));
  rules::Rules r = rules::Rules::plain(Lang::Apl);
  r.floor_rule = rules::FloorRule::Scaled;
  const verb::EvalCfg apl = verb::EvalCfg::of(r, fmt::DisplayOptions::apl());
  EXPECT_FALSE(apl.tol.by_smaller);
  EXPECT_EQ(apl.tol.ct, 1e-13);
  EXPECT_EQ(apl.tol.floor_rule, 1);
  EXPECT_TRUE(apl.apl_agreement);
  EXPECT_TRUE(std::holds_alternative<array::NearInt::Absolute>(apl.near_rule().rule));
  r.near_count = rules::NearCount::Tolerant;
  EXPECT_TRUE(std::holds_alternative<array::NearInt::Tolerant>(verb::EvalCfg::of(r, {}).near_rule().rule));
}

}  // namespace
}  // namespace vorn::testing
