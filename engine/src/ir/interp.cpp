#include "ir/interp.hpp"

#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"

#include "ir/eval.hpp"
#include "ir/explicit.hpp"

namespace vorn::ir {

namespace {
// Set once while the library loads, before any program runs.
constinit FrontEnd FRONT{};
}

void set_front_end(FrontEnd f) { FRONT = f; }

}  // namespace vorn::ir

namespace vorn::verb {

Result<TextOutcome> run_text(std::string_view text, rules::Lang lang, Ctx& ctx, Span span) {
  if (!ir::FRONT.compile) return std::unexpected(Error::not_yet("compiling text at run time without the front end", span));
  ++ctx.env.texts_run;
  auto program = ir::FRONT.compile(lang, text, ctx.cfg.rules, ctx.env);
  if (!program) return TextOutcome{std::nullopt, std::move(program.error())};
  if (!program->params.empty())
    return fail(ErrorKind::Domain, "an executed string cannot take host data: `{name}` has nothing to bind to", span);
  auto r = ir::run_block(program->statements, std::nullopt, ctx, nullptr);
  if (!r) return TextOutcome{std::nullopt, std::move(r.error())};
  return TextOutcome{std::move(r->value), std::nullopt};
}

std::optional<Array> read_numbers(std::u32string_view text, const Array& dflt) {
  if (!ir::FRONT.numbers) return std::nullopt;
  return ir::FRONT.numbers(text, dflt);
}

std::optional<Array> read_lone_noun(std::u32string_view text) {
  if (!ir::FRONT.lone_noun) return std::nullopt;
  return ir::FRONT.lone_noun(text);
}

std::vector<std::string> definition_lines(const Verb& v) {
  const form::Explicit* e = v.as<form::Explicit>();
  if (!e || !e->def) return {};
  return e->def->source;
}

bool is_alphabetic(char32_t c) { return ir::FRONT.alphabetic && ir::FRONT.alphabetic(c); }
bool is_numeric(char32_t c) { return ir::FRONT.numeric && ir::FRONT.numeric(c); }

}  // namespace vorn::verb

namespace vorn::verb::interp {

Result<Array> call_explicit(const std::shared_ptr<const ir::ExplicitDef>& def, const Array* x, const Array& y,
                            Ctx& ctx, Span span) {
  return ir::call_explicit(def, x, y, ctx, span);
}
Result<Array> eval_operand(const ir::Expr& e, Ctx& ctx) { return ir::eval_operand(e, ctx); }
Result<Array> eval_phrase(const ir::Expr& e, Ctx& ctx) { return ir::eval(e, ctx, nullptr); }
const std::string* name_of(const ir::Expr& e) {
  const auto* n = e.as<ir::ex::Name>();
  return n ? &n->name : nullptr;
}
const std::string& definition_name(const ir::ExplicitDef& def) { return def.name; }
const gerund::ExplicitRep* definition_rep(const ir::ExplicitDef& def) { return def.rep ? &*def.rep : nullptr; }
bool definition_has_left(const ir::ExplicitDef& def) { return def.left.has_value(); }
const Verb* definition_applied_to_right(const ir::ExplicitDef& def) {
  if (def.left || def.body.size() != 1) return nullptr;
  const auto* m = def.body[0].as<ir::ex::Monad>();
  if (!m) return nullptr;
  const auto* y = m->y->as<ir::ex::Name>();
  return y && y->name == def.right ? &m->verb : nullptr;
}
const Verb* sole_monad(const ir::ExplicitDef& def) {
  if (def.body.size() != 1 || def.result || !def.labels.empty() || def.dyad_only) return nullptr;
  const auto* m = def.body[0].as<ir::ex::Monad>();
  const auto* n = m && m->y ? m->y->as<ir::ex::Name>() : nullptr;
  return n && n->name == def.right ? &m->verb : nullptr;
}
bool definition_lifts(const ir::ExplicitDef& def, bool dyadic, bool inserts) {
  return (def.lifts & ir::lift_bit(dyadic, inserts)) != 0;
}
std::uint64_t definition_id(const ir::ExplicitDef& def) { return def.id; }
const std::vector<std::uint64_t>& definition_enclosing(const ir::ExplicitDef& def) { return def.enclosing; }

}  // namespace vorn::verb::interp
