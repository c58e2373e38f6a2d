#include "verb/core/assemble.hpp"

#include <algorithm>
#include <cstring>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"

namespace vorn::verb {

Array empty_result() { return Array({0, 0}, Data::empty(DataKind::I64)); }

namespace {

// The kind of the framed result, or the framing type error.
Result<DataKind> frame_kind(const std::vector<Array>& results, Span span) {
  const Array* first = nullptr;
  for (const Array& r : results)
    if (has_atoms(r)) {
      first = &r;
      break;
    }
  if (!first) {
    // Only empty results: their kinds decide without error.
    bool boxed = false, chars = false, symbols = false, numbers = false;
    DataKind num = DataKind::Bool;
    for (const Array& r : results) {
      const DataKind k = r.kind();
      if (k == DataKind::Box) boxed = true;
      else if (k == DataKind::Char) chars = true;
      else if (k == DataKind::Symbol) symbols = true;
      else {
        numbers = true;
        num = std::max(num, k);
      }
    }
    if (boxed) return DataKind::Box;
    if (chars || (symbols && numbers)) return DataKind::Char;
    if (symbols) return DataKind::Symbol;
    return num;
  }
  DataKind kind = first->kind();
  for (const Array& r : results) {
    if (!has_atoms(r)) continue;
    const DataKind k = r.kind();
    if ((k == DataKind::Box) != (kind == DataKind::Box))
      return fail(ErrorKind::Type, "cannot frame boxed and unboxed results into one array", span);
    auto j = joined_kind(kind, k);
    if (!j) return fail(ErrorKind::Type, "cannot frame character and numeric results into one array", span);
    kind = *j;
  }
  return kind;
}

// The data of r in kind k; none when the widening is refused.
std::optional<Data> data_in(const Array& r, DataKind k) {
  if (r.kind() == k) return r.data;
  if (!has_atoms(r)) return Data::empty(k);
  return r.data.cast(k);
}

// Scalar results laid side by side in one pass, each widened to k where its kind is below it.
std::optional<Data> gathered_scalars(std::vector<Array>& results, DataKind k) {
  Data out = Data::empty(k);
  bool ok = true;
  out.visit([&](auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    auto& v = b.to_mut();
    v.reserve(results.size());
    for (Array& r : results) {
      if (r.kind() == k) {
        // A box no other holder shares gives its content up rather than a copy of it.
        if constexpr (std::is_same_v<T, Array>) {
          if (auto own = r.data.template get<Array>()->sole(); own && !own->empty()) {
            v.push_back(std::move((*own)[0]));
            continue;
          }
        }
        v.push_back(r.data.template view<T>()[0]);
        continue;
      }
      auto d = r.data.cast(k);
      if (!d) {
        ok = false;
        return;
      }
      v.push_back(d->template view<T>()[0]);
    }
  });
  if (!ok) return std::nullopt;
  return out;
}

std::unexpected<Error> widening_refused() {
  return fail(ErrorKind::Internal, "unsupported widening while framing");
}

void reserve(Data& d, std::uint64_t n) {
  d.visit([&](auto& b) { b.to_mut().reserve(n); });
}

// Lays src (of shape `have`, the cell's rank) into a cell of shape `cell` at the origin, `gap()`
// elsewhere. Runs along the last axis are copied whole. The elements laid count as work, so a
// few large cells, or many small ones, answer a stop as they go.
template <class Gap>
void lay_cell(Data& out, const Data& src, const Shape& have, const Shape& cell, Gap gap) {
  const std::size_t r = cell.size();
  if (r == 0) {
    out.push_from(src, 0);
    return;
  }
  const std::uint64_t last = cell[r - 1], run = have[r - 1];
  std::uint64_t rows = 1;
  for (std::size_t k = 0; k + 1 < r; ++k) rows *= cell[k];
  std::vector<std::uint64_t> idx(r - 1, 0);
  std::uint64_t laid = 0;  // since the last count
  for (std::uint64_t row = 0; row < rows; ++row) {
    bool inside = true;
    std::uint64_t off = 0;
    for (std::size_t k = 0; k + 1 < r; ++k) {
      if (idx[k] >= have[k]) inside = false;
      off = off * have[k] + idx[k];
    }
    std::uint64_t copied = 0;
    if (inside) {
      for (; copied < run && copied < last; ++copied) out.push_from(src, off * run + copied);
    }
    for (; copied < last; ++copied) gap();
    for (std::size_t k = r - 1; k-- > 0;) {
      if (++idx[k] < cell[k]) break;
      idx[k] = 0;
    }
    laid += last;
    if (laid >= limits::POLL_BLOCK) [[unlikely]] {
      limits::poll_work(laid);
      laid = 0;
    }
  }
  limits::poll_work(laid);
}

Shape extended(const Shape& s, std::size_t rank) {
  Shape e(rank - s.size(), 1);
  e.insert(e.end(), s.begin(), s.end());
  return e;
}

Result<Array> frame_results(const Shape& frame, std::vector<Array> results, Span span) {
  if (results.empty()) return Array(frame, Data::empty(DataKind::I64));
  for (Array& r : results)
    if (r.sparse || r.layout != Layout::RowMajor) r = r.densified().to_row_major();
  auto kind = frame_kind(results, span);
  if (!kind) return std::unexpected(std::move(kind.error()));
  const DataKind k = *kind;

  bool same = true;
  for (const Array& r : results) same = same && r.shape == results[0].shape;
  if (same) {
    const Shape& cell = results[0].shape;
    Shape shape = frame;
    shape.insert(shape.end(), cell.begin(), cell.end());
    auto n = limits::elements(shape, span);
    if (!n) return std::unexpected(std::move(n.error()));
    if (*n == 0) return Array(std::move(shape), Data::empty(k));
    if (cell.empty()) {
      auto data = gathered_scalars(results, k);
      if (!data) return widening_refused();
      return Array(std::move(shape), std::move(*data));
    }
    std::vector<Data> parts;
    parts.reserve(results.size());
    for (const Array& r : results) {
      auto d = data_in(r, k);
      if (!d) return widening_refused();
      parts.push_back(std::move(*d));
    }
    auto data = Data::join(parts, *n / results.size());
    if (!data) invariant("cell results of one kind failed to join");
    return Array(std::move(shape), std::move(*data));
  }

  std::size_t rank = 0;
  for (const Array& r : results) rank = std::max(rank, r.rank());
  Shape cell(rank, 0);
  for (const Array& r : results) cell = shape_max(cell, extended(r.shape, rank), 0, rank);
  Shape shape = frame;
  shape.insert(shape.end(), cell.begin(), cell.end());
  auto n = limits::elements(shape, span);
  if (!n) return std::unexpected(std::move(n.error()));
  Data out = Data::empty(k);
  reserve(out, *n);
  if (*n > 0)
    for (const Array& r : results) {
      auto d = data_in(r, k);
      if (!d) return widening_refused();
      lay_cell(out, *d, extended(r.shape, rank), cell, [&] { out.push_fill(); });
    }
  return Array(std::move(shape), std::move(out));
}

// r lengthened at the end of its axes to `ext` (of r's rank, no axis shorter than r's), padded
// with the fill atom where one is in force, else with the kind's own fill.
Result<Array> padded_to(const Array& r, const Shape& ext, const std::optional<FillAtom>& fill, Span span) {
  Array y = r.densified().to_row_major();
  std::optional<Array> gap;
  if (fill) {
    auto f = fitted_fill(y, *fill, span);
    if (!f) return std::unexpected(std::move(f.error()));
    y = std::move(f->first);
    gap = std::move(f->second);
  }
  auto total = limits::elements(ext, span);
  if (!total) return std::unexpected(std::move(total.error()));
  Data out = Data::empty(y.kind());
  if (*total == 0) return Array(ext, std::move(out));
  reserve(out, *total);
  lay_cell(out, y.data, y.shape, ext, [&] { push_gap(out, gap); });
  return Array(ext, std::move(out));
}

// Boxes the simple results when boxed and simple ones mix.
std::vector<Array> box_mixed(std::vector<Array> results, bool whole) {
  std::size_t boxed = 0;
  for (const Array& r : results) boxed += r.kind() == DataKind::Box;
  if (boxed == 0 || boxed == results.size()) return results;
  for (Array& r : results)
    if (r.kind() != DataKind::Box) r = whole ? Array::boxed(std::move(r)) : boxed_elements(r);
  return results;
}

}  // namespace

namespace {

int empty_priority(DataKind k) {
  switch (k) {
    case DataKind::Bool: return 0;
    case DataKind::Char: return 1;
    case DataKind::I64: return 2;
    case DataKind::Box: return 3;
    case DataKind::Ext: return 4;
    case DataKind::Rat: return 5;
    case DataKind::F64: return 6;
    case DataKind::Complex: return 7;
    case DataKind::Symbol: return 8;
  }
  return 0;
}

}  // namespace

std::optional<DataKind> empty_type(const Array& x, const Array& y) {
  auto is_empty = [](const Array& a) { return a.rank() > 0 && a.count() == 0; };
  const bool ex = is_empty(x), ey = is_empty(y);
  if (!ex && !ey) return std::nullopt;
  if (ex && !ey) return y.kind();
  if (ey && !ex) return x.kind();
  return empty_priority(y.kind()) > empty_priority(x.kind()) ? y.kind() : x.kind();
}

std::optional<DataKind> joined_kind(DataKind a, DataKind b) {
  if (array::is_numeric(a) && array::is_numeric(b)) return std::max(a, b);
  if (a == b) return a;
  return std::nullopt;
}

Result<Array> assemble(const Shape& frame, std::vector<Array> results, Span span) {
  return frame_results(frame, std::move(results), span);
}

Result<Array> assemble_items(const Shape& frame, std::vector<Array> results, Span span) {
  return assemble(frame, box_mixed(std::move(results), false), span);
}

Result<Array> assemble_each(const Shape& frame, std::vector<Array> results, Span span) {
  return assemble(frame, box_mixed(std::move(results), true), span);
}

bool mixes_kinds(const std::vector<Array>& results) {
  for (const Array& r : results)
    if (r.kind() == DataKind::Box) return false;
  std::optional<DataKind> kind;
  for (const Array& r : results) {
    if (!has_atoms(r)) continue;
    if (!kind) kind = r.kind();
    else if (!(kind = joined_kind(*kind, r.kind()))) return true;
  }
  return false;
}

namespace {

// Whether some results with atoms are boxed and others simple.
bool mixes_boxes(const std::vector<Array>& results) {
  bool boxed = false, simple = false;
  for (const Array& r : results) {
    if (!has_atoms(r)) continue;
    (r.kind() == DataKind::Box ? boxed : simple) = true;
  }
  return boxed && simple;
}

}  // namespace

Result<Array> assemble_mixed(const Shape& frame, std::vector<Array> results, const std::optional<FillAtom>& fill,
                             Span span) {
  std::size_t rank = 0;
  for (const Array& r : results) rank = std::max(rank, r.rank());
  Shape ext(rank, 0);
  for (Array& r : results) {
    r = Array(extended(r.shape, rank), r.densified().to_row_major().data);
    ext = shape_max(ext, r.shape, 0, rank);
  }
  for (Array& r : results) {
    if (r.shape != ext) {
      auto t = padded_to(r, ext, fill, span);
      if (!t) return t;
      r = std::move(*t);
    }
    if (r.kind() != DataKind::Box) r = boxed_elements(r);
  }
  auto framed = assemble(frame, std::move(results), span);
  if (!framed) return framed;
  return tightened_mixed(std::move(*framed));
}

Result<Array> assemble_in(rules::Lang lang, const std::optional<FillAtom>& fill, const Shape& frame,
                          std::vector<Array> results, Span span) {
  if (lang == rules::Lang::Apl && (mixes_kinds(results) || mixes_boxes(results)))
    return assemble_mixed(frame, std::move(results), fill, span);
  return assemble(frame, std::move(results), span);
}

Result<Array> assemble_each_in(rules::Lang lang, const std::optional<FillAtom>& fill, const Shape& frame,
                               std::vector<Array> results, Span span) {
  return assemble_in(lang, fill, frame, box_mixed(std::move(results), true), span);
}

Result<std::vector<Array>> padded_with(std::vector<Array> arrays, const FillAtom& fill, Span span) {
  std::size_t rank = 0;
  for (const Array& a : arrays) rank = std::max(rank, a.rank());
  Shape common(rank, 0);
  for (const Array& a : arrays) common = shape_max(common, extended(a.shape, rank), 0, rank);
  for (Array& a : arrays) {
    Array e = a.densified().to_row_major();
    e.shape = extended(e.shape, rank);
    if (e.shape != common) {
      auto t = padded_to(e, common, fill, span);
      if (!t) return std::unexpected(std::move(t.error()));
      a = std::move(*t);
    } else if (auto f = fitted_fill(e, fill, span)) {
      a = std::move(f->first);
    } else {
      a = std::move(e);  // a fill that does not fit an array needing no padding is no error
    }
  }
  return arrays;
}

Array enclose(Array a, BoxRule rule) {
  if (rule == BoxRule::ExceptSimpleScalar && a.rank() == 0 && a.kind() != DataKind::Box) return a;
  if (rule == BoxRule::ExceptScalar && a.rank() == 0) return a;
  return Array::boxed(std::move(a));
}

Array open_cell(const Array& a) {
  if (a.kind() == DataKind::Box && a.count() > 0) {
    // A dense row-major array is read where it is: copying it only to read one box costs two
    // counts on the shared boxes per item opened.
    if (!a.sparse && a.layout == Layout::RowMajor) return a.data.view<Array>()[0].to_row_major();
    Array d = a.densified().to_row_major();
    return d.data.view<Array>()[0].to_row_major();
  }
  return a;
}

namespace {

// The n boxes of the elements of b, each a scalar over b's own storage. Storage held whole, as
// a slice of a longer vector or from outside gives each box its one-element view straight
// away, as `slice` would make it; joined storage goes through `slice`. Out of line: inlined into
// boxed_elements' visit, each box's moved-from temporary was destroyed through the generic
// variant visit, twice the instructions per box.
template <class T>
[[gnu::noinline]] std::vector<Array> element_boxes(const array::Buf<T>& b, std::uint64_t n) {
  using B = array::Buf<T>;
  using Repr = typename B::Repr;
  std::vector<Array> boxes;
  boxes.reserve(n);
  // Large pages: a box is many times its element, and later reads of the list in another order
  // (a sort, a selection) would each miss the address cache on small ones.
  par::advise_huge(boxes.data(), n * sizeof(Array));
  // In blocks: a box per element of a long array takes seconds.
  auto each = [&](auto view) {
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
      for (std::uint64_t i = lo; i < hi; ++i) boxes.emplace_back(Shape{}, Data(B(view(i))));
    });
  };
  const Repr& r = b.repr();
  const bool within = n <= b.len();  // else `slice` reports the broken invariant
  const auto* w = within ? std::get_if<typename B::Whole>(&r) : nullptr;
  const auto* s = within ? std::get_if<typename B::Slice>(&r) : nullptr;
  const auto* f = within ? std::get_if<typename B::Foreign>(&r) : nullptr;
  // A one-element vector would be held whole by `slice`: it takes the general way.
  if (w != nullptr && w->vec->size() > 1) {
    each([&](std::uint64_t i) { return Repr(std::in_place_index<1>, w->vec, i, std::uint64_t{1}); });
  } else if (s != nullptr) {
    each([&](std::uint64_t i) { return Repr(std::in_place_index<1>, s->vec, s->start + i, std::uint64_t{1}); });
  } else if (f != nullptr && f->ptr != nullptr) {
    each([&](std::uint64_t i) { return Repr(std::in_place_index<2>, f->owner, f->ptr + i, std::uint64_t{1}); });
  } else {
    each([&](std::uint64_t i) { return b.slice(i, i + 1); });
  }
  return boxes;
}

}  // namespace

