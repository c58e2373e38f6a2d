// The device's offer of a fused kernel: each refusal in its order, the grid, resident inputs,
// the partials' combination, the CPU's second run after a non-finite answer; then the same
// kernels on the real WebGPU device where this machine has one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "device/codegen/codegen.hpp"
#include "device/gpu/gpu.hpp"
#include "device_helpers.hpp"
#include "fuse/fuse.hpp"
#include "fuse/offload.hpp"

namespace vorn::fuse {
namespace {

using device::Backend;
using device::Device;
using device::DeviceError;
using device::DeviceInfo;
using device::DispatchRequest;
using device::Handle;
using device::HandleRef;
using device::Precision;
using device::Refusal;
using K = Refusal::Kind;

using device::devtest::Fake;

// The smallest element count offered to the device. The requests below pin it at 2048 * 256 =
// 524288, so MIN - 1 is the largest size that is turned away.
constexpr std::uint64_t MIN = DEVICE_MIN;

FusedKernel kernel(std::vector<Instr> code, Yield y = Yield::values()) {
  FusedKernel k;
  k.code = std::move(code);
  k.yields = y;
  k.slots = 4;
  // 2^-44 is J's default comparison tolerance. It is built into each kernel, so the comparisons
  // and the residue further down depend on it.
  k.tol.ct = 0x1p-44;
  k.tol.by_smaller = true;
  return k;
}

// x * x - 2 * x over one input, as J's ({x} * {x}) - 2 * {x}.
FusedKernel square_less_double(Yield y = Yield::values()) {
  // The code is postfix: a load pushes an input and a dyad takes the top two values, the left one
  // pushed first. Input 1 must therefore hold the constant 2, which is why callers pass a scalar
  // beside the data.
  return kernel({Instr::load(0), Instr::load(0), Instr::dyad(ScalarDyad::Mul), Instr::load(1), Instr::load(0),
                 Instr::dyad(ScalarDyad::Mul), Instr::dyad(ScalarDyad::Sub)},
                y);
}

// Values are centred on zero, with an exact 0 at index n / 2; a later test relies on that zero.
// Both terms become doubles before the subtraction, because an unsigned difference would wrap for
// the first half.
Array floats(std::uint64_t n, double scale = 0.001) {
  std::vector<double> v(n);
  for (std::uint64_t i = 0; i < n; ++i) v[i] = (static_cast<double>(i) - static_cast<double>(n / 2)) * scale;
  return Array(Shape{n}, Data(std::move(v)));
}

// The test and the Device share one Fake, so answers, failures and limits set through the first
// pointer take effect in the second, and the counters can be read back afterwards.
std::pair<std::shared_ptr<Fake>, Device> fake(Precision p = Precision::F64) {
  auto f = std::make_shared<Fake>();
  return {f, Device{f, p}};
}

// If the device accepts the kernel, the failure is recorded and a placeholder Declined is returned
// so that the test can go on. A row that expects Declined still fails then, through the
// EXPECT_FALSE.
Refusal refusal_of(const Device& d, const FusedKernel& k, const std::vector<Array>& in) {
  auto r = offload(d, k, in);
  EXPECT_FALSE(r) << "the device took it";
  return r ? Refusal{K::Declined, "taken"} : r.error();
}

TEST(Offload, Grids) {
  auto m = map_grid(MIN + 1);
  ASSERT_TRUE(m);
  // 524289 elements in groups of 256 need 2049 groups: the last one, for a single element, comes
  // from rounding up.
  EXPECT_EQ((std::tuple{m->out_len, m->n, m->stride, m->groups}), (std::tuple{MIN + 1, MIN + 1, 0u, 2049u}));
  auto r = reduce_grid(MIN);
  ASSERT_TRUE(r);
  // A reduce yields 1024 partials, one for each workgroup. The stride is 1024 * 256 = 262144, so
  // the smallest input spans exactly two strides.
  EXPECT_EQ((std::tuple{r->out_len, r->n, r->stride, r->groups}), (std::tuple{1024ull, MIN, 262144u, 1024u}));
  // The counts are 32-bit: 2^32 - 1 elements still fit, 2^32 are declined instead of wrapping to 0.
  auto top = map_grid(0xFFFFFFFFull);
  ASSERT_TRUE(top);
  // (2^32 - 1) / 256 rounds up to 2^24. Adding 255 before dividing would overflow 32 bits and give
  // 0 groups, so the rounding needs wider arithmetic.
  EXPECT_EQ(top->groups, 16777216u);
  EXPECT_FALSE(map_grid(0x100000000ull));
  EXPECT_FALSE(reduce_grid(0x100000000ull));
}

TEST(Offload, RefusalsInOrder) {
  const Array big = floats(MIN), small = floats(MIN - 1), one = Array::scalar_f64(2);
  const Array ints(Shape{MIN}, Data(std::vector<std::int64_t>(MIN, 3)));
  const Array table(Shape{2, MIN / 2}, Data(std::vector<double>(MIN, 1.0)));
  auto [f, dev] = fake();
  struct Row {
    const char* what;
    FusedKernel k;
    std::vector<Array> in;
    K kind;
    std::string detail;
  };
  const FusedKernel exp = kernel({Instr::load(0), Instr::monad(ScalarMonad::Exp)});
  // Some rows break two rules at once, and that is what fixes the order. The tally has a small
  // input and the scalars have one element each, yet both report Declined and not TooLittleData,
  // so those checks come before the size check.
  const Row rows[] = {
      {"a tally", square_less_double(Yield::tally()), {small, one}, K::Declined, ""},
      {"scalars only", square_less_double(), {one, one}, K::Declined, ""},
      {"shapes differ", kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Add)}), {big, floats(MIN + 1)},
       K::Declined, ""},
      {"too few", square_less_double(), {small, one}, K::TooLittleData, ""},
      {"a reduce over a table", square_less_double(Yield::reduce(ScalarDyad::Add)), {table, one}, K::Declined, ""},
      {"no working type", kernel({Instr::load(0), Instr::monad(ScalarMonad::Floor)}), {big}, K::Declined, ""},
      {"integers", kernel({Instr::load(0), Instr::monad(ScalarMonad::Neg)}), {ints}, K::IntegerChain, ""},
      {"a comparison", kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Lt)}), {big, one}, K::NotFloat,
       ""},
      {"no shader form", exp, {big}, K::NoShaderForm, "^"},
  };
  for (const Row& r : rows) {
    const Refusal got = refusal_of(dev, r.k, r.in);
    EXPECT_EQ(got.kind, r.kind) << r.what << ": " << got.reason();
    EXPECT_EQ(got.detail, r.detail) << r.what;
  }
  // None of the refusals above may cost a transfer: each is decided from the kernel and the shapes
  // and types of its inputs.
  EXPECT_EQ(f->uploads, 0);
  EXPECT_EQ(f->dispatches, 0);

  // At 32 bits the exponential has a form, so the same kernel goes to the device.
  auto [f32, dev32] = fake(Precision::F32);
  auto ran = offload(dev32, exp, {big});
  ASSERT_TRUE(ran);
  EXPECT_EQ(ran->rule, "computed in f32");
  EXPECT_EQ(f32->last.elem_size, 4u);

  // Without shader f64 even a tally of a tiny input is refused for that first; f32 never asks.
  f->info_.has_f64 = false;
  EXPECT_EQ(refusal_of(dev, square_less_double(Yield::tally()), {small, one}).kind, K::NoShaderF64);
  EXPECT_EQ(refusal_of(dev.with_precision(Precision::F32), square_less_double(), {small, one}).kind,
            K::TooLittleData);
}

