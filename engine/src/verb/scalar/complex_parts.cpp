// The parts of a complex number: real and imaginary, or length and angle.
#include <cmath>

#include "verb/scalar/scalar.hpp"

namespace vorn::verb {

Result<Array> complex_parts(const Array& y0, bool polar, Span span) {
  const Array y = y0.densified().to_row_major();
  auto v = y.to_complex_vec();
  if (!v) return std::unexpected(wrong_type(y.kind(), span));
  const array::Complex z = v->empty() ? array::Complex(0, 0) : (*v)[0];
  if (polar) return Array::from_f64({std::hypot(z.real(), z.imag()), std::atan2(z.imag(), z.real())});
  const bool has = y.data.len() > 0;
  switch (y.kind()) {
    case DataKind::Bool:
      if (has) return Array(Shape{2}, Data(std::vector<std::uint8_t>{y.data.view<std::uint8_t>()[0], 0}));
      break;
    case DataKind::I64:
      if (has) return Array::from_i64({y.data.view<std::int64_t>()[0], 0});
      break;
    case DataKind::Ext:
      if (has) return Array(Shape{2}, Data(std::vector<mpz_class>{y.data.view<mpz_class>()[0], mpz_class(0)}));
      break;
    case DataKind::Rat:
      if (has) {
        return Array(Shape{2},
                     Data(std::vector<array::Rat>{y.data.view<array::Rat>()[0], array::Rat{mpz_class(0), mpz_class(1)}}));
      }
      break;
    default:
      break;
  }
  return Array::from_f64({z.real(), z.imag()});
}

}  // namespace vorn::verb
