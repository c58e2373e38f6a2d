#pragma once
// WGSL compute shaders from fused kernels: one module per kernel, broadcast marks and
// precision, with a "map" entry and, for a kernel that folds, a "reduce" entry. Pure text
// work: equal arguments give equal bytes, which is what the backend's caches key on.
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "device/mod/device.hpp"
#include "fuse/kernel.hpp"

namespace vorn::device::codegen {

using device::Precision;

// Threads per workgroup in both entries; the reduce entry folds its lanes pairwise from half of it.
inline constexpr std::uint32_t WORKGROUP = 256;

// The part of a kernel that has no shader form ("^", "a running fold", ...).
struct NoForm {
  std::string name;
};

// The module text, or the name of the first part that has no shader form. `broadcast` holds
// one mark per kernel input: true reads the input's single value at every element.
std::expected<std::string, NoForm> wgsl(const fuse::FusedKernel& kernel, const std::vector<bool>& broadcast,
                                        Precision p);

// The shortest literal that reads back as `v`, with the precision's suffix ("lf" or "f").
std::string lit(double v, Precision p);

// The WGSL element type: "f64" or "f32".
const char* type_name(Precision p);

// `count` little-endian elements of the precision, widened to 64-bit floats. Fewer bytes than
// that is a broken invariant: the backend hands back exactly what was asked for.
std::vector<double> from_bytes(std::span<const std::uint8_t> bytes, Precision p, std::uint64_t count);

}  // namespace vorn::device::codegen
