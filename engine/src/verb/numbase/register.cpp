// The number-base family's rows: J #. and #: with their monads, APL ⊥ and ⊤, and ⊤ of a width.
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

void register_numbase(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "numbase";
  v.monad(M::DecodeBits, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    auto r = decode(std::nullopt, y, ctx.cfg.tol, span);
    if (!r) return r;
    return carry_exact(std::move(*r), y.kind());
  });
  v.monad(
      M::EncodeBits, f,
      [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        auto r = encode_bits(y, ctx.cfg.tol, span);
        if (!r) return r;
        return carry_exact(std::move(*r), y.kind());
      },
      {.tolerant = true});
  v.dyad(D::Decode, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    auto r = decode(x, y, ctx.cfg.tol, span);
    if (!r) return r;
    return carry_after_decode(x, y, std::move(*r));
  });
  v.dyad(
      D::Encode, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        auto r = encode(x, y, ctx.cfg.tol, span);
        if (!r) return r;
        return carry_after_decode(x, y, std::move(*r));
      },
      {.tolerant = true});
  v.dyad(D::DecodeApl, f, [](const Prim&, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    auto r = decode_apl(x, y, span);
    if (!r) return r;
    return carry_after_decode(x, y, std::move(*r));
  });
  v.dyad(
      D::EncodeApl, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const EvalCfg& cfg = ctx.cfg;
        const double ct = cfg.rules.encode_digits == rules::EncodeDigits::Exact ? 0.0 : cfg.tol.ct;
        auto r = encode_apl(x, y, cfg.tol, span, ct);
        if (!r) return r;
        return carry_after_decode(x, y, std::move(*r));
      },
      {.tolerant = true});
  v.dyad(D::EncodeWidth, f, [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const EvalCfg& cfg = ctx.cfg;
    // J has no ⊤[N]: there it is the obverse of m&#., counting its digits by division.
    if (!cfg.rules.is_apl() && p.dyad.width == 0) return encode_needed(x, y, cfg, span);
    auto radix = encode_radix(x, y, p.dyad.width, cfg.near_rule(), span);
    if (!radix) return radix;
    auto r = encode_apl(*radix, y, cfg.tol, span, cfg.tol.ct);
    if (!r) return r;
    return carry_after_decode(x, y, std::move(*r));
  });

  // Decode of rows and encode of atoms by one radix list: over the whole array.
  v.dyad_pairs(D::Decode, nullptr,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx&,
                  Span) -> std::optional<Result<Array>> {
                 if (at.fx != 0 || at.left_repeat < at.cells || x.sparse || y.sparse || at.rc != 1) return std::nullopt;
                 if (auto r = decode_rows(x, y)) return std::move(*r);
                 return std::nullopt;
               });
  v.dyad_pairs(D::Encode, nullptr,
               [](const Prim&, const Array& x, const Array& y, const Pairing& at, Ctx&,
                  Span span) -> std::optional<Result<Array>> {
                 if (at.fx != 0 || at.left_repeat < at.cells || x.sparse || y.sparse || at.rc != 0 || at.lc != 1)
                   return std::nullopt;
                 auto r = encode_atoms(x, y, span);
                 if (!r) return std::unexpected(std::move(r.error()));
                 if (*r) return std::move(**r);
                 return std::nullopt;
               });
}

}  // namespace vorn::verb
