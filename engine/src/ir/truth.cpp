/*
 * Decides whether a value counts as true. The entry point sends a guard test to the check for a
 * lone 0 or 1 and other tests to the check of the first element; both report a value they refuse
 * as a domain error at the given span.
 */
#include "ir/truth.hpp"

#include "sparse/sparse.hpp"

namespace vorn::ir {

namespace {

std::unexpected<Error> domain(std::string msg, Span span) { return fail(ErrorKind::Domain, std::move(msg), span); }

// A condition's first element in either layout: nonzero, or an empty value, holds.
Result<bool> condition(const Array& value, Span span) {
  if (value.sparse) {
    auto dense = sparse::dense_form(value, span);
    if (!dense) return std::unexpected(std::move(dense.error()));
    return condition(*dense, span);
  }
  const Array& v = value;
  // Must come before the reads of element 0, which an empty value lacks. It also precedes the kind
  // switch, so an empty symbol or boxed array holds instead of failing.
  if (v.count() == 0) return true;
  switch (v.kind()) {
    case DataKind::Bool: return v.data.view<std::uint8_t>()[0] != 0;
    case DataKind::I64: return v.data.view<std::int64_t>()[0] != 0;
    case DataKind::Ext: return sgn(v.data.view<mpz_class>()[0]) != 0;
    // The numerator alone settles whether a fraction is zero.
    case DataKind::Rat: return sgn(v.data.view<array::Rat>()[0].num) != 0;
    case DataKind::F64: return v.data.view<double>()[0] != 0.0;
    case DataKind::Complex: {
      const array::Complex z = v.data.view<array::Complex>()[0];
      return z.real() != 0.0 || z.imag() != 0.0;
    }
    case DataKind::Char: return v.data.view<char32_t>()[0] != 0;
    case DataKind::Symbol: return domain("a condition must be numeric, not a symbol", span);
    case DataKind::Box: return domain("a condition must be numeric, not boxed", span);
  }
  return domain("a condition must be numeric", span);
}

// Exactly one element, 0 or 1 (a float or an exact number that is one of them too).
Result<bool> guard(const Array& value, Span span) {
  // One boolean or integer element, read where it lies.
  if (!value.sparse && value.count() == 1) {
    if (value.kind() == DataKind::Bool) return value.data.view<std::uint8_t>()[0] != 0;
    if (value.kind() == DataKind::I64) {
      const std::int64_t b = value.data.view<std::int64_t>()[0];
      // Other integers fall through to the general path: 2 matches neither value there and ends in
      // the domain error.
      if (b == 0 || b == 1) return b == 1;
    }
  }
  auto dense = sparse::dense_form(value, span);
  if (!dense) return std::unexpected(std::move(dense.error()));
  const Array v = dense->to_row_major();
  if (v.count() == 1) {
    if (auto i = v.to_i64_vec(); i && !i->empty() && ((*i)[0] == 0 || (*i)[0] == 1)) return (*i)[0] == 1;
  }
  return domain("a guard's condition must be a single 0 or 1", span);
}

}  // namespace

Result<bool> truth(const Array& value, Test test, Span span, bool strict) {
  if (test == Test::Guard) return guard(value, span);
  // Counted before the first-element check, which would accept an empty value or 1 0 0; under
  // strict both are errors.
  if (strict && value.count() != 1) return domain("a condition must be a single value", span);
  return condition(value, span);
}

}  // namespace vorn::ir
