// Nesting: first, depth, uniform depth, leaves and enlist.
#include <algorithm>

#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/blocks.hpp"
#include "verb/structural/filled.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using array::axes_product;

using blocks::elem_t;
using blocks::with_elems;

void leaves_into(const Array& y, std::vector<Array>& out) {
  limits::ensure_stack();
  limits::poll();
  const Array a = row_major(y);
  if (a.kind() != DataKind::Box) {
    out.push_back(a);
    return;
  }
  for (const Array& b : a.data.view<Array>()) leaves_into(b, out);
}

}  // namespace

Array first(const Array& y0) {
  if (y0.rank() > 0 && y0.count() == 0) {
    if (y0.proto) return *y0.proto;
    return open_cell(filled({}, y0.kind()));
  }
  const Array y = row_major(y0);
  return open_cell(Array({}, y.data.slice(0, 1)));
}

std::uint64_t depth(const Array& y0) {
  // An explicit stack: boxes may nest deeper than the machine stack holds.
  std::uint64_t deepest = 0;
  std::vector<std::pair<const Array*, std::uint64_t>> todo{{&y0, 0}};
  while (!todo.empty()) {
    const auto [a, above] = todo.back();
    todo.pop_back();
    limits::poll();
    if (a->kind() != DataKind::Box) {
      deepest = std::max(deepest, above + (a->rank() == 0 ? 0 : 1));
      continue;
    }
    deepest = std::max(deepest, above + 1);
    for (const Array& b : a->data.view<Array>()) todo.emplace_back(&b, above + 1);
  }
  return deepest;
}

bool uniform(const Array& y0) {
  if (y0.kind() != DataKind::Box || y0.count() == 0) return true;
  limits::ensure_stack();
  const Array y = row_major(y0);
  const auto boxes = y.data.view<Array>();
  const std::uint64_t d = depth(boxes[0]);
  for (const Array& b : boxes)
    if (depth(b) != d || !uniform(b)) return false;
  return true;
}

void leaves(const Array& y, std::vector<Array>& out) { leaves_into(y, out); }

Result<Array> enlist(const Array& y) {
  // Words: their characters end to end, no box made. Boxes of atoms: the atoms.
  if (auto chars = razed_words(y)) return std::move(*chars);
  if (auto atoms = atoms_of_boxes(y); atoms && atoms->count() != 0)
    return Array(Shape{atoms->count()}, row_major(*atoms).data.slice(0, atoms->count()));
  std::vector<Array> ls;
  leaves_into(y, ls);
  std::optional<DataKind> kind;
  bool mixed = false;
  std::uint64_t n = 0;
  for (const Array& l : ls) {
    if (l.count() == 0) continue;
    n += l.count();
    if (!kind) kind = l.kind();
    else if (auto j = joined_kind(*kind, l.kind()); j && *j != DataKind::Box) kind = j;
    else mixed = true;
  }
  if (mixed) {
    std::vector<Array> boxes;
    boxes.reserve(n);
    for (const Array& l : ls)
      for (std::uint64_t i = 0; i < l.count(); ++i) {
        limits::poll();
        boxes.push_back(Array({}, l.data.slice(i, i + 1)));
      }
    return Array(Shape{n}, Data(std::move(boxes)));
  }
  const DataKind k = kind ? *kind : ls.empty() ? DataKind::I64 : ls[0].kind();
  // Sized first, then each leaf copied in, widened where its kind is narrower.
  bool widened = true;
  Data out = with_elems(Data::empty(k), [&](auto none) -> Data {
    using T = elem_t<decltype(none)>;
    std::vector<T> v;
    v.reserve(n);
    for (const Array& l : ls) {
      limits::poll_work(l.count() + 64);  // each leaf costs a copy besides its atoms
      if (l.count() == 0) continue;
      if (l.kind() == k) {
        const auto e = l.data.view<T>();
        v.insert(v.end(), e.begin(), e.begin() + std::ptrdiff_t(l.count()));
        continue;
      }
      const auto d = l.data.cast(k);
      if (!d) {
        widened = false;
        return Data::empty(k);
      }
      const auto e = d->view<T>();
      v.insert(v.end(), e.begin(), e.begin() + std::ptrdiff_t(l.count()));
    }
    return Data(std::move(v));
  });
  if (!widened) return fail(ErrorKind::Internal, "unsupported widening in enlist");
  return Array(Shape{n}, std::move(out));
}

}  // namespace vorn::verb
