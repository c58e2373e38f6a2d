#pragma once
// A compute device: an optional backend (none is the plain CPU path) and a float precision.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"

namespace vorn::device {

struct Backend;  // the GPU layer's operations

enum class Precision : std::uint8_t { F64, F32 };

// The precision named by "f64"/"double" or "f32"/"float"/"single", trimmed and ASCII lower-cased.
std::optional<Precision> precision_from_name(std::string_view name);
const char* precision_name(Precision p);

struct DeviceInfo {
  std::string name;
  std::string backend;
  std::string kind;  // "other", "integrated GPU", "discrete GPU", "virtual GPU" or "CPU"
  bool has_f64 = false;
};

// A device failure: one message, shown unchanged.
struct DeviceError {
  std::string message;
};

struct Device {
  std::shared_ptr<Backend> backend;
  Precision precision = Precision::F64;

  // The process-wide GPU device, opened once; nothing when no adapter could be opened.
  static std::optional<Device> default_gpu();
  Device with_precision(Precision p) const {
    Device d = *this;
    d.precision = p;
    return d;
  }
  std::optional<DeviceInfo> info() const;
  // The array with its elements resident on the device; the CPU path returns it unchanged.
  std::expected<Array, DeviceError> upload(const Array& a) const;
  // Whether the array carries this device's copy of its elements.
  bool holds(const Array& a) const;
};

// Every adapter of the process-wide WebGPU instance; empty without a GPU.
std::vector<DeviceInfo> available();

}  // namespace vorn::device
