/*
 * Reads the left argument of `$.` and sends y to the matching sparse operation. A plain integer
 * goes from sparse_form to by_form, while a boxed pair goes to boxed_sparse_form, which reads a
 * form and the argument it applies to. The operations run inside sparse::limited, after the left
 * argument has been checked. The monad skips the choice and makes y sparse.
 */
#include "verb/system/sparse_form.hpp"

#include <string>

#include "sparse/sparse.hpp"

namespace vorn::verb {

namespace {

Result<Array> by_form(std::int64_t f, const Array& y, Span span) {
  switch (f) {
    case 0:
      // Form 0 switches the storage: sparse becomes dense and dense becomes sparse.
      return y.sparse ? sparse::dense_form(y, span) : sparse::sparsify(y, span);
    case 1:
      return sparse::create(y, span);
    case 2: {
      if (y.sparse) return Array::from_i64(std::vector<std::int64_t>(y.sparse->axes.begin(), y.sparse->axes.end()));
      // A dense array reports all its axes: rank 3 gives 0 1 2, and a scalar gives an empty list.
      std::vector<std::int64_t> all(y.rank());
      for (std::size_t j = 0; j < all.size(); ++j) all[j] = std::int64_t(j);
      return Array::from_i64(std::move(all));
    }
    default:
      break;
  }
  // Forms 0 to 2 have returned by now; the rest need sparse parts. An unknown form such as 9
  // therefore gets this message for a dense y and "is not a sparse form" for a sparse one.
  if (!y.sparse) return fail(ErrorKind::Domain, std::to_string(f) + " $. reads a sparse array, and this one is dense", span);
  const sparse::Sparse& p = *y.sparse;
  switch (f) {
    // An empty shape makes the fill a scalar.
    case 3: return Array(Shape{}, p.fill);
    case 4: return sparse::indices_of(p);
    case 5: return sparse::values_of(y, p);
    case 7: return Array::scalar_i64(std::int64_t(p.entries));
    case 8: return sparse::compress(y, p);
    case -1: return sparse::attributes(y, p);
    default: return fail(ErrorKind::Domain, std::to_string(f) + " is not a sparse form", span);
  }
}

}  // namespace

Result<Array> sparse_monad(const Array& y, Span span) {
  return sparse::limited(span, [&] { return sparse::sparsify(y, span); });
}

Result<Array> sparse_form(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  // Boxes must be sent off before the rank test, since a boxed form is a list of two.
  if (x.kind() == DataKind::Box) return boxed_sparse_form(x, y, near, span);
  if (x.rank() >= 1) return fail(ErrorKind::Rank, "a sparse form is one atom", span);
  // Converts under the near-integer rule, so the number need not be stored as an integer.
  auto f = x.to_i64_vec_near(near);
  if (!f || f->size() != 1) return fail(ErrorKind::Domain, "a sparse form is an integer", span);
  return sparse::limited(span, [&] { return by_form((*f)[0], y, span); });
}

Result<Array> boxed_sparse_form(const Array& x, const Array& y, const array::NearInt& near, Span span) {
  if (x.rank() > 1 || x.count() != 2)
    return fail(ErrorKind::Length, "a boxed sparse form is two boxes: the form and what it names", span);
  const auto boxes = x.to_row_major().data.view<Array>();
  // Either box may hold a sparse array, so both are made dense before they are read.
  auto form = sparse::dense_form(boxes[0], span);
  if (!form) return form;
  auto a = sparse::dense_form(boxes[1], span);
  if (!a) return a;
  std::optional<std::vector<std::int64_t>> f;
  // A form of rank 2 or more leaves `f` unset and falls into the same refusal as an empty or
  // overlong one.
  if (form->rank() <= 1) f = form->to_row_major().to_i64_vec_near(near);
  if (!f || f->empty() || f->size() > 2)
    return fail(ErrorKind::Domain, "a sparse form is one or two integers", span);
  return sparse::limited(span, [&]() -> Result<Array> {
    // The whole list is compared, so 2 and 2 1 stay distinct, while a scalar 2 and a one-item list
    // 2 are the same form.
    if (*f == std::vector<std::int64_t>{2}) return sparse::store_under(y, *a, span);
    if (*f == std::vector<std::int64_t>{3}) return sparse::store_element(y, *a, span);
    if (*f == std::vector<std::int64_t>{2, 1})
      return fail(ErrorKind::Domain,
                  "(2 1;a) $. y reports one interpreter's own storage size in bytes, which is not a fact about the "
                  "language",
                  span);
    if (*f == std::vector<std::int64_t>{2, 2}) return sparse::stored_under(y, *a, span);
    std::string text;
    // Joins the numbers with blanks: 2 3 is reported as ((2 3 ;a) $. y).
    for (std::int64_t n : *f) text += (text.empty() ? "" : " ") + std::to_string(n);
    return std::unexpected(Error::not_yet("the boxed sparse form ((" + text + " ;a) $. y)", span));
  });
}

}  // namespace vorn::verb
