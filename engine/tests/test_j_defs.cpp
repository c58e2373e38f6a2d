// J explicit, direct and tacit definitions and explicit modifiers, compiled and run end to end,
// and the pieces the front end builds them with.
#include <gtest/gtest.h>

#include <string>

#include "frontend/j/collect.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/direct.hpp"
#include "frontend/j/explicit.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/reader.hpp"
#include "frontend/j/tacit.hpp"
#include "frontend/mod/driver.hpp"
#include "ir/eval.hpp"
#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {
using namespace vorn::rules;
namespace {

using Lines = std::vector<std::vector<Frag>>;

// The value of a J program's last sentence, or its error.
Result<std::optional<Array>> run(std::string_view source) {
  auto p = compile(Lang::J, source, Dialect{});
  if (!p) return std::unexpected(std::move(p.error()));
  const ir::OutSink sink = [](std::string_view) {};
  auto r = p->run_detail_on_io({}, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->value);
}

std::string text(const Result<std::optional<Array>>& r) {
  if (!r) return "error: " + r.error().msg;
  if (!*r) return "none";
  return (*r)->debug();
}

Array i64(std::int64_t v) { return Array::scalar_i64(v); }

void expect_value(std::string_view source, const Array& want) {
  const auto r = run(source);
  ASSERT_TRUE(r) << source << "\n" << r.error().msg;
  ASSERT_TRUE(*r) << source;
  EXPECT_EQ(**r, want) << source << "\n" << (*r)->debug();
}

void expect_value(std::string_view source, std::int64_t want) { expect_value(source, i64(want)); }

void expect_error(std::string_view source, const Error& want) {
  const auto r = run(source);
  ASSERT_FALSE(r) << source << " gave " << text(r);
  EXPECT_EQ(r.error(), want) << source << "\n" << r.error().msg;
}

// The n-th occurrence of `what` in `source`.
Span span_of(std::string_view source, std::string_view what, std::size_t nth = 0) {
  std::size_t at = source.find(what);
  while (nth-- > 0) at = source.find(what, at + 1);
  return Span{at, at + what.size()};
}

Span from_to(std::string_view source, std::string_view first, std::string_view last) {
  return Span{span_of(source, first).start, span_of(source, last).end};
}

// A program's logical lines with a name table that knows its text.
struct Program {
  std::string source;
  Names names = Names::defaults();
  Lines lines;
  std::size_t cursor = 0;

  explicit Program(std::string src) : source(std::move(src)) {
    names.source = std::make_shared<const std::string>(source);
    names.byte_literals = true;
    auto ls = read_lines(SourceParts::from_source(source, Lang::J), true);
    EXPECT_TRUE(ls) << source;
    if (ls) lines = std::move(*ls);
  }
  Result<std::vector<Frag>> next(bool top_level = true) {
    if (cursor >= lines.size()) return fail(ErrorKind::Internal, "no line left");
    return collect_definitions(lines, cursor, names, top_level);
  }
  // The words of the first line, which must collect.
  std::vector<Frag> first() {
    auto r = next();
    EXPECT_TRUE(r) << source << "\n" << (r ? "" : r.error().msg);
    return r ? std::move(*r) : std::vector<Frag>{};
  }
};

verb::Verb verb_of(const Frag& f) {
  const auto* v = f.as<frag::Verb>();
  if (!v || !v->verb.verb()) throw std::runtime_error("not a verb fragment");
  return *v->verb.verb();
}

// A copy: the fragments holding the definition are often temporaries.
ir::ExplicitDef def_of(const verb::Verb& v) {
  const auto* e = v.as<verb::form::Explicit>();
  if (!e) throw std::runtime_error("not an explicit verb: " + v.name());
  return *e->def;
}

std::shared_ptr<const ModSource> source_of(const Frag& f) {
  const Modifier* m = f.as<frag::Adverb>() ? &f.as<frag::Adverb>()->mod
                      : f.as<frag::Conj>() ? &f.as<frag::Conj>()->mod
                                           : nullptr;
  if (!m || m->prim_spelling()) throw std::runtime_error("not an explicit modifier");
  return std::get<Modifier::Explicit>(m->v).source;
}

struct Runner {
  verb::Env env;
  ir::OutSink sink = [](std::string_view) {};
  verb::Ctx ctx{Names::defaults().cfg, sink, env};

