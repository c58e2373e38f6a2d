#pragma once
// The WebGPU backend: adapters of the process-wide instance, the one shared device, buffers
// that hold uploaded values, and runs of WGSL compute shaders over them.
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "device/gpu/api.hpp"
#include "device/mod/device.hpp"

namespace vorn::device::gpu {

// A place to look for the WebGPU library before the dynamic linker's own search; only hints
// given before the library is first needed count.
void add_library_hint(std::string path);

// The loaded library's entry points, or none when no library could be loaded (tried once).
const wg::Api* api();
// Whether the library was loaded; else whether no file of it was found, or the one found is a
// release whose layouts this build does not declare.
enum class Library { Loaded, Missing, Unusable };
Library library();

// The process-wide instance, made once; none without a library or when it cannot be made.
wg::Instance instance();

DeviceInfo describe(wg::Adapter adapter);
// One entry per adapter of the instance, for every graphics back end; empty without one.
std::vector<DeviceInfo> enumerate();

class Gpu;
// Opens the preferred adapter's device; none without an adapter or when the device is refused.
std::shared_ptr<const Gpu> open();
// The process-wide device, opened on first need; a failure is kept and never retried.
std::shared_ptr<const Gpu> shared();

// A storage buffer holding uploaded values.
struct Buffer final : Handle {
  Buffer(const Gpu* owner, wg::Buffer buffer, std::uint64_t size) : owner(owner), buffer(buffer), size(size) {}
  ~Buffer() override;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const Gpu* owner;
  wg::Buffer buffer;
  std::uint64_t size;  // bytes, a multiple of 8
};

class Gpu final : public Backend {
 public:
  Gpu(DeviceInfo info, wg::Device device, wg::Queue queue) : info_(std::move(info)), device_(device), queue_(queue) {}
  ~Gpu() override;
  Gpu(const Gpu&) = delete;
  Gpu& operator=(const Gpu&) = delete;

  const DeviceInfo& info() const override { return info_; }
  std::expected<HandleRef, DeviceError> upload(std::span<const double> values, Precision p) const override;
  std::expected<std::vector<std::uint8_t>, DeviceError> dispatch(const DispatchRequest& r) const override;

  // Compiled modules and built pipelines so far.
  std::pair<std::size_t, std::size_t> cached() const;

 private:
  struct Module;
  struct Pipe;
  std::expected<std::shared_ptr<const Pipe>, DeviceError> pipeline(std::string_view wgsl, std::string_view entry) const;
  std::expected<std::vector<std::uint8_t>, DeviceError> run(const Pipe& pipe, const DispatchRequest& r) const;
  // Runs `make` inside a validation error scope; the caught error's text, if any.
  template <class F>
  std::optional<std::string> scoped(F&& make) const;

  DeviceInfo info_;
  wg::Device device_;
  wg::Queue queue_;
  // The library keeps one stack of error scopes per device, so scoped work takes turns.
  mutable std::mutex scope_mu_;
  mutable std::mutex shaders_mu_;
  mutable std::unordered_map<std::string, std::shared_ptr<const Module>> shaders_;
  mutable std::mutex pipelines_mu_;
  mutable std::map<std::pair<std::string, std::string>, std::shared_ptr<const Pipe>> pipelines_;
};

}  // namespace vorn::device::gpu
