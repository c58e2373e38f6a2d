// The device layer (uploads, residency, refusals) and the WebGPU backend on whatever adapter
// this machine has; the backend tests skip where there is none.
#include <gtest/gtest.h>

#include <cstring>

#include "device/gpu/gpu.hpp"
#include "device/mod/device.hpp"
#include "device_helpers.hpp"

using namespace vorn;
using namespace vorn::device;

namespace {

using devtest::Fake;
using devtest::the_gpu;

Device fake_device() { return Device{std::make_shared<Fake>(), Precision::F64}; }

#define NEED_GPU(g)                                                                   \
  auto g = the_gpu();                                                                 \
  if (!g) GTEST_SKIP() << "no WebGPU adapter could be opened here (library: \"" \
                       << VORN_TEST_WGPU_LIBRARY << "\")"

std::vector<double> f64s(const std::vector<std::uint8_t>& bytes) {
  std::vector<double> out(bytes.size() / 8);
  std::memcpy(out.data(), bytes.data(), out.size() * 8);
  return out;
}
std::vector<float> f32s(const std::vector<std::uint8_t>& bytes) {
  std::vector<float> out(bytes.size() / 4);
  std::memcpy(out.data(), bytes.data(), out.size() * 4);
  return out;
}

// Modules as the generator writes them, over two inputs, with the chain's value given as `body`.
std::string map_shader(const char* t, const char* body) {
  return devtest::module_head(t, 2) + "fn vorn_chain(i: u32) -> " + t + " {\n  return " + body + ";\n}\n\n" +
         devtest::MAP_ENTRY;
}

std::string sum_shader(const char* t, const char* body) {
  return map_shader(t, body) + devtest::reduce_entry(t, "acc + vorn_chain(i)", "lane[lid.x] + lane[lid.x + s]");
}

DispatchRequest map_request(const std::string& src, std::vector<const Handle*> in, std::uint32_t n, Precision p) {
  return {src, "map", std::move(in), n, elem_size(p), n, 0, (n + 255) / 256, {}};
}

const Resident* owner_of(const Array& a) { return resident_of(a.data); }

}  // namespace

TEST(Device, RefusalTexts) {
  using K = Refusal::Kind;
  const std::pair<Refusal, const char*> cases[] = {
      {{K::IntegerChain, ""}, "the chain computes in 64-bit integers"},
      {{K::NotFloat, ""}, "the chain's result is not a float array"},
      {{K::NoShaderF64, ""}, "this adapter has no f64 in shaders; pass precision=\"f32\" to run anyway"},
      {{K::NoShaderForm, "^"}, "`^` has no shader form here"},
      {{K::Declined, ""}, "the fused kernel declined these inputs"},
      {{K::NonFinite, ""}, "the answer holds an infinity or a NaN, which the dialect's rules read"},
      {{K::TooLittleData, ""}, "there is too little data to pay for a dispatch"},
      {{K::DeviceRefused, "lost"}, "the device refused: lost"},
  };
  for (const auto& [r, text] : cases) EXPECT_EQ(r.reason(), text);
}

TEST(Device, PrecisionNames) {
  EXPECT_EQ(precision_from_name(" F64\t"), Precision::F64);
  EXPECT_EQ(precision_from_name("Double"), Precision::F64);
  for (const char* n : {"f32", "FLOAT", " single "}) EXPECT_EQ(precision_from_name(n), Precision::F32) << n;
  for (const char* n : {"", "f16", "f 32"}) EXPECT_EQ(precision_from_name(n), std::nullopt) << n;
}

TEST(Device, AsF64Vec) {
  EXPECT_EQ(as_f64_vec(Data(std::vector<std::uint8_t>{1, 0})), (std::vector<double>{1.0, 0.0}));
  EXPECT_EQ(as_f64_vec(Data(std::vector<std::int64_t>{(1LL << 53) + 1, -3})),
            (std::vector<double>{9007199254740992.0, -3.0}));
  EXPECT_TRUE(as_f64_vec(Data(std::vector<char32_t>{U'a'})).empty());
}

TEST(Device, CpuDeviceReturnsArraysUnchanged) {
  Device cpu;
  Array chars = Array::from_chars({U'a', U'b'});
  auto up = cpu.upload(chars);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->kind(), DataKind::Char);
  EXPECT_EQ(*up, chars);
  EXPECT_FALSE(cpu.holds(*up));
  EXPECT_FALSE(cpu.info());
  EXPECT_FALSE(cpu.holds(Array::from_f64({1.0})));
}

const devtest::FakeHandle& device_copy(const Array& a) {
  return dynamic_cast<const devtest::FakeHandle&>(*resident_of(a.data)->handle);
}

