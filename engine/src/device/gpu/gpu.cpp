/*
 * Runs WGSL compute kernels on a GPU through WebGPU and reads the results back into host memory.
 * Opening requests an adapter and makes a device from it, and one such object is shared by the
 * process. Uploads turn host doubles into storage buffers; a dispatch checks its handles, finds or
 * compiles the pipeline, then records, submits and waits. Callback answers travel through Pending
 * slots, while validation errors are collected by scoped, which holds one lock around the work it
 * is given. Modules and pipelines are cached by shader text, each cache behind its own mutex.
 */
#include "device/gpu/gpu.hpp"
#include "device/gpu/quiet.hpp"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace vorn::device::gpu {

namespace {

// A callback's outcome, shared with the callback, which may run after the waiter gave up.
template <class T>
struct Pending {
  struct Slot {
    std::mutex mu;
    std::optional<T> value;
  };
  std::shared_ptr<Slot> slot = std::make_shared<Slot>();

  // Allocates an extra reference to the slot for the callback to own, which keeps the slot alive
  // if the waiter leaves first. Each call has to be matched by exactly one put, so call it once
  // per request.
  void* user() const { return new std::shared_ptr<Slot>(slot); }
  static void put(void* user, T v) {
    auto* s = static_cast<std::shared_ptr<Slot>*>(user);
    {
      // The inner block ends the lock before the delete below. That reference may be the last one,
      // and deleting it would otherwise destroy a mutex that is still held.
      std::lock_guard lock((*s)->mu);
      (*s)->value = std::move(v);
    }
    delete s;
  }
  std::optional<T> get() const {
    std::lock_guard lock(slot->mu);
    return slot->value;
  }
};

struct AdapterAnswer {
  std::uint32_t status;
  wg::Adapter adapter;
};
struct DeviceAnswer {
  std::uint32_t status;
  wg::Device device;
};
struct ScopeAnswer {
  std::uint32_t status;
  std::uint32_t type;
  std::string message;
};
struct MapAnswer {
  std::uint32_t status;
  std::string message;
};

void on_adapter(std::uint32_t status, wg::Adapter adapter, wg::Text, void* u, void*) {
  Pending<AdapterAnswer>::put(u, {status, adapter});
}
void on_device(std::uint32_t status, wg::Device device, wg::Text, void* u, void*) {
  Pending<DeviceAnswer>::put(u, {status, device});
}
// The message is copied at once, because the library's text is valid only while the callback runs.
void on_scope(std::uint32_t status, std::uint32_t type, wg::Text message, void* u, void*) {
  Pending<ScopeAnswer>::put(u, {status, type, wg::to_string(message)});
}
void on_map(std::uint32_t status, wg::Text message, void* u, void*) {
  Pending<MapAnswer>::put(u, {status, wg::to_string(message)});
}
// Receives errors that no error scope caught. There is no waiter to hand them to, so they are only
// printed.
void on_uncaptured(const wg::Device*, std::uint32_t, wg::Text message, void*, void*) {
  write_error_line("ririvud: the device reported an error: " + wg::to_string(message) + "\n");
}

// Answers that have not come with the call itself are fetched by processing the instance's events.
template <class T>
std::optional<T> settle(const Pending<T>& p) {
  // Makes one attempt and does not wait: an answer already present is returned, otherwise events
  // are processed once and the slot is read again. An empty result means that the request is still
  // unanswered.
  if (auto v = p.get()) return v;
  if (wg::Instance inst = instance()) api()->wgpuInstanceProcessEvents(inst);
  return p.get();
}

// Rounds a byte count up to a multiple of 8, with 8 as the minimum: 0 gives 8, 8 stays 8 and 12
// gives 16. WebGPU wants sizes in multiples of 4 for copies and mapping, and refuses empty
// bindings, so zero-length arrays still get a real buffer.
std::uint64_t round8(std::uint64_t b) { return (std::max<std::uint64_t>(b, 8) + 7) / 8 * 8; }

// Round to nearest, ties to even; beyond the 32-bit range an infinity.
float to_f32(double x) {
  // Half a unit in the last place above the largest float: from there on the rounding overflows.
  constexpr double EDGE = static_cast<double>(FLT_MAX) + 0x1p103;
  // Replaces every NaN, whatever its sign or payload, with one quiet NaN. It comes first because
  // both comparisons below are false for a NaN.
  if (std::isnan(x)) return std::numeric_limits<float>::quiet_NaN();
  // EDGE is 2^128 - 2^103, halfway between the largest float, 2^128 - 2^104, and 2^128. A tie goes
  // to the even side, which is the upper one, so EDGE itself already becomes infinity.
  if (x >= EDGE) return std::numeric_limits<float>::infinity();
  if (x <= -EDGE) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(x);
}

// Releases a library object on every path out of a scope.
template <class T, void (*wg::Api::*Release)(T)>
struct Owned {
  T obj = nullptr;
  Owned() = default;
  explicit Owned(T o) : obj(o) {}
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  ~Owned() {
    if (obj) (api()->*Release)(obj);
  }
};

wg::BufferDescriptor buffer_desc(const char* label, wg::Flags usage, std::uint64_t size, bool mapped) {
  return {nullptr, wg::text(label), usage, size, mapped ? 1u : 0u};
}

const char* backend_name(std::uint32_t t) {
  switch (t) {
    case wg::API_VULKAN: return "vulkan";
    case wg::API_METAL: return "metal";
    case wg::API_D3D12: return "dx12";
    case wg::API_GL:
    case wg::API_GLES: return "gl";
    case wg::API_WEBGPU: return "webgpu";
    default: return "noop";
  }
}

const char* kind_name(std::uint32_t t) {
  switch (t) {
    case wg::ADAPTER_DISCRETE: return "discrete GPU";
    case wg::ADAPTER_INTEGRATED: return "integrated GPU";
    case wg::ADAPTER_CPU: return "CPU";
    default: return "other";
  }
}

}  // namespace

