/*
 * Declares the kernel functions that each build level defines, all in a namespace named by
 * VORN_SIMD_NS, so the same sources compiled for several levels link together without clashing
 * symbols. The preprocessor stops the build when that macro is unset, since every declaration
 * depends on it. Arguments are raw pointers with element counts, so sizes and ranges are the
 * caller's duty. A definition whose parameters differ from its declaration here becomes a separate
 * overload, and the mismatch shows only when a caller is linked.
 */
#pragma once
// The entries of one build. VORN_SIMD_NS names the build's level and namespace; the build
// system sets it, with the level's instruction sets, for every source in this folder.
#include "simd/kernels.hpp"

#ifndef VORN_SIMD_NS
#error "kernel sources are compiled once per level, with VORN_SIMD_NS naming the level"
#endif

namespace vorn::simd::VORN_SIMD_NS {

FoldI64 fold_lanes_bool(FoldOp op, const std::uint8_t* x, std::uint64_t n);
FoldI64 fold_lanes_i64(FoldOp op, const std::int64_t* x, std::uint64_t n);
FoldF64 fold_lanes_f64(FoldOp op, const double* x, std::uint64_t n);
FoldCx fold_lanes_cx(FoldOp op, const double* x, std::uint64_t n);
std::uint64_t last_wild_f64(const double* x, std::uint64_t n);

// Sums byte values in byte lanes and empties the lanes into a 64-bit total after at most 255
// blocks, because a lane of ones is then full. With 16-byte vectors a block is 64 bytes, so that
// happens at least every 16,320 bytes. The sum is a count only while every byte is 0 or 1. Bytes
// after the last whole block are added singly, and n of 0 gives 0.
std::uint64_t count_ones(const std::uint8_t* x, std::uint64_t n);
// Writes base plus the index of each one, in ascending order, and returns how many were written;
// out needs room for that many, which count_ones gives beforehand. Bytes 0, 1, 1, 0 with base 10
// write 11 and 12 and return 2. Bytes must be 0 or 1, since whole blocks are packed into 64-bit
// masks by a multiplication that relies on it.
std::uint64_t ones_at(const std::uint8_t* x, std::uint64_t n, std::int64_t base, std::int64_t* out);
// Tests the precondition of count_ones and ones_at. Bytes are joined with or, and a bit above the
// lowest in the result means some byte exceeded 1: 1 and 2 join to 3, and 3 & 0xFE is 2, so the
// answer is true. It returns at the first block that fails; empty input gives false.
bool any_above_one(const std::uint8_t* x, std::uint64_t n);

// Each result is the smaller of the code and top, plus add, with the clamp applied first: code 300
// with top 256 and add 10 gives 266. The sum is taken unsigned, so a negative add works. A top of
// UINT32_MAX selects a loop without the clamp. The stream flag changes how results are stored, not
// their values.
void widen_codes(const char32_t* x, std::int64_t* out, std::uint64_t n, std::uint32_t top, std::int64_t add,
                 bool stream);
// With a nonzero wrap, accepts integers from -wrap to wrap - 1 and counts negative ones back from
// wrap: under 256, -1 becomes 255 and 256 fails. The doubled wrap is held in 32 bits, so wrap must
// stay below 2^31. A wrap of 0 takes values as they are, and points also rejects surrogates and
// values past 0x10FFFF. Failures are gathered and reported at the end, so after false the whole of
// out is filled but unusable.
bool narrow_codes(const std::int64_t* x, char32_t* out, std::uint64_t n, std::uint32_t wrap, bool points,
                  bool stream);
// Stores the low byte of every code and returns the or of all the codes, so the caller judges the
// result: below 256 means no code lost bits, below 128 means all were ASCII. Code 0x141 is stored
// as 0x41, and the returned bit 0x100 reveals the cut.
std::uint32_t chars_to_bytes(const char32_t* x, std::uint8_t* out, std::uint64_t n);

bool fold_range_bool(FoldOp op, const std::uint8_t* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                     std::uint64_t offset, std::int64_t* dst, std::uint64_t w);
bool fold_range_i64(FoldOp op, const std::int64_t* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                    std::uint64_t offset, std::int64_t* dst, std::uint64_t w);
bool fold_range_f64(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                    std::uint64_t offset, double* dst, std::uint64_t w);
bool fold_range_cx(FoldOp op, const double* x, std::uint64_t stride, std::uint64_t first, std::uint64_t end,
                   std::uint64_t offset, double* dst, std::uint64_t w);
bool fold_runs_bool(FoldOp op, const std::uint8_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                    std::uint64_t count);
bool fold_runs_i64(FoldOp op, const std::int64_t* x, std::uint64_t first, std::uint64_t m, std::int64_t* dst,
                   std::uint64_t count);
bool fold_runs_f64(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                   std::uint64_t count);
bool fold_runs_cx(FoldOp op, const double* x, std::uint64_t first, std::uint64_t m, double* dst,
                  std::uint64_t count);

bool scan_bool(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
               const std::int64_t* carry, std::int64_t* out);
bool scan_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
              const std::int64_t* carry, std::int64_t* out);
bool scan_f64(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix, const double* carry,
              double* out);
