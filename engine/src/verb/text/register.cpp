// The text family's rows: execute, words and the sequential machine, number reading, u: and s:,
// and the format of a specification (J x ": y, APL x⍕y).
#include "foreign/numfmt.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/structural/structural.hpp"
#include "verb/text/text.hpp"

namespace vorn::verb {

// Binds each operation code to a small adapter with the common signature. The adapters capture
// nothing and pick the settings they need out of ctx.cfg, so those are read at each call and not
// at registration.
void register_text(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "text";
  v.monad(M::Unicode, f, [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // pass_chars comes from the primitive, so one row serves both the spelling that keeps
    // characters and the one that turns them into code points.
    return unicode(y, p.monad.pass_chars, ctx.cfg.near_rule(), span);
  });
  v.monad(M::Symbols, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return to_symbols(y, ctx.cfg.style.byte_mode, span);
  });
  // Execute runs code in the caller's environment.
  v.monad(
      M::Execute, f,
      [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        // The primitive's apl flag picks the language of the text. The whole context goes along
        // because the text runs in it, and this is the one row here marked impure.
        return execute(y, p.monad.apl, ctx, span);
      },
      {.impure = true});
  v.monad(M::Words, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> { return words(y, span); });
  v.dyad(D::ParseNumbers, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return parse_numbers(x, y, span);
  });
  v.dyad(D::SequentialMachine, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    return sequential_machine(x, y, span);
  });
  v.dyad(D::UnicodeForm, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return unicode_form(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::SymbolForm, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return symbol_form(x, y, ctx.cfg.style.byte_mode, span);
  });
  v.dyad(D::FormatSpec, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    return foreign::format_spec(x, y, cfg.style.negative_sign, cfg.rules.format_spec == rules::FormatSpec::Padded,
                                span);
  });
  v.dyad(D::FormatSpecJ, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // There are three outcomes: an error is passed on, an array is the answer, and success holding
    // nothing means y is formatted plainly under the style, without x.
    auto r = foreign::format_spec_j(x, y, ctx.cfg.style.negative_sign, span);
    if (!r) return std::unexpected(std::move(r.error()));
    return *r ? std::move(**r) : format_chars(y, ctx.cfg.style);
  });
}

}  // namespace vorn::verb