  Result<Array> monad(const verb::Verb& v, const Array& y) { return v.monad(y, ctx, Span{}); }
  Result<Array> dyad(const verb::Verb& v, const Array& x, const Array& y) { return v.dyad(x, y, ctx, Span{}); }
};

Frag noun(Array a, Span s = {}) { return frag::Noun{ir::Expr(ir::ex::Const{std::move(a), s})}; }
Frag verb_word(std::string_view spelling, Span s = {}) { return frag::Verb{VerbFrag{*verb_for(spelling)}, s}; }

// ---- running definitions ----

TEST(JDefs, ExplicitVerbsRun) {
  expect_value("f =: 3 : 0\ny + 1\n)\nf 2", 3);
  expect_value("g =: 4 : 'x + y'\n2 g 3", 5);
  expect_value("2 {{ x + y }} 3", 5);
  expect_value("{{ y * 2 }} 7", 14);
  expect_value("h =: {{\n  t =. y * y\n  t + 1\n}}\nh 3", 10);
  // Marked monadic although the body names x.
  expect_value("k =: {{)m\nx =. 4\nx + y\n}}\nk 1", 5);
  // The inner definition is built with the outer one.
  expect_value("{{ {{ y * 3 }} y }} 5", 15);
  // A definition defined inside a body, then applied there.
  expect_value("f =: 3 : 0\ng =. 4 : 'x - y'\ny g 1\n)\nf 10", 9);
  expect_value("a =: 0 : 'abc'\na", Array::from_chars({'a', 'b', 'c'}));
  // Bodies of either kind inside the other, over several lines.
  expect_value("f =: 3 : 0\ng =. {{\n  y * 2\n}}\n1 + g y\n)\nf 4", 9);
  expect_value("f =: {{\n  g =. 3 : 0\ny * 3\n)\n  1 + g y\n}}\nf 4", 13);
}

TEST(JDefs, HolesInBodies) {
  auto p = compile(Lang::J, "f =: 3 : 0\ny + {n}\n)\nf 2", Dialect{});
  ASSERT_TRUE(p) << p.error().msg;
  const ir::OutSink sink = [](std::string_view) {};
  const auto r = p->run_detail_on_io({i64(40)}, sink);
  ASSERT_TRUE(r) << r.error().msg;
  EXPECT_EQ(r->value, i64(42));
}

TEST(JDefs, AmbivalentBodies) {
  const std::string f = "f =: 3 : 0\ny + 1\n:\nx * y\n)\n";
  expect_value(f + "f 4", 5);
  expect_value(f + "3 f 4", 12);
  expect_error("f =: 4 : 'x + y'\nf 1",
               make_error(ErrorKind::Domain, "4 : '...' has no monadic definition: it names x", span_of("f =: 4 : 'x + y'\nf 1", "f 1")));
}

TEST(JDefs, Conditionals) {
  const std::string f = "f =: 3 : 0\nif. y > 0 do. 1 elseif. y < 0 do. -1 else. 0 end.\n)\n";
  expect_value(f + "f 5", Array::scalar_bool(true));
  expect_value(f + "f -5", -1);
  expect_value(f + "f 0", Array::scalar_bool(false));
  // An empty elseif. test holds.
  expect_value("f =: 3 : 'if. y do. 1 elseif. do. 3 end.'\nf 0", 3);
  const std::string r = "f =: 3 : 0\nif. y do. 5 return. end.\n6\n)\n";
  expect_value(r + "f 1", 5);
  expect_value(r + "f 0", 6);
}

TEST(JDefs, Loops) {
  expect_value("f =: 3 : 0\ns =. 0\nwhile. y > 0 do. s =. s + y\ny =. y - 1 end.\ns\n)\nf 4", 10);
  // whilst. runs its body before the first test.
  expect_value("f =: 3 : 0\nn =. 0\nwhilst. 0 do. n =. n + 1 end.\nn\n)\nf 0", 1);
  expect_value("f =: 3 : 0\nn =. 0\nwhile. 0 do. n =. n + 1 end.\nn\n)\nf 0", Array::scalar_bool(false));
  // for_k. binds k and k_index for the rest of the body.
  expect_value("f =: 3 : 0\ns =. 0\nfor_k. y do. s =. s + k * k_index end.\ns + k_index\n)\nf 3 4 5", 16);
  expect_value("f =: 3 : 0\ns =. 0\nfor. y do. s =. s + 1 end.\ns\n)\nf 7 8 9", 3);
  // break. leaves the loop, continue. the pass.
  expect_value(
      "f =: 3 : 0\ns =. 0\nfor_k. y do.\nif. k > 4 do. break. end.\nif. k = 2 do. continue. end.\ns =. s + k\nend.\ns\n)\n"
      "f 1 2 3 4 5 6",
      8);
}

TEST(JDefs, Select) {
  const std::string f =
      "f =: 3 : 0\nr =. 0\nselect. y\ncase. 1 do. r =. 10\nfcase. 2 do. r =. 20\ncase. 3 do. r =. r + 1\n"
      "case. do. r =. 99\nend.\nr\n)\n";
  expect_value(f + "f 1", 10);
  expect_value(f + "f 2", 21);
  expect_value(f + "f 3", 1);
  expect_value(f + "f 7", 99);
}

TEST(JDefs, TryAndThrow) {
  // A domain error inside try. goes to catch.; the later of two catch. handlers is kept.
  const std::string g = "g =: 4 : 'x + y'\n";
  expect_value(g + "f =: 3 : 'try. g y catch. 7 end.'\nf 1", 7);
  expect_value(g + "f =: 3 : 'try. g y catch. 7 catch. 8 end.'\nf 1", 8);
  expect_value(g + "f =: 3 : 'try. y + 1 catch. 7 end.'\nf 1", 2);
  // A throw. is taken by catcht. in a caller, never by catch.
  const std::string t = "t =: 3 : 0\nthrow.\n)\n";
  expect_value(t + "f =: 3 : 0\ntry. t y catcht. 42 end.\n)\nf 1", 42);
  expect_value(t + "f =: 3 : 0\ntry. t y catch. 1 catcht. 42 end.\n)\nf 1", 42);
  const std::string uncaught = t + "f =: 3 : 0\ntry. t y catch. 1 end.\n)\nf 1";
  const auto r = run(uncaught);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Throw);
  EXPECT_EQ(r.error().msg, "uncaught throw.");
}

TEST(JDefs, GotoAndLabel) {
  expect_value("f =: 3 : 0\nn =. 0\nlabel_top.\nn =. n + 1\nif. n < y do. goto_top. end.\nn\n)\nf 5", 5);
  // Forward, skipping a statement.
  expect_value("f =: 3 : 0\ngoto_out.\ny =. 0\nlabel_out.\ny\n)\nf 4", 4);
}

TEST(JDefs, RecursionIsBounded) {
  const std::string f = "f =: 3 : 0\nif. y > 0 do. y + f y - 1 else. 0 end.\n)\n";
  expect_value(f + "f 47", 1128);
  const std::string deep = f + "f 48";
  const auto r = run(deep);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Domain);
  EXPECT_EQ(r.error().msg, "explicit definitions called each other more than 48 deep");
  EXPECT_EQ(r.error().notes, std::vector<std::string>{"a definition that recurses needs a case that stops"});
  const auto endless = run("f =: 3 : 'f y'\nf 1");
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error().msg, "explicit definitions called each other more than 48 deep");
}

TEST(JDefs, LocativeDefinitionsLiveInTheirLocale) {
  // Inside the body both f and f_abc_ mean the verb being defined.
  expect_value("f_abc_ =: 3 : 0\nif. y > 0 do. f y - 1 else. 7 end.\n)\nf_abc_ 3", 7);
  Program p("f_abc_ =: 3 : 'f_abc_ y'");
  const auto words = p.first();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(def_of(verb_of(words[2])).home, "abc");
  Program q("cocurrent 'q'\ng =: {{ y }}");
  ASSERT_TRUE(q.names.parse_sentence(q.first()));
  EXPECT_EQ(def_of(verb_of(q.first()[2])).home, "q");
}

TEST(JDefs, TacitDefinitionsRun) {
  expect_value("f =: 13 : 'x + y'\n2 f 3", 5);
  expect_value("f =: 13 : 'y - x'\n2 f 5", 3);
  expect_value("f =: 13 : 'y * y'\nf 5", 25);
  expect_value("f =: 13 : '2 * y'\nf 5", 10);
  expect_value("f =: 13 : 'y - 2'\nf 5", 3);
  expect_value("f =: 13 : 'x + 2 * y'\n1 f 5", 11);
  expect_value("f =: 13 : 'x - - y'\n1 f 5", 6);
  expect_value("f =: 13 : '(2 * y) - y'\nf 5", 5);
  expect_value("f =: 13 : '5'\nf 1", 5);
  expect_value("f =: 13 : '10'\n1 f 1", 10);
  expect_value("k =: 3\nf =: 13 : 'y + k'\nf 1", 4);
  expect_value("f =: 13 : 0\nt =. y + 1\nt * t\n)\nf 2", 9);
}

// ---- the collector ----

