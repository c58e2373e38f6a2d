/*
 * Turns a one-element array into a typed fill atom, fits that atom to an array's kind, and runs a
 * verb with it in force. The atom reaches the verb through the configuration of a copied context,
 * so the caller's context keeps its own fill. A second group of functions answers for frames with
 * no cells: fill_cell picks or builds a cell, empty_frame runs the verb on it and keeps just the
 * shape and kind of the answer, and push_gap supplies the elements of a built cell.
 */
#include "verb/core/fill.hpp"

#include "fmt/text.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/spell.hpp"

namespace vorn::verb {

// A 1 by 1 table is refused although it has one element, since rank may be at most 1. The array is
// made dense and row-major first, so that element 0 of the buffer is the atom.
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
  // Indexed by the variant's alternative, so the order must match the declaration of v; the table
  // in fill_kind depends on it too.
  static const char* const names[] = {"boolean", "integer", "float", "complex", "character"};
  return names[v.index()];
}

std::string FillAtom::text() const {
  struct V {
    std::string operator()(bool b) const { return b ? "1" : "0"; }
    std::string operator()(std::int64_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return float_text(d); }
    std::string operator()(array::Complex c) const { return float_text(c.real()) + "j" + float_text(c.imag()); }
    std::string operator()(char32_t c) const { return fmt::char_literal(c); }
  };
  return std::visit(V{}, v);
}

namespace {

DataKind fill_kind(const FillAtom& f) {
  static const DataKind kinds[] = {DataKind::Bool, DataKind::I64, DataKind::F64, DataKind::Complex, DataKind::Char};
  return kinds[f.v.index()];
}

// A scalar has no axes and so counts as having an element.
bool no_elements(const Array& a) {
  for (std::uint64_t d : a.shape)
    if (d == 0) return true;
  return false;
}

}  // namespace

Result<std::pair<Array, Array>> fitted_fill(const Array& a, const FillAtom& fill, Span span) {
  const DataKind have = a.kind(), fk = fill_kind(fill);
  const bool numeric_fill = fk != DataKind::Char;
  std::optional<DataKind> target;
  // The larger enumerator wins, so integers with a float fill become floats, and floats with an
  // integer fill stay floats.
  if (numeric_fill && array::is_numeric(have)) target = std::max(have, fk);
  else if (!numeric_fill && have == DataKind::Char) target = DataKind::Char;
  // Tested before the refusal: a 0 by 3 character array with an integer fill gives a 0 by 3
  // integer array, while a 2 by 3 one is a type error.
  if (!target && no_elements(a)) return std::pair{Array(a.shape, Data::empty(fk)), fill.array()};
  auto refused = [&] {
    return fail(ErrorKind::Type, std::string("a fill of type ") + fill.kind_name() + " does not fit " +
                                     kind_word(have) + " data", span);
  };
  if (!target) return refused();
  auto widened = a.densified().to_row_major().cast(*target);
  auto atom = fill.array().cast(*target);
  if (!widened || !atom) return refused();
  widened->proto.reset();
  return std::pair{std::move(*widened), std::move(*atom)};
}

std::optional<Array> fill_cell(const Array& a, std::size_t frame_len, bool pure) {
  if (!pure) return std::nullopt;
  bool cells = true;
  for (std::size_t k = 0; k < frame_len; ++k) cells = cells && a.shape[k] != 0;
  // With a frame length of 0 the cell is the whole array.
  if (cells) return a.densified().to_row_major().cell_at(frame_len, 0);
  const Shape shape(a.shape.begin() + frame_len, a.shape.end());
  // 128 bits keep a product such as 2^32 by 2^32 above the limit, where 64 bits would wrap it to
  // 0.
  unsigned __int128 n = 1;
  for (std::uint64_t d : shape) n *= d;
  // A 1024 by 1024 cell is exactly 2^20 atoms and still passes.
  if (n > (1u << 20)) return std::nullopt;
  // A prototype stands in for every gap: whole in a box, or its one atom when of the same kind.
  std::optional<Array> gap;
  if (a.proto) gap = *a.proto;
  Data data = Data::empty(a.kind());
  for (std::uint64_t i = 0; i < std::uint64_t(n); ++i) push_gap(data, gap);
  return Array(shape, std::move(data));
}