Array boxed_elements(const Array& a0) {
  const Array a = a0.densified().to_row_major();
  const std::uint64_t n = a.count();
  // Plain atoms: each box holds a copy of its atom, so no box shares a count with the source; a
  // long list of them is held as the atoms until the boxes are read, and moves as the atoms.
  if (array::boxable_atoms(a.kind()) && n <= a.data.len()) {
    return Array(a.shape, Data::boxed_atoms(a.data.len() == n ? a.data : a.data.slice(0, n)));
  }
  // One visit for all the elements; each box is built in place around its view.
  std::vector<Array> boxes = a.data.visit([&](const auto& b) { return element_boxes(b, n); });
  return Array(a.shape, Data(std::move(boxes)));
}

std::optional<Array> atoms_of_boxes(const Array& a) {
  const Data* atoms = a.sparse ? nullptr : a.data.box_atoms();
  if (!atoms) return std::nullopt;
  return Array(a.shape, *atoms, a.layout);
}

std::optional<Array> opened_words(const Array& a) {
  const auto* held = a.sparse || a.layout != Layout::RowMajor ? nullptr : a.data.held_boxes();
  if (!held || !held->text) return std::nullopt;
  const array::Words w = held->words();
  std::uint64_t longest = 0;
  for (std::uint64_t i = 0; i < w.size(); ++i) longest = std::max(longest, array::word_len(w.places[i]));
  Shape shape = a.shape;
  shape.push_back(longest);
  const auto total = limits::elements(shape, Span{});
  if (!total) return std::nullopt;  // the general open says why
  std::vector<char32_t> out(*total, U' ');
  limits::in_blocks(w.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) std::ranges::copy(w[i], out.begin() + std::ptrdiff_t(i * longest));
  });
  return Array(std::move(shape), Data(std::move(out)));
}