TEST(JCollect, VerbDefinitionsBecomeOneWord) {
  Program p("f =: 3 : 0\n  y + 1  NB. one more\n)\nf 2");
  const auto words = p.first();
  ASSERT_EQ(words.size(), 3u);
  EXPECT_TRUE(words[0].is<frag::Name>());
  EXPECT_TRUE(words[1].is<frag::AssignGlobal>());
  EXPECT_EQ(words[2].span(), span_of(p.source, "3 : 0"));
  EXPECT_EQ(p.cursor, 3u);  // the body and its `)` are consumed
  const ir::ExplicitDef& d = def_of(verb_of(words[2]));
  EXPECT_EQ(d.name, "3 : '...'");
  EXPECT_FALSE(d.left);
  EXPECT_EQ(d.right, "y");
  EXPECT_FALSE(d.dyad_only);
  EXPECT_EQ(d.body.size(), 1u);
  EXPECT_TRUE(d.pure);
  EXPECT_EQ(d.home, "base");
  EXPECT_EQ(d.empty, ir::empty_result());
  ASSERT_TRUE(d.rep);
  EXPECT_EQ(d.rep->valence, 3);
  EXPECT_FALSE(d.rep->direct);
  EXPECT_EQ(d.rep->lines, std::vector<std::string>{"  y + 1  NB. one more"});
  EXPECT_EQ(d.spelling, d.rep->display());

  Program g("g =: 4 : 'x + y'");
  const ir::ExplicitDef& gd = def_of(verb_of(g.first()[2]));
  EXPECT_EQ(gd.name, "4 : '...'");
  EXPECT_EQ(gd.left, "x");
  EXPECT_TRUE(gd.dyad_only);
  EXPECT_EQ(gd.rep->valence, 4);
  EXPECT_EQ(gd.rep->lines, std::vector<std::string>{"x + y"});
}

TEST(JCollect, SeveralDefinitionsOnALine) {
  Program p("h =: 3 : 'y' , 3 : 'y + 1'");
  const auto words = p.first();
  ASSERT_EQ(words.size(), 5u);
  EXPECT_EQ(def_of(verb_of(words[2])).rep->lines, std::vector<std::string>{"y"});
  EXPECT_EQ(verb_of(words[3]).name(), ",");
  EXPECT_EQ(def_of(verb_of(words[4])).rep->lines, std::vector<std::string>{"y + 1"});

  // A direct definition keeps the words after it.
  Program d("f =: {{ y }} & g");
  const auto dw = d.first();
  ASSERT_EQ(dw.size(), 5u);
  EXPECT_EQ(def_of(verb_of(dw[2])).name, "{{ ... }}");
  EXPECT_TRUE(dw[3].is<frag::Conj>());
  EXPECT_TRUE(dw[4].is<frag::Name>());

  // A `}}` with no opener stays for the sentence parser.
  Program c("1 }}");
  const auto cw = c.first();
  ASSERT_EQ(cw.size(), 2u);
  EXPECT_TRUE(cw[1].is<frag::DdClose>());
}

TEST(JCollect, DirectDefinitionKinds) {
  struct Case {
    const char* src;
    const char* kind;  // "monad", "dyad", "adverb", "conj"
  } cases[] = {
      {"{{ x + y }}", "dyad"},   {"{{ y }}", "monad"},          {"{{ u / y }}", "adverb"},
      {"{{ u & v }}", "conj"},   {"{{ m + n }}", "conj"},       {"{{ 'x' , y }}", "monad"},
      {"{{)m\nx + y\n}}", "monad"}, {"{{)d\ny\n}}", "dyad"},    {"{{)v\ny\n}}", "monad"},
      {"{{)v\nx\n}}", "dyad"},   {"{{)a\ny\n}}", "adverb"},     {"{{)c\ny\n}}", "conj"},
      // A nested definition's x is its own: the outer one stays monadic.
      {"{{ {{ x }} }}", "monad"}, {"{{ u {{ x }} }}", "adverb"},
  };
  for (const Case& c : cases) {
    Program p(c.src);
    const auto words = p.first();
    ASSERT_EQ(words.size(), 1u) << c.src;
    const std::string kind = c.kind;
    EXPECT_EQ(words[0].span(), (Span{0, p.source.size()})) << c.src;
    if (kind == "adverb" || kind == "conj") {
      ASSERT_TRUE(kind == "adverb" ? words[0].is<frag::Adverb>() : words[0].is<frag::Conj>()) << c.src;
      const auto src = source_of(words[0]);
      EXPECT_EQ(src->name, "{{ ... }}");
      EXPECT_EQ(src->conjunction, kind == "conj");
      ASSERT_TRUE(src->rep) << c.src;
      EXPECT_EQ(src->rep->valence, kind == "conj" ? 2 : 1);
      EXPECT_TRUE(src->rep->direct);
    } else {
      const ir::ExplicitDef& d = def_of(verb_of(words[0]));
      EXPECT_EQ(d.dyad_only, kind == "dyad") << c.src;
      ASSERT_TRUE(d.rep);
      EXPECT_EQ(d.rep->valence, kind == "dyad" ? 4 : 3) << c.src;
      EXPECT_TRUE(d.rep->direct);
    }
  }
}

