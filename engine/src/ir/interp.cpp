#include "ir/interp.hpp"

#include <atomic>

#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"

namespace vorn::ir {

namespace {
constinit std::atomic<TextCompiler> COMPILER{nullptr};
}

void set_text_compiler(TextCompiler compiler) { COMPILER.store(compiler); }

}  // namespace vorn::ir

namespace vorn::verb {

Result<TextOutcome> run_text(std::string_view text, rules::Lang lang, Ctx& ctx, Span span) {
  const ir::TextCompiler compile = ir::COMPILER.load();
  if (!compile) return std::unexpected(Error::not_yet("compiling text at run time without the front end", span));
  auto program = compile(lang, text, ctx.cfg.rules);
  if (!program) return TextOutcome{std::nullopt, std::move(program.error())};
  if (!program->params.empty())
    return fail(ErrorKind::Domain, "an executed string cannot take host data: `{name}` has nothing to bind to", span);
  auto r = ir::run_block(program->statements, std::nullopt, ctx, nullptr);
  if (!r) return TextOutcome{std::nullopt, std::move(r.error())};
  return TextOutcome{std::move(r->value), std::nullopt};
}

}  // namespace vorn::verb
