/*
 * Gives the backend typed access to the WebGPU C library without its own header. Handles are
 * pointers to types left incomplete, so the compiler keeps a queue from being passed as a buffer,
 * and nothing here can look inside either. Callers fill descriptor records, pass their addresses
 * to the function pointers in an Api, and get results directly or through a callback that carries
 * two user pointers. One macro list names the entry points and generates the table's slots, so a
 * signature there and the records it mentions have to stay in step with the library.
 */
#pragma once
// The few entry points and records of the WebGPU C interface that the backend uses, declared by
// hand: the shared library is opened at run time, so nothing here is linked. Layouts follow the
// library's C ABI (x86-64); `load` refuses any library whose major version is not the one these
// layouts were checked against.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace vorn::device::gpu::wg {

using Bool = std::uint32_t;
using Flags = std::uint64_t;

struct InstanceObj;
struct AdapterObj;
struct DeviceObj;
struct QueueObj;
struct BufferObj;
struct ShaderModuleObj;
struct PipelineObj;
struct BindGroupLayoutObj;
struct BindGroupObj;
struct EncoderObj;
struct PassObj;
struct CommandBufferObj;
using Instance = InstanceObj*;
using Adapter = AdapterObj*;
using Device = DeviceObj*;
using Queue = QueueObj*;
using Buffer = BufferObj*;
using ShaderModule = ShaderModuleObj*;
using Pipeline = PipelineObj*;
using BindGroupLayout = BindGroupLayoutObj*;
using BindGroup = BindGroupObj*;
using Encoder = EncoderObj*;
using Pass = PassObj*;
using CommandBuffer = CommandBufferObj*;

// A text by pointer and length; a length of `STRLEN` means "up to the terminating zero".
struct Text {
  // Borrowed: the record does not own the characters, and with an explicit length they need no
  // terminating zero, which is how shader text from a string_view is passed.
  const char* data;
  std::size_t length;
};
inline constexpr std::size_t STRLEN = SIZE_MAX;
// Wraps the pointer without copying, so the string has to outlive each call that reads the record.
// String literals always do.
inline Text text(const char* s) { return {s, STRLEN}; }
// Makes an owned copy, for texts that must be kept after the library's own memory is gone, such as
// callback messages.
std::string to_string(Text t);

// Header of an extension record. The library reads kind to learn the type of the record around it,
// so the header has to be that record's first member.
struct Chain {
  const Chain* next;
  std::uint32_t kind;
};

// Names an asynchronous request. The backend drops it and learns the outcome from the callback
// instead.
struct Future {
  std::uint64_t id;
};

// Enumerations and flags, by value.
inline constexpr std::uint32_t STATUS_SUCCESS = 1;
// Lets the library run the callback inside the request itself or at a later moment of its
// choosing, so callback state has to be ready before the call and guarded by a lock.
inline constexpr std::uint32_t CALLBACK_ALLOW_SPONTANEOUS = 3;
inline constexpr std::uint32_t FEATURE_LEVEL_CORE = 2;
inline constexpr std::uint32_t POWER_HIGH_PERFORMANCE = 2;
// The filter and the error type below are separate enumerations that share the number 1: here it
// selects validation errors, there it means that no error was caught.
inline constexpr std::uint32_t ERROR_FILTER_VALIDATION = 1;
inline constexpr std::uint32_t ERROR_NONE = 1;
inline constexpr std::uint32_t CHAIN_WGSL_SOURCE = 2;
inline constexpr std::uint32_t FEATURE_SHADER_F64 = 0x0003001D;  // the library's own feature code
inline constexpr std::uint32_t ADAPTER_DISCRETE = 1, ADAPTER_INTEGRATED = 2, ADAPTER_CPU = 3;
// backend_name maps these to short names; API_NULL and any number not listed here end up as
// "noop".
inline constexpr std::uint32_t API_NULL = 1, API_WEBGPU = 2, API_D3D12 = 4, API_METAL = 5, API_VULKAN = 6,
                               API_GL = 7, API_GLES = 8;
