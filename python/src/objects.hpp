#pragma once
// The module's classes. Types are process-wide, created once on first need.
#include "py.hpp"
#include "array/array.hpp"
#include "fmt/display.hpp"
#include "device/mod/device.hpp"
#include "ir/program.hpp"

namespace vorn::py {

struct ValueObject {
  PyObject_HEAD
  Array array;  // dense, row-major, rank 1 or more
  fmt::DisplayOptions options;
};

struct DeviceArrayObject {
  PyObject_HEAD
  Array array;
  device::Device device;
  fmt::DisplayOptions options;
};

struct KernelObject {
  PyObject_HEAD
  std::shared_ptr<const ir::Program> program;
  std::optional<device::Device> device;
};

PyObject* value_type();
PyObject* device_array_type();
PyObject* kernel_type();
PyObject* new_device_array(Array a, const device::Device& d, const fmt::DisplayOptions& opts);
PyObject* new_kernel(std::shared_ptr<const ir::Program> program, std::optional<device::Device> device);
bool is_device_array(PyObject* o);
// A new Value holding the array; nullptr with an exception set on failure.
PyObject* new_value(Array&& a, const fmt::DisplayOptions& opts);
bool is_value(PyObject* o);

// Points the device layer at the WebGPU library that the `wgpu` package ships, if it is
// installed; done once, before the first adapter listing or device opening.
void hint_gpu_library();

// The dtype name of an element kind.
const char* dtype_name(DataKind k);

}  // namespace vorn::py
