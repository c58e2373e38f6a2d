/*
 * Sizes the operands by their limb counts, which GMP reads without touching the digits, and throws
 * before the costly call when the total passes its bound.
 */
#include "exact/product.hpp"

#include <algorithm>
#include <cstdint>

#include "limits/exact_bytes.hpp"
#include "limits/one_call.hpp"

namespace vorn::exact {

mpz_class times(const mpz_class& a, const mpz_class& b) {
  const std::size_t na = mpz_size(a.get_mpz_t()), nb = mpz_size(b.get_mpz_t());
  if (std::min(na, nb) > 1) {
    // An upper bound: 3 limbs by 2 count as 5, or 40 bytes with 8-byte limbs, though the product
    // may fill only 4.
    const std::uint64_t bytes = (std::uint64_t{na} + nb) * sizeof(mp_limb_t);
    if (bytes > limits::PRODUCT_BYTES)
      throw limits::PastOneCall(limits::past_one_product("this exact product", bytes, Span{}).msg);
  }
  mpz_class r;
  mpz_mul(r.get_mpz_t(), a.get_mpz_t(), b.get_mpz_t());
  return r;
}

std::string decimal(const mpz_class& v) {
  // Counts binary limbs, not the longer decimal text; the sign adds nothing.
  const std::uint64_t bytes = mpz_size(v.get_mpz_t()) * sizeof(mp_limb_t);
  if (bytes > limits::TEXT_BYTES) throw limits::PastOneCall(limits::past_one_conversion(bytes, Span{}).msg);
  return v.get_str();
}

}  // namespace vorn::exact