// Created on first use and then kept for the life of the process. Null, when the library is not
// available or gives no instance, is remembered too, so later calls do not try again.
wg::Instance instance() {
  static const wg::Instance INSTANCE = [] {
    const wg::Api* a = api();
    if (!a) return wg::Instance{nullptr};
    MutedStderr quiet;
    return a->wgpuCreateInstance(nullptr);
  }();
  return INSTANCE;
}

// Only borrows the adapter; releasing it stays with the caller. It needs a loaded library, since
// the table is dereferenced unchecked. If the limits cannot be read, max_groups keeps its default.
DeviceInfo describe(wg::Adapter adapter) {
  const wg::Api& a = *api();
  DeviceInfo d;
  wg::AdapterInfo info{};
  if (a.wgpuAdapterGetInfo(adapter, &info) == wg::STATUS_SUCCESS) {
    d.name = wg::to_string(info.device);
    d.backend = backend_name(info.backend);
    d.kind = kind_name(info.adapter_type);
    // Frees the texts inside info, so the name has to be copied before this point.
    a.wgpuAdapterInfoFreeMembers(info);
  } else {
    d.backend = "noop";
    d.kind = "other";
  }
  d.has_f64 = a.wgpuAdapterHasFeature(adapter, wg::FEATURE_SHADER_F64) != 0;
  wg::Limits limits{};
  if (a.wgpuAdapterGetLimits(adapter, &limits) == wg::STATUS_SUCCESS) d.max_groups = limits.workgroups_per_dimension;
  return d;
}

std::vector<DeviceInfo> enumerate() {
  wg::Instance inst = instance();
  if (!inst) return {};
  const wg::Api& a = *api();
  wg::EnumerateOptions opts{nullptr, wg::ALL_BACKENDS};
  std::vector<wg::Adapter> adapters;
  {
    MutedStderr quiet;
    // The first call, with no array, only returns the count. The second fills the array, and the
    // smaller of the two counts is kept, so a list that shrank in between leaves no unfilled
    // entries and one that grew is not read past the array.
    adapters.resize(a.wgpuInstanceEnumerateAdapters(inst, &opts, nullptr));
    if (!adapters.empty())
      adapters.resize(std::min(adapters.size(), a.wgpuInstanceEnumerateAdapters(inst, &opts, adapters.data())));
  }
  if (adapters.empty()) return {};
  std::vector<DeviceInfo> out;
  for (wg::Adapter ad : adapters) {
    if (!ad) continue;
    out.push_back(describe(ad));
    a.wgpuAdapterRelease(ad);
  }
  return out;
}