// Usage bits, combined with a bitwise or: a uniform buffer that the queue also writes is 0x40 |
// 0x8 = 0x48. Using a buffer in a way its bits do not allow is a validation error.
inline constexpr Flags BUFFER_MAP_READ = 0x1, BUFFER_COPY_SRC = 0x4, BUFFER_COPY_DST = 0x8, BUFFER_UNIFORM = 0x40,
                       BUFFER_STORAGE = 0x80;
// The mode argument of a map request, not a buffer usage, although BUFFER_MAP_READ has the same
// value.
inline constexpr Flags MAP_READ = 0x1;
// Zero leaves the enumeration unfiltered.
inline constexpr Flags ALL_BACKENDS = 0;

using AdapterCallback = void (*)(std::uint32_t status, Adapter adapter, Text message, void* u1, void* u2);
using DeviceCallback = void (*)(std::uint32_t status, Device device, Text message, void* u1, void* u2);
using LostCallback = void (*)(const Device* device, std::uint32_t reason, Text message, void* u1, void* u2);
using ErrorCallback = void (*)(const Device* device, std::uint32_t type, Text message, void* u1, void* u2);
using ScopeCallback = void (*)(std::uint32_t status, std::uint32_t type, Text message, void* u1, void* u2);
using MapCallback = void (*)(std::uint32_t status, Text message, void* u1, void* u2);

// Passed by value with each asynchronous request. The library hands user1 and user2 back
// unchanged; the backend puts its shared answer slot in user1 and leaves user2 null.
template <class F>
struct CallbackInfo {
  const Chain* next;
  std::uint32_t mode;
  F callback;
  void* user1;
  void* user2;
};

// Has no mode field, unlike CallbackInfo, because uncaptured errors belong to no single request.
// The two records are therefore not interchangeable.
struct ErrorCallbackInfo {
  const Chain* next;
  ErrorCallback callback;
  void* user1;
  void* user2;
};

struct AdapterOptions {
  const Chain* next;
  std::uint32_t feature_level;
  std::uint32_t power_preference;
  Bool force_fallback;
  // Zero states no preference; otherwise one of the API_ values.
  std::uint32_t backend;
  void* surface;
};

struct EnumerateOptions {
  const Chain* next;
  Flags backends;
};

// Filled by the library, hence the writable chain pointer. The four texts belong to the library
// until wgpuAdapterInfoFreeMembers is called, so they have to be copied before that.
struct AdapterInfo {
  Chain* next;
  Text vendor;
  Text architecture;
  Text device;
  Text description;
  std::uint32_t backend;
  std::uint32_t adapter_type;
  std::uint32_t vendor_id;
  std::uint32_t device_id;
  std::uint32_t subgroup_min;
  std::uint32_t subgroup_max;
};

// Read from an adapter and passed back unchanged when a device is requested. Order and width of
// the fields are the contract, even for those the backend never reads. On x86-64 the pointer and
// the first fourteen 32-bit fields take 8 + 56 = 64 bytes, so uniform_binding_size sits at offset
// 64; vertex_buffers sits at 88 and four bytes of padding follow it, which puts buffer_size at 96.
struct Limits {
  Chain* next;
  std::uint32_t texture_1d, texture_2d, texture_3d, texture_layers;
  std::uint32_t bind_groups, bind_groups_plus_vertex_buffers, bindings_per_group;
  std::uint32_t dynamic_uniform_buffers, dynamic_storage_buffers;
  std::uint32_t sampled_textures, samplers, storage_buffers, storage_textures, uniform_buffers;
  std::uint64_t uniform_binding_size, storage_binding_size;
  std::uint32_t uniform_offset_alignment, storage_offset_alignment;
  std::uint32_t vertex_buffers;
  std::uint64_t buffer_size;
  std::uint32_t vertex_attributes, vertex_stride, inter_stage_variables;
  std::uint32_t colour_attachments, colour_bytes_per_sample;
  std::uint32_t workgroup_storage, invocations_per_workgroup;
  std::uint32_t workgroup_x, workgroup_y, workgroup_z, workgroups_per_dimension;
  std::uint32_t immediate_size;
};

