// J {:: : fetch along a path into nested boxes, and the map of every leaf's path.
#include <string>

#include "verb/core/assemble.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

bool boxed_scalar(const Array& a) { return a.rank() == 0 && a.kind() == DataKind::Box; }

// Deeper nesting than this is refused rather than walked on the stack.
constexpr std::uint64_t MAP_DEPTH = 10000;

Result<Array> map_at(const Array& value0, std::vector<Array>& path, Span span) {
  if (path.size() > MAP_DEPTH)
    return fail(ErrorKind::Limit, "boxes nested more than " + std::to_string(MAP_DEPTH) + " deep", span);
  const Array value = row_major(value0);
  if (value.kind() == DataKind::Box) {
    const auto boxes = value.data.view<Array>();
    std::vector<Array> out;
    out.reserve(boxes.size());
    for (std::uint64_t i = 0; i < boxes.size(); ++i) {
      path.push_back(map_paths_coord(value.shape, i));
      auto r = map_at(boxes[i], path, span);
      path.pop_back();
      if (!r) return r;
      out.push_back(std::move(*r));
    }
    return Array(value.shape, Data(std::move(out)));
  }
  if (path.empty()) return Array(Shape{0}, Data::empty(DataKind::Bool));
  return Array(Shape{path.size()}, Data(std::vector<Array>(path)));
}

}  // namespace

Array map_paths_coord(const Shape& shape, std::uint64_t i) {
  if (shape.empty()) return Array(Shape{0}, Data::empty(DataKind::Box));
  std::vector<std::int64_t> digits(shape.size());
  for (std::size_t m = shape.size(); m-- > 0;) {
    digits[m] = std::int64_t(i % shape[m]);
    i /= shape[m];
  }
  return Array::from_i64(std::move(digits));
}

Result<Array> map_paths(const Array& y, Span span) {
  std::vector<Array> path;
  return map_at(y, path, span);
}

Result<Array> fetch(const Array& x0, const Array& y, const array::NearInt& near, Span span) {
  const Array x = row_major(x0);
  std::vector<Array> steps;
  if (x.kind() == DataKind::Box) {
    const auto boxes = x.data.view<Array>();
    steps.assign(boxes.begin(), boxes.end());
  } else {
    steps.push_back(x);
  }
  Array cur = row_major(y);
  bool open_ok = true;
  for (const Array& s0 : steps) {
    const Array s = row_major(s0);
    if (!open_ok && cur.rank() >= 1)
      return fail(ErrorKind::Rank,
                  "a path step into a rank-" + std::to_string(cur.rank()) + " value that no box holds", span);
    if (s.rank() >= 1 && s.count() == 0) {
      open_ok = boxed_scalar(cur);
      if (open_ok) cur = row_major(open_cell(cur));
      continue;
    }
    const Array I = boxed_scalar(s) && cur.rank() >= 1 ? s.data.view<Array>()[0] : s;
    auto v = index_ints(I, near);
    if (!v) return fail(ErrorKind::Domain, "a fetch path holds integers", span);
    const std::uint64_t u = v->size(), r = cur.rank();
    if (u > std::max<std::uint64_t>(r, 1))
      return fail(ErrorKind::Length,
                  "a path step of " + std::to_string(u) + " index(es) into a value of rank " + std::to_string(r), span);
    const Shape shape = r == 0 ? Shape{1} : cur.shape;
    auto position = cell_index(shape, *v, span);
    if (!position) return std::unexpected(std::move(position.error()));
    const Array cell = r == 0 || u == 0 ? cur : cur.cell_at(u, *position);
    open_ok = boxed_scalar(cell);
    // Only a single box opens: a cell of several boxes is the selection itself.
    cur = cell.kind() == DataKind::Box && cell.count() == 1 ? row_major(open_cell(cell)) : cell;
  }
  return cur;
}

}  // namespace vorn::verb
