// J index specifications: per-axis entries with complements, or rows of coordinates, resolved to
// the offsets of the cells they select.
#include <string>

#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/select/index.hpp"

namespace vorn::verb {

namespace {

// Resolves index specifications to row-major offsets. A boxed specification has one entry per
// leading axis: entry_list turns each into positions, and cross_offsets combines the lists. An
// unboxed one is read as rows of coordinates, each row summed over the strides into one offset.
// Both ways pass every index through normalised and stop at the first error. The helpers that read
// integers, shift by an origin and match kinds also serve other selection code.
std::string dec(std::int64_t v) { return std::to_string(v); }

std::unexpected<Error> axis_count(std::uint64_t k, std::uint64_t r, Span span) {
  return fail(ErrorKind::Rank,
              "an index specification of " + std::to_string(k) + " axis/axes into a rank-" + std::to_string(r) +
                  " value",
              span);
}

// i against an axis of n, negative from the end.
Result<std::uint64_t> normalised(std::int64_t i, std::uint64_t n, Span span) {
  // On an axis of 5, -1 becomes 4, while -6 becomes -1 and is refused.
  const std::int64_t z = i < 0 ? i + std::int64_t(n) : i;
  if (z < 0 || std::uint64_t(z) >= n)
    return fail(ErrorKind::Domain,
                "index " + dec(i) + " is out of range: the axis has " + std::to_string(n) + " element(s)", span);
  return std::uint64_t(z);
}

// The position list of one boxed entry against an axis of n; appends its frame extents.
Result<std::vector<std::uint64_t>> entry_list(const Array& c, std::uint64_t n, Shape& frame,
                                              const array::NearInt& near, Span span) {
  std::vector<std::uint64_t> out;
  if (c.kind() == DataKind::Box) {
    // An empty boxed array has no item to open. It reads as an empty list, so nothing is left out
    // and the whole axis is taken.
    const Array opened = c.count() == 0 ? c : open_cell(c).densified().to_row_major();
    auto v = index_ints(opened, near);
    if (!v) return fail(ErrorKind::Domain, "an index complement holds integers", span);
    // Marking positions makes order and duplicates in the complement irrelevant: on an axis of 4,
    // leaving out -1 1 1 gives 0 2.
    std::vector<bool> left_out(n, false);
    for (std::int64_t i : *v) {
      auto z = normalised(i, n, span);
      if (!z) return std::unexpected(std::move(z.error()));
      left_out[*z] = true;
    }
    for (std::uint64_t p = 0; p < n; ++p)
      if (!left_out[p]) out.push_back(p);
    // A complement adds one axis, as long as what remains, whatever the shape of the list inside.
    frame.push_back(out.size());
    return out;
  }
  auto v = index_ints(c, near);
  if (!v) return fail(ErrorKind::Domain, "an index holds integers", span);
  out.reserve(v->size());
  for (std::int64_t i : *v) {
    auto z = normalised(i, n, span);
    if (!z) return std::unexpected(std::move(z.error()));
    out.push_back(*z);
  }
  // A plain entry adds its own shape, so a scalar index adds nothing and its axis drops out of the
  // result.
  frame.insert(frame.end(), c.shape.begin(), c.shape.end());
  return out;
}

}  // namespace

std::optional<std::int64_t> from_origin(const std::vector<std::int64_t>& v, std::uint64_t n, std::int64_t origin,
                                        std::vector<std::uint64_t>& out) {
  out.reserve(out.size() + v.size());
  for (std::int64_t w : v) {
    // When this returns a bad value, out already holds the positions that came before it.
    if (w < origin || std::uint64_t(w - origin) >= n) return w;
    out.push_back(std::uint64_t(w - origin));
  }
  return std::nullopt;
}

std::optional<DataKind> amend_kind(DataKind x, DataKind t) {
  // Taking the maximum relies on the numeric members of DataKind being declared from lowest to
  // highest.
  if (array::is_numeric(x) && array::is_numeric(t)) return std::max(x, t);
  if (x == t) return x;
  return std::nullopt;
}

std::optional<std::vector<std::int64_t>> index_ints(const Array& a, const array::NearInt& near) {
  return a.densified().to_row_major().to_i64_vec_near(near);
}

std::optional<IndexView> index_view(const Array& a0, const array::NearInt& near) {
  const Array a = a0.densified().to_row_major();
  if (const auto* b = a.data.get<std::int64_t>()) {
    // Indices held inside the array are copied: a view of them would not survive its moves.
    if (!b->in_place()) return IndexView{b->as_slice(), {}, a};
    IndexView out{{}, std::vector<std::int64_t>(b->as_slice().begin(), b->as_slice().end()), {}};
    // The span is set once own is in its place; moving the vector later hands over the same heap
    // buffer, so v stays valid.
    out.v = out.own;
    return out;
  }
  auto v = a.to_i64_vec_near(near);
  if (!v) return std::nullopt;
  IndexView out{{}, std::move(*v), {}};
  out.v = out.own;
  return out;
}

Result<std::vector<std::uint64_t>> cross_offsets(const std::vector<std::vector<std::uint64_t>>& lists,
                                                 const Shape& shape, Span span) {
  // The product is compared with the ceiling after each factor, and 128 bits leave room for the
  // one that passes it.
  unsigned __int128 n = 1;
  for (const auto& l : lists) {
    n *= l.size();
    if (n == 0) return std::vector<std::uint64_t>{};
    if (n > limits::ceiling()) break;
  }
  auto count = limits::count(n, span);
  if (!count) return std::unexpected(std::move(count.error()));
  const auto st = strides(shape);
  // The single 0 is the seed: with no lists it stays as the one offset of the whole array.
  std::vector<std::uint64_t> out{0};
  out.reserve(*count);
  // Each axis in turn multiplies the offsets so far by its list, the last axis fastest.
  for (std::size_t a = 0; a < lists.size(); ++a) {
    const std::uint64_t stride = st[a];
    std::vector<std::uint64_t> next;
    next.reserve(out.size() * lists[a].size());
    // With strides 4 and 1, the lists 2 0 and 1 3 take the offsets from 0 to 8 0 and then to 9 11
    // 1 3.
    for (std::uint64_t base : out)
      for (std::uint64_t p : lists[a]) next.push_back(base + p * stride);
    out = std::move(next);
  }
  return out;
}

Result<Spec> index_spec(const Array& spec0, const Shape& target, const array::NearInt& near, Span span) {
  const Array spec = spec0.densified().to_row_major();
  const std::uint64_t r = target.size();
  Spec s;
  if (spec.kind() == DataKind::Box) {
    const std::uint64_t k = spec.count();
    // Checked before the loop, which reads target[i] for each entry.
    if (k > r) return axis_count(k, r, span);
    const auto boxes = spec.data.view<Array>();
    std::vector<std::vector<std::uint64_t>> lists;
    lists.reserve(k);
    for (std::uint64_t i = 0; i < k; ++i) {
      auto l = entry_list(boxes[i].densified().to_row_major(), target[i], s.frame, near, span);
      if (!l) return std::unexpected(std::move(l.error()));
      lists.push_back(std::move(*l));
    }
    auto cells = cross_offsets(lists, target, span);
    if (!cells) return std::unexpected(std::move(cells.error()));
    s.cells = std::move(*cells);
    s.axes = k;
    return s;
  }
  auto v = index_ints(spec, near);
  if (!v) return fail(ErrorKind::Domain, "an index specification holds integers", span);
  // A scalar specification keeps these values: one row holding one coordinate, for the first axis.
  std::uint64_t w = 1, rows = 1;
  if (spec.rank() == 0) {
    if (r == 0) return axis_count(1, 0, span);
  } else {
    w = spec.shape.back();
    if (w > r) return axis_count(w, r, span);
    // The last axis of the specification holds the coordinates and the others form the frame:
    // shape 5 2 into a rank-3 array selects 5 cells, each a list along the third axis.
    s.frame.assign(spec.shape.begin(), spec.shape.end() - 1);
    auto n = limits::elements(s.frame, span);
    if (!n) return std::unexpected(std::move(n.error()));
    rows = *n;
  }
  s.axes = w;
  // Rows without coordinates address no axis, so each selects the whole array at offset 0, and
  // there may be many such rows although the specification has no atoms.
  if (w == 0) {
    s.cells.assign(rows, 0);
    return s;
  }
  const auto st = strides(target);
  s.cells.reserve(rows);
  for (std::uint64_t j = 0; j < rows; ++j) {
    std::uint64_t off = 0;
    for (std::uint64_t m = 0; m < w; ++m) {
      auto z = normalised((*v)[j * w + m], target[m], span);
      if (!z) return std::unexpected(std::move(z.error()));
      // Offsets count atoms, not cells: in shape 3 4, the row 1 2 gives 1 * 4 + 2 = 6.
      off += *z * st[m];
    }
    s.cells.push_back(off);
  }
  return s;
}

}  // namespace vorn::verb