TEST(Device, UploadKeepsTheKindAndStaysResident) {
  Device dev = fake_device();
  Array ints(Shape{2, 2}, Data(std::vector<std::int64_t>{1, 2, 1LL << 53, -4}));
  auto up = dev.upload(ints);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->shape, (Shape{2, 2}));
  EXPECT_EQ(*up, ints);
  EXPECT_EQ(up->kind(), DataKind::I64);
  EXPECT_EQ(device_copy(*up).values, (std::vector<double>{1, 2, 9007199254740992.0, -4}));
  EXPECT_TRUE(dev.holds(*up));
  Array copy = *up;
  EXPECT_TRUE(dev.holds(copy));

  // Part of the buffer, another precision, another backend, a never-uploaded array: not resident.
  EXPECT_FALSE(dev.holds(up->data.slice(0, 3)));
  EXPECT_FALSE(dev.holds(up->data.slice(1, 4)));
  EXPECT_FALSE(dev.with_precision(Precision::F32).holds(*up));
  EXPECT_FALSE(fake_device().holds(*up));
  EXPECT_FALSE(dev.holds(Array::from_f64({1, 2, 3, 4})));
  EXPECT_FALSE(Device{}.holds(*up));

  // Float data is shared, not copied, into the host copy.
  Array floats = Array::from_f64({0.5, 1.5, 2.5, 3.5, 4.5});  // too many to live in the array
  auto fu = dev.upload(floats);
  ASSERT_TRUE(fu);
  EXPECT_EQ(fu->data.view<double>().data(), floats.data.view<double>().data());

  // Booleans stay booleans on the host; the device holds 0 and 1.
  Array bools(Shape{3}, Data(std::vector<std::uint8_t>{1, 0, 1}));
  auto bu = dev.upload(bools);
  ASSERT_TRUE(bu);
  EXPECT_EQ(bu->kind(), DataKind::Bool);
  EXPECT_EQ(*bu, bools);
  EXPECT_EQ(device_copy(*bu).values, (std::vector<double>{1, 0, 1}));
  EXPECT_TRUE(dev.holds(*bu));
}

TEST(Device, IntegersWithoutAnExactFloatStayOnTheHost) {
  Device dev = fake_device();
  Array big = Array::from_i64({(1LL << 53) + 1, 3});
  auto up = dev.upload(big);
  ASSERT_TRUE(up);
  EXPECT_EQ(*up, big);
  EXPECT_FALSE(dev.holds(*up));
  // The narrower floats of a 32-bit device hold fewer integers exactly.
  const Device f32 = dev.with_precision(Precision::F32);
  EXPECT_TRUE(f32.holds(*f32.upload(Array::from_i64({1 << 24, -(1 << 24), 3LL << 40}))));
  EXPECT_FALSE(f32.holds(*f32.upload(Array::from_i64({(1 << 24) + 1}))));
  EXPECT_TRUE(exact_on_device(std::vector<std::int64_t>{INT64_MIN, INT64_MAX - 1023 - 1024, 0}, Precision::F64));
  EXPECT_FALSE(exact_on_device(std::vector<std::int64_t>{INT64_MAX}, Precision::F64));
}

TEST(Device, UploadRefusesOtherKinds) {
  Device dev = fake_device();
  for (const Array& a : {Array::from_chars({U'x'}), Array::boxed(Array::scalar_i64(1)),
                         Array(Shape{1}, Data(std::vector<std::complex<double>>{{1, 2}}))}) {
    auto up = dev.upload(a);
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message, "only boolean, integer and float arrays can be uploaded");
  }
}

