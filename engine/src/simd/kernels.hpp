#pragma once
// The table of per-level kernels. Every source under simd/kernels/ is compiled once per level
// (baseline, v2, v3, v4) with that level's instruction sets, inside vorn::simd::<level>, and
// each build fills its own TABLE. The builds include this header too, so it holds plain types
// and declarations only: nothing here may be compiled for one level and linked into another.
#include <cstdint>

namespace vorn::rules {
struct Tol;
}

namespace vorn::simd {

// The operation of a fold; the values are those of the scalar dyads. Minus is never
// regrouped, so the lane folds refuse it (their answer is not ok).
enum class FoldOp : std::uint8_t { Add = 0, Sub = 1, Mul = 2, Min = 5, Max = 6 };

// A fold's accumulator, and whether every step succeeded.
struct FoldI64 {
  std::int64_t acc;
  bool ok;
};
struct FoldF64 {
  double acc;
  bool ok;
};
struct FoldCx {
  double re, im;
  bool ok;
};
// A fold's accumulator, and how many elements it has yet to take.
struct GcdRun {
  std::int64_t acc;
  std::uint64_t left;
};

// Room that the row blocks of one matrix product share for b's column strips, copied so each
// strip's rows lie together: the first block to reach a strip copies it for all the others,
// where each block would otherwise copy every strip itself. `data` holds k x C elements of the
// product's type, `state` strip_states(k, C) bytes, zeroed; all null when not shared. `rows`,
// the product's, spreads the strips that blocks start at, so blocks at once copy different ones.
struct Strips {
  void* data;
  std::uint8_t* state;
  std::uint64_t rows;
};
inline constexpr std::uint64_t MATMUL_INNER_BLOCK = 128;  // inner indices per strip
constexpr std::uint64_t strip_states(std::uint64_t k, std::uint64_t C) {
  return (k + MATMUL_INNER_BLOCK - 1) / MATMUL_INNER_BLOCK * C;
}

// The element representations the element-wise kernels read: bytes holding 0 or 1, 64-bit
// integers, doubles, character codes (32 bits, unsigned; only the comparisons read them, and
// only against codes).
enum class Elem : std::uint8_t { Bool, I64, F64, Char };

// One operand of an element-wise dyad: output position p reads element offset + p / repeat of
// the `len` elements at `at`. The caller checks that every index a chunk forms lies inside.
struct Operand {
  const void* at;
  std::uint64_t len;
  std::uint64_t offset;
  std::uint64_t repeat;  // at least 1
  Elem elem;
};

// From this many bytes read and written, an element-wise kernel's result cannot stay in the
// cache for its user: the streamed inputs push it out as it is made. The kernels that take a
// `stream` flag then write it past the cache, which spares reading every line of the result
// before overwriting it. A last-level cache of 8 MB is common: widening 10^6 characters into
// integers (12 MB) ran in half the time streamed.
inline constexpr std::uint64_t STREAM_BYTES = std::uint64_t{8} << 20;
// Whether a pass reading n elements of In and writing n of Out writes its result past the cache.
template <class In, class Out>
inline bool streams_pass(std::uint64_t n) {
  return n * (sizeof(In) + sizeof(Out)) >= STREAM_BYTES;
}

// The dyads with dedicated element-wise kernels; the values are those of the scalar dyads.
// Division has float kernels only, the residue integer ones only.
enum class ZipOp : std::uint8_t { Add = 0, Sub = 1, Mul = 2, DivJ = 3, DivApl = 4, Min = 5, Max = 6, Residue = 8 };
enum class CmpOp : std::uint8_t { Eq = 9, Ne = 10, Lt = 11, Le = 12, Gt = 13, Ge = 14 };

struct Kernels {
  // Flat folds of n >= 1 elements with the lane grouping: strictly right to left below 64
  // elements; from 64, eight lanes seeded with the last eight elements take the blocks of
  // eight from the end down to the block at n mod 8 (lane j gets x op lane j), the lanes
  // meet from the right, then the first n mod 8 elements follow one by one. Booleans are
  // read as 0 and 1 into 64-bit integers. ok is false when an integer step overflows or a
  // float sum or product is NaN; minimum and maximum never fail, and skip NaN elements.
  // Integer minimum and maximum, whose answer no grouping changes, take their own. An integer
  // sum from 64 elements also fails once a lane reaches 2^59 or a later sum 2^62 in size, so
  // that a success means no sum the strict fold makes leaves 64 bits.
  FoldI64 (*fold_lanes_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t n);
  FoldI64 (*fold_lanes_i64)(FoldOp op, const std::int64_t* x, std::uint64_t n);
  FoldF64 (*fold_lanes_f64)(FoldOp op, const double* x, std::uint64_t n);
  // The position of the last of n floats that is not finite (an infinity or a NaN); n when
  // all are finite.
  std::uint64_t (*last_wild_f64)(const double* x, std::uint64_t n);
  // Complex data as pairs of doubles, real part first; + and * only, never failing. Every
  // partial product of a zero and an infinity or NaN counts as +0.
  FoldCx (*fold_lanes_cx)(FoldOp op, const double* x, std::uint64_t n);