// Returns null when any step fails: no instance, no adapter, no limits or no device. The adapter
// reference is dropped on return, while the device and its queue pass to the new Gpu.
std::shared_ptr<const Gpu> open() {
  wg::Instance inst = instance();
  if (!inst) return nullptr;
  const wg::Api& a = *api();
  wg::AdapterOptions opts{nullptr, wg::FEATURE_LEVEL_CORE, wg::POWER_HIGH_PERFORMANCE, 0, 0, nullptr};
  Pending<AdapterAnswer> got;
  std::optional<AdapterAnswer> ans;
  {
    MutedStderr quiet;
    a.wgpuInstanceRequestAdapter(inst, &opts, {nullptr, wg::CALLBACK_ALLOW_SPONTANEOUS, on_adapter, got.user(), nullptr});
    ans = settle(got);
  }
  if (!ans || ans->status != wg::STATUS_SUCCESS || !ans->adapter) return nullptr;
  Owned<wg::Adapter, &wg::Api::wgpuAdapterRelease> adapter(ans->adapter);

  DeviceInfo info = describe(adapter.obj);
  wg::Limits limits{};
  if (a.wgpuAdapterGetLimits(adapter.obj, &limits) != wg::STATUS_SUCCESS) return nullptr;
  const std::uint32_t f64 = wg::FEATURE_SHADER_F64;
  wg::DeviceDescriptor desc{};
  desc.label = wg::text("ririvud");
  // 64-bit float support is requested only where the adapter reports it, since asking for a
  // missing feature makes the device request fail.
  desc.feature_count = info.has_f64 ? 1 : 0;
  desc.features = info.has_f64 ? &f64 : nullptr;
  // Asks for everything the adapter offers. Without this the device would get WebGPU's default
  // limits, which cap buffer and binding sizes lower than many adapters do.
  desc.limits = &limits;
  desc.queue = {nullptr, {nullptr, wg::STRLEN}};
  desc.lost = {nullptr, wg::CALLBACK_ALLOW_SPONTANEOUS, nullptr, nullptr, nullptr};
  desc.uncaptured = {nullptr, on_uncaptured, nullptr, nullptr};
  Pending<DeviceAnswer> dev;
  a.wgpuAdapterRequestDevice(adapter.obj, &desc, {nullptr, wg::CALLBACK_ALLOW_SPONTANEOUS, on_device, dev.user(), nullptr});
  auto d = settle(dev);
  if (!d || d->status != wg::STATUS_SUCCESS || !d->device) return nullptr;
  wg::Queue queue = a.wgpuDeviceGetQueue(d->device);
  return std::make_shared<const Gpu>(std::move(info), d->device, queue);
}

std::shared_ptr<const Gpu> shared() {
  // Never dropped: the device outlives every buffer that arrays still hold at exit.
  static const auto* GPU = new std::shared_ptr<const Gpu>(open());
  return *GPU;
}

Buffer::~Buffer() {
  if (buffer) api()->wgpuBufferRelease(buffer);
}

struct Gpu::Module {
  wg::ShaderModule module;
  ~Module() { api()->wgpuShaderModuleRelease(module); }
};

// Keeps the pipeline together with its bind group layout. The layout is derived from the shader,
// so it fits only bind groups meant for this pipeline.
struct Gpu::Pipe {
  std::shared_ptr<const Module> module;
  wg::Pipeline pipeline;
  wg::BindGroupLayout layout;
  ~Pipe() {
    if (layout) api()->wgpuBindGroupLayoutRelease(layout);
    api()->wgpuComputePipelineRelease(pipeline);
  }
};

Gpu::~Gpu() {
  const wg::Api& a = *api();
  a.wgpuQueueRelease(queue_);
  a.wgpuDeviceRelease(device_);
}

template <class F>
std::optional<std::string> Gpu::scoped(F&& make) const {
  const wg::Api& a = *api();
  std::lock_guard lock(scope_mu_);
  a.wgpuDevicePushErrorScope(device_, wg::ERROR_FILTER_VALIDATION);
  make();
  Pending<ScopeAnswer> got;
  a.wgpuDevicePopErrorScope(device_, {nullptr, wg::CALLBACK_ALLOW_SPONTANEOUS, on_scope, got.user(), nullptr});
  auto ans = settle(got);
  if (!ans) return "the device did not say whether the work was valid";
  if (ans->status != wg::STATUS_SUCCESS) return ans->message.empty() ? "the error scope failed" : ans->message;
  if (ans->type != wg::ERROR_NONE) return ans->message.empty() ? "the device reported an error" : ans->message;
  return std::nullopt;
}

