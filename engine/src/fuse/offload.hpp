#pragma once
// The device's offer of a fused kernel: the checks that decide whether a deployed device
// computes it, the shader and the grid, the dispatch, and the check of what comes back.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "device/mod/device.hpp"
#include "fuse/kernel.hpp"

namespace vorn::fuse {

// Below this many elements a dispatch costs more than it saves.
inline constexpr std::uint64_t DEVICE_MIN = 524288;
// Partials a reduce reads back at most.
inline constexpr std::uint32_t REDUCE_GROUPS = 1024;

// The launch of one entry over n elements; none when n does not fit the grid's 32-bit count.
struct Grid {
  std::uint64_t out_len = 0;
  std::uint32_t n = 0, stride = 0, groups = 0;
};
std::optional<Grid> map_grid(std::uint64_t n);
std::optional<Grid> reduce_grid(std::uint64_t n);

// What the device computed, with the rules under which its answer stands in for the CPU's
// (empty when it is the CPU's own).
struct Offloaded {
  Array value;
  std::string rule;
};

// The device's answer for the kernel over the inputs (already in one layout), or why the
// CPU must compute it. Never fails otherwise; buffers it uploads are gone when it returns.
std::expected<Offloaded, device::Refusal> offload(const device::Device& dev, const FusedKernel& k,
                                                  const std::vector<Array>& inputs);

}  // namespace vorn::fuse