struct QueueDescriptor {
  const Chain* next;
  Text label;
};

// Features and limits are borrowed arrays and records that need to live through the request. A
// null limits pointer would give the default limits, not the adapter's.
struct DeviceDescriptor {
  const Chain* next;
  Text label;
  std::size_t feature_count;
  const std::uint32_t* features;
  const Limits* limits;
  QueueDescriptor queue;
  CallbackInfo<LostCallback> lost;
  ErrorCallbackInfo uncaptured;
};

struct BufferDescriptor {
  const Chain* next;
  Text label;
  Flags usage;
  std::uint64_t size;
  // Nonzero creates the buffer already mapped, so the host can fill it without a copy command. It
  // has to be unmapped before the GPU may use it.
  Bool mapped;
};

// Extends ShaderModuleDescriptor, whose next pointer is set to the address of chain. Since chain
// comes first, that is also the address of this record, which is how the library gets to code.
struct WgslSource {
  Chain chain;
  Text code;
};

struct ShaderModuleDescriptor {
  const Chain* next;
  Text label;
};

struct ComputeStage {
  const Chain* next;
  ShaderModule module;
  Text entry;
  // Override constants for the shader; a count of zero goes with a null pointer.
  std::size_t constant_count;
  const void* constants;
};

struct PipelineDescriptor {
  const Chain* next;
  Text label;
  void* layout;  // none: derived from the module
  ComputeStage compute;
};

// Binds one resource to the number that the shader declares. For a buffer, offset and size are in
// bytes and the sampler and texture view stay null.
struct BindGroupEntry {
  const Chain* next;
  std::uint32_t binding;
  Buffer buffer;
  std::uint64_t offset;
  std::uint64_t size;
  void* sampler;
  void* texture_view;
};

struct BindGroupDescriptor {
  const Chain* next;
  Text label;
  BindGroupLayout layout;
  std::size_t entry_count;
  const BindGroupEntry* entries;
};

struct LabelOnly {  // the encoder and command buffer descriptors
  const Chain* next;
  Text label;
};

struct PassDescriptor {
  const Chain* next;
  Text label;
  const void* timestamp_writes;
};