TEST(JCollect, DirectBodyText) {
  EXPECT_EQ(direct_body_text("{{ x + y }}", 2, 9), (std::vector<std::string>{"x + y "}));
  EXPECT_EQ(direct_body_text("{{\n  x + y\n}}", 2, 11), (std::vector<std::string>{"  x + y"}));
  EXPECT_EQ(direct_body_text("{{}}", 2, 2), (std::vector<std::string>{""}));
  EXPECT_EQ(direct_body_text("{{\na\n\nb\n}}", 2, 8), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(direct_body_text("{{ \t\n  a \n}}", 2, 10), (std::vector<std::string>{"  a "}));
  EXPECT_FALSE(direct_body_text("{{}}", 3, 2));
  EXPECT_FALSE(direct_body_text("{{}}", 2, 9));

  Program p("f =: {{\n  t =. y\n\n  t\n}}");
  const ir::ExplicitDef& d = def_of(verb_of(p.first()[2]));
  EXPECT_EQ(d.rep->lines, (std::vector<std::string>{"  t =. y", "", "  t"}));
  EXPECT_EQ(d.spelling, "{{   t =. y\n\n  t}}");
}

TEST(JCollect, NounAndModifierDefinitions) {
  Program n("a =: 0 : 'abc'");
  const auto nw = n.first();
  ASSERT_EQ(nw.size(), 3u);
  const auto* c = nw[2].as<frag::Noun>()->expr.as<ir::ex::Const>();
  ASSERT_TRUE(c);
  EXPECT_EQ(c->value, Array::from_chars({'a', 'b', 'c'}));
  EXPECT_EQ(c->span, span_of(n.source, "0 : 'abc'"));

  Program a("a =: 1 : 0\nu/\n)");
  const auto aw = a.first();
  ASSERT_EQ(aw.size(), 3u);
  ASSERT_TRUE(aw[2].is<frag::Adverb>());
  const auto src = source_of(aw[2]);
  EXPECT_EQ(src->name, "1 : '...'");
  EXPECT_FALSE(src->conjunction);
  EXPECT_FALSE(src->deferred);
  EXPECT_EQ(src->self_name, "a");
  EXPECT_EQ(src->body.size(), 1u);
  EXPECT_EQ(src->rep->lines, std::vector<std::string>{"u/"});
  EXPECT_EQ(src->rep->valence, 1);

  Program cj("2 : 'x u v y'");
  const auto cw = cj.first();
  ASSERT_TRUE(cw[0].is<frag::Conj>());
  EXPECT_TRUE(source_of(cw[0])->deferred);
  EXPECT_TRUE(source_of(cw[0])->dyadic);
  EXPECT_FALSE(source_of(cw[0])->self_name);

  // The modifier definition reaches the program as a definition statement.
  auto prog = compile(Lang::J, "a =: 1 : 'u'\nc =: {{ u v }}", Dialect{});
  ASSERT_TRUE(prog) << prog.error().msg;
  ASSERT_EQ(prog->statements.size(), 2u);
  const auto* md = prog->statements[1].as<ir::ex::ModDef>();
  ASSERT_TRUE(md);
  EXPECT_TRUE(md->conjunction);
  EXPECT_EQ(md->spelling, "{{ ... }}");
}

TEST(JCollect, BodyReading) {
  // A line `)` with blanks and a comment closes the body; `) + 1` does not.
  Program p("a =: 1 : 0\n) + 1\n  )  NB. done\n7");
  const auto words = p.first();
  EXPECT_EQ(p.cursor, 3u);
  EXPECT_EQ(source_of(words[2])->rep->lines, std::vector<std::string>{") + 1"});
  EXPECT_EQ(source_of(words[2])->body.size(), 1u);
  // A string body with a line feed keeps both lines as text.
  Program s("f =: 3 : 'y'");
  EXPECT_EQ(def_of(verb_of(s.first()[2])).rep->lines, std::vector<std::string>{"y"});
}

TEST(JCollect, ControlWordsOnlyInBodies) {
  Program p("if. 1 do. 2 end.");
  const auto r = p.next();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), make_error(ErrorKind::Parse, "control words are only meaningful inside an explicit definition",
                                  span_of(p.source, "if.")));
  Program q("if. 1 do. 2 end.");
  const auto inner = q.next(false);
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->size(), 5u);
}

TEST(JCollect, Errors) {
  struct Case {
    std::string src;
    ErrorKind kind;
    std::string msg;
    std::string at;  // the text the error spans
    std::size_t nth = 0;
  } cases[] = {
      {"5 : 0", ErrorKind::Domain, "5 is not an explicit definition", "5 : 0"},
      {"1.5 : 'y'", ErrorKind::Domain, "1.5 is not an explicit definition", "1.5 : 'y'"},
      {"_1 : 'y'", ErrorKind::Domain, "-1 is not an explicit definition", "_1 : 'y'"},
      {"1e20 : 'y'", ErrorKind::Domain, "100000000000000000000 is not an explicit definition", "1e20 : 'y'"},
      {"_ : 'y'", ErrorKind::Domain, "inf is not an explicit definition", "_ : 'y'"},
      {"__ : 'y'", ErrorKind::Domain, "-inf is not an explicit definition", "__ : 'y'"},
      {"'a' : 0", ErrorKind::Parse, "an explicit definition starts with a number", "'a' : 0"},
      {"3 : 0 1", ErrorKind::Parse, "an explicit definition takes 0 or a string", "0 1"},
      {"3 : 2", ErrorKind::Parse, "an explicit definition takes 0 or a string", "2"},
      {"a =: 0 : 5", ErrorKind::Parse, "a noun definition takes 0 or a string", "5"},
      {"f =: 3 : 0\ny + 1", ErrorKind::Parse, "this definition's body has no closing `)`", "0"},
      {"1 : 0", ErrorKind::Parse, "this definition's body has no closing `)`", "0"},
      {"f =: {{ y\ny + 1", ErrorKind::Parse, "this definition has no closing `}}`", "{{"},
      {"{{ {{ y }}", ErrorKind::Parse, "this definition has no closing `}}`", "{{"},
      {"{{)q\ny\n}}", ErrorKind::NotYet, "a direct definition marked `)q` is not supported yet", "{{)q"},
      {"f =: 13 : 0\nt =. y\nif. y do. 1 end.\n)", ErrorKind::Parse, "a tacit definition has no control words", "if."},
      {"f =: 3 : 'y '''", ErrorKind::Parse, "", ""},  // a lexing error of the body passes through
  };
  for (const Case& c : cases) {
    Program p(c.src);
    const auto r = p.next();
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().kind, c.kind) << c.src;
    if (c.msg.empty()) continue;
    EXPECT_EQ(r.error().msg, c.msg) << c.src;
    EXPECT_EQ(r.error().span, span_of(c.src, c.at, c.nth)) << c.src;
    EXPECT_TRUE(r.error().notes.empty());
  }
}

// ---- bodies and control structures ----

TEST(JBodies, BuildErrors) {
  struct Case {
    std::string body;  // of `f =: 3 : 0`
    ErrorKind kind;
    std::string msg;
    std::string from, to;  // the text the error spans, from the first to the end of the last
  } cases[] = {
      {"end.", ErrorKind::Parse, "`end.` has no matching opening word", "end.", "end."},
      {"y\nelse.", ErrorKind::Parse, "`else.` has no matching opening word", "else.", "else."},
      {"catcht.", ErrorKind::Parse, "`catcht.` has no matching opening word", "catcht.", "catcht."},
      {"do. y", ErrorKind::Parse, "`do.` has no matching opening word", "do.", "do."},
      {"if. y end.", ErrorKind::Parse, "`end.` has no matching opening word", "end.", "end."},
      {"if. y do. 1", ErrorKind::Parse, "this block needs a `end.`", "1", "1"},
      {"if. y", ErrorKind::Parse, "this block needs a `do.`", "y", "y"},
      {"while. y do. 1", ErrorKind::Parse, "this block needs a `end.`", "1", "1"},
      {"try. 1 catch. 2", ErrorKind::Parse, "this block needs a `end.`", "2", "2"},
      {"select. y case. 1 do. 2", ErrorKind::Parse, "this block needs a `end.`", "2", "2"},
      {"for. do. 1 end.", ErrorKind::Parse, "this control word needs a value", "for.", "end."},
      {"for_i. 1\n2 do. i end.", ErrorKind::NotYet, "several sentences where one value is needed is not supported yet",
       "for_i.", "end."},
      {"select. case. 1 do. 2 end.", ErrorKind::Parse, "this control word needs a value", "select.", "select."},
      {"goto_x.\ny", ErrorKind::Parse, "`goto_x.` has no `label_x.` to go to", "goto_x.", "goto_x."},
      {"if. y do. label_x. end.\ngoto_x.", ErrorKind::Parse, "`goto_x.` has no `label_x.` to go to", "goto_x.",
       "goto_x."},
      {"label_x.\ny\nlabel_x.", ErrorKind::Parse, "`label_x.` is written twice in this definition", "y\nlabel_x.",
       "y\nlabel_x."},
  };
  for (const Case& c : cases) {
    const std::string src = "f =: 3 : 0\n" + c.body + "\n)";
    Program p(src);
    const auto r = p.next();
    ASSERT_FALSE(r) << c.body;
    EXPECT_EQ(r.error().kind, c.kind) << c.body;
    EXPECT_EQ(r.error().msg, c.msg) << c.body;
    Span want = from_to(src, c.from, c.to);
    if (c.from == "y\nlabel_x.") want = Span{want.start + 2, want.end};  // the second label
    EXPECT_EQ(r.error().span, want) << c.body;
    if (c.msg.starts_with("`goto_")) {
      EXPECT_EQ(r.error().notes, std::vector<std::string>{
                                     "a label is a target only on a line of its own in the body, not inside a control "
                                     "structure"});
    }
  }
}

