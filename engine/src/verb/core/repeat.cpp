#include "verb/core/repeat.hpp"

#include "exact/digits.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/limits.hpp"
#include "verb/core/blocks.hpp"

namespace vorn::verb {

using blocks::elem_t;
using blocks::with_elems;

Data cycled(const Data& src, std::uint64_t period, std::uint64_t n) {
  return blocks::with_moved(src, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    const std::span<const T> first = s.subspan(0, period);
    if constexpr (blocks::FLAT<T>) {
      // One value: a fill, which for bytes is a memset.
      if (period == 1)
        return blocks::build<T>(n, [v = first[0]](std::uint64_t, std::uint64_t len, auto& w) { w.fill(v, len); });
      if (period < 4096 && n > period) {
        const std::vector<T> wide = blocks::widened_period(first, 4096);
        return blocks::build<T>(n, blocks::Cycle<T>{wide.data(), wide.size()});
      }
    }
    return blocks::build<T>(n, blocks::Cycle<T>{first.data(), period});
  });
}

bool past_digit_budget(const Data& src, std::uint64_t period, std::uint64_t n) {
  return with_elems(src, [&](auto s) {
    using T = elem_t<decltype(s)>;
    if constexpr (std::is_same_v<T, mpz_class> || std::is_same_v<T, exact::Rat>)
      return exact::repeated_digit_bytes(s.subspan(0, period), n) > limits::exact_budget();
    else
      return false;
  });
}

}  // namespace vorn::verb
