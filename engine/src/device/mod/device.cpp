/*
 * Places arrays on a device while keeping their host elements usable. An upload hands the backend
 * the values as doubles, then returns an array whose buffer is a foreign one owned by a Resident,
 * which holds both the host elements and the device handle. Later queries recover that Resident
 * from the buffer's owner, so residency travels with the array data and needs no separate table.
 * The remaining functions parse precision names, pass adapter queries to the GPU code and put
 * refusals into words.
 */
#include "device/mod/device.hpp"

#include <bit>
#include <cmath>

#include "device/gpu/gpu.hpp"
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

const void* Host::start() const {
  const void* p = nullptr;
  values.visit([&]<class T>(const array::Buf<T>& b) { p = b.as_slice().data(); });
  return p;
}

namespace {

// The deleter type marks a Resident among the owners of foreign element buffers.
struct ResidentDeleter {
  void operator()(const Resident* r) const { delete r; }
};

}  // namespace

const Resident* resident_of(const Data& data) {
  const Resident* found = nullptr;
  data.visit([&]<class T>(const array::Buf<T>& buf) {
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
      const auto* f = std::get_if<typename array::Buf<T>::Foreign>(&buf.repr());
      // std::get_deleter gives a non-null answer only when the owner was created with this deleter
      // type, so the cast below is reached only for a real Resident. The type test on T comes
      // first because uploads only produce these three element types.
      if (!f || !f->owner || !std::get_deleter<ResidentDeleter>(f->owner)) return;
      const auto* r = static_cast<const Resident*>(f->owner.get());
      // A view that starts elsewhere in the host copy is not the resident buffer.
      if (f->ptr == r->host.start()) found = r;
    }
  });
  return found;
}

// The precision starts as F64 without consulting has_f64; with_precision gives a copy set to F32.
std::optional<Device> Device::default_gpu() {
  auto gpu = gpu::shared();
  if (!gpu) return std::nullopt;
  return Device{std::move(gpu), Precision::F64};
}

std::vector<DeviceInfo> available() { return gpu::enumerate(); }

std::optional<DeviceInfo> Device::info() const {
  if (!backend) return std::nullopt;
  return backend->info();
}

// The cast rounds integers that need more than 53 significant bits, so upload screens them with
// exact_on_device first.
std::vector<double> as_f64_vec(const Data& d) {
  std::vector<double> out;
  d.visit([&]<class T>(const array::Buf<T>& b) {
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) {
      std::span<const T> v = b.as_slice();
      out.reserve(v.size());
      for (T x : v) out.push_back(static_cast<double>(x));
    }
  });
  return out;
}

bool exact_on_device(std::span<const std::int64_t> v, Precision p) {
  const unsigned digits = p == Precision::F64 ? 53 : 24;
  for (std::int64_t x : v) {
    // Negating in unsigned arithmetic gives the smallest int64 its magnitude of 2^63 without
    // signed overflow.
    const std::uint64_t m = x < 0 ? 0 - static_cast<std::uint64_t>(x) : static_cast<std::uint64_t>(x);
    // Trailing zero bits go into the exponent, so only the digits left after stripping them must
    // fit. For F32, 16777218 strips to 8388609, which has 24 bits and passes, while 16777217 is
    // odd with 25 bits and fails. Zero is tested first, since its 64 trailing zeros would make the
    // shift undefined.
    if (m != 0 && (m >> std::countr_zero(m)) >> digits != 0) return false;
  }
  return true;
}

std::expected<Array, DeviceError> Device::upload(const Array& a) const {
  if (!backend) return a;
  Array src = a.sparse ? a.densified() : a;
  src = src.to_row_major();
  const DataKind k = src.kind();
  if (k != DataKind::Bool && k != DataKind::I64 && k != DataKind::F64)
    return std::unexpected(DeviceError{"only boolean, integer and float arrays can be uploaded"});
  // Rounded on the device, such integers would give other answers there than here: they stay
  // on the host, whole.
  if (k == DataKind::I64 && !exact_on_device(src.data.view<std::int64_t>(), precision)) return src;
  // Declared outside the branch because `values` may point into it until the backend upload has
  // finished; floats are passed straight from `src` instead.
  std::vector<double> converted;
  std::span<const double> values;
  if (k == DataKind::F64) {
    values = src.data.view<double>();
  } else {
    converted = as_f64_vec(src.data);
    values = converted;
  }
  auto handle = backend->upload(values, precision);
  if (!handle) return std::unexpected(std::move(handle.error()));
  const std::uint64_t len = values.size();
  std::shared_ptr<const Resident> owner(
      new Resident{Host{src.data}, std::move(*handle), backend.get(), len, precision}, ResidentDeleter{});
  // The view is of the owner's own copy: a short array's elements live inside the array value.
  Data data = owner->host.values.visit([&]<class T>(const array::Buf<T>& b) -> Data {
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>)
      return Data(array::Buf<T>::foreign(std::shared_ptr<const void>(owner), b.as_slice().data(), len));
    else
      invariant("an upload of another kind");
  });
  return Array(src.shape, std::move(data));
}

bool Device::holds(const Data& d) const {
  if (!backend) return false;
  const Resident* r = resident_of(d);
  // resident_of compares only the start address, so the length test is what rejects a shorter view
  // from the same start: 4 elements of a 10-element upload are not held. The precision test keeps
  // an F64 upload from counting as held by an F32 copy of the same device.
  return r && r->backend == backend.get() && r->precision == precision && r->len == d.len();
}

std::string Refusal::reason() const {
  switch (kind) {
    case Kind::IntegerChain: return "the chain computes in 64-bit integers";
    case Kind::NotFloat: return "the chain's result is not a float array";
    case Kind::NoShaderF64: return "this adapter has no f64 in shaders; pass precision=\"f32\" to run anyway";
    case Kind::NoShaderForm: return "`" + detail + "` has no shader form here";
    case Kind::Declined: return "the fused kernel declined these inputs";
    case Kind::NonFinite: return "the answer holds an infinity or a NaN, which the dialect's rules read";
    case Kind::TooLittleData: return "there is too little data to pay for a dispatch";
    case Kind::DeviceRefused: return "the device refused: " + detail;
    case Kind::SignedZero: return "the answer holds a zero, whose sign the device may not keep";
  }
  return {};
}

}  // namespace vorn::device
