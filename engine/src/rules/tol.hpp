#pragma once
#include <cstdint>

namespace vorn::rules {

// The tolerance record carried to every comparison and float kernel.
struct Tol {
  double ct = 0.0;
  bool by_smaller = false;      // scale by the smaller magnitude (J) instead of the larger (APL)
  std::uint8_t floor_rule = 0;  // 0 "shift", 1 "scaled"

  // y modulo x within the tolerance, J's rule when by_smaller is set and APL's otherwise;
  // never fails: a NaN goes back to the caller.
  double residue(double x, double y) const;
};

}  // namespace vorn::rules