std::expected<HandleRef, DeviceError> Gpu::upload(std::span<const double> values, Precision p) const {
  const wg::Api& a = *api();
  const std::uint64_t w = elem_size(p);
  const std::uint64_t size = round8(values.size() * w);
  auto desc = buffer_desc("ririvud input", wg::BUFFER_STORAGE, size, true);
  wg::Buffer raw = nullptr;
  if (auto err = scoped([&] { raw = a.wgpuDeviceCreateBuffer(device_, &desc); })) {
    // A failed creation can still return a handle, which has to be released even though it is
    // unusable.
    if (raw) a.wgpuBufferRelease(raw);
    return std::unexpected(DeviceError{*err});
  }
  if (!raw) return std::unexpected(DeviceError{"the device made no input buffer"});
  // From here the handle owns the buffer, so the early return below releases it without further
  // code.
  auto handle = std::make_shared<const Buffer>(this, raw, size);
  void* range = a.wgpuBufferGetMappedRange(raw, 0, size);
  if (!range) return std::unexpected(DeviceError{"mapping an input buffer: no mapped range was given"});
  auto* bytes = static_cast<std::uint8_t*>(range);
  // The platform is little-endian, so the host's float bytes are the device's.
  if (p == Precision::F64) {
    // The guard avoids passing memcpy the null pointer that an empty span may hold.
    if (!values.empty()) std::memcpy(bytes, values.data(), values.size() * 8);
  } else {
    for (std::size_t i = 0; i < values.size(); ++i) {
      float f = to_f32(values[i]);
      std::memcpy(bytes + i * 4, &f, 4);
    }
  }
  // The GPU may not use a buffer while it is mapped, so this has to come before any dispatch that
  // binds it.
  a.wgpuBufferUnmap(raw);
  return handle;
}

// Looks up the pipeline by shader text and entry name, then the module by text alone, so a map and
// a reduce entry from one text share a module. Failures are not cached; the same text is compiled
// again on the next call.
std::expected<std::shared_ptr<const Gpu::Pipe>, DeviceError> Gpu::pipeline(std::string_view wgsl,
                                                                           std::string_view entry) const {
  const wg::Api& a = *api();
  {
    std::lock_guard lock(pipelines_mu_);
    auto it = pipelines_.find({std::string(wgsl), std::string(entry)});
    if (it != pipelines_.end()) return it->second;
  }
  std::shared_ptr<const Module> module;
  {
    // Held through compilation, so threads wanting the same text compile it once. The lock of
    // scoped is taken inside this one; code run by scoped must therefore never take shaders_mu_,
    // or two threads could deadlock.
    std::lock_guard lock(shaders_mu_);
    auto it = shaders_.find(std::string(wgsl));
    if (it != shaders_.end()) {
      module = it->second;
    } else {
      wg::WgslSource src{{nullptr, wg::CHAIN_WGSL_SOURCE}, {wgsl.data(), wgsl.size()}};
      wg::ShaderModuleDescriptor desc{&src.chain, wg::text("ririvud kernel")};
      wg::ShaderModule m = nullptr;
      auto err = scoped([&] { m = a.wgpuDeviceCreateShaderModule(device_, &desc); });
      if (err || !m) {
        if (m) a.wgpuShaderModuleRelease(m);
        return std::unexpected(DeviceError{err ? *err : "the device made no shader module"});
      }
      module = std::make_shared<const Module>(m);
      shaders_.emplace(std::string(wgsl), module);
    }
  }
  wg::PipelineDescriptor desc{
      nullptr, wg::text("ririvud kernel"), nullptr, {nullptr, module->module, {entry.data(), entry.size()}, 0, nullptr}};
  wg::Pipeline pl = nullptr;
  wg::BindGroupLayout layout = nullptr;
  auto err = scoped([&] { pl = a.wgpuDeviceCreateComputePipeline(device_, &desc); });
  if (!err && pl) err = scoped([&] { layout = a.wgpuComputePipelineGetBindGroupLayout(pl, 0); });
  if (err || !pl || !layout) {
    if (layout) a.wgpuBindGroupLayoutRelease(layout);
    if (pl) a.wgpuComputePipelineRelease(pl);
    return std::unexpected(DeviceError{err ? *err : "the device made no pipeline"});
  }
  auto pipe = std::make_shared<const Pipe>(module, pl, layout);
  std::lock_guard lock(pipelines_mu_);
  // The mutex was not held while the pipeline was built, so two threads may both build the same
  // one. The later store replaces the earlier, whose caller still holds a valid shared reference.
  pipelines_[{std::string(wgsl), std::string(entry)}] = pipe;
  return pipe;
}

