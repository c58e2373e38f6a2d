// WGSL text from fused kernels, compared with whole expected modules, and its small services:
// literals, read-back decoding and the names of parts without a shader form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "device/codegen/codegen.hpp"
#include "device_helpers.hpp"

namespace vorn::device::codegen {
namespace {

using fuse::FusedKernel;
using fuse::Instr;
using fuse::ScalarDyad;
using fuse::ScalarMonad;
using fuse::Yield;
using devtest::MAP_ENTRY;
using devtest::module_head;
using devtest::reduce_entry;

// Builds a kernel from an instruction list, leaving any field not set here at its default. The
// tolerance defaults to 2^-44 scaled by the smaller magnitude, so a test that passes neither ct
// nor by_smaller gets the min form in its comparison helpers.
FusedKernel kernel(std::vector<Instr> code, Yield y = Yield::values(), double ct = 0x1p-44, bool by_smaller = true) {
  FusedKernel k;
  k.code = std::move(code);
  k.yields = y;
  k.tol.ct = ct;
  k.tol.by_smaller = by_smaller;
  return k;
}

// Turns a refusal into a recorded failure plus an empty string. The error result is therefore
// never dereferenced, the test runs on, and the comparison that follows fails as well. The flags
// in b give one entry per bound input; true marks an input that is read at element 0 for every i.
std::string text(const FusedKernel& k, std::vector<bool> b, Precision p = Precision::F64) {
  auto r = wgsl(k, b, p);
  if (!r) ADD_FAILURE() << "refused: " << r.error().name;
  return r ? *r : std::string();
}

TEST(Codegen, MapOnlyModule) {
  // (x * y) - 2 * x over two lists, the doubled value held in a let slot.
  auto k = kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Mul), Instr::load(0),
                   Instr::monad(ScalarMonad::Double), Instr::store(0), Instr::let(0), Instr::dyad(ScalarDyad::Sub)});
  // Loads emit no line of their own: their text is pasted into the instruction that consumes them,
  // and each operation takes the next t number. Doubling is written as x + x. The store takes t1
  // off the stack into l0 and the let pushes l0 back, so Sub sees t0 and l0; had the store left t1
  // behind, it would have subtracted l0 from t1. No comparison or division is used, so no helper
  // function appears between the head and the chain.
  const std::string want = module_head("f64", 2) + std::string(
                               "fn vorn_chain(i: u32) -> f64 {\n"
                               "  let t0 = (vorn_in0[i]) * (vorn_in1[i]);\n"
                               "  let t1 = (vorn_in0[i]) + (vorn_in0[i]);\n"
                               "  let l0 = t1;\n"
                               "  let t2 = (t0) - (l0);\n"
                               "  return t2;\n"
                               "}\n"
                               "\n") +
                           MAP_ENTRY;
  EXPECT_EQ(text(k, {false, false}), want);
  // A tally kernel is map-only too; equal arguments give equal bytes.
  k.yields = Yield::tally();
  // The same whole text is expected, so the tally yield must add no entry point or binding of its
  // own.
  EXPECT_EQ(text(k, {false, false}), want);
}

