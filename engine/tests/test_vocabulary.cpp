// The vocabulary of rows: every code and every spelling of both languages reaches a row its
// family registered, and the rows' flags agree with what the primitives do.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "fmt/format.hpp"
#include "fmt/text.hpp"
#include "frontend/apl/glyphs.hpp"
#include "frontend/mod/driver.hpp"
#include "ir/program.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {
namespace {

using rules::Lang;

// The display of a program's last value, or its error's kind and message; the output it wrote
// goes to `out`.
std::string run(Lang lang, std::string_view src, std::string* out = nullptr) {
  auto p = frontend::compile(lang, src, {});
  if (!p) return std::string(label(p.error().kind)) + ": " + p.error().msg;
  ir::OutSink sink = [out](std::string_view text) {
    if (out) out->append(text);
  };
  auto r = p->run_detail_on_io({}, sink);
  if (!r) return std::string(label(r.error().kind)) + ": " + r.error().msg;
  if (!r->value) return "(none)";
  return fmt::format_array(*r->value, r->display);
}

// The primitive inside a glyph's verb (APL ⌽ is a rank around one).
const Prim* prim_in(const Verb& v) {
  if (const Prim* p = v.prim()) return p;
  if (const auto* r = v.as<form::Rank>()) return prim_in(*r->u);
  return nullptr;
}

// Every APL primitive function glyph, with the spelling to write it in a program.
std::vector<std::pair<std::u32string, Prim>> apl_prims() {
  std::vector<std::pair<std::u32string, Prim>> out;
  const rules::Rules rules = rules::Rules::plain(Lang::Apl);
  for (char32_t c = 0x21; c < 0x2400; ++c) {
    if (frontend::apl::fold_lookalike(c) != c) continue;
    if (auto v = frontend::apl::prim_glyph(c, rules))
      if (const Prim* p = prim_in(*v)) out.emplace_back(std::u32string(1, c), *p);
    if (auto v = frontend::apl::bitwise_glyph(c))
      if (const Prim* p = prim_in(*v)) out.emplace_back(std::u32string{U'⊤', c}, *p);
  }
  return out;
}

std::string utf8(const std::u32string& s) {
  std::string out;
  for (char32_t c : s) fmt::append_utf8(out, c);
  return out;
}

TEST(Vocabulary, EveryCodeHasARowWithItsFunction) {
  const Vocabulary& v = vocabulary();
  for (int c = 0; c < MonadOp::COUNT; ++c) {
    const MonadRow& r = v.row(MonadOp::Code(c));
    EXPECT_TRUE(r.fn && r.family) << code_name(MonadOp::Code(c));
  }
  for (int c = 0; c < DyadOp::COUNT; ++c) {
    const DyadRow& r = v.row(DyadOp::Code(c));
    EXPECT_TRUE(r.fn && r.family) << code_name(DyadOp::Code(c));
  }
  // Only the meanings that are no meaning, or none yet, stay with the core.
  for (int c = 0; c < MonadOp::COUNT; ++c) {
    if (c == MonadOp::None || c == MonadOp::NotYet) continue;
    EXPECT_STRNE(v.row(MonadOp::Code(c)).family, "core") << code_name(MonadOp::Code(c));
  }
  for (int c = 0; c < DyadOp::COUNT; ++c) {
    if (c == DyadOp::None || c == DyadOp::NotYet) continue;
    EXPECT_STRNE(v.row(DyadOp::Code(c)).family, "core") << code_name(DyadOp::Code(c));
  }
  // The derived verbs whose cells the core hands over whole: cuts, windows, series.
  for (std::size_t c : {case_index<form::Cut>(), case_index<form::Windowed>(), case_index<form::Hypergeometric>()})
    EXPECT_TRUE(v.cell_dyad(c)) << c;
  EXPECT_EQ(case_index<form::Prim>(), 0u);
  EXPECT_EQ(case_index<form::InnerProduct>(), std::size_t(Verb::CASES - 1));
  // The same table, whichever thread asks first.
  EXPECT_EQ(&vocabulary(), &v);
}

TEST(Vocabulary, EveryDerivedFormIsAppliedByTheCoreOrByItsFamily) {
  const Vocabulary& v = vocabulary();
  // The forms the core applies itself: trains, bonds, rank, fill, names, definitions, choices.
  const std::set<std::size_t> core = {
      case_index<form::Prim>(),       case_index<form::Constant>(),  case_index<form::Rank>(),
      case_index<form::Commute>(),    case_index<form::Fork>(),      case_index<form::NounFork>(),
      case_index<form::Hook>(),       case_index<form::Atop>(),      case_index<form::Compose>(),
      case_index<form::Beside>(),     case_index<form::BondLeft>(),  case_index<form::BondRight>(),
      case_index<form::Fill>(),       case_index<form::Before>(),    case_index<form::Explicit>(),
      case_index<form::SelfRef>(),    case_index<form::Named>(),     case_index<form::Ambivalent>(),
      case_index<form::WithObverse>(), case_index<form::Adverse>(),  case_index<form::Cycle>(),
      case_index<form::Deferred>(),   case_index<form::BoundAxis>()};
  // Forms whose dyad the core frames over cells, handing each pair to the family's cell dyad.
  const std::set<std::size_t> framed = {case_index<form::Each>(), case_index<form::Cut>(),
                                        case_index<form::Hypergeometric>(), case_index<form::Windowed>()};
  for (std::size_t c = 0; c < std::size_t(Verb::CASES); ++c) {
    if (core.contains(c)) {
      EXPECT_FALSE(v.form_monad(c) || v.form_dyad(c)) << c;
      continue;
    }
    EXPECT_TRUE(v.form_monad(c)) << c;
    EXPECT_EQ(bool(v.form_dyad(c)), !framed.contains(c)) << c;
  }
  EXPECT_TRUE(v.columns());
  EXPECT_TRUE(v.form_cells(case_index<form::Reduce>()));
}

TEST(Vocabulary, EverySpellingReachesAFamilyRow) {
  const Vocabulary& v = vocabulary();
  auto check = [&](const std::string& spelling, const Prim& p) {
    const MonadRow& m = v.row(p.monad.code);
    const DyadRow& d = v.row(p.dyad.code);
    ASSERT_TRUE(m.fn && d.fn) << spelling;
    // A spelling has a meaning in at least one valence, and that meaning is a family's.
    const bool monad = p.monad.code != MonadOp::None, dyad = p.dyad.code != DyadOp::None;
    EXPECT_TRUE(monad || dyad) << spelling;
    if (monad) {
      EXPECT_STRNE(m.family, "core") << spelling;
    }
    if (dyad) {
      EXPECT_STRNE(d.family, "core") << spelling;
    }
  };
  std::set<std::string> j;
  for (const Prim& p : j_primitives()) {
    check(std::string(p.name), p);
    j.insert(std::string(p.name));
    EXPECT_EQ(j_primitive(p.name), p);
  }
  EXPECT_EQ(j.size(), j_primitives().size());
  const auto apl = apl_prims();
  EXPECT_GE(apl.size(), 50u);
  for (const auto& [spelling, p] : apl) check(utf8(spelling), p);
}

// A J spelling applied to a cell at a time gives what it gives to the whole array when its row
// says it is pervasive; in APL, it reaches into nested arrays as each does.
TEST(Vocabulary, PervasiveRowsActAtomByAtom) {
  const Vocabulary& v = vocabulary();
  int seen = 0;
  for (const Prim& p : j_primitives()) {
    const std::string f(p.name);
    // `y` and `x` in a domain most scalar functions accept; o. takes circle numbers on the left.
    const std::string y = "y =: 2 3 $ 0.5 1 2 3 0.25 4\n";
    const std::string x = f == "o." ? "x =: 2 3 $ 1 2 3 _1 _2 _3\n" : "x =: 2 3 $ 1 2 3 4 5 6\n";
    if (v.flags(p.monad).pervasive) {
      EXPECT_EQ(run(Lang::J, y + f + " y"), run(Lang::J, y + f + "\"0 y")) << f;
      ++seen;
    }
    if (v.flags(p.dyad).pervasive) {
      EXPECT_EQ(run(Lang::J, x + y + "x " + f + " y"), run(Lang::J, x + y + "x " + f + "\"0 y")) << f;
      ++seen;
    }
  }
  for (const auto& [g, p] : apl_prims()) {
    const std::string f = utf8(g);
    const std::string n = "n←(1 2)(3 (4 5))\n";
    if (v.flags(p.monad).pervasive) {
      EXPECT_EQ(run(Lang::Apl, n + f + " n"), run(Lang::Apl, n + "(" + f + ")¨ n")) << f;
      ++seen;
    }
    if (v.flags(p.dyad).pervasive) {
      EXPECT_EQ(run(Lang::Apl, n + "n " + f + " n"), run(Lang::Apl, n + "n (" + f + ")¨ n")) << f;
      ++seen;
    }
  }
  EXPECT_GT(seen, 60);
}

// Every J spelling whose rows read the tolerance has a case that an exact comparison answers
// differently; a row flagged by mistake has no such case and fails here. J grades exactly; the
// grade rows, shared with APL, read the tolerance under APL's nested grade.
TEST(Vocabulary, TolerantRowsDependOnTheTolerance) {
  struct Case {
    Lang lang;
    std::string covers;  // the J spelling whose tolerant row the case shows
    std::string verb;
    std::string sentence;  // F stands for the verb: first as it is, then with a tolerance of 0
  };
  const std::vector<Case> cases = {
      {Lang::J, "<.", "<.", "F 3 - 1e_15"},
      {Lang::J, ">.", ">.", "F 3 + 1e_15"},
      {Lang::J, "~.", "~.", "# F 1 , 1 + 1e_15"},
      {Lang::Apl, "/:", "⍋", "F (1+1e¯15) 1"},
      {Lang::Apl, "\\:", "⍒", "F 1 (1+1e¯15)"},
      {Lang::J, "#:", "#:", "10 10 F 10 - 1e_14"},
      {Lang::J, "i.", "i.", "1 2 F 1 + 1e_15"},
      {Lang::J, "i:", "i:", "1 2 F 1 + 1e_15"},
      {Lang::J, "e.", "e.", "(1 + 1e_15) F 1 2"},
      {Lang::J, "-:", "-:", "1 F 1 + 1e_15"},
      {Lang::J, "E.", "E.", "(1 + 1e_15) F 1 2"},
      {Lang::J, "-.", "-.", "# 1 2 F 1 + 1e_15"},
      {Lang::J, "|", "|", "3 F 3 - 1e_15"},
      {Lang::J, "=", "=", "1 F 1 + 1e_15"},
      {Lang::J, "~:", "~:", "1 F 1 + 1e_15"},
      {Lang::J, "<", "<", "1 F 1 + 1e_15"},
      {Lang::J, "<:", "<:", "(1 + 1e_15) F 1"},
      {Lang::J, ">", ">", "(1 + 1e_15) F 1"},
      {Lang::J, ">:", ">:", "1 F 1 + 1e_15"},
      {Lang::J, "*", "*", "F 1e_20"},
      {Lang::J, "*.", "*.", "0.5 F 1 - 1e_15"},
      {Lang::J, "+.", "+.", "0.5 F 1 - 1e_15"},
  };
  std::set<std::string> covered;
  for (const Case& c : cases) {
    auto with = [&](const std::string& verb) {
      std::string s = c.sentence;
      s.replace(s.find('F'), 1, verb);
      return run(c.lang, s);
    };
    const std::string exact = c.lang == Lang::J ? "(" + c.verb + "!.0)" : "(" + c.verb + "⍠('CT' 0))";
    const std::string as_is = with(c.verb), fitted = with(exact);
    EXPECT_NE(as_is, fitted) << c.verb << ": " << as_is;
    EXPECT_EQ(fitted.find("error"), std::string::npos) << c.verb << ": " << fitted;
    covered.insert(c.covers);
  }
  for (const Prim& p : j_primitives()) {
    const std::string f(p.name);
    EXPECT_EQ(Verb(p).uses_tolerance(), covered.contains(f)) << f;
  }
}

// A verb whose rows are pure writes nothing and gives the same answer twice; the impure ones
// are the ones that do not (or that reach the run in ways a second call cannot show).
TEST(Vocabulary, PureRowsHaveNoEffects) {
  const Vocabulary& v = vocabulary();
  for (const Prim& p : j_primitives()) {
    const std::string f(p.name);
    const bool pure = !v.flags(p.monad).impure && !v.flags(p.dyad).impure;
    EXPECT_EQ(pure, Verb(p).is_pure()) << f;
    if (!pure) continue;
    for (const std::string& s : {f + " 3 4 5", "2 " + f + " 3 4 5"}) {
      std::string out1, out2;
      const std::string once = run(Lang::J, s, &out1), twice = run(Lang::J, s + "\n" + s, &out2);
      EXPECT_EQ(once, twice) << s;
      EXPECT_EQ(out1 + out2, "") << s;
    }
  }
  // The impure J verbs show themselves: echo writes, roll draws anew.
  std::string out;
  run(Lang::J, "echo 5", &out);
  EXPECT_EQ(out, "5\n");
  EXPECT_NE(run(Lang::J, "? 5 $ 1000000"), run(Lang::J, "? 5 $ 1000000\n? 5 $ 1000000"));
  for (const char* f : {"?", "?.", "echo", "\"."}) EXPECT_FALSE(Verb(*j_primitive(f)).is_pure()) << f;
}

}  // namespace
}  // namespace vorn::verb