TEST(Device, ColumnMajorUploadsRowMajor) {
  Device dev = fake_device();
  // 2 by 3, stored column by column.
  Array col(Shape{2, 3}, Data(std::vector<std::int64_t>{1, 4, 2, 5, 3, 6}), Layout::ColMajor);
  auto up = dev.upload(col);
  ASSERT_TRUE(up);
  EXPECT_EQ(up->layout, Layout::RowMajor);
  auto v = up->data.view<std::int64_t>();
  EXPECT_EQ(std::vector<std::int64_t>(v.begin(), v.end()), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(device_copy(*up).values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(dev.holds(*up));
}

TEST(Device, ResidentLivesAsLongAsAnArraySharesIt) {
  Device dev = fake_device();
  std::weak_ptr<const Handle> handle;
  {
    Array keep;
    {
      auto up = dev.upload(Array::from_f64({1, 2, 3}));
      ASSERT_TRUE(up);
      handle = owner_of(*up)->handle;
      keep = Array(Shape{2}, up->data.slice(0, 2));  // a view keeps the record alive
    }
    EXPECT_FALSE(handle.expired());
  }
  EXPECT_TRUE(handle.expired());
}

TEST(Device, BackendErrorsPassThrough) {
  struct Refusing final : Backend {
    DeviceInfo i;
    const DeviceInfo& info() const override { return i; }
    std::expected<HandleRef, DeviceError> upload(std::span<const double>, Precision) const override {
      return std::unexpected(DeviceError{"out of room"});
    }
    std::expected<std::vector<std::uint8_t>, DeviceError> dispatch(const DispatchRequest&) const override {
      return std::unexpected(DeviceError{"no"});
    }
  };
  Device dev{std::make_shared<Refusing>(), Precision::F64};
  auto up = dev.upload(Array::from_f64({1}));
  ASSERT_FALSE(up);
  EXPECT_EQ(up.error().message, "out of room");
}

TEST(Gpu, MissingOrForeignLibraryIsRefused) {
  EXPECT_FALSE(gpu::wg::load("/nonexistent/libwgpu_native.so"));
  EXPECT_FALSE(gpu::wg::load("libm.so.6"));  // loads, but offers none of the entry points
}

TEST(Gpu, DefaultDeviceIsOpenedOnce) {
  NEED_GPU(g);
  auto a = Device::default_gpu(), b = Device::default_gpu();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->backend.get(), b->backend.get());
  EXPECT_EQ(a->precision, Precision::F64);
  EXPECT_EQ(a->with_precision(Precision::F32).backend.get(), a->backend.get());
  const DeviceInfo& info = g->info();
  EXPECT_FALSE(info.name.empty());
  const std::vector<std::string> kinds{"other", "integrated GPU", "discrete GPU", "virtual GPU", "CPU"};
  EXPECT_NE(std::find(kinds.begin(), kinds.end(), info.kind), kinds.end()) << info.kind;
  auto listed = available();
  EXPECT_FALSE(listed.empty());
}

TEST(Gpu, UploadBufferSizes) {
  NEED_GPU(g);
  const std::tuple<std::size_t, Precision, std::uint64_t> cases[] = {
      {0, Precision::F64, 8}, {0, Precision::F32, 8}, {3, Precision::F32, 16}, {3, Precision::F64, 24},
      {1, Precision::F32, 8}};
  for (auto [n, p, size] : cases) {
    std::vector<double> v(n, 1.0);
    auto h = g->upload(v, p);
    ASSERT_TRUE(h) << h.error().message;
    EXPECT_EQ(dynamic_cast<const gpu::Buffer&>(**h).size, size) << n;
  }
}

TEST(Gpu, MapShaderRuns) {
  NEED_GPU(g);
  if (!g->info().has_f64) GTEST_SKIP() << "the adapter has no f64 in shaders";
  const std::uint32_t n = 1000;  // not a whole number of workgroups
  std::vector<double> x(n), y(n);
  for (std::uint32_t i = 0; i < n; ++i) x[i] = i * 0.5, y[i] = 3.0 - i;
  auto hx = g->upload(x, Precision::F64), hy = g->upload(y, Precision::F64);
  ASSERT_TRUE(hx && hy);
  const std::string src = map_shader("f64", "vorn_in0[i] * vorn_in1[i] + 1.0lf");
  auto out = g->dispatch(map_request(src, {hx->get(), hy->get()}, n, Precision::F64));
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), n * 8u);
  auto v = f64s(*out);
  for (std::uint32_t i = 0; i < n; ++i) ASSERT_EQ(v[i], x[i] * y[i] + 1.0) << i;

  // A broadcast input is read at 0 for every element.
  const std::string bsrc = map_shader("f64", "vorn_in0[i] - vorn_in1[0u]");
  auto seven = g->upload(std::vector<double>{7.0}, Precision::F64);
  ASSERT_TRUE(seven);
  auto b = g->dispatch(map_request(bsrc, {hx->get(), seven->get()}, n, Precision::F64));
  ASSERT_TRUE(b) << b.error().message;
  EXPECT_EQ(f64s(*b)[10], 5.0 - 7.0);
}

TEST(Gpu, F32MapReadsBackExactlyTheAskedBytes) {
  NEED_GPU(g);
  const std::uint32_t n = 5;  // an odd count: the out buffer is rounded up, the answer is not
  std::vector<double> x{1.5, -2.0, 1e39, 0.1, 3.0};
  auto hx = g->upload(x, Precision::F32);
  ASSERT_TRUE(hx);
  const std::string src = map_shader("f32", "vorn_in0[i] * vorn_in1[0u]");
  auto two = g->upload(std::vector<double>{2.0}, Precision::F32);
  ASSERT_TRUE(two);
  auto out = g->dispatch(map_request(src, {hx->get(), two->get()}, n, Precision::F32));
  ASSERT_TRUE(out) << out.error().message;
  ASSERT_EQ(out->size(), 20u);
  auto v = f32s(*out);
  EXPECT_EQ(v[0], 3.0f);
  EXPECT_EQ(v[1], -4.0f);
  EXPECT_TRUE(std::isinf(v[2]));  // beyond the 32-bit range on upload
  EXPECT_EQ(v[3], 0.1f * 2.0f);
}

