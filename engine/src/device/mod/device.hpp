#pragma once
// A compute device: an optional backend (none is the plain CPU path) and a float precision.
#include <cstdint>
#include <memory>

namespace vorn::device {

struct Backend;  // the GPU layer's operations

enum class Precision : std::uint8_t { F64, F32 };

struct Device {
  std::shared_ptr<Backend> backend;
  Precision precision = Precision::F64;
};

}  // namespace vorn::device