// The entry points, looked up by name when the library is opened.
#define VORN_WGPU_FUNCTIONS(X)                                                                                 \
  X(std::uint32_t, wgpuGetVersion, (void))                                                                     \
  X(Instance, wgpuCreateInstance, (const void*))                                                               \
  X(std::size_t, wgpuInstanceEnumerateAdapters, (Instance, const EnumerateOptions*, Adapter*))                 \
  X(Future, wgpuInstanceRequestAdapter, (Instance, const AdapterOptions*, CallbackInfo<AdapterCallback>))      \
  X(void, wgpuInstanceProcessEvents, (Instance))                                                               \
  X(std::uint32_t, wgpuAdapterGetInfo, (Adapter, AdapterInfo*))                                                \
  X(void, wgpuAdapterInfoFreeMembers, (AdapterInfo))                                                           \
  X(Bool, wgpuAdapterHasFeature, (Adapter, std::uint32_t))                                                     \
  X(std::uint32_t, wgpuAdapterGetLimits, (Adapter, Limits*))                                                   \
  X(Future, wgpuAdapterRequestDevice, (Adapter, const DeviceDescriptor*, CallbackInfo<DeviceCallback>))        \
  X(void, wgpuAdapterRelease, (Adapter))                                                                       \
  X(Queue, wgpuDeviceGetQueue, (Device))                                                                       \
  X(void, wgpuQueueRelease, (Queue))                                                                           \
  X(void, wgpuDeviceRelease, (Device))                                                                         \
  X(void, wgpuDevicePushErrorScope, (Device, std::uint32_t))                                                   \
  X(Future, wgpuDevicePopErrorScope, (Device, CallbackInfo<ScopeCallback>))                                    \
  X(Bool, wgpuDevicePoll, (Device, Bool, const std::uint64_t*))                                                \
  X(Buffer, wgpuDeviceCreateBuffer, (Device, const BufferDescriptor*))                                         \
  X(void*, wgpuBufferGetMappedRange, (Buffer, std::size_t, std::size_t))                                       \
  X(const void*, wgpuBufferGetConstMappedRange, (Buffer, std::size_t, std::size_t))                           \
  X(Future, wgpuBufferMapAsync, (Buffer, Flags, std::size_t, std::size_t, CallbackInfo<MapCallback>))          \
  X(void, wgpuBufferUnmap, (Buffer))                                                                           \
  X(void, wgpuBufferRelease, (Buffer))                                                                         \
  X(ShaderModule, wgpuDeviceCreateShaderModule, (Device, const ShaderModuleDescriptor*))                      \
  X(void, wgpuShaderModuleRelease, (ShaderModule))                                                             \
  X(Pipeline, wgpuDeviceCreateComputePipeline, (Device, const PipelineDescriptor*))                           \
  X(void, wgpuComputePipelineRelease, (Pipeline))                                                              \
  X(BindGroupLayout, wgpuComputePipelineGetBindGroupLayout, (Pipeline, std::uint32_t))                        \
  X(void, wgpuBindGroupLayoutRelease, (BindGroupLayout))                                                       \
  X(BindGroup, wgpuDeviceCreateBindGroup, (Device, const BindGroupDescriptor*))                               \
  X(void, wgpuBindGroupRelease, (BindGroup))                                                                   \
  X(Encoder, wgpuDeviceCreateCommandEncoder, (Device, const LabelOnly*))                                       \
  X(void, wgpuCommandEncoderRelease, (Encoder))                                                                \
  X(Pass, wgpuCommandEncoderBeginComputePass, (Encoder, const PassDescriptor*))                               \
  X(void, wgpuComputePassEncoderSetPipeline, (Pass, Pipeline))                                                 \
  X(void, wgpuComputePassEncoderSetBindGroup, (Pass, std::uint32_t, BindGroup, std::size_t, const std::uint32_t*)) \
  X(void, wgpuComputePassEncoderDispatchWorkgroups, (Pass, std::uint32_t, std::uint32_t, std::uint32_t))       \
  X(void, wgpuComputePassEncoderEnd, (Pass))                                                                   \
  X(void, wgpuComputePassEncoderRelease, (Pass))                                                               \
  X(void, wgpuCommandEncoderCopyBufferToBuffer, (Encoder, Buffer, std::uint64_t, Buffer, std::uint64_t, std::uint64_t)) \
  X(CommandBuffer, wgpuCommandEncoderFinish, (Encoder, const LabelOnly*))                                      \
  X(void, wgpuCommandBufferRelease, (CommandBuffer))                                                           \
  X(void, wgpuQueueSubmit, (Queue, std::size_t, const CommandBuffer*))                                         \
  X(void, wgpuQueueWriteBuffer, (Queue, Buffer, std::uint64_t, const void*, std::size_t))

// The table of library functions, one slot per line of the list above. Slots start null and may be
// called only once the table has been filled, which is the work of load.
struct Api {
// Turns a list line into a member: the line for wgpuQueueRelease becomes a pointer named
// wgpuQueueRelease to a function taking a Queue and returning void, initially null. A new entry
// point therefore needs just its line in the list to get a slot.
#define VORN_WGPU_SLOT(ret, name, args) ret(*name) args = nullptr;
  VORN_WGPU_FUNCTIONS(VORN_WGPU_SLOT)
#undef VORN_WGPU_SLOT
};

// The major version of the library whose layouts are declared above.
inline constexpr std::uint32_t KNOWN_MAJOR = 29;

// Opens the library at `path` (a file, or a name for the dynamic linker) and looks every entry
// point up; none when it cannot be opened, lacks an entry point or is of another major version.
// A library that was opened stays loaded for the life of the process.
std::optional<Api> load(const std::string& path);

}  // namespace vorn::device::gpu::wg
