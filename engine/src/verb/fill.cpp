#include "verb/fill.hpp"

#include "verb/ctx.hpp"
#include "verb/spell.hpp"
#include "verb/utf8.hpp"

namespace vorn::verb {

std::optional<FillAtom> FillAtom::of(const Array& a0) {
  if (a0.rank() > 1 || a0.count() != 1) return std::nullopt;
  const Array a = a0.densified().to_row_major();
  switch (a.kind()) {
    case DataKind::Bool: return FillAtom{bool(a.data.view<std::uint8_t>()[0])};
    case DataKind::I64: return FillAtom{a.data.view<std::int64_t>()[0]};
    case DataKind::F64: return FillAtom{a.data.view<double>()[0]};
    case DataKind::Complex: return FillAtom{a.data.view<array::Complex>()[0]};
    case DataKind::Char: return FillAtom{a.data.view<char32_t>()[0]};
    default: return std::nullopt;
  }
}

Array FillAtom::array() const {
  struct V {
    Array operator()(bool b) const { return Array::scalar_bool(b); }
    Array operator()(std::int64_t i) const { return Array::scalar_i64(i); }
    Array operator()(double d) const { return Array::scalar_f64(d); }
    Array operator()(array::Complex c) const { return Array({}, Data(std::vector<array::Complex>{c})); }
    Array operator()(char32_t c) const { return Array({}, Data(std::vector<char32_t>{c})); }
  };
  return std::visit(V{}, v);
}

const char* FillAtom::kind_name() const {
  static const char* const names[] = {"boolean", "integer", "float", "complex", "character"};
  return names[v.index()];
}

std::string FillAtom::text() const {
  struct V {
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return float_text(d); }
    std::string operator()(array::Complex c) const { return float_text(c.real()) + "j" + float_text(c.imag()); }
    std::string operator()(char32_t c) const {
      std::string out = "'";
      switch (c) {
        case U'\'': out += "\\'"; break;
        case U'\\': out += "\\\\"; break;
        case U'\n': out += "\\n"; break;
        case U'\r': out += "\\r"; break;
        case U'\t': out += "\\t"; break;
        case U'\0': out += "\\0"; break;
        default:
          if (c < 0x20 || c == 0x7F) {
            static const char* hex = "0123456789abcdef";
            out += "\\u{";
            if (c >= 0x10) out += hex[(c >> 4) & 0xF];
            out += hex[c & 0xF];
            out += "}";
          } else {
            append_utf8(out, c);
          }
      }
      return out + "'";
    }
  };
  return std::visit(V{}, v);
}

// Interim: the fill reaches the verb through the context; the padding primitives and the
// open-with-fill path come with the fill work.
Result<Array> monad_filled(const Verb& u, const FillAtom& fill, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = u.prim(); p && p->monad.code == MonadOp::Open && y.kind() == DataKind::Box) {
    return std::unexpected(Error::not_yet("open with a fill", span));
  }
  Ctx copy = ctx;
  copy.cfg.fill = fill;
  return u.monad(y, copy, span);
}

Result<Array> dyad_filled(const Verb& u, const FillAtom& fill, const Array& x, const Array& y, Ctx& ctx, Span span) {
  Ctx copy = ctx;
  copy.cfg.fill = fill;
  return u.dyad(x, y, copy, span);
}

}  // namespace vorn::verb