TEST(JBodies, NestingIsBounded) {
  // The definition and 399 structures inside it fit; one more does not.
  const auto nested = [](int n) {
    std::string t = "f =: 3 : 0\n";
    for (int i = 0; i < n; ++i) t += "if. y do.\n";
    t += "y + 1\n";
    for (int i = 0; i < n; ++i) t += "end.\n";
    return t + ")\nf 5";
  };
  expect_value(nested(399), 6);
  const std::string over = nested(400);
  expect_error(over, make_error(ErrorKind::Limit, "definitions and control structures nest more than 400 deep",
                                span_of(over, "if.", 399)));
  // Far deeper text fails the same way instead of exhausting the stack.
  const auto deep = run(nested(20000));
  ASSERT_FALSE(deep);
  EXPECT_EQ(deep.error().kind, ErrorKind::Limit);
  std::string direct;
  for (int i = 0; i < 1000; ++i) direct += "{{ ";
  direct += "y";
  for (int i = 0; i < 1000; ++i) direct += " }}";
  const auto r = run(direct + " 5");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Limit);
}

const ir::Control& control(const ir::Expr& e) {
  const auto* c = e.as<ir::ex::Control>();
  if (!c || !c->control) throw std::runtime_error("not a control statement");
  return *c->control;
}

TEST(JBodies, StructureShapes) {
  {
    Program p("f =: 3 : 'if. y do. 1 else. 2 end.'");
    const auto& body = def_of(verb_of(p.first()[2])).body;
    ASSERT_EQ(body.size(), 1u);
    const auto* i = control(body[0]).as<ir::ctl::If>();
    ASSERT_TRUE(i);
    EXPECT_EQ(i->arms.size(), 1u);
    EXPECT_TRUE(i->arms[0].test);
    EXPECT_TRUE(i->otherwise);
    EXPECT_EQ(body[0].span(), from_to(p.source, "if.", "end."));
  }
  {
    Program p("f =: 3 : 'if. y do. 1 elseif. do. 3 end.'");
    const ir::ExplicitDef d = def_of(verb_of(p.first()[2]));
    const auto* i = control(d.body[0]).as<ir::ctl::If>();
    ASSERT_EQ(i->arms.size(), 2u);
    EXPECT_TRUE(i->arms[0].test);
    EXPECT_FALSE(i->arms[1].test);
    EXPECT_FALSE(i->otherwise);
  }
  {
    Program p("f =: 3 : 'select. y case. 1 do. 2 fcase. 2 do. 3 case. do. 4 end.'");
    const ir::ExplicitDef d = def_of(verb_of(p.first()[2]));
    const auto* s = control(d.body[0]).as<ir::ctl::Select>();
    ASSERT_TRUE(s);
    ASSERT_EQ(s->cases.size(), 3u);
    EXPECT_FALSE(s->cases[0].fall_through);
    EXPECT_TRUE(s->cases[1].fall_through);
    EXPECT_FALSE(s->cases[2].test);
    for (const auto& k : s->cases) EXPECT_FALSE(k.list);
  }
  {
    Program p("f =: 3 : 'whilst. y do. y end. while. y do. y end.'");
    const auto& body = def_of(verb_of(p.first()[2])).body;
    ASSERT_EQ(body.size(), 2u);
    EXPECT_TRUE(control(body[0]).as<ir::ctl::While>()->body_first);
    EXPECT_FALSE(control(body[1]).as<ir::ctl::While>()->body_first);
    EXPECT_FALSE(control(body[1]).as<ir::ctl::While>()->until);
  }
  {
    Program p("f =: 3 : 0\nfor_i. y do. i end.\ni_index\nlabel_a.\ngoto_a.\n)");
    const auto& body = def_of(verb_of(p.first()[2])).body;
    ASSERT_EQ(body.size(), 4u);
    EXPECT_EQ(control(body[0]).as<ir::ctl::For>()->names, std::vector<std::string>{"i"});
    EXPECT_TRUE(body[1].as<ir::ex::Name>());  // i_index is a local noun now
    EXPECT_EQ(control(body[3]).as<ir::ctl::Goto>()->to, 2u);
  }
  {
    // A goto nested in a structure is pointed too.
    Program p("f =: 3 : 0\nlabel_a.\nwhile. y do. try. goto_a. catch. end. end.\n)");
    const auto& body = def_of(verb_of(p.first()[2])).body;
    const auto* w = control(body[1]).as<ir::ctl::While>();
    const auto* t = control(w->body[0]).as<ir::ctl::Try>();
    EXPECT_EQ(control(t->body[0]).as<ir::ctl::Goto>()->to, 0u);
  }
}

TEST(JBodies, Purity) {
  Program p("g =: 3 : 'y'\nf =: 3 : 0\nif. y do. t =. y + 1 else. t =. 2 end.\nt\n)\nh =: 3 : 'g y'");
  ASSERT_TRUE(p.names.parse_sentence(p.first()));
  const auto f = p.first();
  EXPECT_TRUE(def_of(verb_of(f[2])).pure);
  ASSERT_TRUE(p.names.parse_sentence(f));
  // Applying another explicit verb may have effects.
  EXPECT_FALSE(def_of(verb_of(p.first()[2])).pure);

  ir::Expr print = ir::Expr::print(ir::Expr::constant(i64(1)));
  EXPECT_FALSE(block_is_pure(print));
  EXPECT_TRUE(block_is_pure(ir::Expr::control(ir::Control(ir::ctl::Throw{}))));
  EXPECT_FALSE(block_is_pure(ir::Expr::control(ir::Control(ir::ctl::While{{print}, {}, false, false}))));
}

