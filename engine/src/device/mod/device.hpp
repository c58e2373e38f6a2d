#pragma once
// A compute device: an optional backend (none is the plain CPU path) and a float precision; the
// upload of arrays whose elements then stay resident on it; the words saying why a fused kernel
// handed to a device ran on the CPU.
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "array/array.hpp"

namespace vorn::device {

enum class Precision : std::uint8_t { F64, F32 };

// The precision named by "f64"/"double" or "f32"/"float"/"single", trimmed and ASCII lower-cased.
std::optional<Precision> precision_from_name(std::string_view name);
const char* precision_name(Precision p);
inline std::uint64_t elem_size(Precision p) { return p == Precision::F64 ? 8 : 4; }

struct DeviceInfo {
  std::string name;
  std::string backend;
  std::string kind;  // "other", "integrated GPU", "discrete GPU", "virtual GPU" or "CPU"
  bool has_f64 = false;
  std::uint32_t max_groups = 0;  // workgroups one dispatch launches along x; 0 when unknown
};

// A device failure: one message, shown unchanged.
struct DeviceError {
  std::string message;
  const std::string& text() const { return message; }
};

// One backend buffer; the backend that made it knows what it holds.
struct Handle {
  virtual ~Handle() = default;
};
using HandleRef = std::shared_ptr<const Handle>;

// The stretch of an input buffer a dispatch reads: `count` elements from `first`; a count of 0
// reads the whole buffer.
struct InputView {
  std::uint64_t first = 0;
  std::uint64_t count = 0;
};

// One compute-shader run.
struct DispatchRequest {
  std::string_view wgsl;
  std::string_view entry;  // "map" or "reduce"
  std::vector<const Handle*> inputs;  // one per kernel input, in input order
  std::uint64_t out_len = 0;
  std::uint64_t elem_size = 8;
  std::uint32_t n = 0;
  std::uint32_t stride = 0;
  std::uint32_t groups = 0;
  std::vector<InputView> views;  // one per input, or none: every input whole
};

struct Backend {
  virtual ~Backend() = default;
  virtual const DeviceInfo& info() const = 0;
  virtual std::expected<HandleRef, DeviceError> upload(std::span<const double> values, Precision p) const = 0;
  // Exactly out_len × elem_size bytes of output.
  virtual std::expected<std::vector<std::uint8_t>, DeviceError> dispatch(const DispatchRequest& r) const = 0;
};

// The host copy of uploaded values: the array's own elements, in their own kind (the device
// holds them as floats, exactly).
struct Host {
  Data values;
  const void* start() const;
};

// Ties an uploaded array's elements to their device buffer. It owns the array's element
// buffer, so the device buffer lives as long as any array sharing it.
struct Resident {
  Host host;
  HandleRef handle;
  const Backend* backend;  // identity only
  std::uint64_t len;
  Precision precision;
};

// The Resident owning `data`'s buffer, if one does.
const Resident* resident_of(const Data& data);

struct Device {
  std::shared_ptr<const Backend> backend;
  Precision precision = Precision::F64;

  // The process-wide GPU device, opened once; nothing when no adapter could be opened.
  static std::optional<Device> default_gpu();
  Device with_precision(Precision p) const {
    Device d = *this;
    d.precision = p;
    return d;
  }
  std::optional<DeviceInfo> info() const;
  // The array with its elements resident on the device, in their own kind; the CPU path, and
  // integers the device's floats cannot hold exactly, return it unchanged on the host.
  std::expected<Array, DeviceError> upload(const Array& a) const;
  // Whether the elements are this device's resident copy, whole.
  bool holds(const Data& d) const;
  bool holds(const Array& a) const { return holds(a.data); }
};

// Every adapter of the process-wide WebGPU instance; empty without a GPU.
std::vector<DeviceInfo> available();

// Booleans, integers and floats as 64-bit floats; any other kind gives an empty vector.
std::vector<double> as_f64_vec(const Data& d);
// Whether every integer has an exact float of the precision's width.
bool exact_on_device(std::span<const std::int64_t> v, Precision p);

// Why a fused kernel handed to a device ran on the CPU.
struct Refusal {
  enum class Kind : std::uint8_t {
    IntegerChain,
    NotFloat,
    NoShaderF64,
    NoShaderForm,
    Declined,
    NonFinite,
    TooLittleData,
    DeviceRefused,
    SignedZero,
  };
  Kind kind;
  std::string detail;  // the spelling for NoShaderForm, the device's message for DeviceRefused

  std::string reason() const;
};

}  // namespace vorn::device
