#pragma once

#include <atomic>
#include <cstdint>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "limits/interrupt.hpp"

namespace vorn::limits {

// The most elements one result may hold.
constexpr std::uint64_t CEILING = 4294967296;
// The ceiling in force: CEILING, unless a host lowered it for the whole process (the fuzz
// targets do, so that their time goes to finding faults, not to legitimately large work).
inline std::atomic<std::uint64_t> CEILING_IN_FORCE{CEILING};
// Constant phrases folded while compiling work under a ceiling of their own, on their thread:
// a large value is left for the run to compute, where it can be stopped and its error belongs.
inline constexpr std::uint64_t FOLD_CEILING = std::uint64_t{1} << 24;
inline std::atomic<std::uint32_t> FOLDS_ACTIVE{0};
inline std::uint64_t ceiling() {
  const std::uint64_t c = CEILING_IN_FORCE.load(std::memory_order_relaxed);
  if (FOLDS_ACTIVE.load(std::memory_order_relaxed) == 0 || !HERE.folding) return c;
  return c < FOLD_CEILING ? c : FOLD_CEILING;
}
// While one lives, this thread works under the folding ceiling.
// It also has a few checks' worth of work (see FOLD_CHECKS).
struct FoldScope {
  FoldScope() : was(HERE.folding), checks(HERE.fold_checks_left) {
    HERE.folding = true;
    HERE.fold_checks_left = FOLD_CHECKS;
    HERE.fold_gave_up = false;
    FOLDS_ACTIVE.fetch_add(1, std::memory_order_relaxed);
  }
  ~FoldScope() {
    FOLDS_ACTIVE.fetch_sub(1, std::memory_order_relaxed);
    HERE.folding = was;
    HERE.fold_checks_left = checks;
  }
  FoldScope(const FoldScope&) = delete;
  FoldScope& operator=(const FoldScope&) = delete;
  bool was;
  std::uint32_t checks;
};
// Lowers the ceiling to n (never raises it past CEILING).
void lower_ceiling(std::uint64_t n);
// The longest axis: both languages read lengths as signed 64-bit integers.
constexpr std::uint64_t AXIS_MAX = 9223372036854775807;

// Element count of an array of this shape, or the limit error.
Result<std::uint64_t> elements(std::span<const std::uint64_t> shape, Span span);
// n itself when it is within the ceiling, else the limit error without a note.
Result<std::uint64_t> count(unsigned __int128 n, Span span);
// The limit error for a count n; a given shape is listed in a note.
Error too_many(unsigned __int128 n, std::optional<std::span<const std::uint64_t>> shape, Span span);

// n as an axis length (a sum, product or magnitude the caller computed), or the limit error.
Result<std::uint64_t> axis(unsigned __int128 n, std::optional<Span> span);
// The product of some axis lengths (a frame's cell count, a cell's size, a stride): 0 when a
// length is 0, else exact up to 2^64 - 1 and held there above it, so a comparison with the
// ceiling never sees a wrapped product.
std::uint64_t product(std::span<const std::uint64_t> axes);
// The cell count of a frame that is walked cell by cell, or the limit error: even when every
// cell is empty, more cells than the ceiling cannot be visited one at a time.
Result<std::uint64_t> cells(std::span<const std::uint64_t> frame, std::optional<Span> span);

// Thrown where a result past the ceiling cannot be returned as an error (the dense form of a
// sparse array, which callers take as never failing). A bad_alloc, so whatever reports running
// out of memory stops it too; `error` gives the limit error itself.
struct PastCeiling : std::bad_alloc {
  PastCeiling(unsigned __int128 n, std::vector<std::uint64_t> shape);
  const char* what() const noexcept override { return msg.c_str(); }
  Error error(Span span) const { return too_many(n, shape, span); }

  unsigned __int128 n;
  std::vector<std::uint64_t> shape;
  std::string msg;
};

// Exact decimal text of an unsigned 128-bit number.
std::string decimal(unsigned __int128 n);

}  // namespace vorn::limits
