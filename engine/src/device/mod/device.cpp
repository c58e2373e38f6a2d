#include "device/mod/device.hpp"

#include "extensions/extensions.hpp"

namespace vorn::device {

std::optional<Precision> precision_from_name(std::string_view name) {
  std::string n(extensions::trim_unicode(name));
  for (char& c : n)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (n == "f64" || n == "double") return Precision::F64;
  if (n == "f32" || n == "float" || n == "single") return Precision::F32;
  return std::nullopt;
}

const char* precision_name(Precision p) { return p == Precision::F64 ? "f64" : "f32"; }

// This build opens no WebGPU adapter: every device is the plain CPU path.
std::optional<Device> Device::default_gpu() { return std::nullopt; }

std::vector<DeviceInfo> available() { return {}; }

std::optional<DeviceInfo> Device::info() const { return std::nullopt; }

std::expected<Array, DeviceError> Device::upload(const Array& a) const { return a; }

bool Device::holds(const Array&) const { return false; }

}  // namespace vorn::device