TEST(Gpu, ReduceShaderGivesOnePartialPerWorkgroup) {
  NEED_GPU(g);
  if (!g->info().has_f64) GTEST_SKIP() << "the adapter has no f64 in shaders";
  const std::uint32_t n = 70000;
  std::vector<double> x(n), y(n, 2.0);
  double want = 0;
  for (std::uint32_t i = 0; i < n; ++i) x[i] = i % 17, want += x[i] * 2.0;
  auto hx = g->upload(x, Precision::F64), hy = g->upload(y, Precision::F64);
  ASSERT_TRUE(hx && hy);
  const std::string src = sum_shader("f64", "vorn_in0[i] * vorn_in1[i]");
  const std::uint32_t groups = std::min(n / 256, 1024u);
  DispatchRequest r{src, "reduce", {hx->get(), hy->get()}, groups, 8, n, 256 * groups, groups, {}};
  auto out = g->dispatch(r);
  ASSERT_TRUE(out) << out.error().message;
  auto parts = f64s(*out);
  ASSERT_EQ(parts.size(), groups);
  double acc = parts.back();
  for (std::size_t k = parts.size() - 1; k-- > 0;) acc = parts[k] + acc;
  EXPECT_EQ(acc, want);  // whole numbers: every order of summing gives the same

  // The same text under its other entry point shares the module and builds a second pipeline.
  auto before = g->cached();
  auto m = g->dispatch(map_request(src, {hx->get(), hy->get()}, n, Precision::F64));
  ASSERT_TRUE(m) << m.error().message;
  EXPECT_EQ(f64s(*m)[16], 32.0);
  auto after = g->cached();
  EXPECT_EQ(after.first, before.first);
  EXPECT_EQ(after.second, before.second + 1);
  ASSERT_TRUE(g->dispatch(map_request(src, {hx->get(), hy->get()}, n, Precision::F64)));
  EXPECT_EQ(g->cached(), after);
}

TEST(Gpu, FailuresComeBackAsDeviceErrors) {
  NEED_GPU(g);
  auto h = g->upload(std::vector<double>{1.0}, Precision::F32);
  ASSERT_TRUE(h);
  // A text that does not compile.
  auto bad = g->dispatch(map_request("fn map(", {h->get(), h->get()}, 1, Precision::F32));
  ASSERT_FALSE(bad);
  EXPECT_FALSE(bad.error().message.empty());
  // An entry point the module lacks.
  const std::string src = map_shader("f32", "vorn_in0[i] * vorn_in1[0u]");
  auto no_entry = map_request(src, {h->get(), h->get()}, 1, Precision::F32);
  no_entry.entry = "reduce";
  EXPECT_FALSE(g->dispatch(no_entry));
  // An input the module never reads has no place in the derived layout.
  auto unread = g->dispatch(map_request(map_shader("f32", "vorn_in0[i]"), {h->get(), h->get()}, 1, Precision::F32));
  ASSERT_FALSE(unread);
  EXPECT_NE(unread.error().message.find("bind"), std::string::npos) << unread.error().message;
  // More workgroups than the device allows along one dimension.
  auto wide = map_request(src, {h->get(), h->get()}, 1, Precision::F32);
  wide.groups = 1u << 20;
  auto w = g->dispatch(wide);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message.find("ispatch"), std::string::npos) << w.error().message;
  // The device still works afterwards.
  auto ok = g->dispatch(map_request(src, {h->get(), h->get()}, 1, Precision::F32));
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(f32s(*ok)[0], 1.0f);
}

TEST(Gpu, ResidentArraysKeepTheirBuffer) {
  NEED_GPU(g);
  Device dev = *Device::default_gpu();
  auto up = dev.upload(Array::from_i64({1, 2, 3}));
  ASSERT_TRUE(up) << up.error().message;
  EXPECT_TRUE(dev.holds(*up));
  EXPECT_FALSE(dev.with_precision(Precision::F32).holds(*up));
  const Resident* r = owner_of(*up);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->backend, g.get());
  EXPECT_EQ(dynamic_cast<const gpu::Buffer&>(*r->handle).size, 24u);
  auto refused = dev.upload(Array::from_chars({U'a'}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "only boolean, integer and float arrays can be uploaded");
}
