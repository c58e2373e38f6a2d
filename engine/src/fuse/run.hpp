#pragma once
// Running a fused kernel, as the interpreter does for a fused node: on the device or the CPU,
// why it declined, and the words the explanation uses for it. Nothing here reads the program
// tree; the way back to the plain chain when a kernel declines is the node's own (fuse/fuse.hpp).
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "device/mod/device.hpp"
#include "fuse/kernel.hpp"

namespace vorn::fuse {

// The kernel's result, or none when it declines, with where it ran. `over`, when given, is one of
// the inputs, a temporary nothing else holds: on the CPU a map may write its answer over it, and
// when the kernel then declines it may have been written in part (make it again before the way
// back).
std::pair<std::optional<Array>, Placement> eval_on(const device::Device* device, const FusedKernel& kernel,
                                                   const std::vector<Array>& inputs, Array* over = nullptr);
// Why the kernel declined: 0 to 5, or 7 for a NaN on a float chain.
std::uint8_t decline_reason(const FusedKernel& kernel, const std::vector<Array>& inputs);
// The node's value from the value of its fallback tree.
Array fallback_finish(const FusedKernel& kernel, Array value);

// A condensed description of a kernel, for the explanation.
struct Summary {
  std::optional<std::uint64_t> window;
  std::vector<std::string> ops;
  std::uint64_t op_count = 0;
  std::optional<std::string> reduce;
  bool tally = false;
  std::uint64_t lets = 0;
  std::uint64_t scans = 0;
  std::uint64_t block = 8192;

  std::string text() const;
};
Summary summary(const FusedKernel& kernel);

}  // namespace vorn::fuse
