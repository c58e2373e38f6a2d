// Step B of a fused evaluation: the deployed device computes the kernel, or says why not.
#include "fuse/offload.hpp"

#include <cmath>
#include <limits>

#include "device/codegen/codegen.hpp"
#include "fuse/eval.hpp"

namespace vorn::fuse {

using device::Refusal;

namespace {

constexpr std::uint64_t GRID_MAX = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t WG = device::codegen::WORKGROUP;

std::unexpected<Refusal> refuse(Refusal::Kind k, std::string detail = {}) {
  return std::unexpected(Refusal{k, std::move(detail)});
}

// The inputs on the device: resident copies as they are, the rest uploaded for this call.
struct Staged {
  std::vector<device::HandleRef> held;
  std::vector<const device::Handle*> handles;
};

std::expected<Staged, Refusal> stage(const device::Device& dev, const std::vector<Array>& inputs) {
  Staged s;
  s.held.reserve(inputs.size());
  for (const Array& a : inputs) {
    if (dev.holds(a)) {
      s.held.push_back(device::resident_of(a.data)->handle);
    } else {
      std::expected<device::HandleRef, device::DeviceError> h;
      if (a.kind() == DataKind::F64) {
        h = dev.backend->upload(a.data.view<double>(), dev.precision);
      } else {
        const std::vector<double> v = device::as_f64_vec(a.data);
        h = dev.backend->upload(v, dev.precision);
      }
      if (!h) return refuse(Refusal::Kind::DeviceRefused, h.error().message);
      s.held.push_back(std::move(*h));
    }
    s.handles.push_back(s.held.back().get());
  }
  return s;
}

}  // namespace

std::optional<Grid> map_grid(std::uint64_t n) {
  if (n > GRID_MAX) return std::nullopt;
  const auto n32 = static_cast<std::uint32_t>(n);
  return Grid{n, n32, 0, static_cast<std::uint32_t>((n + WG - 1) / WG)};
}

std::optional<Grid> reduce_grid(std::uint64_t n) {
  if (n > GRID_MAX) return std::nullopt;
  const auto groups = static_cast<std::uint32_t>(std::min<std::uint64_t>(n / WG, REDUCE_GROUPS));
  return Grid{groups, static_cast<std::uint32_t>(n), static_cast<std::uint32_t>(groups * WG), groups};
}

std::expected<Offloaded, Refusal> offload(const device::Device& dev, const FusedKernel& k,
                                          const std::vector<Array>& inputs) {
  using K = Refusal::Kind;
  const device::Backend& be = *dev.backend;
  const device::Precision p = dev.precision;
  if (p == device::Precision::F64 && !be.info().has_f64) return refuse(K::NoShaderF64);
  if (k.yields.kind == Yield::Tally) return refuse(K::Declined);
  const Array* first = nullptr;
  for (const Array& a : inputs) {
    if (a.rank() == 0) continue;
    if (!first) first = &a;
    else if (a.shape != first->shape) return refuse(K::Declined);
  }
  if (!first) return refuse(K::Declined);
  const Shape& shape = first->shape;
  const std::uint64_t n = first->data.len();
  if (n < DEVICE_MIN) return refuse(K::TooLittleData);
  const bool reduce = k.yields.kind == Yield::Reduce;
  if (reduce && shape.size() != 1) return refuse(K::Declined);
  auto wt = working_type(k, inputs);
  if (!wt) return refuse(K::Declined);
  if (wt->first != Work::F64) return refuse(K::IntegerChain);
  if (wt->second != DataKind::F64) return refuse(K::NotFloat);

  std::vector<bool> broadcast;
  broadcast.reserve(inputs.size());
  for (const Array& a : inputs) broadcast.push_back(a.rank() == 0);
  auto text = device::codegen::wgsl(k, broadcast, p);
  if (!text) return refuse(K::NoShaderForm, text.error().name);

  // The grid's counts are 32-bit: a larger frame is declined, never wrapped.
  const std::optional<Grid> g = reduce ? reduce_grid(n) : map_grid(n);
  if (!g)
    return refuse(K::DeviceRefused,
                  std::to_string(n) + " elements are more than a dispatch grid counts (at most 4294967295)");

  auto staged = stage(dev, inputs);
  if (!staged) return std::unexpected(std::move(staged.error()));
  device::DispatchRequest req;
  req.wgsl = *text;
  req.entry = reduce ? "reduce" : "map";
  req.inputs = staged->handles;
  req.elem_size = device::elem_size(p);
  auto run = [&](const Grid& at) -> std::expected<std::vector<double>, Refusal> {
    req.out_len = at.out_len;
    req.n = at.n;
    req.stride = at.stride;
    req.groups = at.groups;
    auto bytes = be.dispatch(req);
    if (!bytes) return refuse(K::DeviceRefused, bytes.error().message);
    return device::codegen::from_bytes(*bytes, p, at.out_len);
  };
  std::vector<double> v;
  // A map with more workgroups than one dispatch launches runs in pieces, each reading its
  // stretch of every list input; a piece is a whole number of workgroups, so every stretch
  // starts at an offset the device accepts.
  const std::uint64_t limit = be.info().max_groups;
  if (!reduce && limit && g->groups > limit) {
    const std::uint64_t piece = limit * WG;
    v.reserve(n);
    for (std::uint64_t at = 0; at < n; at += piece) {
      const std::uint64_t len = std::min(piece, n - at);
      req.views.clear();
      for (bool one : broadcast) req.views.push_back(one ? device::InputView{} : device::InputView{at, len});
      auto part = run(*map_grid(len));
      if (!part) return std::unexpected(std::move(part.error()));
      v.insert(v.end(), part->begin(), part->end());
    }
  } else {
    auto all = run(*g);
    if (!all) return std::unexpected(std::move(all.error()));
    v = std::move(*all);
  }

  std::string rule;
  if (p == device::Precision::F32) rule = "computed in f32";
  Array value;
  if (reduce) {
    if (v.empty()) return refuse(K::Declined);
    const ScalarDyad op = k.yields.op;
    double acc = v.back();
    for (std::size_t j = v.size() - 1; j-- > 0;) {
      auto [ok, r] = step(op, v[j], acc);
      if (!ok) return refuse(K::Declined);
      acc = r;
    }
    if (!std::isfinite(acc)) return refuse(K::NonFinite);
    // Shader compilers may fold x - x or 0 * y, and pick either zero on a tie of min or max.
    if (acc == 0) return refuse(K::SignedZero);
    // A float sum or product in another order than the CPU's may differ in its last bits.
    if (op == ScalarDyad::Add || op == ScalarDyad::Mul)
      rule += std::string(rule.empty() ? "" : ", ") + "folded in the device's order";
    value = Array::scalar_f64(acc);
  } else {
    for (double x : v)
      if (!std::isfinite(x)) return refuse(K::NonFinite);
    value = Array(shape, Data(std::move(v)));
  }
  return Offloaded{std::move(value), std::move(rule)};
}

}  // namespace vorn::fuse
