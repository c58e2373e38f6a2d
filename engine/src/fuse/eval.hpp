#pragma once
// The CPU evaluator of fused kernels: working type, block sources, the block interpreter and
// the map and reduce passes. Nothing here reports an error; a false flag or an absent answer
// makes the caller decline the kernel.
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "fuse/kernel.hpp"

namespace vorn::fuse {

// Positions per fold block: a float reduction folds each block of BLOCK values in lanes and
// combines the blocks from the right, so this length is part of its grouping.
inline constexpr std::uint64_t BLOCK = 8192;
// Positions per evaluation step: a few registers of it stay in the first-level cache between
// the ops. Element-wise results do not depend on it.
inline constexpr std::uint64_t STEP = 1024;

enum class Work : std::uint8_t { I64, F64 };

// The type the kernel computes in and the kind of the value its code leaves.
std::optional<std::pair<Work, DataKind>> working_type(const FusedKernel& k, const std::vector<Array>& inputs);
// The common shape and the length of the inputs read through the window (0 without one).
std::optional<std::pair<Shape, std::uint64_t>> axes(const FusedKernel& k, const std::vector<Array>& inputs);
std::optional<std::vector<double>> splat_f64(const Array& input, std::uint64_t len);
std::optional<std::vector<std::int64_t>> splat_i64(const Array& input, std::uint64_t len);

// The global result positions of a block and the widened positions it reads.
struct BlockRanges {
  std::uint64_t start = 0, len = 0;            // result
  std::uint64_t wide_start = 0, wide_len = 0;  // wide
};
BlockRanges block_ranges(std::uint64_t s, std::uint64_t m, std::optional<std::uint64_t> w, std::uint64_t L);

// One input as the blocks read it: the working type's elements (own or a splat), or elements
// to convert before each block.
template <class T>
struct Source {
  bool convert = false;
  const T* values = nullptr;  // Ready
  std::uint64_t len = 0;
  std::optional<Dom> dom;
  bool splat = false;
  bool boolean = false;       // Convert: one-byte booleans, else 64-bit integers
  const void* raw = nullptr;  // Convert
};

template <class T>
struct Sources {
  std::vector<Source<T>> entries;
  std::uint64_t staged = 0;
  std::vector<std::vector<T>> splats;  // owns the splat buffers
};

// Builds the sources of the inputs for blocks of `stride` elements, or none for an input
// whose kind the working type cannot read.
template <class T>
std::optional<Sources<T>> make_sources(const FusedKernel& k, const std::vector<Array>& inputs, std::uint64_t stride);

template <class T>
struct BlockInput {
  const T* values = nullptr;
  std::uint64_t len = 0;
  std::uint64_t base = 0;
  std::optional<Dom> dom;
  bool splat = false;
};

struct StackEntry {
  bool reg = false;
  std::optional<Dom> dom;
  std::uint32_t index = 0;
};

template <class T>
struct Scratch {
  std::vector<T> regs;
  std::vector<std::uint32_t> free;
  std::vector<StackEntry> stack;
  std::vector<std::uint32_t> lets;
  std::vector<std::optional<T>> carries;
  std::uint64_t stride = 0;

  static Scratch make(const FusedKernel& k, std::uint64_t block);
};

// Runs the kernel's code over one block. With an output the last instruction writes the
// block's values there; without one the answer names the register that holds them.
template <class T>
std::pair<bool, std::uint32_t> exec_block(const FusedKernel& k, std::span<const BlockInput<T>> inputs,
                                          const BlockRanges& r, Scratch<T>& scratch, T* out, std::uint64_t out_len,
                                          const rules::Tol& tol);

// Stages the converted inputs of one block and runs the job on the block inputs.
template <class T>
bool with_block(const Sources<T>& sources, const BlockRanges& r, T* staging, std::uint64_t stride,
                const std::function<bool(std::span<const BlockInput<T>>)>& job);

// Writes every element of out (one per result position), or answers false. `over`: out is an
// input's storage, so each block is computed aside and copied there once its inputs are read.
template <class T>
bool map_pass(const FusedKernel& k, const Sources<T>& sources, std::uint64_t L, const rules::Tol& tol,
              std::span<T> out, bool over = false);
template <class T>
std::pair<bool, T> fold_range(const FusedKernel& k, const Sources<T>& sources, std::uint64_t start,
                              std::uint64_t end, std::uint64_t L, const rules::Tol& tol, ScalarDyad op);
template <class T>
std::optional<T> reduce_pass(const FusedKernel& k, const Sources<T>& sources, std::uint64_t n, std::uint64_t L,
                             const rules::Tol& tol, ScalarDyad op);

Data float_result(std::vector<double> v, DataKind kind);
Data int_result(std::vector<std::int64_t> v, DataKind kind);
std::int64_t saturate(double v);

// The combining steps of partial folds, x on the left.
std::pair<bool, double> step_f64(ScalarDyad op, double x, double y);
inline std::pair<bool, double> step(ScalarDyad op, double x, double y) { return step_f64(op, x, y); }
std::pair<bool, std::int64_t> step_i64(ScalarDyad op, std::int64_t x, std::int64_t y);

// The windowed fold of the block interpreter: dst[i] folds src[offset + i .. offset + i + w - 1];
// the source starts at a multiple of w in global positions.
bool window_pass_f64(ScalarDyad op, std::uint64_t w, std::span<const double> src, std::uint64_t offset,
                     std::span<double> dst);
bool window_pass_i64(ScalarDyad op, std::uint64_t w, std::span<const std::int64_t> src, std::uint64_t offset,
                     std::span<std::int64_t> dst);

}  // namespace vorn::fuse
