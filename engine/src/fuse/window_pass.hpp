#pragma once
// The window passes of fused kernels: the windows of one block of positions folded on the
// windowed fold kernel of the CPU level.
#include <cstdint>
#include <span>

namespace vorn::fuse {

// out[i] is the fold with `op` (a scalar dyad code: + 0, * 2, <. 5, >. 6) of values
// a0 + i .. a0 + i + width - 1, the values starting at a multiple of the width in the operand.
// False for any other op (nothing written) and when a double + or * gave NaN or an integer one
// overflowed; the caller then discards the output. Needs width >= 1 and every window inside
// the values.
bool window_pass_f64(std::uint8_t op, std::uint64_t width, std::span<const double> values, std::uint64_t a0,
                     std::span<double> out);
bool window_pass_i64(std::uint8_t op, std::uint64_t width, std::span<const std::int64_t> values, std::uint64_t a0,
                     std::span<std::int64_t> out);

}  // namespace vorn::fuse
