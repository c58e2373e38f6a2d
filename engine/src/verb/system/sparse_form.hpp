#pragma once
// The sparse-form verb `$.`: which form x names, and its refusals; the sparse module does the work.
#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// $. y: y made sparse (a scalar or a sparse array as it is).
Result<Array> sparse_monad(const Array& y, Span span);
// x $. y, y as it came (sparse or dense).
Result<Array> sparse_form(const Array& x, const Array& y, const array::NearInt& near, Span span);
// (form;a) $. y.
Result<Array> boxed_sparse_form(const Array& x, const Array& y, const array::NearInt& near, Span span);

}  // namespace vorn::verb