TEST(Codegen, ReduceModuleWithEveryHelper) {
  // +/ (x < y) + (x <: y) + (>: x) ... touching all six helpers once each.
  auto k = kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Lt), Instr::load(0), Instr::load(1),
                   Instr::dyad(ScalarDyad::Ge), Instr::dyad(ScalarDyad::Add), Instr::load(0),
                   Instr::monad(ScalarMonad::Recip), Instr::dyad(ScalarDyad::Add), Instr::load(1), Instr::load(0),
                   Instr::dyad(ScalarDyad::DivJ), Instr::load(1), Instr::dyad(ScalarDyad::Residue),
                   Instr::dyad(ScalarDyad::Max)},
                  Yield::reduce(ScalarDyad::Add), 0x1p-44, true);
  // Helpers stand in a fixed order and appear because something in the chain needs them; teq is
  // there for tlt and tle. Ge has no helper of its own: x >= y becomes tle with the operands
  // swapped, as t1 shows. A strict less-than must also fail the tolerant equality: for 1 and 1 +
  // 2^-50 the gap is under 2^-44, so tlt gives false and tle true. In residue, 3 and 7 give q =
  // 2.33, k = 2, d = 6 and the result 1.
  const std::string want = module_head("f64", 2) + std::string(
                               "fn teq(a: f64, b: f64) -> bool {\n"
                               "  if (a == b) { return true; }\n"
                               "  let s = min(abs(a), abs(b));\n"
                               "  return abs(a - b) < 5.684341886080802e-14lf * s;\n"
                               "}\n"
                               "fn tlt(a: f64, b: f64) -> bool { return a < b && !teq(a, b); }\n"
                               "fn tle(a: f64, b: f64) -> bool { return a <= b || teq(a, b); }\n"
                               "fn recip(x: f64) -> f64 {\n"
                               "  if (x == 0.0lf) { return 1.0lf / abs(x); }\n"
                               "  return 1.0lf / x;\n"
                               "}\n"
                               "fn divj(x: f64, y: f64) -> f64 {\n"
                               "  if (y == 0.0lf) {\n"
                               "    if (x == 0.0lf) { return 0.0lf; }\n"
                               "    return sign(x) / y;\n"
                               "  }\n"
                               "  return x / y;\n"
                               "}\n"
                               "fn residue(x: f64, y: f64) -> f64 {\n"
                               "  if (x == 0.0lf) { return y; }\n"
                               "  let q = y / x;\n"
                               "  let c = ceil(q);\n"
                               "  let k = select(floor(q), c, abs(q - c) < 5.684341886080802e-14lf * min(abs(q), abs(c)));\n"
                               "  let d = x * k;\n"
                               "  if (abs(y - d) < 5.684341886080802e-14lf * min(abs(y), abs(d))) { return 0.0lf; }\n"
                               "  return y - d;\n"
                               "}\n"
                               "\n"
                               "fn vorn_chain(i: u32) -> f64 {\n"
                               "  let t0 = select(0.0lf, 1.0lf, tlt(vorn_in0[i], vorn_in1[i]));\n"
                               "  let t1 = select(0.0lf, 1.0lf, tle(vorn_in1[i], vorn_in0[i]));\n"
                               "  let t2 = (t0) + (t1);\n"
                               "  let t3 = recip(vorn_in0[i]);\n"
                               "  let t4 = (t2) + (t3);\n"
                               "  let t5 = divj(vorn_in1[i], vorn_in0[i]);\n"
                               "  let t6 = residue(t5, vorn_in1[i]);\n"
                               "  let t7 = max(t4, t6);\n"
                               "  return t7;\n"
                               "}\n"
                               "\n") +
                           MAP_ENTRY + reduce_entry("f64", "acc + vorn_chain(i)", "lane[lid.x] + lane[lid.x + s]");
  // A reducing yield keeps the map entry and adds the reduce entry after it. The fold operator
  // shows up twice there, once folding elements into acc and once joining lanes, and both must use
  // the same operator.
  EXPECT_EQ(text(k, {false, false}), want);
}