TEST(Offload, MapRequestAndAnswer) {
  auto [f, dev] = fake();
  f->answer = [](const DispatchRequest& r) {
    std::vector<double> v(r.out_len);
    // Half the index is not what the kernel computes, so finding 3.5 at index 7 proves that the
    // value came from the device.
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<double>(i) * 0.5;
    return v;
  };
  const Array x = floats(MIN);
  const Array ints(Shape{MIN}, Data(std::vector<std::int64_t>(MIN, 7)));
  auto k = kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Add), Instr::load(2),
                   Instr::dyad(ScalarDyad::Mul)});
  auto got = offload(dev, k, {x, Array::scalar_i64(3), ints});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->rule, "");
  EXPECT_EQ(got->value.shape, (Shape{MIN}));
  EXPECT_EQ(got->value.data.view<double>()[7], 3.5);
  const DispatchRequest& r = f->last;
  EXPECT_EQ(f->last_entry, "map");
  EXPECT_EQ((std::tuple{r.out_len, r.elem_size, r.n, r.stride, r.groups}), (std::tuple{MIN, 8ull, 2048u * 256, 0u, 2048u}));
  // The flags mark which inputs are scalars, here only the second. The shader text is compared
  // whole, so any change in how offload describes the inputs shows up.
  auto want = device::codegen::wgsl(k, {false, true, false}, Precision::F64);
  ASSERT_TRUE(want);
  EXPECT_EQ(f->last_wgsl, *want);
  // Every input uploaded, scalars and integers as floats.
  ASSERT_EQ(f->bound.size(), 3u);
  EXPECT_EQ(f->bound[1], std::vector<double>{3.0});
  EXPECT_EQ(f->bound[2][5], 7.0);
  EXPECT_EQ(f->uploads, 3);
}

