/*
 * Checks how language names, dialect settings, extension switches and source text with holes
 * become the values the front end works from. A Dialect is resolved for one language through
 * rules(), which gives either a Rules value or an Error, so the tests change a setting and resolve
 * again. Source text goes through SourceParts, and the shape helper prints the segments as one
 * string, so a table row checks text, holes, order and byte offsets together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "rules/rules.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend {
using namespace vorn::rules;
namespace {

// Surrounding space is not trimmed and look-alikes are refused: the last two names use a dotless j
// and a small Roman numeral fifty, not ASCII letters.
TEST(FrontendLang, FromName) {
  for (const char* name : {"J", "j"}) EXPECT_EQ(Lang::from_name(name), Lang(Lang::J)) << name;
  for (const char* name : {"APL", "Apl", "apl"}) EXPECT_EQ(Lang::from_name(name), Lang(Lang::Apl)) << name;
  for (const char* name : {"", "jj", "ap", "apl2", " j", "\u0237", "ap\u217C"})
    EXPECT_FALSE(Lang::from_name(name)) << name;
}

// J keeps index origin 0 whatever the dialect asks for, while APL takes the dialect's value and
// falls back to 1.
TEST(FrontendRules, OriginAndToleranceByLanguage) {
  Dialect d;
  d.index_origin = 1;
  EXPECT_EQ(d.rules(Lang::J)->index_origin, 0);
  EXPECT_EQ(d.rules(Lang::Apl)->index_origin, 1);
  d.index_origin = 5;
  EXPECT_EQ(d.rules(Lang::Apl)->index_origin, 5);
  EXPECT_EQ(Dialect{}.rules(Lang::Apl)->index_origin, 1);
  // The J default is 2 to the power -44.
  EXPECT_EQ(Dialect{}.rules(Lang::J)->comparison_tolerance, 5.684341886080802e-14);
  EXPECT_EQ(Dialect{}.rules(Lang::Apl)->comparison_tolerance, 1e-13);

  Dialect t;
  // Minus zero is not below zero, so it passes with its sign kept. It compares equal to 0.0, which
  // is why the sign bit is checked separately.
  t.comparison_tolerance = -0.0;
  const Rules r = *t.rules(Lang::J);
  EXPECT_EQ(r.comparison_tolerance, 0.0);
  EXPECT_TRUE(std::signbit(r.comparison_tolerance));
  t.comparison_tolerance = 5e-324;
  EXPECT_EQ(t.rules(Lang::Apl)->comparison_tolerance, 5e-324);
  // NaN compares false with every number, so a check written only as value < 0 would let it
  // through, and positive infinity too.
  for (double bad : {-1e-300, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
    t.comparison_tolerance = bad;
    const auto e = t.rules(Lang::J);
    ASSERT_FALSE(e);
    EXPECT_EQ(e.error(), make_error(ErrorKind::Domain, "the comparison tolerance must be a finite value at or above zero"));
  }
}

// Both settings are refused at first, and the tolerance is reported ahead of the nested model.
// Clearing the tolerance brings out the second refusal.
TEST(FrontendRules, RefusedReadingsInOrder) {
  const std::string note = "ririvud implements the APL2/ISO line, which is the one its oracle verifies";
  Dialect d;
  d.comparison_tolerance = -1;
  d.nested_model = NestedModel::Grounded;
  EXPECT_EQ(d.rules(Lang::Apl).error().kind, ErrorKind::Domain);
  d.comparison_tolerance.reset();
  const Error grounded = d.rules(Lang::J).error();
  EXPECT_EQ(grounded, make_error(ErrorKind::NotYet,
                                 "a grounded nested array model (the reading of another APL dialect) is not supported yet")
                          .note(note));
  // The lazy default is reported ahead of the complex order, whose own refusal shows once the
  // default is eager.
  Dialect l;
  l.default_arg = DefaultArg::Lazy;
  l.complex_order = ComplexOrder::MagnitudeThenAngle;
  EXPECT_EQ(l.rules(Lang::Apl).error().msg,
            "a lazy ⍺← default (the reading of another APL dialect) is not supported yet");
  l.default_arg = DefaultArg::Eager;
  const Error order = l.rules(Lang::Apl).error();
  EXPECT_EQ(order.msg,
            "grading complex values by magnitude and angle (the reading of another APL dialect) is not supported yet");
  EXPECT_EQ(order.notes, std::vector<std::string>{note});
  EXPECT_FALSE(order.span);
}

// set takes a setting's number and a choice, and choice 1 picks the name SETTINGS holds as second:
// 19 with 1 gives Scaled. Setting 23, and choice 2 for setting 0, return false.
TEST(FrontendRules, SwitchesAndExtensionsCopied) {
  Dialect d;
  EXPECT_TRUE(d.set(19, 1));   // floor_rule
  EXPECT_TRUE(d.set(22, 1));   // control_strictness
  EXPECT_FALSE(d.set(23, 0));
  EXPECT_FALSE(d.set(0, 2));
  d.trains = false;
  d.extensions = extensions::Extensions{extensions::Extensions::J_UNICODE_STRINGS};
  const Rules r = *d.rules(Lang::J);
  EXPECT_EQ(r.floor_rule, FloorRule::Scaled);
  EXPECT_EQ(r.control_strictness, ControlStrictness::Strict);
  EXPECT_EQ(r.near_count, NearCount::Absolute);
  EXPECT_FALSE(r.trains);
  EXPECT_TRUE(r.extensions.j_unicode_strings());
  EXPECT_EQ(r.tol().floor_rule, 1);
  // The same dialect gives by_smaller for J and not for APL, so this comes from the language.
  EXPECT_TRUE(r.tol().by_smaller);
  EXPECT_FALSE(d.rules(Lang::Apl)->tol().by_smaller);
  EXPECT_EQ(SETTINGS[19].keyword, "floor_rule");
  EXPECT_EQ(SETTINGS[19].second, "scaled");
  EXPECT_EQ(SETTINGS[5].second, "first-non-assignment");
  const Rules def = Rules::defaults();
  EXPECT_TRUE(def.is_j());
  EXPECT_TRUE(def.trains);
  EXPECT_EQ(def.index_origin, 0);
}

TEST(FrontendExtensions, Lookup) {
  using extensions::Extensions;
  // Names are trimmed and matched without regard to case, with or without the prefix, but a hyphen
  // does not stand for an underscore.
  EXPECT_EQ(Extensions::by_name(" J_Unicode_Strings "), Extensions::J_UNICODE_STRINGS);
  EXPECT_EQ(Extensions::by_name("ririvud_j_unicode_strings"), Extensions::J_UNICODE_STRINGS);
  EXPECT_FALSE(Extensions::by_name("j-unicode-strings"));
  // The lookup ignores which variable is asked for, and a null pointer plays an unset one.
  const auto env = [](const char* value) {
    return Extensions::from_lookup([&](std::string_view) -> std::optional<std::string> {
      if (!value) return std::nullopt;
      return std::string(value);
    });
  };
  EXPECT_TRUE(env(" Yes ").j_unicode_strings());
  EXPECT_TRUE(env("TRUE").j_unicode_strings());
  for (const char* off : {"y", "2", "enabled", "", "\xff"}) EXPECT_FALSE(env(off).j_unicode_strings()) << off;
  EXPECT_FALSE(env(nullptr).j_unicode_strings());
  const auto cat = Extensions::catalogue();
  ASSERT_EQ(cat.size(), 1u);
  EXPECT_EQ(cat[0].env_var, "RIRIVUD_J_UNICODE_STRINGS");
}

// Text prints as [text@offset] and a hole as <name@offset+length>. The name is read through the
// hole's index, so a wrong index shows up as a wrong name.
std::string shape(const SourceParts& sp) {
  std::string out;
  for (const Segment& s : sp.segments) {
    if (const auto* t = std::get_if<Segment::Text>(&s.v)) out += "[" + t->text + "@" + std::to_string(t->at) + "]";
    else {
      const auto& h = std::get<Segment::Hole>(s.v);
      out += "<" + sp.names[h.index] + "@" + std::to_string(h.at) + "+" + std::to_string(h.len) + ">";
    }
  }
  return out;
}

TEST(FrontendSource, HolesInJ) {
  // Offsets count bytes and a hole's length includes its braces: {xs} at 3 has length 4, so text
  // resumes at 7. Strings and NB. comments hide holes up to the line's end, a quote inside a
  // comment opens nothing, and doubled braces belong to J.
  const std::pair<const char*, const char*> rows[] = {
      {"+/ {xs} * {xs}", "[+/ @0]<xs@3+4>[ * @7]<xs@10+4>"},
      {"{a}{b}", "<a@0+3><b@3+3>"},
      {"{} { x} {1x} {\u00e9} {x", "[{} { x} {1x} {\u00e9} {x@0]"},
      {"{_x1}", "<_x1@0+5>"},
      {"'{x}' 'it''s {x}'", "['{x}' 'it''s {x}'@0]"},
      {"NB. don't\n{x}", "[NB. don't\n@0]<x@10+3>"},
      {"1 NB. {x}\n{y}", "[1 NB. {x}\n@0]<y@10+3>"},
      {"aNB.{x}", "[aNB.@0]<x@4+3>"},
      {"'unclosed\n{x}", "['unclosed\n@0]<x@10+3>"},
      {"{{ y }}", "[{{ y }}@0]"},
      {"{{y}}", "[{{y}}@0]"},
      {"{{y*{k} }}", "[{{y*@0]<k@4+3>[ }}@7]"},
      {"0{x}}", "[0{x}}@0]"},
  };
  for (const auto& [src, want] : rows) {
    const SourceParts sp = SourceParts::from_source(src, Lang::J);
    EXPECT_EQ(shape(sp), want) << src;
    EXPECT_EQ(sp.text, src);
  }
  const SourceParts sp = SourceParts::from_source("+/ {xs} * {xs}", Lang::J);
  EXPECT_EQ(sp.names, std::vector<std::string>{"xs"});
  EXPECT_TRUE(SourceParts::from_source("'it''s {x}'", Lang::J).names.empty());
}

TEST(FrontendSource, HolesInApl) {
  // Here the outer braces of {{x}} stay text around a hole. Strings run across newlines, a
  // backslash keeps a double quote from closing one, and the comment sign takes three bytes, which
  // puts y at 14.
  const std::pair<const char*, const char*> rows[] = {
      {"{{x}}", "[{@0]<x@1+3>[}@4]"},
      {"'a\n{x}' {y}", "['a\n{x}' @0]<y@8+3>"},
      {"\u235D don't {x}\n{y}", "[\u235D don't {x}\n@0]<y@14+3>"},
      {"\"a\\\"{x}\" {y}", "[\"a\\\"{x}\" @0]<y@9+3>"},
  };
  for (const auto& [src, want] : rows) EXPECT_EQ(shape(SourceParts::from_source(src, Lang::Apl)), want) << src;
}

TEST(FrontendSource, FromParts) {
  const auto sp = SourceParts::from_parts({"a", "b"}, {"x y"});
  ASSERT_TRUE(sp);
  EXPECT_EQ(sp->text, "a{x y}b");
  EXPECT_EQ(shape(*sp), "[a@0]<x y@1+5>[b@6]");
  // Empty parts make no text segment, and a repeated name shares one entry in names.
  const auto shared = SourceParts::from_parts({"", "", ""}, {"n", "n"});
  EXPECT_EQ(shape(*shared), "<n@0+3><n@3+3>");
  EXPECT_EQ(shared->names.size(), 1u);
  const auto bad = SourceParts::from_parts({"a", "b"}, {});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().parts, 2u);
  EXPECT_EQ(bad.error().names, 0u);
  EXPECT_EQ(bad.error().message(), "compile_parts takes one more part than names, but was given 2 parts and 0 names");
  EXPECT_FALSE(SourceParts::from_parts({}, {}));
  const SourceParts ex = SourceParts::without_holes("1 + {x}");
  EXPECT_TRUE(ex.names.empty());
  EXPECT_EQ(shape(ex), "[1 + {x}@0]");
}

}  // namespace
}  // namespace vorn::frontend
