// The system family's rows: the foreigns that read or change the run (output and input,
// locales, names, settings), type codes, representations of names, binary and hexadecimal forms,
// byte conversions, formats, character classes and the sparse forms.
#include "fmt/format.hpp"
#include "foreign/foreign.hpp"
#include "foreign/numfmt.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"
#include "verb/families.hpp"
#include "verb/system/names.hpp"
#include "verb/system/represent.hpp"
#include "verb/system/sparse_form.hpp"
#include "verb/system/sysargs.hpp"
#include "verb/system/system.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::verb {

// Adds one row per primitive code, each tying the code to the family name and the function that
// runs it. Rows whose functions use the run's streams, environment or settings carry the `impure`
// flag. The rows under "values" go without it; they work from their arguments, and a few also take
// the near-integer rule from the configuration.
void register_system(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "system";
  constexpr RowFlags impure{.impure = true};
  // ---- the run: output and input, locales, names, settings ----
  const MonadFn run = [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // The whole monad op is handed on, and system_foreign switches on its code, so one function
    // can serve the sixteen rows below.
    return system_foreign(p.monad, y, ctx, span);
  };
  // Keep this list in step with the switch in system_foreign: a code without a case there fails as
  // an Internal error at run time.
  for (M::Code c : {M::Echo, M::ReadStream, M::CoCurrent, M::LocaleKind, M::LocaleNames, M::LocalePath,
                    M::LocaleCreate, M::LocaleCurrent, M::LocaleErase, M::NameClasses, M::NamesOfClass,
                    M::EraseNames, M::PrintPrecision, M::SetPrintPrecision, M::Tolerance, M::SetTolerance})
    v.monad(c, f, run, impure);
  // The left argument is what gets written and the right one is the stream number.
  v.dyad(
      D::WriteStream, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        // Only stream 2 passes, and the test comes before the output, so a refused write prints
        // nothing.
        if (auto ok = stream_number(y, 2, "1!:2 writes", span); !ok) return std::unexpected(std::move(ok.error()));
        (*ctx.out)(fmt::format_array(x, ctx.cfg.style) + "\n");
        // The result is x itself, not its formatted text.
        return x;
      },
      impure);
  // The left argument is the new path and the right one is the locale that receives it.
  v.dyad(
      D::LocalePathSet, f,
      [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const char* what = "x 18!:2 y names one locale";
        // Separates the two refusals: a list of two boxes is a Rank error here, while a numeric y
        // goes on to the Domain error of locale_name_of.
        if (y.kind() == DataKind::Box && !y.shape.empty() && y.count() != 1) return fail(ErrorKind::Rank, what, span);
        auto name = locale_name_of(y, what, span);
        if (!name) return std::unexpected(std::move(name.error()));
        std::vector<std::string> path;
        // An empty list of any kind skips the reading and leaves the path empty. Without this test
        // an empty character list would be refused, since locale_names_arg accepts boxes only.
        if (x.shape.empty() || x.count() != 0) {
          auto names = locale_names_arg(x, "x 18!:2 y", span);
          if (!names) return std::unexpected(std::move(names.error()));
          path = std::move(*names);
        }
        // Reached only when both arguments have been read, so a bad name in x leaves the old path
        // as it was.
        ctx.env.set_locale_path(*name, std::move(path));
        return empty_result();
      },
      impure);
  // Names of the caller's environment.
  v.monad(
      M::NameClass, f,
      [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> { return name_class(y, ctx.env, span); },
      impure);
  // The monad looks a definition up in the environment, hence the flag. The dyad of the same name
  // further down converts its argument without the environment and has none.
  v.monad(
      M::CharRep, f,
      [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> { return char_rep(y, ctx.env, span); },
      impure);
  v.monad(
      M::AtomicRep, f,
      [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> { return atomic_rep(y, ctx, span); },
      impure);
  const MonadFn rep = [](const Prim& p, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // One function for three codes; the code chooses the form of the result and the foreign named
    // in a refusal.
    return representation(p.monad.code, y, ctx, span);
  };
  for (M::Code c : {M::BoxedRep, M::LinearRep, M::ParenRep}) v.monad(c, f, rep, impure);

  // ---- values ----
  v.monad(M::TypeCode, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> {
    // Sparseness is passed separately from the kind because it scales the code: a dense code of 4
    // becomes 4096.
    return Array::scalar_i64(type_code(y.kind(), y.sparse != nullptr));
  });
  v.monad(M::Crc32, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return foreign::crc32(y, span);
  });
  v.monad(M::BinaryRep, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return foreign::binary_rep(y, span);
  });
  v.monad(M::FromBinaryRep, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return foreign::from_binary_rep(y, span);
  });
  v.monad(M::HexRep, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return foreign::hex_rep(y, span);
  });
  v.monad(M::FormatForeign, f, [](const Prim& p, const Array& y, Ctx&, Span span) -> Result<Array> {
    // The monad has no left argument, so it passes no specification where the dyad below passes
    // its text.
    return foreign::format_foreign(y, static_cast<int>(p.monad.format), std::nullopt, span);
  });
  v.dyad(D::FormatForeign, f, [](const Prim& p, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    // A left argument that is not text stops here, before y is formatted.
    auto spec = text_of(x);
    if (!spec) return fail(ErrorKind::Domain, "an 8!: format specification is text: write it as width.decimals", span);
    return foreign::format_foreign(y, static_cast<int>(p.dyad.format), spec, span);
  });
  const DyadFn bytes = [](const Prim& p, const Array& x, const Array& y, Ctx&, Span span) -> Result<Array> {
    // Both dyads share this function. The code decides the foreign named in the error and which of
    // the two conversions runs.
    const bool ints = p.dyad.code == DyadOp::IntBytes;
    auto k = byte_conversion_kind(x, ints ? "3!:4" : "3!:5", span);
    // This establishes only that x is one whole number; the number is then passed on as read.
    if (!k) return std::unexpected(std::move(k.error()));
    return ints ? foreign::int_bytes(*k, y, span) : foreign::float_bytes(*k, y, span);
  };
  v.dyad(D::IntBytes, f, bytes);
  v.dyad(D::FloatBytes, f, bytes);
  v.monad(M::CharClass, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // The rule is fetched from the configuration at each call, not stored when the row is
    // registered.
    return char_class(y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::CharRep, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return char_rep_dyad(x, y, ctx.cfg.near_rule(), span);
  });
  v.monad(M::Sparse, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    return sparse_monad(y, span);
  });
  // This cannot be refused, so the span goes unused.
  v.monad(M::Dense, f, [](const Prim&, const Array& y, Ctx&, Span) -> Result<Array> { return y.densified(); });
  v.dyad(D::SparseForm, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return sparse_form(x, y, ctx.cfg.near_rule(), span);
  });
}

}  // namespace vorn::verb