TEST(Offload, ResidentInputsAreNotUploadedAgain) {
  auto [f, dev] = fake();
  auto up = dev.upload(floats(MIN));
  ASSERT_TRUE(up);
  EXPECT_EQ(f->uploads, 1);
  auto got = offload(dev, square_less_double(), {*up, Array::scalar_f64(2)});
  ASSERT_TRUE(got);
  // One upload was made by hand and one for the scalar, which has no resident copy.
  EXPECT_EQ(f->uploads, 2);  // the scalar only
  // Another precision, or only part of the buffer, is not the resident copy.
  ASSERT_TRUE(offload(dev.with_precision(Precision::F32), square_less_double(), {*up, Array::scalar_f64(2)}));
  // The resident copy holds f64 values, so an f32 run has to upload both the list and the scalar,
  // taking the count from 2 to 4.
  EXPECT_EQ(f->uploads, 4);
}

TEST(Offload, PartialsCombineFromTheLast) {
  auto [f, dev] = fake();
  // Folding from the first would lose the 1 against 1e16.
  f->answer = [](const DispatchRequest& r) {
    // From the last partial, -1e16 + 1e16 is 0 and adding 1 gives 1. From the first, 1 + 1e16
    // rounds back to 1e16, and the sum would end at 0.
    std::vector<double> v(r.out_len, 0.0);
    v[0] = 1;
    v[1] = 1e16;
    v[r.out_len - 1] = -1e16;
    return v;
  };
  auto got = offload(dev, square_less_double(Yield::reduce(ScalarDyad::Add)), {floats(MIN), Array::scalar_f64(2)});
  ASSERT_TRUE(got);
  EXPECT_EQ(got->value.rank(), 0u);
  EXPECT_EQ(got->value.data.view<double>()[0], 1.0);
  EXPECT_EQ(got->rule, "folded in the device's order");
  EXPECT_EQ(f->last_entry, "reduce");
  EXPECT_EQ((std::tuple{f->last.out_len, f->last.n, f->last.stride, f->last.groups}),
            (std::tuple{1024ull, static_cast<std::uint32_t>(MIN), 262144u, 1024u}));

  // <. and >. skip a NaN partial and need no ordering rule; + refuses to combine one.
  f->answer = [](const DispatchRequest& r) {
    std::vector<double> v(r.out_len, 5.0);
    v[3] = NAN;
    v[9] = -2;
    return v;
  };
  auto lo = offload(dev, square_less_double(Yield::reduce(ScalarDyad::Min)), {floats(MIN), Array::scalar_f64(2)});
  ASSERT_TRUE(lo);
  EXPECT_EQ(lo->value.data.view<double>()[0], -2.0);
  EXPECT_EQ(lo->rule, "");
  EXPECT_EQ(refusal_of(dev, square_less_double(Yield::reduce(ScalarDyad::Add)), {floats(MIN), Array::scalar_f64(2)}).kind,
            K::Declined);
}

