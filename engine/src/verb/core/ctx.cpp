/*
 * Derives the settings one evaluation runs under and supplies the context's out-of-line
 * operations. EvalCfg::of fills the tolerance record and the agreement flag from a single Rules
 * value, so they start out consistent with cfg.rules. EvalCfg::pure runs an expression with a
 * discarding sink and no input source, so a phrase that reads a line fails there and yields no
 * value.
 */
#include "verb/core/ctx.hpp"

#include <new>

#include "verb/core/env.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"

namespace vorn::verb {

EvalCfg EvalCfg::of(const rules::Rules& rules, const fmt::DisplayOptions& style) {
  EvalCfg cfg;
  cfg.tol = rules::Tol{rules.comparison_tolerance, rules.is_j(), static_cast<std::uint8_t>(rules.floor_rule)};
  cfg.rules = rules;
  cfg.style = style;
  cfg.apl_agreement = rules.is_apl();
  return cfg;
}

std::optional<Array> EvalCfg::pure(const EvalCfg& cfg, const ir::Expr& e) {
  Env env;
  Ctx ctx(cfg, Ctx::discard(), env);
  limits::FoldScope small;
  try {
    auto r = interp::eval_phrase(e, ctx);
    if (!r) return std::nullopt;
    return std::move(*r);
  } catch (const std::bad_alloc&) {
    return std::nullopt;  // past the ceiling or a budget: the run computes it, or gives its error
  } catch (const limits::Interrupted&) {
    // Interrupted arrives for two reasons: the flag is set when the fold itself gave up, and clear
    // when the caller wants to stop, which must keep unwinding. Clearing the flag keeps a later
    // stop from being mistaken for a fold that gave up.
    if (!limits::HERE.fold_gave_up) throw;  // a stop the caller asked for
    limits::HERE.fold_gave_up = false;
    return std::nullopt;
  }
}

array::NearInt EvalCfg::near_rule() const {
  if (rules.is_j()) return array::NearInt{array::NearInt::Fixed{}};
  if (rules.near_count == rules::NearCount::Absolute) return array::NearInt{array::NearInt::Absolute{}};
  // Built from rules rather than tol, so a tolerance swapped in by with_tol does not change how
  // counts and indices are read.
  return array::NearInt{array::NearInt::Tolerant{rules::Tol{rules.comparison_tolerance, false, static_cast<std::uint8_t>(rules.floor_rule)}}};
}

const OutSink& Ctx::discard() {
  static const OutSink sink = [](std::string_view) {};
  return sink;
}

Result<std::string> Ctx::read_line(Span span) const {
  if (!input || !*input) {
    return std::unexpected(
        make_error(ErrorKind::Value, "this expression reads input, and this run has no input source attached", span)
            .note("attach one through the engine's run entry that takes an input reader, the `inp` argument "
                  "of `Kernel.run`, or the C entry for runs with input"));
  }
  std::optional<std::string> line = (*input)();
  if (!line) return fail(ErrorKind::Value, "the input has ended: there is no line to read", span);
  return std::move(*line);
}

Result<Array> Ctx::with_tol(const rules::Tol& tol, const Verb& v, const Array& y, Span span) {
  // Fields the verb sets on the context, such as quiet, stay in the copy; env is a reference, so
  // changes to the environment are shared.
  Ctx copy = *this;
  copy.cfg.tol = tol;
  return v.monad(y, copy, span);
}

Result<Array> Ctx::with_tol(const rules::Tol& tol, const Verb& v, const Array& x, const Array& y, Span span) {
  Ctx copy = *this;
  copy.cfg.tol = tol;
  return v.dyad(x, y, copy, span);
}

}  // namespace vorn::verb
