#pragma once
// The tolerant floor and ceiling, written once over a policy of steps: one double (`OneDouble`) or
// a vector of doubles in the per-level kernels. The scalar paths, the kernels of every CPU level and
// the quotient of the float residue all round here, so they cannot differ.
#include <cstdint>

#include "rules/tol.hpp"

namespace vorn::rules {

// How a value within the tolerance of a whole number rounds to it.
enum RoundRule : int {
  SMALLER = 0,  // J: within ct times the smaller magnitude of the value and that whole number
  SHIFT = 1,    // APL "shift": the value moved by ct, then rounded
  SCALED = 2,   // APL "scaled": within ct times the larger of the value's magnitude and 1
  LARGER = 3,   // APL's residue quotient: within ct, or within ct times the larger magnitude
};

// A double's steps: its whole numbers below and above, its magnitude, and a choice. Always inlined:
// the per-level kernels use them too, and a copy compiled for one level must never serve another.
struct OneDouble {
  using F = double;
  [[gnu::always_inline]] static double floor(double v) { return __builtin_floor(v); }
  [[gnu::always_inline]] static double ceil(double v) { return __builtin_ceil(v); }
  [[gnu::always_inline]] static double abs(double v) { return __builtin_fabs(v); }
  [[gnu::always_inline]] static double pick(bool c, double a, double b) { return c ? a : b; }
};

// The floor of x (ceiling: Up) under the rule. Every value is computed and then chosen, so a vector
// policy has no branch. The whole number on the far side is one step from the near one unless x is
// whole (or beyond 2^52, where every float is, or not finite).
template <bool Up, int Rule, class S>
[[gnu::always_inline]] inline typename S::F tol_round(typename S::F x, double ct) {
  using F = typename S::F;
  const F near = Up ? S::floor(x) : S::ceil(x);
  const auto whole = near == x;
  const F far = S::pick(whole, x, Up ? near + 1.0 : near - 1.0);
  const F gap = S::abs(x - near);
  if constexpr (Rule == SMALLER) {
    const F ax = S::abs(x), an = S::abs(near);
    const F m = S::pick(x != x, an, S::pick(ax < an, ax, an));
    return S::pick(whole | (ct * m > gap), near, far);
  } else if constexpr (Rule == SCALED) {
    const F ax = S::abs(x);
    return S::pick(gap <= ct * S::pick(ax > 1.0, ax, F{} + 1.0), near, far);
  } else if constexpr (Rule == LARGER) {
    const F ax = S::abs(x), an = S::abs(near);
    const F m = S::pick(x != x, an, S::pick(ax > an, ax, an));
    return S::pick((gap <= ct) | (gap < ct * m), near, far);
  } else {
    return Up ? S::ceil(x - ct) : S::floor(x + ct);
  }
}

// The rule of ⌊ and ⌈ (and J's <. and >.) under a tolerance record.
inline int round_rule(const Tol& t) { return t.by_smaller ? SMALLER : t.floor_rule == 1 ? SCALED : SHIFT; }

inline double tol_floor(double x, const Tol& t) {
  switch (round_rule(t)) {
    case SMALLER: return tol_round<false, SMALLER, OneDouble>(x, t.ct);
    case SCALED: return tol_round<false, SCALED, OneDouble>(x, t.ct);
    default: return tol_round<false, SHIFT, OneDouble>(x, t.ct);
  }
}

inline double tol_ceil(double x, const Tol& t) {
  switch (round_rule(t)) {
    case SMALLER: return tol_round<true, SMALLER, OneDouble>(x, t.ct);
    case SCALED: return tol_round<true, SCALED, OneDouble>(x, t.ct);
    default: return tol_round<true, SHIFT, OneDouble>(x, t.ct);
  }
}

}  // namespace vorn::rules
