#pragma once
// The one place where exact products are made and exact numbers are written in decimal, each a
// single call of the library that a stop cannot end part-way: one past its bound is refused
// before it starts (limits::PastOneCall).
#include <gmpxx.h>

#include <string>

namespace vorn::exact {

// a * b; refused past limits::PRODUCT_BYTES of digits, unless a factor is one word (a single
// pass over the other, however long).
mpz_class times(const mpz_class& a, const mpz_class& b);

// The decimal digits of v, with a leading '-' when negative; refused past limits::TEXT_BYTES of
// digits.
std::string decimal(const mpz_class& v);

}  // namespace vorn::exact