TEST(Codegen, ResidueByTheLargerMagnitude) {
  // With by_smaller false the residue helper takes another shape, not just max for min. For x = 1
  // and y = 1e14 + 0.5, the gap of 0.5 is below 1e-13 * 1e14 = 10, so k is the ceiling and r =
  // -0.5. That is too large to count as zero and has the wrong sign for x, so adding x yields 0.5.
  auto k = kernel({Instr::load(0), Instr::load(1), Instr::dyad(ScalarDyad::Residue)}, Yield::values(), 1e-13, false);
  const std::string got = text(k, {true, false});
  // Only the stretch from the helper to the first chain line is looked for, so the module head and
  // the entry points are not checked here. The last line also fixes that a broadcast left operand
  // is read at 0u while the right one follows i.
  const std::string want_helper =
      "fn residue(x: f64, y: f64) -> f64 {\n"
      "  if (x == 0.0lf) { return y; }\n"
      "  let q = y / x;\n"
      "  let c = ceil(q);\n"
      "  let gap = c - q;\n"
      "  let k = select(floor(q), c, gap <= 1e-13lf || gap < 1e-13lf * max(abs(q), abs(c)));\n"
      "  let r = y - x * k;\n"
      "  if (abs(r) < 1e-13lf * abs(x)) { return 0.0lf; }\n"
      "  if (r != 0.0lf && (r < 0.0lf) != (x < 0.0lf)) { return r + x; }\n"
      "  return r;\n"
      "}\n"
      "\n"
      "fn vorn_chain(i: u32) -> f64 {\n"
      "  let t0 = residue(vorn_in0[0u], vorn_in1[i]);\n";
  EXPECT_NE(got.find(want_helper), std::string::npos) << got;
}

TEST(Codegen, BroadcastInputsAndComparisons) {
  // x = 3 over a list and a scalar: the scalar reads its one element; Eq alone needs only teq,
  // scaled by the larger magnitude.
  auto k = kernel({Instr::load(1), Instr::load(0), Instr::dyad(ScalarDyad::Ne), Instr::load(2),
                   Instr::dyad(ScalarDyad::Min)},
                  Yield::reduce(ScalarDyad::Min), 0, false);
  // The head is built for four inputs because four flags are passed, although the chain reads just
  // three. Ne is the negation of teq and needs neither tlt nor tle. A tolerance of zero is still
  // written out as 0.0lf * s; a strict less-than against it cannot hold, which leaves the exact a
  // == b test to decide.
  const std::string want = module_head("f64", 4) + std::string(
                               "fn teq(a: f64, b: f64) -> bool {\n"
                               "  if (a == b) { return true; }\n"
                               "  let s = max(abs(a), abs(b));\n"
                               "  return abs(a - b) < 0.0lf * s;\n"
                               "}\n"
                               "\n"
                               "fn vorn_chain(i: u32) -> f64 {\n"
                               "  let t0 = select(0.0lf, 1.0lf, !teq(vorn_in1[0u], vorn_in0[i]));\n"
                               "  let t1 = min(t0, vorn_in2[i]);\n"
                               "  return t1;\n"
                               "}\n"
                               "\n") +
                           MAP_ENTRY + reduce_entry("f64", "min(acc, vorn_chain(i))", "min(lane[lid.x], lane[lid.x + s])");
  // The bindings follow the broadcast list, not the loads.
  EXPECT_EQ(text(k, {false, true, false, true}), want);
}

TEST(Codegen, F32LiteralsAndExp) {
  auto k = kernel({Instr::load(0), Instr::monad(ScalarMonad::Halve), Instr::monad(ScalarMonad::Exp),
                   Instr::monad(ScalarMonad::OneMinus), Instr::load(0), Instr::dyad(ScalarDyad::Gt)},
                  Yield::reduce(ScalarDyad::Mul), 0x1p-44, true);
  // Constants and the tolerance carry the f suffix, but the digits are still those of the double
  // 2^-44. Gt swaps its operands into tlt: the chain value t2 is the left argument, so t2 > x
  // reads tlt(x, t2). That is why teq and tlt are the two helpers present.
  const std::string want = module_head("f32", 1) + std::string(
                               "fn teq(a: f32, b: f32) -> bool {\n"
                               "  if (a == b) { return true; }\n"
                               "  let s = min(abs(a), abs(b));\n"
                               "  return abs(a - b) < 5.684341886080802e-14f * s;\n"
                               "}\n"
                               "fn tlt(a: f32, b: f32) -> bool { return a < b && !teq(a, b); }\n"
                               "\n"
                               "fn vorn_chain(i: u32) -> f32 {\n"
                               "  let t0 = (vorn_in0[i]) / 2.0f;\n"
                               "  let t1 = exp(t0);\n"
                               "  let t2 = 1.0f - (t1);\n"
                               "  let t3 = select(0.0f, 1.0f, tlt(vorn_in0[i], t2));\n"
                               "  return t3;\n"
                               "}\n"
                               "\n") +
                           MAP_ENTRY + reduce_entry("f32", "acc * vorn_chain(i)", "lane[lid.x] * lane[lid.x + s]");
  EXPECT_EQ(text(k, {false}, Precision::F32), want);
  // The same chain at 64 bits has no exponential.
  auto r = wgsl(k, {false}, Precision::F64);
  // An ASSERT, because the next line reads error(), which is meaningful only after a refusal.
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().name, "^");
}