TEST(JBodies, SplitItems) {
  Lines lines(3);
  ASSERT_TRUE(lex_line("if. y do. a =. 1", 0, true, lines[0]));
  ASSERT_TRUE(lex_line("b end.", 20, true, lines[2]));
  const auto items = split_items(lines);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].word()->text, "if.");
  EXPECT_EQ(items[1].sentence()->words.size(), 1u);
  EXPECT_EQ(items[2].word()->text, "do.");
  EXPECT_EQ(items[3].sentence()->words.size(), 3u);
  EXPECT_EQ(items[4].sentence()->words.size(), 1u);  // no sentence runs across lines
  EXPECT_EQ(items[5].word()->text, "end.");
  EXPECT_EQ(items[5].span(), (Span{22, 26}));
}

// ---- boxed bodies ----

Array boxes(std::vector<Array> items) {
  const std::uint64_t n = items.size();
  return Array({n}, Data(std::move(items)));
}

Array chars(std::string_view s) { return literal_text(s, true); }

TEST(JBoxedBodies, Definitions) {
  const Names names = Names::defaults();
  const Span at{3, 9};
  auto two = boxed_body_definition(noun(i64(3)), noun(boxes({chars("t =. y + 1"), chars("t * 2")})), names, at);
  ASSERT_TRUE(two) << two.error().msg;
  EXPECT_EQ(two->span(), at);
  const verb::Verb v = verb_of(*two);
  EXPECT_EQ(def_of(v).body.size(), 2u);
  // The lines are its source: a verb rebuilt from a representation is written back out as it was.
  ASSERT_TRUE(def_of(v).rep);
  EXPECT_EQ(def_of(v).rep->valence, 3);
  EXPECT_EQ(def_of(v).rep->lines, (std::vector<std::string>{"t =. y + 1", "t * 2"}));
  EXPECT_EQ(def_of(v).spelling, std::optional<std::string>("3 : 0\nt =. y + 1\nt * 2\n)"));
  Runner r;
  EXPECT_EQ(r.monad(v, i64(4)), i64(10));

  auto dy = boxed_body_definition(noun(i64(4)), noun(boxes({chars("x - y")})), names, at);
  ASSERT_TRUE(dy);
  EXPECT_EQ(r.dyad(verb_of(*dy), i64(9), i64(4)), i64(5));

  // m folded from a closed phrase.
  const ir::Expr sum = ir::Expr::dyad(*verb_for("+"), ir::Expr::constant(i64(1)), ir::Expr::constant(i64(2)));
  auto folded = boxed_body_definition(frag::Noun{sum}, noun(Array::boxed(chars("y"))), names, at);
  ASSERT_TRUE(folded) << folded.error().msg;
  EXPECT_EQ(r.monad(verb_of(*folded), i64(6)), i64(6));
}

TEST(JBoxedBodies, Refusals) {
  const Names names = Names::defaults();
  const Span at{0, 4};
  const Array body = boxes({chars("y")});
  const Frag name = frag::Name{"b", at};
  struct Case {
    Frag m, n;
    ErrorKind kind;
    std::string msg;
  } cases[] = {
      {noun(i64(3)), noun(boxes({chars("y"), i64(5)})), ErrorKind::Parse, "every box of an explicit body holds one line"},
      {noun(i64(3)), noun(chars("y + 1")), ErrorKind::Parse,
       "an explicit definition takes 0, a string, or a boxed list of lines"},
      {noun(i64(3)), noun(i64(0)), ErrorKind::Parse, "an explicit definition takes 0, a string, or a boxed list of lines"},
      {noun(i64(1)), noun(boxes({chars("u y"), chars("")})), ErrorKind::NotYet,
       "an explicit modifier whose body is a boxed list of lines is not supported yet"},
      {noun(i64(13)), noun(body), ErrorKind::NotYet, "tacit definitions (13 : '...') is not supported yet"},
      {noun(i64(0)), noun(body), ErrorKind::Domain, "0 is not an explicit definition"},
      {noun(i64(3)), name, ErrorKind::NotYet,
       "an explicit definition whose body is not known until the sentence runs is not supported yet"},
      {noun(Array({2, 2}, Data(std::vector<std::int64_t>{3, 3, 3, 3}))), noun(body), ErrorKind::Parse,
       "an explicit definition starts with a number"},
      {noun(chars("3")), noun(body), ErrorKind::Parse, "an explicit definition starts with a number"},
      {name, noun(body), ErrorKind::Parse, "an explicit definition starts with a number"},
  };
  for (const Case& c : cases) {
    const auto r = boxed_body_definition(c.m, c.n, names, at);
    ASSERT_FALSE(r) << c.msg;
    EXPECT_EQ(r.error(), make_error(c.kind, c.msg, at));
  }
}

// ---- tacit translation ----

TEST(JTacit, Forms) {
  struct Case {
    const char* body;
    const char* spelled;
  } cases[] = {
      {"y", "]"},         {"x", "["},          {"-y", "-"},         {"x + y", "+"},         {"y + x", "+"},
      {"y - x", "-~"},    {"y < x", ">"},      {"y * y", "*~"},     {"2 * y", "(n * ])"},   {"y % 2", "(n %~ ])"},
      {"z =. y + 1", "(n + ])"}, {"x - - y", "([ - ([: - ]))"}, {"x + 2 * y", "([ + (n * ]))"},
      {"(2 * y) - y", "(] -~ (n * ]))"}, {"(y + 1) * y - 1", "((n + ]) * (n -~ ]))"},
  };
  for (const Case& c : cases) {
    Program p(std::string("f =: 13 : '") + c.body + "'");
    const auto words = p.first();
    ASSERT_EQ(words.size(), 3u) << c.body;
    EXPECT_EQ(verb_of(words[2]).name(), c.spelled) << c.body;
  }
  Program five("13 : '5'");
  const verb::Verb v5 = verb_of(five.first()[0]);
  const auto* nf = v5.as<verb::form::NounFork>();
  ASSERT_TRUE(nf);
  EXPECT_EQ(nf->n, i64(5));
  Program three("13 : '1 + 2'");
  EXPECT_EQ(verb_of(three.first()[0]).as<verb::form::NounFork>()->n, i64(3));
  Program ten("13 : '10'");
  const verb::Verb v10 = verb_of(ten.first()[0]);
  const auto* rk = v10.as<verb::form::Rank>();
  ASSERT_TRUE(rk);
  EXPECT_EQ(rk->ranks, verb::Ranks{});
  EXPECT_EQ(rk->u->as<verb::form::Constant>()->noun, i64(10));
  // No tacit form: the definition stays explicit, with no assigned name.
  for (const char* body : {"y + k", "x =. 1", "13 : 0\nt =. y\nt\n)"}) {
    Program p(std::string(body).starts_with("13") ? std::string("f =: ") + body : std::string("f =: 13 : '") + body + "'");
    const auto words = p.first();
    ASSERT_EQ(words.size(), 3u) << body;
    EXPECT_TRUE(verb_of(words[2]).as<verb::form::Explicit>()) << body;
  }
  Program dy("13 : 'x + k'");
  const ir::ExplicitDef& d = def_of(verb_of(dy.first()[0]));
  EXPECT_EQ(d.name, "4 : '...'");
  EXPECT_EQ(d.rep->valence, 4);
}