TEST(Offload, DeviceFailuresAndNonFiniteAnswers) {
  auto [f, dev] = fake();
  const std::vector<Array> in{floats(MIN), Array::scalar_f64(2)};
  f->fail_upload = "out of room";
  Refusal r = refusal_of(dev, square_less_double(), in);
  EXPECT_EQ(r.reason(), "the device refused: out of room");
  // Cleared before the next case, since a failing upload would end the offer before any dispatch
  // was reached.
  f->fail_upload.reset();
  f->fail_dispatch = "lost the device";
  EXPECT_EQ(refusal_of(dev, square_less_double(), in).reason(), "the device refused: lost the device");
  f->fail_dispatch.reset();
  f->answer = [](const DispatchRequest& r) {
    std::vector<double> v(r.out_len, 1.0);
    // One infinity in the middle of half a million ones is enough to refuse the whole answer, so
    // looking only at the ends would not do.
    v[r.out_len / 2] = INFINITY;
    return v;
  };
  EXPECT_EQ(refusal_of(dev, square_less_double(), in).kind, K::NonFinite);

}

TEST(Offload, MapsBeyondTheWorkgroupLimitRunInPieces) {
  auto [f, dev] = fake();
  f->info_.max_groups = 2048;  // 524288 elements a dispatch
  // The device echoes its list input's stretch, so the pieces must come back in order.
  f->answer = [fp = f.get()](const DispatchRequest&) { return fp->bound[0]; };
  const Array x = floats(2 * MIN + 300);
  auto k = kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Add)});
  f->dispatches = 0;
  auto got = offload(dev, k, {x, Array::scalar_f64(2)});
  ASSERT_TRUE(got);
  // 1048876 elements split into 524288, 524288 and 300. The last piece needs two workgroups, since
  // 300 is more than 256.
  EXPECT_EQ(f->dispatches, 3);
  // Each answer is the stretch that was bound for it, so the joined result equals x only if the
  // pieces neither overlap, leave a gap nor change places.
  EXPECT_EQ(got->value, x);
  EXPECT_EQ((std::tuple{f->last.n, f->last.groups, f->last.out_len}), (std::tuple{300u, 2u, 300ull}));
  EXPECT_EQ(f->bound[1], std::vector<double>{2.0});  // the scalar is read whole every time
  // One dispatch's worth goes in one piece; a reduce never needs more than 1024 workgroups.
  f->dispatches = 0;
  ASSERT_TRUE(offload(dev, k, {floats(MIN), Array::scalar_f64(2)}));
  EXPECT_EQ(f->dispatches, 1);
  // A map that fits in one dispatch binds its buffers whole, so the request carries no stretches.
  EXPECT_TRUE(f->last.views.empty());
}

TEST(Offload, EvalOnRecomputesOnTheCpu) {
  auto [f, dev] = fake();
  f->answer = [](const DispatchRequest& r) { return std::vector<double>(r.out_len, NAN); };
  const std::vector<Array> in{floats(MIN), Array::scalar_f64(2)};
  auto [value, placement] = eval_on(&dev, square_less_double(), in);
  ASSERT_TRUE(value);
  EXPECT_EQ(placement.text(), "device: cpu (the answer holds an infinity or a NaN, which the dialect's rules read)");
  const double x = in[0].data.view<double>()[10];
  // The expected value is worked out here from the input, which shows that the NaN answer was
  // dropped and the kernel was run again.
  EXPECT_EQ(value->data.view<double>()[10], x * x - 2 * x);

  // Without an answer function the Fake returns ones. They are wrong for this kernel, so reading
  // 1.0 back shows that a finite answer from the device is kept and not recomputed.
  f->answer = nullptr;
  auto [ones, where] = eval_on(&dev, square_less_double(), in);
  ASSERT_TRUE(ones);
  EXPECT_EQ(where.text(), "device: gpu");
  EXPECT_EQ(ones->data.view<double>()[10], 1.0);

  // No device, or the plain CPU device: no placement.
  Device cpu;
  EXPECT_EQ(eval_on(&cpu, square_less_double(), in).second.text(), "");
  EXPECT_EQ(eval_on(nullptr, square_less_double(), in).second.text(), "");
  // Column-major inputs that agree never reach the device.
  const Array col(Shape{2, MIN / 2}, Data(std::vector<double>(MIN, 3.0)), Layout::ColMajor);
  const int before = f->dispatches;
  auto [cv, cp] = eval_on(&dev, square_less_double(), {col, Array::scalar_f64(2)});
  EXPECT_EQ(cp.text(), "");
  EXPECT_EQ(f->dispatches, before);
}

