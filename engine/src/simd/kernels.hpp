#pragma once
// The table of per-level kernels. Every source under simd/kernels/ is compiled once per level
// (baseline, v2, v3, v4) with that level's instruction sets, inside vorn::simd::<level>, and
// each build fills its own TABLE. The builds include this header too, so it holds plain types
// and declarations only: nothing here may be compiled for one level and linked into another.
#include <cstdint>

namespace vorn::simd {

// The operation of a fold; the values are those of the scalar dyads.
enum class FoldOp : std::uint8_t { Add = 0, Mul = 2, Min = 5, Max = 6 };

// A fold's accumulator, and whether every step succeeded.
struct FoldI64 {
  std::int64_t acc;
  bool ok;
};
struct FoldF64 {
  double acc;
  bool ok;
};

struct Kernels {
  // Flat folds of n >= 1 elements with the lane grouping: strictly right to left below 64
  // elements; from 64, eight lanes seeded with the last eight elements take the blocks of
  // eight from the end down to the block at n mod 8 (lane j gets x op lane j), the lanes
  // meet from the right, then the first n mod 8 elements follow one by one. Booleans are
  // read as 0 and 1 into 64-bit integers. ok is false when an integer step overflows or a
  // float sum or product is NaN; minimum and maximum never fail, and skip NaN elements.
  FoldI64 (*fold_lanes_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t n);
  FoldI64 (*fold_lanes_i64)(FoldOp op, const std::int64_t* x, std::uint64_t n);
  FoldF64 (*fold_lanes_f64)(FoldOp op, const double* x, std::uint64_t n);
};

namespace baseline {
extern const Kernels TABLE;
}
namespace v2 {
extern const Kernels TABLE;
}
namespace v3 {
extern const Kernels TABLE;
}
namespace v4 {
extern const Kernels TABLE;
}

// The build of `level`; the baseline build when the processor lacks one of that build's
// features, or for a value that is no level.
const Kernels& kernels_at(std::uint8_t level);
// The build of the chosen level (see simd/level.hpp), choosing it on the first call.
const Kernels& kernels();

}  // namespace vorn::simd
