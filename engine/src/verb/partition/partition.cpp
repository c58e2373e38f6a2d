#include "verb/partition/partition.hpp"

#include <algorithm>
#include <cstring>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/cells.hpp"
#include "verb/partition/pieces.hpp"
#include "verb/structural/strided.hpp"

namespace vorn::verb {

namespace {

// One run along the last axis.
struct Run {
  std::uint64_t start, len;
};

std::unexpected<Error> unpartitionable(Span span) {
  return fail(ErrorKind::Rank, "partitioned enclose needs an array to partition", span);
}

// The values of x as non-negative integers, or the error that names them `what`.
Result<std::vector<std::int64_t>> counts_of(const Array& x, const char* what, const array::NearInt& near, Span span) {
  auto v = x.densified().to_row_major().to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, std::string(what) + " must be integers", span);
  if (std::any_of(v->begin(), v->end(), [](std::int64_t n) { return n < 0; }))
    return fail(ErrorKind::Domain, std::string(what) + " must not be negative", span);
  return std::move(*v);
}

std::string count_text(std::uint64_t n, const char* what, std::uint64_t items) {
  return std::to_string(n) + " " + what + "(s) for " + std::to_string(items) + " item(s)";
}

// The runs of n items under the marks x: a run opens where a mark rises above the one before.
std::vector<Run> runs_of(std::span<const std::int64_t> v, std::uint64_t n) {
  const bool single = v.size() == 1;
  std::vector<Run> runs;
  bool open = false;
  std::int64_t prev = 0;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t k = lo; k < hi; ++k) {
      const std::int64_t m = single ? v[0] : v[k];
      if (m > prev) {
        runs.push_back({k, 0});
        open = true;
      }
      if (m == 0) open = false;
      else if (open) ++runs.back().len;
      prev = m;
    }
  });
  return runs;
}

Result<std::vector<Run>> runs_by_marks(const Array& x, std::uint64_t n, const array::NearInt& near, Span span) {
  if (x.count() == 0 && n == 0) return std::vector<Run>{};
  // Boolean marks, the usual ones, are read as they lie: each run from one 1 to the next 0.
  if (x.kind() == DataKind::Bool && !x.sparse && x.rank() <= 1 && x.count() > 1) {
    const auto v = x.data.view<std::uint8_t>().first(x.count());
    if (v.size() != n) return fail(ErrorKind::Length, count_text(v.size(), "flag", n), span);
    std::vector<Run> runs;
    const std::uint8_t* p = v.data();
    for (std::uint64_t k = 0; k < n;) {
      if (runs.size() % limits::POLL_BLOCK == 0) limits::poll_now();
      const auto* one = static_cast<const std::uint8_t*>(std::memchr(p + k, 1, n - k));
      if (!one) break;
      const std::uint64_t start = std::uint64_t(one - p);
      const auto* zero = static_cast<const std::uint8_t*>(std::memchr(one, 0, n - start));
      k = zero ? std::uint64_t(zero - p) : n;
      runs.push_back({start, k - start});
    }
    return runs;
  }
  auto v = counts_of(x, "partition flags", near, span);
  if (!v) return std::unexpected(std::move(v.error()));
  if (v->size() != 1 && v->size() != n) return fail(ErrorKind::Length, count_text(v->size(), "flag", n), span);
  return runs_of(*v, n);
}

// A boxed list holding the given arrays.
Array boxed_list(std::vector<Array> items) {
  const std::uint64_t n = items.size();
  return Array(Shape{n}, Data(std::move(items)));
}

}  // namespace

Result<Array> partition_enclose(const Array& x, const Array& y0, const array::NearInt& near, Span span) {
  if (y0.rank() == 0) return unpartitionable(span);
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.shape.back(), rows = y.count() / std::max<std::uint64_t>(n, 1);
  Shape shape = y.shape;
  if (y.count() == 0 && y.rank() >= 2) {
    shape.back() = 0;
    return Array(std::move(shape), Data::empty(DataKind::Box));
  }
  auto runs = runs_by_marks(x, n, near, span);
  if (!runs) return std::unexpected(std::move(runs.error()));
  shape.back() = runs->size();
  if (y.rank() == 1 && y.kind() == DataKind::Char) {
    const auto run = [&](std::uint64_t k) { return std::pair{(*runs)[k].start, (*runs)[k].len}; };
    if (auto words = boxed_runs(y.data, runs->size(), run, span)) return std::move(*words);
  }
  std::vector<Array> boxes;
  boxes.reserve(rows * runs->size());
  for (std::uint64_t r = 0; r < rows; ++r)
    for (const Run& run : *runs) {
      const std::uint64_t at = r * n + run.start;
      boxes.push_back(Array(Shape{run.len}, y.data.slice(at, at + run.len)));
    }
  return Array(std::move(shape), Data(std::move(boxes)));
}

Result<Array> partition_counts(const Array& x, const Array& y0, const array::NearInt& near, Span span) {
  if (y0.rank() == 0) return unpartitionable(span);
  auto v = counts_of(x, "partition counts", near, span);
  if (!v) return std::unexpected(std::move(v.error()));
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.shape.back();
  const bool scalar = x.rank() == 0;
  if (v->size() > n) return fail(ErrorKind::Length, count_text(v->size(), "count", n), span);
  const auto count_at = [&](std::uint64_t k) -> std::uint64_t {
    if (scalar) return std::uint64_t((*v)[0]);
    return k < v->size() ? std::uint64_t((*v)[k]) : 0;
  };
  unsigned __int128 total = 0;
  for (std::uint64_t k = 0; k < n; ++k) total += count_at(k);
  if (auto ok = limits::count(total, span); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<Run> runs;
  runs.reserve(std::uint64_t(total));
  for (std::uint64_t k = 0; k < n; ++k) {
    for (std::uint64_t c = count_at(k); c > 0; --c) runs.push_back({k, 0});
    if (!runs.empty()) ++runs.back().len;
  }
  if (y.rank() == 1 && y.kind() == DataKind::Char) {
    const auto run = [&](std::uint64_t k) { return std::pair{runs[k].start, runs[k].len}; };
    if (auto words = boxed_runs(y.data, runs.size(), run, span)) return std::move(*words);
  }
  const std::vector<std::uint64_t> st = strides(y.shape);
  std::vector<Array> boxes;
  boxes.reserve(runs.size());
  for (const Run& run : runs) {
    Shape shape = y.shape;
    shape.back() = run.len;
    if (y.rank() == 1) {
      boxes.push_back(Array(std::move(shape), y.data.slice(run.start, run.start + run.len)));
      continue;
    }
    if (y.count() == 0) {
      boxes.push_back(Array(std::move(shape), Data::empty(y.kind())));
      continue;
    }
    const Array from(Shape{y.count() - run.start}, y.data.slice(run.start, y.count()));
    boxes.push_back(strided_copy(from, std::move(shape), st));
  }
  return boxed_list(std::move(boxes));
}

}  // namespace vorn::verb
