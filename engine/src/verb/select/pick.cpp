// APL pick along a path of index vectors, J's boxing level and APL split into rows.
#include <string>
#include <utility>

#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/select/index.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

namespace {

Array row_major(const Array& a) { return a.densified().to_row_major(); }

}  // namespace

Result<Array> pick(const Array& x0, const Array& y, std::int64_t origin, const array::NearInt& near, Span span) {
  const Array x = row_major(x0);
  const std::uint64_t steps = x.rank() == 0 ? 1 : x.shape[0];
  Array cur = row_major(y);
  for (std::uint64_t i = 0; i < steps; ++i) {
    Array step = x.rank() == 0 ? x : x.cell_at(1, i);
    if (step.kind() == DataKind::Box) step = open_cell(step);
    auto v = index_ints(step, near);
    if (!v) return fail(ErrorKind::Domain, "a pick path holds integers", span);
    if (v->size() != cur.rank())
      return fail(ErrorKind::Rank,
                  "a path step of " + std::to_string(v->size()) + " index(es) into a value of rank " +
                      std::to_string(cur.rank()),
                  span);
    for (std::int64_t& w : *v) {
      if (w < origin)
        return fail(ErrorKind::Domain,
                    "index " + std::to_string(w) + " is below the index origin " + std::to_string(origin), span);
      w -= origin;
    }
    auto position = cell_index(cur.shape, *v, span);
    if (!position) return std::unexpected(std::move(position.error()));
    cur = row_major(open_cell(cur.cell_at(cur.rank(), *position)));
  }
  return cur;
}

std::uint64_t boxing_level(const Array& y) {
  // Walked with a stack of its own: the nesting may be deeper than the thread's stack.
  std::uint64_t deepest = 0;
  std::vector<std::pair<Array, std::uint64_t>> todo{{y, 0}};
  while (!todo.empty()) {
    auto [a, level] = std::move(todo.back());
    todo.pop_back();
    if (a.kind() != DataKind::Box || a.count() == 0) {
      deepest = std::max(deepest, level);
      continue;
    }
    const Array r = row_major(a);
    for (const Array& b : r.data.view<Array>()) todo.emplace_back(b, level + 1);
  }
  return deepest;
}

Result<Array> split_items(const Array& y0, Span span) {
  if (y0.rank() == 0) return Array::boxed(y0);
  const Array y = row_major(y0);
  const std::uint64_t n = y.shape.back();
  const Shape frame(y.shape.begin(), y.shape.end() - 1);
  auto rows = limits::elements(frame, span);  // an empty y may still have many rows
  if (!rows) return std::unexpected(std::move(rows.error()));
  std::vector<Array> out;
  out.reserve(*rows);
  for (std::uint64_t i = 0; i < *rows; ++i) out.emplace_back(Shape{n}, y.data.slice(i * n, (i + 1) * n));
  return Array(frame, Data(std::move(out)));
}

}  // namespace vorn::verb