TEST(JTacit, JoinAndFlip) {
  const verb::Verb plus = *verb_for("+"), minus = *verb_for("-");
  EXPECT_EQ(flip(plus).name(), "+");
  EXPECT_EQ(flip(*verb_for("<:")).name(), ">:");
  EXPECT_EQ(flip(*verb_for(">")).name(), "<");
  EXPECT_EQ(flip(minus).name(), "-~");
  const Tacit train{verb::Verb(verb::form::NounFork{i64(1), verb::box(plus), verb::box(*verb_for("]"))})};
  const Tacit same{*verb_for("]")};
  // A train on the left moves to the right tine.
  EXPECT_EQ(join_tacit(train, minus, same, false)->name(), "(] -~ (n + ]))");
  EXPECT_EQ(join_tacit(same, minus, train, false)->name(), "(] - (n + ]))");
  EXPECT_EQ(join_tacit(Tacit{i64(1)}, minus, Tacit{i64(2)}, false), std::nullopt);
  EXPECT_EQ(join_tacit(same, minus, same, true)->name(), "(] - ])");
  EXPECT_TRUE(translate_tacit(ir::Expr::name("q"), false, Names::defaults().cfg).is_explicit());
}

// ---- explicit modifiers ----

// The first word of a one-line program, as an explicit modifier.
std::shared_ptr<const ModSource> modifier(Program& p) { return source_of(p.first()[0]); }

TEST(JModifiers, SourceFlags) {
  Lines body(1);
  ASSERT_TRUE(lex_line("u 'x' , y", 0, true, body[0]));
  const ModSource m = mod_source("1 : '...'", false, body, std::string("a"));
  EXPECT_TRUE(m.deferred);
  EXPECT_FALSE(m.dyadic);
  EXPECT_EQ(m.self_name, "a");
  EXPECT_FALSE(m.rep);
  Lines named(1);
  ASSERT_TRUE(lex_line("u xx yy", 0, true, named[0]));
  EXPECT_FALSE(mod_source("{{ ... }}", true, named, std::nullopt).deferred);
}

TEST(JModifiers, BindOperands) {
  Lines body(1);
  ASSERT_TRUE(lex_line("u / m , uu , u =. 1", 0, true, body[0]));
  Lines verb_bound = body;
  bind_operand(verb_bound, "u", "m", verb_word("+", Span{50, 51}));
  EXPECT_TRUE(verb_bound[0][0].is<frag::Verb>());
  EXPECT_EQ(verb_bound[0][0].span(), (Span{0, 1}));
  EXPECT_TRUE(verb_bound[0][2].is<frag::Name>());  // m stays for a verb
  EXPECT_TRUE(verb_bound[0][4].is<frag::Name>());  // uu
  EXPECT_TRUE(verb_bound[0][6].is<frag::Name>());  // the target of =.
  Lines noun_bound = body;
  bind_operand(noun_bound, "u", "m", noun(i64(3)));
  EXPECT_TRUE(noun_bound[0][0].is<frag::Noun>());
  EXPECT_TRUE(noun_bound[0][2].is<frag::Noun>());
  EXPECT_EQ(noun_bound[0][2].span(), (Span{4, 5}));
}

TEST(JModifiers, DerivingNow) {
  const Span at{100, 110};
  {
    Program p("1 : 'u'");
    auto d = derive_explicit(modifier(p), verb_word("+"), std::nullopt, p.names, at);
    ASSERT_TRUE(d) << d.error().msg;
    EXPECT_EQ(verb_of(*d).name(), "+");
    EXPECT_EQ(d->span(), at);
  }
  {
    Program p("{{ m + n }}");
    auto d = derive_explicit(modifier(p), noun(i64(3)), noun(i64(4)), p.names, at);
    ASSERT_TRUE(d) << d.error().msg;
    const auto* n = d->as<frag::Noun>();
    ASSERT_TRUE(n);
    EXPECT_EQ(n->expr.span(), at);
    EXPECT_EQ(ir::fold_const(n->expr, p.names.cfg), i64(7));
  }
  {
    // A conjunction whose right operand is a verb leaves n alone.
    Program p("2 : 'n'");
    auto d = derive_explicit(modifier(p), noun(i64(3)), verb_word("-"), p.names, at);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->is<frag::Name>());
  }
  {
    Program p("1 : 0\nif. m do. 10 else. 20 end.\n)");
    const auto src = modifier(p);
    for (auto [m, want] : {std::pair{i64(1), 10}, {i64(0), 20}, {Array::empty(DataKind::I64), 10}}) {
      auto d = derive_explicit(src, noun(m), std::nullopt, p.names, at);
      ASSERT_TRUE(d) << d.error().msg;
      EXPECT_EQ(d->as<frag::Noun>()->expr.as<ir::ex::Const>()->value, i64(want));
    }
  }
  {
    // An elseif. after a taken branch is not evaluated; an empty condition holds.
    Program p("1 : 'if. m do. 5 elseif. q do. 6 end.'");
    auto d = derive_explicit(modifier(p), noun(i64(1)), std::nullopt, p.names, at);
    ASSERT_TRUE(d) << d.error().msg;
    Program e("1 : 'if. do. m end.'");
    EXPECT_TRUE(derive_explicit(modifier(e), noun(i64(0)), std::nullopt, e.names, at));
  }
}

TEST(JModifiers, DeferredBodiesBecomeVerbs) {
  const Span at{7, 9};
  Runner r;
  Program p("{{ u y }}");
  auto d = derive_explicit(modifier(p), verb_word("-"), std::nullopt, p.names, at);
  ASSERT_TRUE(d) << d.error().msg;
  EXPECT_EQ(d->span(), at);
  const ir::ExplicitDef& def = def_of(verb_of(*d));
  EXPECT_FALSE(def.dyad_only);
  EXPECT_EQ(def.name, "{{ ... }}");
  EXPECT_EQ(r.monad(verb_of(*d), i64(5)), i64(-5));

  Program q("2 : 'x u v y'");
  auto dq = derive_explicit(modifier(q), verb_word("*"), verb_word("-"), q.names, at);
  ASSERT_TRUE(dq) << dq.error().msg;
  EXPECT_TRUE(def_of(verb_of(*dq)).dyad_only);
  EXPECT_EQ(r.dyad(verb_of(*dq), i64(2), i64(5)), i64(-10));
}