std::expected<std::vector<std::uint8_t>, DeviceError> Gpu::dispatch(const DispatchRequest& r) const {
  // Proves that each handle is a Buffer of this very device, since buffers cannot cross devices.
  // run relies on it when it casts the same handles without a check.
  for (const Handle* h : r.inputs) {
    const auto* b = dynamic_cast<const Buffer*>(h);
    if (!b || b->owner != this) invariant("a handle this backend made");
  }
  auto pipe = pipeline(r.wgsl, r.entry);
  if (!pipe) return std::unexpected(std::move(pipe.error()));
  return run(**pipe, r);
}

std::expected<std::vector<std::uint8_t>, DeviceError> Gpu::run(const Pipe& pipe, const DispatchRequest& r) const {
  const wg::Api& a = *api();
  using OwnedBuffer = Owned<wg::Buffer, &wg::Api::wgpuBufferRelease>;
  const std::uint64_t out_bytes = r.out_len * r.elem_size;
  // Both output buffers get the rounded size, but only out_bytes are returned. Three 4-byte
  // elements are 12 bytes: 16 are bound, copied and mapped, and 12 come back.
  const std::uint64_t out_size = round8(out_bytes);
  auto meta_d = buffer_desc("ririvud meta", wg::BUFFER_UNIFORM | wg::BUFFER_COPY_DST, 16, false);
  auto out_d = buffer_desc("ririvud out", wg::BUFFER_STORAGE | wg::BUFFER_COPY_SRC, out_size, false);
  // A separate buffer is needed because WebGPU allows map-read usage together with
  // copy-destination only, never with storage.
  auto back_d = buffer_desc("ririvud readback", wg::BUFFER_MAP_READ | wg::BUFFER_COPY_DST, out_size, false);
  OwnedBuffer meta, out, back;
  Owned<wg::BindGroup, &wg::Api::wgpuBindGroupRelease> bg;
  Owned<wg::Encoder, &wg::Api::wgpuCommandEncoderRelease> enc;
  Owned<wg::CommandBuffer, &wg::Api::wgpuCommandBufferRelease> cmd;

  // Recording is checked on its own: the library aborts the process when an invalid command
  // buffer is submitted, so a run whose recording failed is never submitted.
  auto recorded = scoped([&] {
    meta.obj = a.wgpuDeviceCreateBuffer(device_, &meta_d);
    out.obj = a.wgpuDeviceCreateBuffer(device_, &out_d);
    back.obj = a.wgpuDeviceCreateBuffer(device_, &back_d);
    if (!meta.obj || !out.obj || !back.obj) return;
    std::uint8_t grid[16] = {};
    std::memcpy(grid, &r.n, 4);
    std::memcpy(grid + 4, &r.stride, 4);
    // The uniform block holds n in bytes 0 to 3, stride in 4 to 7 and zeros after that. A queue
    // write takes effect before any later submission, so the shader sees these values.
    a.wgpuQueueWriteBuffer(queue_, meta.obj, 0, grid, sizeof grid);

    std::vector<wg::BindGroupEntry> entries;
    // Binding 0 is the uniform block, 1 the output, and input k takes k + 2, so the first input is
    // binding 2. The shader has to use the same numbers, and the derived layout contains only
    // bindings that the entry point really uses.
    entries.push_back({nullptr, 0, meta.obj, 0, 16, nullptr, nullptr});
    entries.push_back({nullptr, 1, out.obj, 0, out_size, nullptr, nullptr});
    for (std::size_t k = 0; k < r.inputs.size(); ++k) {
      const auto* b = static_cast<const Buffer*>(r.inputs[k]);
      const InputView v = k < r.views.size() ? r.views[k] : InputView{};
      // A view is given in elements and converted to bytes; a count of zero means the size of the
      // whole buffer.
      const std::uint64_t offset = v.first * r.elem_size, size = v.count ? v.count * r.elem_size : b->size;
      // The offset is tested first so that the subtraction cannot wrap below zero. In a 16-byte
      // buffer with 4-byte elements, first 2 and count 2 give offset 8 and size 8, which fits;
      // count 3 needs 12 bytes where 8 remain.
      if (offset > b->size || size > b->size - offset) invariant("a view inside its input buffer");
      entries.push_back({nullptr, static_cast<std::uint32_t>(k + 2), b->buffer, offset, size, nullptr, nullptr});
    }
    wg::BindGroupDescriptor bg_d{nullptr, wg::text("ririvud bindings"), pipe.layout, entries.size(), entries.data()};
    bg.obj = a.wgpuDeviceCreateBindGroup(device_, &bg_d);

    wg::LabelOnly enc_d{nullptr, wg::text("ririvud")};
    enc.obj = a.wgpuDeviceCreateCommandEncoder(device_, &enc_d);
    if (!enc.obj) return;
    wg::PassDescriptor pass_d{nullptr, {nullptr, wg::STRLEN}, nullptr};
    {
      Owned<wg::Pass, &wg::Api::wgpuComputePassEncoderRelease> pass(
          a.wgpuCommandEncoderBeginComputePass(enc.obj, &pass_d));
      if (!pass.obj) return;
      a.wgpuComputePassEncoderSetPipeline(pass.obj, pipe.pipeline);
      a.wgpuComputePassEncoderSetBindGroup(pass.obj, 0, bg.obj, 0, nullptr);
      a.wgpuComputePassEncoderDispatchWorkgroups(pass.obj, r.groups, 1, 1);
      // The pass has to be ended before the encoder accepts the copy below or can be finished.
      a.wgpuComputePassEncoderEnd(pass.obj);
    }
    a.wgpuCommandEncoderCopyBufferToBuffer(enc.obj, out.obj, 0, back.obj, 0, out_size);
    cmd.obj = a.wgpuCommandEncoderFinish(enc.obj, &enc_d);
  });
  if (recorded) return std::unexpected(DeviceError{*recorded});
  if (!meta.obj || !out.obj || !back.obj || !bg.obj || !cmd.obj)
    return std::unexpected(DeviceError{"the device could not record the run"});

  // Starts as a failure, so leaving the block below without an answer already reports the right
  // error.
  std::expected<std::vector<std::uint8_t>, DeviceError> outcome =
      std::unexpected(DeviceError{"the device never finished"});
  auto ran = scoped([&] {
    a.wgpuQueueSubmit(queue_, 1, &cmd.obj);
    Pending<MapAnswer> mapped;
    // Requested only after the submission, because a buffer that is mapped or waiting to be mapped
    // may not be used by submitted work.
    a.wgpuBufferMapAsync(back.obj, wg::MAP_READ, 0, out_size,
                         {nullptr, wg::CALLBACK_ALLOW_SPONTANEOUS, on_map, mapped.user(), nullptr});
    // The 1 asks the library to block until the submitted work is done, so the map callback has
    // normally run by the time the slot is read. The scope lock is held meanwhile, so submitted
    // runs on one device wait for each other.
    a.wgpuDevicePoll(device_, 1, nullptr);
    auto m = settle(mapped);
    if (!m) return;  // "the device never finished"
    if (m->status != wg::STATUS_SUCCESS) {
      outcome = std::unexpected(DeviceError{"reading back: " + m->message});
      return;
    }
    const void* range = a.wgpuBufferGetConstMappedRange(back.obj, 0, out_size);
    if (range) {
      const auto* bytes = static_cast<const std::uint8_t*>(range);
      // The bytes are copied out here because the mapped range is no longer valid after the unmap.
      outcome = std::vector<std::uint8_t>(bytes, bytes + out_bytes);
    } else {
      outcome = std::unexpected(DeviceError{"mapping the readback buffer: no mapped range was given"});
    }
    a.wgpuBufferUnmap(back.obj);
  });
  // A validation error takes precedence over whatever outcome holds, even bytes that were read
  // back.
  if (ran) return std::unexpected(DeviceError{*ran});
  return outcome;
}

// Returns the module count, then the pipeline count. The locks are taken one after the other, not
// nested, so with other threads compiling the two numbers may belong to slightly different
// moments.
std::pair<std::size_t, std::size_t> Gpu::cached() const {
  std::size_t m, p;
  {
    std::lock_guard lock(shaders_mu_);
    m = shaders_.size();
  }
  std::lock_guard lock(pipelines_mu_);
  p = pipelines_.size();
  return {m, p};
}

}  // namespace vorn::device::gpu