std::optional<Array> razed_words(const Array& a) {
  const auto* held = a.sparse || a.layout != Layout::RowMajor ? nullptr : a.data.held_boxes();
  if (!held || !held->text || held->len() != a.count()) return std::nullopt;
  const array::Words w = held->words();
  // Places may repeat (a list copied or reshaped), so the sum may pass any text's length.
  unsigned __int128 total = 0;
  for (const std::int64_t p : w.places) total += array::word_len(p);
  if (total == 0 || total > limits::ceiling()) return std::nullopt;
  const auto n = static_cast<std::uint64_t>(total);
  array::Fresh<char32_t> out(n);
  char32_t* const o = out.span().data();
  const char32_t* const text = w.text.data();
  const std::uint64_t text_len = w.text.size();
  std::uint64_t at = 0;
  limits::in_blocks(w.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t s = array::word_start(w.places[i]), len = array::word_len(w.places[i]);
      // Most words are short: eight characters moved at once where both sides have room for
      // them, the next word then written over the excess.
      if (len <= 8 && at + 8 <= n && s + 8 <= text_len)
        std::memcpy(o + at, text + s, 8 * sizeof(char32_t));
      else
        std::memcpy(o + at, text + s, len * sizeof(char32_t));
      at += len;
    }
  });
  return Array(Shape{n}, Data(std::move(out).into_buf()));
}