TEST(JModifiers, DerivationRefusals) {
  const Span at{1, 2};
  struct Case {
    std::string src;
    Frag left;
    ErrorKind kind;
    std::string msg;
  } cases[] = {
      {"1 : 'while. m do. m end.'", noun(i64(1)), ErrorKind::NotYet,
       "`while.` in a modifier body that runs where the modifier is derived is not supported yet"},
      {"1 : 'for_k. m do. m end.'", noun(i64(1)), ErrorKind::NotYet,
       "`for_k.` in a modifier body that runs where the modifier is derived is not supported yet"},
      {"1 : 0\nm\nm\n)", noun(i64(1)), ErrorKind::NotYet,
       "an explicit modifier that names no argument and is more than one sentence is not supported yet"},
      {"1 : 'if. 0 do. m end.'", noun(i64(1)), ErrorKind::NotYet,
       "an explicit modifier that names no argument and is more than one sentence is not supported yet"},
      {"1 : 'u'", frag::Adverb{Modifier::prim("/"), at}, ErrorKind::NotYet,
       "an explicit modifier that produces an adverb is not supported yet"},
      {"1 : 'u'", frag::Conj{Modifier::prim("&"), at}, ErrorKind::NotYet,
       "an explicit modifier that produces a conjunction is not supported yet"},
      {"1 : 'u'", frag::Verb{VerbFrag{VerbFrag::Cap{}}, at}, ErrorKind::NotYet,
       "an explicit modifier that produces no value is not supported yet"},
      {"1 : 'if. q do. m end.'", noun(i64(1)), ErrorKind::NotYet,
       "a condition in a modifier body that the operands do not settle is not supported yet"},
  };
  for (const Case& c : cases) {
    Program p(c.src);
    const auto r = derive_explicit(modifier(p), c.left, std::nullopt, p.names, at);
    ASSERT_FALSE(r) << c.src;
    EXPECT_EQ(r.error().kind, c.kind) << c.src;
    EXPECT_EQ(r.error().msg, c.msg) << c.src;
  }
  // Structural faults of an if. carry its span.
  for (auto [src, msg] : {std::pair{"1 : 'if. m'", "this `if.` has no `do.`"}, {"1 : 'if. m do. m'", "this `if.` has no `end.`"},
                          {"1 : 'if. m do. m else. m'", "this `if.` has no `end.`"}}) {
    Program p(src);
    const auto r = derive_explicit(modifier(p), noun(i64(1)), std::nullopt, p.names, at);
    ASSERT_FALSE(r) << src;
    EXPECT_EQ(r.error(), make_error(ErrorKind::Parse, msg, span_of(src, "if.")));
  }
}

TEST(JModifiers, DerivationDepth) {
  const Span at{4, 8};
  Program p("1 : 'u'");
  const auto src = modifier(p);
  {
    // Fifteen derivations in progress leave room for one more, sixteen for none.
    std::vector<DerivationGuard> held;
    std::vector<ModSource> others(DERIVATION_LIMIT);
    for (std::size_t i = 0; i + 1 < DERIVATION_LIMIT; ++i) held.push_back(*DerivationGuard::push(&others[i], at));
    EXPECT_TRUE(derive_explicit(src, verb_word("+"), std::nullopt, p.names, at));
    held.push_back(*DerivationGuard::push(&others.back(), at));
    const auto r = derive_explicit(src, verb_word("+"), std::nullopt, p.names, at);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), make_error(ErrorKind::Domain, "modifiers derived each other more than 16 deep", at)
                             .note("a modifier whose body derives the modifier itself needs a case that stops"));
  }
  // The stack unwinds with its guards.
  EXPECT_TRUE(derive_explicit(src, verb_word("+"), std::nullopt, p.names, at));

  // A non-deferred modifier may be on the stack more than once; a deferred one may not.
  auto again = DerivationGuard::push(src.get(), at);
  ASSERT_TRUE(again);
  EXPECT_TRUE(derive_explicit(src, verb_word("+"), std::nullopt, p.names, at));
  Program q("1 : 'u y'");
  const auto deferred = modifier(q);
  auto on = DerivationGuard::push(deferred.get(), at);
  ASSERT_TRUE(on);
  const auto r = derive_explicit(deferred, verb_word("+"), std::nullopt, q.names, at);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(),
            make_error(ErrorKind::NotYet,
                       "an explicit modifier whose body names an argument and derives the modifier itself is not "
                       "supported yet",
                       at));
}

// ---- modifiers and definitions applied by the sentence parser ----

TEST(JDefsParsed, ModifiersApplied) {
  expect_value("- {{ u y }} 5", -5);
  expect_value("2 * {{ x u y }} 3", 6);
  expect_value("3 {{ m + n }} 4", 7);
  expect_value("a =: 1 : 'u'\n- a 5", -5);
  expect_value("c =: 2 : 'u v'\n- c - 5", 10);  // the hook (- -)
  expect_value("c =: 2 : 'x u v y'\n2 * c - 5", -10);
  // Twice in one sentence derives twice.
  expect_value("a =: 1 : 'u y'\n- a - a 5", 5);
}

// Waits for the reduce subsystem (`/`).
TEST(JDefsWithParser, DirectAdverb) {
  expect_value("+ {{ u / y }} 1 2 3", 6);
  expect_value("a =: 1 : 'u/'\n+ a 1 2 3", 6);
}

TEST(JDefsWithParser, DirectAdverbTable) {
  expect_value("2 + {{ x u/ y }} 1 2 3", Array::from_i64({3, 4, 5}));
}

TEST(JDefsParsed, ConditionalsInOneSentence) {
  expect_value("f =: 3 : 0\nif. y > 0 do. 1 elseif. y < 0 do. -1 else. 0 end.\n)\n(f 5) , (f -5) , f 0",
               Array::from_i64({1, -1, 0}));
}

TEST(JDefsParsed, SelfDerivation) {
  const auto r = run("a =: 1 : 'u a'\n+ a 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Domain);
  EXPECT_EQ(r.error().msg, "modifiers derived each other more than 16 deep");
  EXPECT_EQ(r.error().notes,
            std::vector<std::string>{"a modifier whose body derives the modifier itself needs a case that stops"});
  // Settled by the condition: the body applies itself only while m is not yet zero.
  expect_value("a =: 1 : 'if. m do. (m - 1) a else. 5 end.'\n3 a", 5);
  const auto d = run("a =: 1 : 'u a y'\n+ a 1");
  ASSERT_FALSE(d);
  EXPECT_EQ(d.error().msg,
            "an explicit modifier whose body names an argument and derives the modifier itself is not supported yet");
}

TEST(JDefsParsed, BoxedBodies) {
  expect_value("f =: 3 : ('t =. y + 1'; 't * 2')\nf 4", 10);
  expect_value("f =: (1 + 2) : (<'y')\nf 4", 4);
  const auto r = run("3 : ('y + ', '1')");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::Parse);
  EXPECT_EQ(r.error().msg, "an explicit definition takes 0, a string, or a boxed list of lines");
}

TEST(JDefsWithParser, TryCatchesADomainError) {
  expect_value("f =: 3 : 'try. ''a'' + y catch. 7 end.'\nf 1", 7);
}

}  // namespace
}  // namespace vorn::frontend::j
