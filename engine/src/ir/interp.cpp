#include "ir/interp.hpp"

#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"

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
  auto program = ir::FRONT.compile(lang, text, ctx.cfg.rules);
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

std::vector<std::string> definition_lines(const Verb& v) {
  const form::Explicit* e = v.as<form::Explicit>();
  if (!e || !e->def) return {};
  return e->def->source;
}

bool is_alphabetic(char32_t c) { return ir::FRONT.alphabetic && ir::FRONT.alphabetic(c); }
bool is_numeric(char32_t c) { return ir::FRONT.numeric && ir::FRONT.numeric(c); }

}  // namespace vorn::verb