// ---- the real device ----

using device::devtest::the_gpu;

// Declares gpu_ and dev in the scope of the test, so it cannot be wrapped in a block. GTEST_SKIP
// returns from the enclosing function, so use this directly in a test body and before anything
// that needs the adapter.
#define NEED_GPU(dev)                                          \
  auto gpu_ = the_gpu();                                       \
  if (!gpu_) GTEST_SKIP() << "no WebGPU adapter could be opened here"; \
  Device dev{gpu_, Precision::F64};                            \
  if (!gpu_->info().has_f64) GTEST_SKIP() << "this adapter has no f64 in shaders"

TEST(OffloadGpu, MapMatchesTheCpu) {
  NEED_GPU(dev);
  // The extra 77 elements leave the last workgroup partly filled, so the shader must stop at n and
  // not write past the end.
  const std::vector<Array> in{floats(MIN + 77), Array::scalar_f64(2)};
  auto got = offload(dev, square_less_double(), in);
  ASSERT_TRUE(got) << got.error().reason();
  auto [cpu, none] = eval_on(nullptr, square_less_double(), in);
  ASSERT_TRUE(cpu);
  // Products and differences of exact inputs: the same bits unless the device contracts them.
  const auto g = got->value.data.view<double>(), c = cpu->data.view<double>();
  ASSERT_EQ(g.size(), c.size());
  // The tolerance is relative for results above 1 and absolute below, since results near zero
  // would otherwise demand an unreachable match.
  for (std::size_t i = 0; i < g.size(); ++i) ASSERT_NEAR(g[i], c[i], 1e-12 * std::max(1.0, std::fabs(c[i]))) << i;
}

TEST(OffloadGpu, EveryHelperCompilesAndAgrees) {
  NEED_GPU(dev);
  // ((x < 3) * x) + ((x >: 1) * x) + (% x) + (x % 7) + 4 | x, mapped and folded.
  const std::vector<Instr> code{Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Lt), Instr::load(0),
                                Instr::dyad(ScalarDyad::Mul), Instr::load(0), Instr::load(2),
                                Instr::dyad(ScalarDyad::Ge), Instr::load(0), Instr::dyad(ScalarDyad::Mul),
                                Instr::dyad(ScalarDyad::Add), Instr::load(0), Instr::monad(ScalarMonad::Recip),
                                Instr::dyad(ScalarDyad::Add), Instr::load(0), Instr::load(3),
                                Instr::dyad(ScalarDyad::DivJ), Instr::dyad(ScalarDyad::Add), Instr::load(4),
                                Instr::load(0), Instr::dyad(ScalarDyad::Residue), Instr::dyad(ScalarDyad::Add)};
  const std::vector<Array> in{floats(MIN, 0.01), Array::scalar_f64(3), Array::scalar_f64(1), Array::scalar_f64(7),
                              Array::scalar_f64(4)};
  // Both tolerance rules are run with each yield, which makes six shaders, because the comparisons
  // and the residue may compile to different helpers.
  for (bool by_smaller : {true, false}) {
    for (Yield y : {Yield::values(), Yield::reduce(ScalarDyad::Max), Yield::reduce(ScalarDyad::Add)}) {
      FusedKernel k = kernel(code, y);
      k.tol.by_smaller = by_smaller;
      k.tol.ct = by_smaller ? 0x1p-44 : 1e-14;
      auto got = offload(dev, k, in);
      // x = 0 is in the data, so the reciprocal makes an infinity: the device's answer is refused,
      // or for + its partials cannot be combined.
      ASSERT_FALSE(got);
      const K want = y.kind == Yield::Reduce && y.op == ScalarDyad::Add ? K::Declined : K::NonFinite;
      EXPECT_EQ(got.error().kind, want) << got.error().reason();
      std::vector<Array> shifted = in;
      auto v = in[0].data.view<double>();
      std::vector<double> w(v.begin(), v.end());
      // Half a step of 0.01 moves each value off 0, 1, 3 and the multiples of 4, where the
      // reciprocal, the comparisons and the residue jump. The nearest value to zero becomes 0.005
      // in size, so the reciprocal stays within about 200.
      for (double& e : w) e += 0.005;
      shifted[0] = Array(Shape{MIN}, Data(std::move(w)));
      auto ok = offload(dev, k, shifted);
      ASSERT_TRUE(ok) << ok.error().reason();
      auto [cpu, none] = eval_on(nullptr, k, shifted);
      ASSERT_TRUE(cpu);
      const auto g = ok->value.data.view<double>(), c = cpu->data.view<double>();
      ASSERT_EQ(g.size(), c.size());
      std::size_t off = 0;
      // Written as "not within" instead of "beyond", so that a NaN on either side counts as a
      // mismatch. Counting reports how many differ instead of stopping at the first.
      for (std::size_t i = 0; i < g.size(); ++i)
        if (!(std::fabs(g[i] - c[i]) <= 1e-9 * std::max(1.0, std::fabs(c[i])))) ++off;
      EXPECT_EQ(off, 0u) << "by_smaller " << by_smaller << " yield " << int(y.kind);
    }
  }
}