TEST(Codegen, SingleLoadAndEveryMonadForm) {
  // A lone load creates no temporary: its text is returned directly, and with the broadcast flag
  // set that text is the read of element 0.
  EXPECT_NE(text(kernel({Instr::load(0)}), {true}).find("fn vorn_chain(i: u32) -> f64 {\n  return vorn_in0[0u];\n}\n"),
            std::string::npos);
  struct Row {
    ScalarMonad m;
    // The expected right-hand side of the let line, without the leading name or the closing
    // semicolon.
    const char* form;
  };
  // Even Conj, which changes nothing on real values, takes a temporary. Square repeats its operand
  // text, and Inc and Dec spell their constant with the f64 suffix.
  const Row rows[] = {
      {ScalarMonad::Conj, "(vorn_in0[i])"},           {ScalarMonad::Neg, "-(vorn_in0[i])"},
      {ScalarMonad::Signum, "sign(vorn_in0[i])"},     {ScalarMonad::Abs, "abs(vorn_in0[i])"},
      {ScalarMonad::Floor, "floor(vorn_in0[i])"},     {ScalarMonad::Ceil, "ceil(vorn_in0[i])"},
      {ScalarMonad::Inc, "(vorn_in0[i]) + 1.0lf"},    {ScalarMonad::Dec, "(vorn_in0[i]) - 1.0lf"},
      {ScalarMonad::Square, "(vorn_in0[i]) * (vorn_in0[i])"},
  };
  // The search text includes the assignment in front and the semicolon and newline behind, so a
  // form cannot pass merely by being the start of a longer expression.
  for (const Row& r : rows)
    EXPECT_NE(text(kernel({Instr::load(0), Instr::monad(r.m)}), {false}).find(std::string("  let t0 = ") + r.form + ";\n"),
              std::string::npos)
        << r.form;
}

TEST(Codegen, PartsWithoutShaderForm) {
  struct Row {
    std::vector<Instr> code;
    Yield y;
    // The exact error name expected, which is how a caller learns which part was refused.
    const char* name;
  };
  // The first five rows are kernels that cannot run at all: no code, an operation short of
  // operands, or a let slot read before anything was stored in it. They are refused under the name
  // of the instruction kind, not read past an empty stack. The rest are well formed but use a part
  // that has no form here. Exp is among them because all rows run at F64; at F32 the same monad is
  // accepted.
  const Row rows[] = {
      {{}, Yield::values(), "empty kernel"},
      {{Instr::store(0)}, Yield::values(), "store"},
      {{Instr::monad(ScalarMonad::Neg)}, Yield::values(), "monad"},
      {{Instr::load(0), Instr::dyad(ScalarDyad::Add)}, Yield::values(), "dyad"},
      {{Instr::let(0)}, Yield::values(), "let"},
      {{Instr::load(0), Instr::window(ScalarDyad::Add, 3)}, Yield::values(), "a moving window"},
      {{Instr::load(0), Instr::scan(ScalarDyad::Add)}, Yield::values(), "a running fold"},
      {{Instr::load(0), Instr::monad(ScalarMonad::Sqrt)}, Yield::values(), "this monad"},
      {{Instr::load(0), Instr::monad(ScalarMonad::Not)}, Yield::values(), "this monad"},
      {{Instr::load(0), Instr::monad(ScalarMonad::Ln)}, Yield::values(), "this monad"},
      {{Instr::load(0), Instr::monad(ScalarMonad::Exp)}, Yield::values(), "^"},
      {{Instr::load(0), Instr::load(0), Instr::dyad(ScalarDyad::Pow)}, Yield::values(), "this dyad"},
      {{Instr::load(0), Instr::load(0), Instr::dyad(ScalarDyad::DivApl)}, Yield::values(), "this dyad"},
      {{Instr::load(0), Instr::load(0), Instr::dyad(ScalarDyad::Gcd)}, Yield::values(), "this dyad"},
      // The walk's refusal comes before the reduction's.
      {{Instr::load(0), Instr::scan(ScalarDyad::Add)}, Yield::reduce(ScalarDyad::Sub), "a running fold"},
      {{Instr::load(0)}, Yield::reduce(ScalarDyad::Sub), "this reduction"},
  };
  for (const Row& r : rows) {
    // One flag is enough, since no row loads an input other than 0.
    auto got = wgsl(kernel(r.code, r.y), {false}, Precision::F64);
    // Stops the test here if a kernel was accepted, since there would be no error to read on the
    // next line.
    ASSERT_FALSE(got) << r.name;
    EXPECT_EQ(got.error().name, r.name);
  }
}