Array tightened_mixed(Array a) {
  if (a.kind() != DataKind::Box || a.count() == 0) return a;
  // Boxes held as words hold lists; held as atoms, scalars of one kind: no box made to see it.
  if (const auto* held = a.sparse ? nullptr : a.data.held_boxes()) {
    if (held->text) return a;
    return Array(a.shape, held->atoms, a.layout);
  }
  const Array d = a.densified().to_row_major();
  auto boxes = d.data.view<Array>();
  std::optional<DataKind> kind;
  for (const Array& b : boxes) {
    if (b.rank() != 0 || b.kind() == DataKind::Box) return a;
    if (!kind) kind = b.kind();
    else if (!(kind = joined_kind(*kind, b.kind()))) return a;
  }
  Data out = Data::empty(*kind);
  reserve(out, boxes.size());
  for (const Array& b : boxes) {
    auto c = b.data.cast(*kind);
    if (!c) return a;
    out.push_from(*c, 0);
  }
  return Array(d.shape, std::move(out));
}

std::pair<Array, Array> align_mixed(const Array& x, const Array& y, bool apl) {
  if (!apl) return {x, y};
  // A simple scalar is the same value in a box of a nested array as outside it, so a simple
  // side meets a nested side holding any simple scalar as boxed scalars.
  auto simple_scalars = [](const Array& a) {
    if (a.kind() != DataKind::Box || a.count() == 0) return false;
    for (const Array& b : a.densified().to_row_major().data.view<Array>())
      if (b.rank() == 0 && b.kind() != DataKind::Box) return true;
    return false;
  };
  if (simple_scalars(x) && y.kind() != DataKind::Box) return {x, boxed_elements(y)};
  if (simple_scalars(y) && x.kind() != DataKind::Box) return {boxed_elements(x), y};
  return {x, y};
}

bool opens_to_itself(const Prim& p, const Array& y, rules::Lang lang) {
  if (p.monad.code != MonadOp::Open) return false;
  // Nothing boxed to open: each atom would open to itself, one cell at a time.
  if (y.kind() != DataKind::Box && y.count() != 0 && !y.sparse && !y.proto) return true;
  return lang == rules::Lang::J && y.kind() == DataKind::Box && y.rank() >= 1 && y.count() == 0;
}

void push_elem(Data& dst, const Array& src, std::uint64_t i) { dst.push_from(src.data, i); }

Shape shape_max(const Shape& a, const Shape& b, std::size_t from, std::size_t to) {
  Shape out;
  out.reserve(to - from);
  for (std::size_t k = from; k < to; ++k) out.push_back(std::max(a[k], b[k]));
  return out;
}

}  // namespace vorn::verb
