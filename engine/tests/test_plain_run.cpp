// A definition called on plain atoms runs on plain values (ir/plain.cpp) by the same node rule as
// the general call: the stop check must be asked after the same number of steps either way, or a
// stop would land at different places in the two runs.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "frontend/mod/driver.hpp"
#include "ir/program.hpp"
#include "limits/here.hpp"
#include "par/pool.hpp"

namespace vorn::ir {
namespace {

using rules::Lang;

// The definitions a program's statements name or apply.
std::vector<const ExplicitDef*> definitions(const Program& p) {
  std::vector<const ExplicitDef*> out;
  const auto add = [&](const verb::Verb& v) {
    if (const auto* e = v.as<verb::form::Explicit>()) out.push_back(e->def.get());
  };
  for (const Expr& s : p.statements) {
    if (const auto* d = s.as<ex::VerbDef>()) add(d->verb);
    if (const auto* m = s.as<ex::Monad>()) add(m->verb);
    if (const auto* d = s.as<ex::Dyad>()) add(d->verb);
  }
  return out;
}

// The units of the stop check a run of p counts, on one thread, and its value.
std::uint64_t units(const Program& p, Array& value) {
  constexpr std::uint32_t START = 1u << 30;  // far from a look at the check
  par::Pool one(1);
  std::uint32_t left = 0;
  one.run([&] {
    limits::HERE.poll_countdown = START;
    ir::OutSink sink = [](std::string_view) {};
    auto r = p.run_detail_on_io({}, sink);
    left = limits::HERE.poll_countdown;
    limits::HERE.poll_countdown = limits::POLL_EVERY;
    ASSERT_TRUE(r.has_value()) << r.error().msg;
    ASSERT_TRUE(r->value.has_value());
    value = *r->value;
  });
  return START - left;
}

struct Case {
  Lang lang;
  const char* src;
};

class PlainCounts : public ::testing::TestWithParam<Case> {};

TEST_P(PlainCounts, EqualTheGeneralCall) {
  const Case& c = GetParam();
  auto p = frontend::compile(c.lang, c.src, {});
  ASSERT_TRUE(p.has_value()) << p.error().msg;
  const std::vector<const ExplicitDef*> defs = definitions(*p);
  ASSERT_FALSE(defs.empty()) << c.src;
  Array plain_value, general_value;
  const std::uint64_t plain = units(*p, plain_value);
  // Every call ran on plain values: no definition gave a valence up.
  for (const ExplicitDef* d : defs) EXPECT_NE(d->plain.get(), 0) << c.src;
  for (const ExplicitDef* d : defs) d->plain.drop(verb::ATOM_MONAD | verb::ATOM_DYAD);
  const std::uint64_t general = units(*p, general_value);
  EXPECT_EQ(plain, general) << c.src;
  EXPECT_TRUE(plain_value.shape == general_value.shape && plain_value.kind() == general_value.kind()) << c.src;
}

INSTANTIATE_TEST_SUITE_P(
    Plain, PlainCounts,
    ::testing::Values(
        // by name, by self-reference, with guards, with if. blocks and elseif.
        Case{Lang::J, "f =: 3 : 'if. y<:1 do. y else. (f y-1)+f y-2 end.'\nf 12"},
        Case{Lang::J, "f =: 3 : 'if. y<:1 do. y else. ($: y-1)+$: y-2 end.'\nf 12"},
        Case{Lang::Apl, "{⍵≤1:⍵ ⋄ (∇ ⍵-1)+∇ ⍵-2} 12"},
        Case{Lang::Apl, "F←{⍵≤1:⍵ ⋄ (F ⍵-1)+F ⍵-2}\nF 12"},
        Case{Lang::J, "a =: 4 : 'if. x<:0 do. y+1 elseif. y<:0 do. (x-1) a 1 else. (x-1) a x a y-1 end.'\n2 a 3"},
        Case{Lang::Apl, "A←{⍺≤0:⍵+1 ⋄ ⍵≤0:(⍺-1)∇ 1 ⋄ (⍺-1)∇ ⍺ ∇ ⍵-1}\n2 A 3"},
        // mutual recursion; sentences before the value; a float test
        Case{Lang::J, "ev =: 3 : 'if. y<:0 do. 1 else. od y-1 end.'\nod =: 3 : 'if. y<:0 do. 0 else. ev y-1 end.'\nev 9"},
        Case{Lang::J, "g =: 3 : 0\ny * 2\nif. y - 1.5 do. 1 + g y - 1 else. 2.5 end.\n)\ng 7.5"},
        // scalar monads, compounds with atom steps
        Case{Lang::J, "h =: 3 : 'if. y<:1 do. >: y else. (h <: y) + -:@+: h y-2 end.'\nh 9"},
        Case{Lang::Apl, "{⍵≤0:0 ⋄ (|⍵)+∇ ⌊⍵÷2} 200"},
        // atom steps that decline, the verb then applied in general: a dyad with no atom step, two
        // booleans (their kind has rules of its own), a boolean negated
        Case{Lang::J, "k =: 3 : 'if. y<:0 do. 0 else. (2 ! y) + k y-1 end.'\nk 20"},
        Case{Lang::J, "b =: 3 : 'y + 1'\nb 1"},
        Case{Lang::J, "n =: 3 : '- y'\nn 1"}),
    [](const ::testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

}  // namespace
}  // namespace vorn::ir