bool rescan_bool(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                 const double* carry, double* out);
bool rescan_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                const double* carry, double* out);
bool scan_cx(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix, const double* carry,
             double* out);

bool zip_f64(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, double* out, std::uint64_t count);
bool zip_i64(ZipOp op, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
             std::uint64_t count);
void compare(CmpOp op, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
             std::uint64_t count, double ct, bool by_smaller, bool stream);
bool round_i64(bool up, const double* x, std::int64_t* out, std::uint64_t n, const rules::Tol& t);
void truth_bool(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::uint8_t* out,
                std::uint64_t count, bool stream);
void truth_i64(std::uint8_t f, const Operand& l, const Operand& r, std::uint64_t start, std::int64_t* out,
               std::uint64_t count);
void matmul_f64(const double* a, const double* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0, double* out,
                std::uint64_t out_len, Strips strips);
void matmul_i64(const std::int64_t* a, const std::int64_t* b, std::uint64_t k, std::uint64_t C, std::uint64_t r0,
                std::int64_t* out, std::uint64_t out_len, Strips strips);
// Fills out_len / C rows of the result, starting at row r0 of a but at the beginning of out: C of
// 3, out_len of 6 and r0 of 4 compute rows 4 and 5. Words 1011 and 0110 share one set bit and add
// 1. Unused bits in a row's last word must be zero in a or bt, or they are counted too. C of 0
// returns before the division, and words of 0 writes zeros.
void matmul_bits(const std::uint64_t* a, const std::uint64_t* bt, std::uint64_t words, std::uint64_t C,
                 std::uint64_t r0, std::int64_t* out, std::uint64_t out_len);

void reflect_f64(const double* vs, const std::uint64_t* starts, const double* us, std::uint64_t r, std::uint64_t m,
                 double* t, std::uint64_t stride, std::uint64_t c0, std::uint64_t w);

bool window_fold_range_bool_i64(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                std::uint64_t start, std::int64_t* out, std::uint64_t len, std::int64_t* scratch);
bool window_fold_range_bool_f64(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t n,
                                std::uint64_t start, double* out, std::uint64_t len, double* scratch);
bool window_fold_range_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                           std::uint64_t start, std::int64_t* out, std::uint64_t len, std::int64_t* scratch);
bool window_fold_range_i64_f64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t n,
                               std::uint64_t start, double* out, std::uint64_t len, double* scratch);
bool window_fold_range_f64(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                           double* out, std::uint64_t len, double* scratch);
bool window_strict_i64(FoldOp op, const std::int64_t* x, std::uint64_t n, bool reversed, std::int64_t* out,
                       std::uint64_t len);
bool window_strict_f64(FoldOp op, const double* x, std::uint64_t n, bool reversed, double* out, std::uint64_t len);
bool window_fold_range_cx(FoldOp op, const double* x, std::uint64_t items, std::uint64_t n, std::uint64_t start,
                          double* out, std::uint64_t len, double* scratch);
void transpose_1(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols);
void transpose_4(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols);
void transpose_8(const void* src, std::uint64_t src_stride, void* dst, std::uint64_t dst_stride, std::uint64_t rows,
                 std::uint64_t cols);
void stitch_1(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
void stitch_4(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
void stitch_8(const void* l, std::uint64_t a, const void* r, std::uint64_t b, void* dst, std::uint64_t rows);
void reverse_1(const void* src, void* dst, std::uint64_t n);
void reverse_4(const void* src, void* dst, std::uint64_t n);
void reverse_8(const void* src, void* dst, std::uint64_t n);
FoldF64 block_fold_f64(std::uint8_t op, const double* x, std::uint64_t n);
FoldI64 block_fold_i64(std::uint8_t op, const std::int64_t* x, std::uint64_t n);
bool block_dyad_f64(std::uint8_t op, const double* l, const double* r, double* out, std::uint64_t n,
                    const rules::Tol& tol, std::uint8_t ones);
bool block_monad_f64(std::uint8_t op, const double* x, std::uint64_t xlen, double* out, std::uint64_t n, double ct,
                     bool by_smaller);
bool root_f64(const double* x, double* out, std::uint64_t n);
bool reciprocal_f64(const double* x, double* out, std::uint64_t n, bool zero_own);
bool block_monad_i64(std::uint8_t op, const std::int64_t* x, std::int64_t* out, std::uint64_t n);
bool block_dyad_i64(std::uint8_t op, const std::int64_t* l, const std::int64_t* r, std::int64_t* out,
                    std::uint64_t n, std::uint8_t ones);
FoldF64 block_scan_f64(std::uint8_t op, const double* x, std::uint64_t n, bool has_carry, double carry, double* out);
FoldI64 block_scan_i64(std::uint8_t op, const std::int64_t* x, std::uint64_t n, bool has_carry, std::int64_t carry,
                       std::int64_t* out);
GcdRun fold_gcd_i64(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, std::int64_t acc);
std::uint64_t scan_gcd_i64(bool lcm, bool tolerant, const std::int64_t* x, std::uint64_t n, bool suffix,
                           std::int64_t carry, std::int64_t* out);

}  // namespace vorn::simd::VORN_SIMD_NS