  // Booleans as bytes of 0 or 1: the number of ones among n, and their positions: out gets
  // base + i for each one at i, in order, and the count is returned (out holds at least that).
  std::uint64_t (*count_ones)(const std::uint8_t* x, std::uint64_t n);
  std::uint64_t (*ones_at)(const std::uint8_t* x, std::uint64_t n, std::int64_t base, std::int64_t* out);
  // Whether any of n bytes holds neither 0 nor 1 (bytes from outside that claim to be booleans).
  bool (*any_above_one)(const std::uint8_t* x, std::uint64_t n);

  // Character codes and integers. Widening: out[i] = min(x[i], top) + add for i < n, the codes
  // read as unsigned, the sum wrapping in 64 bits.
  void (*widen_codes)(const char32_t* x, std::int64_t* out, std::uint64_t n, std::uint32_t top, std::int64_t add,
                      bool stream);
  // Narrowing: with wrap > 0 (at most 2^30) an integer c in [-wrap, wrap) gives the code c, or
  // c + wrap when negative; with wrap 0 one in [0, 2^32 - 1) gives c. With `points` the code must
  // also be a Unicode code point (at most 0x10FFFF, no surrogate). False when an integer fails
  // (every place is still written, the failing ones with no particular value).
  bool (*narrow_codes)(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap, bool points,
                       bool stream);
  // The low byte of each of n codes; answers the or of the codes, so a caller knows whether
  // the bytes hold them whole.
  std::uint32_t (*chars_to_bytes)(const char32_t* x, std::uint8_t* out, std::uint64_t n);

  // Row ranges: rows first..end-1 (first < end) of a matrix whose row i starts at element
  // i * stride, columns offset..offset+w-1, folded column by column into dst: dst takes the
  // last row, then dst[j] = row i's element op dst[j] for i from end - 2 down to first. Every
  // column keeps the strict order, so every level gives the same bits. The caller checks
  // that the range lies inside the source. False when a step failed (as the lane folds);
  // every row is still folded.
  bool (*fold_range_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t stride, std::uint64_t first,
                          std::uint64_t end, std::uint64_t offset, std::int64_t* dst, std::uint64_t w);
  bool (*fold_range_i64)(FoldOp op, const std::int64_t* x, std::uint64_t stride, std::uint64_t first,
                         std::uint64_t end, std::uint64_t offset, std::int64_t* dst, std::uint64_t w);
  bool (*fold_range_f64)(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                         std::uint64_t offset, double* dst, std::uint64_t w);
  bool (*fold_range_cx)(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                        std::uint64_t offset, double* dst, std::uint64_t w);

  // Runs: dst[k] is the strict right-to-left fold of the m >= 1 elements starting at element
  // (first + k) * m, for k < count. False when a step of any run failed.
  bool (*fold_runs_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                         std::uint64_t count);
  bool (*fold_runs_i64)(FoldOp op, const std::int64_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                        std::uint64_t count);
  bool (*fold_runs_f64)(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                        std::uint64_t count);
  bool (*fold_runs_cx)(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                       std::uint64_t count);

