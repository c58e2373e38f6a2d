// APL pick along a path of index vectors, and APL split into rows.
#include <string>
#include <utility>

#include "limits/interrupt.hpp"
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
  // Steps without atoms are all alike, and such a step leaves a simple scalar as it is: once the
  // value is one, the steps left change nothing.
  const bool alike = x.rank() > 0 && array::axes_product(x.shape, 1, x.rank()) == 0;
  Array cur = row_major(y);
  for (std::uint64_t i = 0; i < steps; ++i) {
    limits::poll();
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
    if (alike && v->empty() && cur.rank() == 0 && cur.kind() != DataKind::Box) break;
  }
  return cur;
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
