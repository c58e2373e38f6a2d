#pragma once
// What copies of exact numbers cost: each copy allocates its own digits.
#include <gmpxx.h>

#include <algorithm>
#include <cstdint>
#include <span>

#include "exact/rat.hpp"

namespace vorn::exact {

// Bytes of digits a copy of the number allocates (at least one limb each).
inline std::uint64_t digit_bytes(const mpz_class& v) {
  return std::max<std::uint64_t>(mpz_size(v.get_mpz_t()), 1) * sizeof(mp_limb_t);
}
inline std::uint64_t digit_bytes(const Rat& v) { return digit_bytes(v.num) + digit_bytes(v.den); }

// Bytes of digits that n numbers repeating `first` in turn would hold.
template <class T>
unsigned __int128 repeated_digit_bytes(std::span<const T> first, std::uint64_t n) {
  if (first.empty()) return 0;
  const std::uint64_t rounds = n / first.size(), rest = n % first.size();
  unsigned __int128 round = 0, part = 0;
  for (std::uint64_t i = 0; i < first.size(); ++i) {
    const std::uint64_t b = digit_bytes(first[i]);
    round += b;
    if (i < rest) part += b;
  }
  return round * rounds + part;
}

}  // namespace vorn::exact