  // Running scans along the leading axis of items >= 1 items of `atoms` atoms each, into out
  // (items * atoms places, the source's layout). A prefix scan copies item 0 to row 0, then
  // row i = row i-1 op item i; a suffix scan copies the last item to the last row, then
  // row i = item i op row i+1. A carry (null for none) is the row before the first in scan
  // order, `atoms` values: then row 0 (prefix) is carry op item 0, and the last row (suffix)
  // is the last item op carry, so a scan run block by block makes the steps of one call.
  // Every atom position takes the items one at a time, in scan order, whatever the lanes, so
  // every level gives the same bits. False when an integer step overflowed or a float + - *
  // gave NaN; the scan still runs to its end. Minimum and maximum never fail; float ones pass
  // NaN over, the earlier operand winning between equals.
  bool (*scan_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                    const std::int64_t* carry, std::int64_t* out);
  bool (*scan_i64)(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                   const std::int64_t* carry, std::int64_t* out);
  bool (*scan_f64)(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                   const double* carry, double* out);
  // The same with every element read as the nearest double: the re-scan after an overflow.
  bool (*rescan_bool)(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                      const double* carry, double* out);
  bool (*rescan_i64)(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                     const double* carry, double* out);
  // Complex + - * as pairs of doubles with the guarded product; never fails. Minimum and
  // maximum are refused (false, out untouched).
  bool (*scan_cx)(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                  const double* carry, double* out);

  // One output chunk of an element-wise dyad: out[i] is left op right at output position
  // start + i, for i < count.
  // Float results, each side read as a double first (integers to the nearest); minimum and
  // maximum take the right side when the left is NaN or the right is smaller (larger), else
  // the left. Division by a zero gives J's values (0 for a zero numerator, else an infinity
  // signed by both operands) or APL's (1 for a zero numerator, else NaN, which marks the
  // element for the caller). True when some result is NaN.
  bool (*zip_f64)(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, double* out,
                  std::uint64_t count);
  // Integer results of boolean and integer sides; every element is written, wrapped when it
  // overflows 64 bits, and the answer is false when one did. The residue takes the sign of
  // the modulus (the left side); a modulus of 0 gives the right side.
  bool (*zip_i64)(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                  std::uint64_t count);
  // Comparisons as 0 or 1: exact when neither side is float, else on doubles within the
  // tolerance: x and y are equal when x = y or |x - y| < ct * m, m the smaller magnitude when
  // by_smaller, the larger otherwise. `stream`: the result is too large to stay in the cache, so
  // it is written past the cache (see STREAM_BYTES); the values are the same either way.
  void (*compare)(CmpOp op, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                  std::uint64_t count, double ct, bool by_smaller, bool stream);
  // The tolerant floor (ceiling when up) of n floats into integers, under the rule of t: J's
  // when by_smaller, else APL's shifted or scaled one (floor_rule). False when one is not finite
  // or lies outside [-2^63, 2^63); its place then holds 0.
  bool (*round_i64)(bool up, const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t);
  // Truth functions, numbered as J's m b.: bit 3 - (2x + y) of f (f < 16) is x f y for truth
  // values x and y. On boolean sides (bytes holding 0 or 1) the result is 0 or 1; on boolean
  // or integer sides the function applies to every bit position of the 64-bit words alike.
  void (*truth_bool)(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                     std::uint64_t count, bool stream);
  void (*truth_i64)(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
                    std::uint64_t count);
  // Rows r0.. of a (R x k) times b (k x C), added into out (out_len elements, whole rows):
  // each element summed over the inner index in increasing order, each product rounded
  // before its addition, no fused multiply-add; integers wrap (the caller bounds them).
  // The calls of one product may share `strips` (see Strips).
  void (*matmul_f64)(const double* a, const double* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
                     double* out, std::uint64_t out_len, Strips strips);
  void (*matmul_i64)(const std::int64_t* a, const std::int64_t* b, std::uint64_t k, std::uint64_t C,
                     std::uint64_t r0, std::int64_t* out, std::uint64_t out_len, Strips strips);
  // Rows r0.. of the product of two boolean matrices as bits, written into out (out_len
  // elements, whole rows of C): a holds the rows of the left argument and bt the columns of the
  // right one, `words` 64-bit words each, unused bits zero; each result is the number of bit
  // positions where both hold a one.
  void (*matmul_bits)(const std::uint64_t* a, const std::uint64_t* bt, std::uint64_t words, std::uint64_t C,
                      std::uint64_t r0, std::int64_t* out, std::uint64_t out_len);