TEST(OffloadGpu, ResidentInputAndF32) {
  NEED_GPU(dev);
  auto up = dev.upload(floats(MIN));
  ASSERT_TRUE(up);
  auto got = offload(dev, square_less_double(Yield::reduce(ScalarDyad::Add)), {*up, Array::scalar_f64(2)});
  ASSERT_TRUE(got) << got.error().reason();
  auto [cpu, none] = eval_on(nullptr, square_less_double(Yield::reduce(ScalarDyad::Add)), {*up, Array::scalar_f64(2)});
  ASSERT_TRUE(cpu);
  const double c = cpu->data.view<double>()[0];
  // The device adds in another order than the CPU, so the sums agree only to rounding. The f32 sum
  // below gets a far wider margin for its shorter mantissa.
  EXPECT_NEAR(got->value.data.view<double>()[0], c, 1e-10 * std::fabs(c));
  auto f32 = offload(dev.with_precision(Precision::F32), square_less_double(Yield::reduce(ScalarDyad::Add)),
                     {*up, Array::scalar_f64(2)});
  ASSERT_TRUE(f32) << f32.error().reason();
  // The notes on precision and on fold order are joined into one rule, precision first.
  EXPECT_EQ(f32->rule, "computed in f32, folded in the device's order");
  EXPECT_NEAR(f32->value.data.view<double>()[0], c, 1e-4 * std::fabs(c));
}

TEST(OffloadGpu, ADispatchReadsAStretchOfItsInput) {
  NEED_GPU(dev);
  // The way a map larger than one dispatch runs: each piece binds its stretch of the buffer.
  const Array x = floats(4096);
  auto up = dev.upload(x);
  ASSERT_TRUE(up);
  auto text = device::codegen::wgsl(kernel({Instr::load(0)}), {false}, Precision::F64);
  ASSERT_TRUE(text);
  // A borrowed pointer: the uploaded array owns the buffer and must outlive the dispatch.
  const Handle* h = device::resident_of(up->data)->handle.get();
  // 512 elements of 8 bytes take two workgroups of 256. The stretch starts at element 1024, which
  // is byte 8192, a multiple of the 256-byte alignment that WebGPU asks for storage offsets by
  // default.
  DispatchRequest r{*text, "map", {h}, 512, 8, 512, 0, 2, {device::InputView{1024, 512}}};
  auto bytes = gpu_->dispatch(r);
  ASSERT_TRUE(bytes) << bytes.error().message;
  const auto v = device::codegen::from_bytes(*bytes, Precision::F64, 512);
  const auto want = x.data.view<double>().subspan(1024, 512);
  // The kernel only loads its input, so the bits must match exactly; a shader that ignored the
  // stretch would return the first 512 values instead.
  EXPECT_TRUE(std::equal(v.begin(), v.end(), want.begin()));
}

}  // namespace
}  // namespace vorn::fuse
