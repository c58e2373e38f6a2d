// The prefix lcm scan of an integer list whose lcms leave 64 bits. Each prefix is its own
// fold from its right end: integer steps while the lcm of the stretch folded so far fits,
// then the step that leaves 64 bits (exact, rounded to a float) and float steps down to the
// first element. The stretches come from one window that moves right; the float steps stop
// early where the rest of the prefix cannot change the value but for its sign, or where they
// meet the steps of an earlier prefix.
#include <cmath>
#include <vector>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "simd/kernels/gcd.hpp"
#include "verb/scalar/lcm_gcd.hpp"
#include "verb/scan/scan.hpp"
#include "verb/scan/walks.hpp"

namespace vorn::verb {
namespace {

using simd::steps::magnitude;

constexpr std::uint64_t LEFT = ~std::uint64_t{0};  // an lcm that left 63 bits

std::uint64_t lcm_of(std::uint64_t a, std::uint64_t b) {
  std::uint64_t out;
  return a == LEFT || b == LEFT || !simd::steps::lcm_into(a, b, out) ? LEFT : out;
}

// The lcm of the window [lo, i] of nonzero elements as two stacks: the front's lcms from each
// position to its end, and the back's lcm as one value; each element is moved to the front
// once, so the window moves over the list in linear time.
struct Window {
  std::span<const std::int64_t> x;
  std::vector<std::uint64_t> front;
  std::uint64_t lo = 0, mid = 0, back = 1;

  void restart(std::uint64_t at) { lo = mid = at, back = 1; }
  std::uint64_t whole() const { return lo < mid ? lcm_of(front[lo], back) : back; }
  // Takes in element i and drops elements from the left until the window's lcm fits.
  std::uint64_t push(std::uint64_t i) {
    back = lcm_of(back, magnitude(x[i]));
    for (std::uint64_t w = whole();; w = whole()) {
      if (w != LEFT) return w;
      if (lo < mid) {
        ++lo;
        continue;
      }
      front[i] = magnitude(x[i]);
      for (std::uint64_t k = i; k-- > mid;) front[k] = lcm_of(magnitude(x[k]), front[k + 1]);
      mid = i + 1, back = 1;
    }
  }
};

}  // namespace

std::optional<Result<Data>> lcm_prefix_scan(std::span<const std::int64_t> x, bool tolerant, const rules::Tol& tol,
                                            Span span) {
  const std::uint64_t n = x.size();
  for (std::int64_t v : x)
    if (v == INT64_MIN) return std::nullopt;
  // Per k, over x[0 .. k - 1]: the last zero (n when none), the largest magnitude after it,
  // and whether an odd number of elements are negative.
  std::vector<std::uint64_t> zero(n + 1, n), most(n + 1, 0);
  std::vector<std::uint8_t> odd(n + 1, 0);
  for (std::uint64_t k = 0; k < n; ++k) {
    const bool z = x[k] == 0;
    zero[k + 1] = z ? k : zero[k];
    most[k + 1] = z ? 0 : std::max(most[k], magnitude(x[k]));
    odd[k + 1] = odd[k] ^ (x[k] < 0);
  }
  auto negated = [&](std::uint64_t from, std::uint64_t to) { return (odd[to] ^ odd[from]) != 0; };

  // The float steps of a prefix from v, with x[0 .. k - 1] still to fold in.
  Walks walks(n);
  auto rest = [&](double v0, std::uint64_t k0) {
    return walks.finish(v0, k0, [&](double& v, std::uint64_t& k) {
      if (v == 0) {  // every later step is an integer one on 0
        v = 0.0, k = 0;
        return true;
      }
      const std::uint64_t z = zero[k] == n ? 0 : zero[k] + 1;  // the elements after the last zero
      if (z < k && lcm_keeps(tolerant, tol, v, double(most[k]))) {
        if (negated(z, k)) v = -v;
        k = z;
        return true;
      }
      const auto r = lcm_gcd_real(true, tolerant, tol, double(x[k - 1]), v);
      if (!r) return false;
      v = *r;
      --k;
      return true;
    });
  };

  Window w{x, std::vector<std::uint64_t>(n)};
  std::vector<std::int64_t> whole(n);
  std::vector<double> real;  // from the first prefix that leaves 64 bits
  std::uint64_t start = 0;   // after the last zero met
  for (std::uint64_t i = 0; i < n; ++i) {
    limits::poll_work(1);
    std::int64_t ints = 0;
    std::optional<double> floats;
    if (x[i] == 0) {
      start = i + 1;
      w.restart(start);
    } else {
      const std::uint64_t l = w.push(i);
      const bool neg = negated(w.lo, i + 1);
      if (w.lo == 0) {
        ints = neg ? -std::int64_t(l) : std::int64_t(l);
      } else if (w.lo > start) {
        const std::uint64_t j = w.lo - 1;  // the step that leaves 64 bits
        floats = rest(lcm_gcd_wide(true, tolerant, x[j], neg ? -std::int64_t(l) : std::int64_t(l)), j);
        if (!floats) return Result<Data>(fail(ErrorKind::Domain, "LCM/GCD needs finite values", span));
      }  // else the fold meets the zero before it leaves 64 bits
    }
    if (floats && real.empty()) {
      real.reserve(n);
      for (std::uint64_t k = 0; k < i; ++k) real.push_back(double(whole[k]));
    }
    if (!real.empty()) real.push_back(floats ? *floats : double(ints));
    else whole[i] = ints;
  }
  if (real.empty()) return Result<Data>(Data(std::move(whole)));
  return Result<Data>(Data(std::move(real)));
}

}  // namespace vorn::verb