  // Householder reflections on columns c0..c0+w-1 of a row-major matrix t of m rows, `stride`
  // elements apart: for each reflector j < r in turn, v_j = vs + j * m read from row starts[j]
  // on: s = the sum over rows i >= starts[j] of v_j[i] * t[i][c], from +0 in increasing i, then
  // s = (s * 2) / us[j], then t[i][c] -= s * v_j[i] for the same rows. Each product is rounded
  // before its addition, so every level gives the same bits. starts increase.
  void (*reflect_f64)(const double* vs, const std::uint64_t* starts, const double* us, std::uint64_t r,
                      std::uint64_t m, double* t, std::uint64_t stride, std::uint64_t c0, std::uint64_t w);

  // Windowed folds of a flat vector x[0 .. items - 1] (+ * <. >.): out[i] is the fold of
  // items start + i .. start + i + n - 1, for i < len, by blocks of n items aligned to item 0:
  // a window that is exactly a block is its prefix, grouped from the left; any other is the
  // suffix of its part in one block (grouped from the right) op the prefix of its part in the
  // next. Every block holding an item of a window is prefixed and suffixed whole, and every
  // step is tested, used or not. n >= 1 and start + len + n - 1 <= items, checked by the
  // caller; scratch holds 3n accumulators. False when an integer + or * overflowed or a float
  // + or * gave NaN (every window is still written), and for an op the kind has no fold of;
  // complex + and * never fail. Booleans read as 0 and 1, integers as the nearest double.
  bool (*window_fold_range_bool_i64)(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                     std::uint64_t start, std::int64_t* out, std::uint64_t len,
                                     std::int64_t* scratch);
  bool (*window_fold_range_bool_f64)(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                     std::uint64_t start, double* out, std::uint64_t len, double* scratch);
  bool (*window_fold_range_i64)(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                                std::uint64_t start, std::int64_t* out, std::uint64_t len, std::int64_t* scratch);
  bool (*window_fold_range_i64_f64)(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                                    std::uint64_t start, double* out, std::uint64_t len, double* scratch);
  bool (*window_fold_range_f64)(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                                double* out, std::uint64_t len, double* scratch);
  // Complex values as pairs of doubles in x, out and the scratch (6n doubles).
  bool (*window_fold_range_cx)(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                               double* out, std::uint64_t len, double* scratch);
  // Windows of n >= 2 items of x folded strictly from the right, as the insert folds a list
  // shorter than its lanes (+ * <. >. by the steps of simd/kernels/steps.hpp): out[i] =
  // x[i] op (x[i+1] op ... (x[i+n-2] op x[i+n-1])) for i < len, or `reversed` the fold of the
  // window read backwards, x[i+n-1] op (... op (x[i+1] op x[i])). x holds len + n - 1 items,
  // checked by the caller. False when a step failed (an integer + or * overflowed, a float
  // + or * gave NaN; every window is still written) and for an op without a fold.
  bool (*window_strict_i64)(FoldOp op, const std::int64_t* x, std::uint64_t n, bool reversed, std::int64_t* out,
                            std::uint64_t len);
  bool (*window_strict_f64)(FoldOp op, const double* x, std::uint64_t n, bool reversed, double* out,
                            std::uint64_t len);
  // Transposing copies of elements of 1, 4 or 8 bytes, by width alone:
  // dst[j * dst_stride + i] = src[i * src_stride + j] for i < rows, j < cols (strides in elements).
  void (*transpose_1)(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride,
                      std::uint64_t rows, std::uint64_t cols);
  void (*transpose_4)(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride,
                      std::uint64_t rows, std::uint64_t cols);
  void (*transpose_8)(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride,
                      std::uint64_t rows, std::uint64_t cols);
  // Stitching copies of elements of 1, 4 or 8 bytes, by width alone: row q of dst (a + b
  // elements) is the a elements at l + q * a followed by the b at r + q * b, for q < rows.
  void (*stitch_1)(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
  void (*stitch_4)(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
  void (*stitch_8)(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
  // Reversing copies of n elements of 1, 4 or 8 bytes: dst[i] = src[n - 1 - i].
  void (*reverse_1)(const void* src, void* dst, std::uint64_t n);
  void (*reverse_4)(const void* src, void* dst, std::uint64_t n);
  void (*reverse_8)(const void* src, void* dst, std::uint64_t n);
  // Block steps of fused kernels; ops are scalar monad and dyad codes. A false answer (or ok)
  // makes the caller decline the whole kernel, so failing loops still run to their end.
  // Folds of n >= 1 values with the lane grouping of the flat folds above; a float + or *
  // fails when one of its operands is an infinity or a NaN, an integer one on overflow.
  FoldF64 (*block_fold_f64)(std::uint8_t op, const double* x, std::uint64_t n);
  FoldI64 (*block_fold_i64)(std::uint8_t op, const std::int64_t* x, std::uint64_t n);
  // out[i] = l[i] op r[i] for i < n: tolerant comparisons as 1.0 and 0.0, J division, the
  // tolerant residue. `ones` bit 0 (1) says the left operand is the one value l[0] for every i,
  // bit 1 (2) the same of the right. False for an op without a kernel (nothing written) or
  // when a result is a NaN.
  bool (*block_dyad_f64)(std::uint8_t op, const double* l, const double* r, double* out, std::uint64_t n,
                         const rules::Tol& tol, std::uint8_t ones);
  // out[i] = op x[i] for i < n, false when a result is a NaN; the reciprocal without
  // by_smaller refuses a zero anywhere in the xlen source elements before writing.
  bool (*block_monad_f64)(std::uint8_t op, const double* x, std::uint64_t xlen, double* out, std::uint64_t n,
                          double ct, bool by_smaller);
  // out[i] = sqrt(x[i]) + 0 for i < n, a zero of either sign giving +0 as the power by one half
  // does; false when some x[i] is below zero, whose root is not real (its slot holds a NaN).
  bool (*root_f64)(const double* x, double* out, std::uint64_t n);
  // out[i] = 1 / x[i] for i < n; false when some x[i] is -inf, or a zero when zero_own, whose
  // power by -1 has a rule of its own.
  bool (*reciprocal_f64)(const double* x, double* out, std::uint64_t n, bool zero_own);
  // Integer steps: false for an op without a kernel or when an element overflowed; `ones` as
  // for the float dyads.
  bool (*block_monad_i64)(std::uint8_t op, const std::int64_t* x, std::int64_t* out, std::uint64_t n);
  bool (*block_dyad_i64)(std::uint8_t op, const std::int64_t* l, const std::int64_t* r, std::int64_t* out,
                         std::uint64_t n, std::uint8_t ones);
  // Running folds from the left, from the carry when there is one, else from x[0]; the
  // answer is the last running value. + and * fail on a NaN step (floats) or overflow.
  FoldF64 (*block_scan_f64)(std::uint8_t op, const double* x, std::uint64_t n, bool has_carry, double carry,
                            double* out);
  FoldI64 (*block_scan_i64)(std::uint8_t op, const std::int64_t* x, std::uint64_t n, bool has_carry,
                            std::int64_t carry, std::int64_t* out);

  // The integer gcd (lcm when `lcm`) of the scalar dyads, tolerant rule or not
  // (steps::gcd_step), strictly one element after another. The fold takes acc = x[i] op acc for
  // i from n - 1 down to 0; a gcd of 1 or an lcm of 0 is the answer of every later step, so it
  // stops there with every element taken (left 0). A step whose answer leaves 64 bits is not
  // taken: left is then i + 1, acc the value before that step.
  GcdRun (*fold_gcd_i64)(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, std::int64_t acc);
  // The running scan from a carry: out[i] = x[i] op carry, the carry then out[i], for i up from
  // 0 (prefix) or down from n - 1 (suffix). Answers how many elements were written in scan
  // order: n, or fewer where a step left 64 bits (that one and the rest unwritten).
  std::uint64_t (*scan_gcd_i64)(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, bool suffix,
                                std::int64_t carry, std::int64_t* out);
};

namespace baseline {
extern const Kernels TABLE;
}
namespace v2 {
extern const Kernels TABLE;
}
namespace v3 {
extern const Kernels TABLE;
}
namespace v4 {
extern const Kernels TABLE;
}

// The build of `level`; the baseline build when the processor lacks one of that build's
// features, or for a value that is no level.
const Kernels& kernels_at(std::uint8_t level);
// The build of the chosen level (see simd/level.hpp), choosing it on the first call.
const Kernels& kernels();

}  // namespace vorn::simd