// A frame of 0 whose probe answers with shape 3 gives shape 0 3. Failures of the probe are
// absorbed here, so a caller that wants them reported has to test for them itself.
Array empty_frame(const Shape& frame, DataKind default_kind, const std::optional<Array>& cell, bool retry, Ctx& ctx,
                  const Verb& u, Span span) {
  auto framed = [&](const Shape& tail, DataKind k) {
    Shape s = frame;
    s.insert(s.end(), tail.begin(), tail.end());
    return Array(std::move(s), Data::empty(k));
  };
  if (!cell) return framed({}, default_kind);
  auto probe = u.monad(*cell, ctx, span);
  if (probe) return framed(probe->shape, probe->kind());
  const ErrorKind k = probe.error().kind;
  // Zeros of the same shape can cure an error about the kind or value of the cell, but hardly one
  // about its rank or shape. The retry contributes its shape alone, because its kind comes from
  // the substituted zeros.
  if (retry && k != ErrorKind::Rank && k != ErrorKind::Length && k != ErrorKind::Shape) {
    auto again = u.monad(numeric_like(cell->shape), ctx, span);
    if (again) return framed(again->shape, default_kind);
  }
  return framed({}, DataKind::Bool);
}

Array empty_frame(DataKind default_kind, const std::optional<Array>& cell, bool retry, Ctx& ctx, const Verb& u,
                  Span span) {
  return empty_frame(Shape{0}, default_kind, cell, retry, ctx, u, span);
}

Array numeric_like(const Shape& shape) {
  std::uint64_t n = 1;
  for (std::uint64_t d : shape) n *= d;
  return Array(shape, Data(std::vector<std::uint8_t>(n, 0)));
}

bool shape_refusal(const Error& e, bool shape_errors, bool index_errors) {
  if (shape_errors && (e.kind == ErrorKind::Length || e.kind == ErrorKind::Shape)) return true;
  // Index errors are recognised by their wording, so rewording that message changes which errors
  // are reported.
  return index_errors && e.kind == ErrorKind::Domain && e.msg.starts_with("index ") &&
         e.msg.find("out of range") != std::string::npos;
}

Result<Array> monad_filled(const Verb& u, const FillAtom& fill, const Array& y, Ctx& ctx, Span span) {
  Ctx copy = ctx;
  copy.cfg.fill = fill;
  if (const Prim* p = u.prim(); p && p->monad.code == MonadOp::Open && y.kind() == DataKind::Box) {
    // Opened items padded with the fill first, so the open frames them without further padding.
    const Array rows = y.densified().to_row_major();
    const std::uint64_t n = rows.count();
    std::vector<Array> items;
    items.reserve(n);
    // Each element is wrapped again as a scalar box, the form handed to open_cell.
    for (std::uint64_t i = 0; i < n; ++i) items.push_back(open_cell(Array({}, rows.data.slice(i, i + 1))));
    auto padded = padded_with(std::move(items), fill, span);
    if (!padded) return std::unexpected(std::move(padded.error()));
    return u.monad(Array(rows.shape, Data(std::move(*padded))), copy, span);
  }
  return u.monad(y, copy, span);
}

Result<Array> dyad_filled(const Verb& u, const FillAtom& fill, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = u.prim(); p && (p->dyad.code == DyadOp::Take || p->dyad.code == DyadOp::Drop) && y.count() > 0) {
    // Run for its type error alone: the fitted pair is dropped and the verb still receives the
    // original y. An empty y skips the check.
    if (auto f = fitted_fill(y, fill, span); !f) return std::unexpected(std::move(f.error()));
  }
  Ctx copy = ctx;
  copy.cfg.fill = fill;
  return u.dyad(x, y, copy, span);
}

void push_gap(Data& out, const std::optional<Array>& gap) {
  // The buffer's element type, known inside the visit, selects how the gap is read.
  out.visit([&](auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    b.push(blocks::gap_elem<T>(gap));
  });
}

}  // namespace vorn::verb