TEST(Codegen, Literals) {
  struct Row {
    double v;
    Precision p;
    const char* text;
  };
  // Digits are the shortest that read back as the same double. Whole values in plain notation gain
  // ".0", while exponent forms do not. The rows bracket the switch between notations: 0.0001 stays
  // plain but 0.00009 becomes 9e-5, with no padding zero in the exponent, and 1e16 is already in
  // exponent form. Precision picks the suffix alone: 1.5e300 is beyond the range of a 32-bit float
  // and is still printed in full.
  const Row rows[] = {
      {1, Precision::F64, "1.0lf"},       {1, Precision::F32, "1.0f"},
      {0, Precision::F64, "0.0lf"},       {2, Precision::F32, "2.0f"},
      {0x1p-44, Precision::F64, "5.684341886080802e-14lf"},
      {1e-13, Precision::F64, "1e-13lf"}, {-0.5, Precision::F64, "-0.5lf"},
      {0.0001, Precision::F64, "0.0001lf"}, {0.00009, Precision::F64, "9e-5lf"},
      {1e16, Precision::F64, "1e16lf"},   {123456789012345.6, Precision::F64, "123456789012345.6lf"},
      {1.5e300, Precision::F32, "1.5e300f"}, {-2.5e-20, Precision::F64, "-2.5e-20lf"},
  };
  for (const Row& r : rows) EXPECT_EQ(lit(r.v, r.p), r.text);
}

TEST(Codegen, FromBytes) {
  // Both values are exact in 32 bits, so widening them to double can be compared with ==.
  const float f[2] = {1.5f, -2.0f};
  std::vector<std::uint8_t> b(8);
  std::memcpy(b.data(), f, 8);
  // The last argument counts elements, not bytes: the same eight bytes hold two F32 values or one
  // F64 value.
  EXPECT_EQ(from_bytes(b, Precision::F32, 2), (std::vector<double>{1.5, -2.0}));
  const double d = 0.1;
  std::memcpy(b.data(), &d, 8);
  // 0.1 has no exact binary form, so the comparison succeeds only if all 64 bits survive the trip.
  EXPECT_EQ(from_bytes(b, Precision::F64, 1), (std::vector<double>{0.1}));
  // A count of zero gives an empty list even though the buffer holds data.
  EXPECT_EQ(from_bytes(b, Precision::F64, 0), (std::vector<double>{}));
  // Two doubles need 16 bytes and the buffer has 8, so the call must throw instead of reading past
  // the end.
  EXPECT_THROW(from_bytes(b, Precision::F64, 2), std::exception);
}

}  // namespace
}  // namespace vorn::device::codegen
