#include "verb/select/select.hpp"

#include "verb/core/assemble.hpp"
#include "verb/core/spell.hpp"
#include "verb/search/order.hpp"

// APL x ⊢[m] y: each element from y where the mask holds 1, from x where it holds 0.

namespace vorn::verb {

namespace {

int kind_class(DataKind k) {
  if (array::is_numeric(k)) return 0;
  if (k == DataKind::Char) return 1;
  if (k == DataKind::Symbol) return 2;
  return 3;
}

}  // namespace

Result<Array> choose(const Array& m, const Array& x, const Array& y, Span span) {
  auto mask = m.densified().to_row_major().to_i64_vec();
  if (!mask) return fail(ErrorKind::Domain, "⊢[m] selects with a mask of 0s and 1s", span);
  for (std::int64_t v : *mask)
    if (v != 0 && v != 1) return fail(ErrorKind::Domain, "⊢[m] selects with a mask of 0s and 1s", span);
  const Array* first = nullptr;
  for (const Array* a : {&m, &x, &y}) {
    if (a->rank() == 0) continue;
    if (!first) {
      first = a;
    } else if (a->shape != first->shape) {
      const ErrorKind kind = first->rank() == 1 && a->rank() == 1 ? ErrorKind::Length : ErrorKind::Shape;
      return fail(kind, "⊢[m] selects between arguments that do not agree: " + show_shape(first->shape) + " and " +
                            show_shape(a->shape), span);
    }
  }
  const Shape shape = first ? first->shape : Shape{};
  const std::uint64_t n = array::axes_product(shape, 0, shape.size());
  const Array rx = x.densified().to_row_major(), ry = y.densified().to_row_major();
  std::vector<Array> taken;
  taken.reserve(n);
  bool boxed = false;
  for (std::uint64_t j = 0; j < n; ++j) {
    const bool right = (*mask)[m.rank() == 0 ? 0 : j] == 1;
    const Array& src = right ? ry : rx;
    taken.push_back(atom_array(src, src.rank() == 0 ? 0 : j));
    const Array& t = taken.back();
    boxed = boxed || t.rank() > 0 || t.kind() == DataKind::Box ||
            (j > 0 && kind_class(taken[j - 1].kind()) != kind_class(t.kind()));
  }
  if (boxed) return Array(shape, Data(std::move(taken)));
  return assemble(shape, std::move(taken), span);
}

}  // namespace vorn::verb
