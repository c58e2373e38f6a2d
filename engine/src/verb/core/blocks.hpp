#pragma once
// Result buffers built run by run. A structural result is a sequence of runs, each a copy of
// consecutive source elements or a repeated gap element; a generator writes the runs of any
// stretch of output positions. Plain element kinds are filled chunk by chunk on the pool with
// block copies; the kinds whose elements own memory are appended on the calling thread.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <type_traits>
#include <vector>

#include "array/array.hpp"
#include "array/fresh.hpp"
#include "array/strided.hpp"
#include "limits/interrupt.hpp"
#include "par/fill.hpp"

namespace vorn::verb::blocks {

template <class T>
inline constexpr bool FLAT = std::is_trivially_copyable_v<T>;

// Writes into a chunk of a sized output.
template <class T>
using ToChunk = array::ToMemory<T>;

// Appends to a growing output. Its elements own memory, so each costs more than a stop check:
// long runs are appended in blocks, with a check between two.
template <class T>
struct ToEnd {
  std::vector<T>* out;
  void copy(const T* src, std::uint64_t n) {
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) { out->insert(out->end(), src + lo, src + hi); });
    limits::poll_work(n);
  }
  void fill(const T& v, std::uint64_t n) {
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) { out->insert(out->end(), hi - lo, v); });
    limits::poll_work(n);
  }
  void put(const T& v) {
    out->push_back(v);
    limits::poll();
  }
};

// n elements as data; gen(start, len, writer) writes output positions [start, start + len) in
// order, exactly len of them. It may run on several threads at once for distinct stretches.
// Plain kinds are never zeroed first, so each chunk's pages are first touched by the thread
// that writes them.
template <class T, class Gen>
Data build(std::uint64_t n, const Gen& gen) {
  if constexpr (FLAT<T>) {
    array::Fresh<T> out(n);
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<T> chunk) {
      ToChunk<T> w{chunk.data()};
      gen(start, std::uint64_t(chunk.size()), w);
      return true;
    });
    return Data(std::move(out).into_buf());
  } else {
    std::vector<T> out;
    out.reserve(n);
    par::advise_huge(out.data(), n * sizeof(T));
    ToEnd<T> w{&out};
    limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) { gen(lo, hi - lo, w); });
    return Data(std::move(out));
  }
}

// Writes src[off(j)] for the output positions j in [start, start + len). Boxes read from
// scattered places past the caches miss on each read, two or three lines a box: in a long
// gather the box AHEAD places on is asked for first, so many misses are in flight at once.
template <class T, class Off, class W>
void gather_into(const T* src, std::uint64_t start, std::uint64_t len, const Off& off0, W& w) {
  // Local copies: a store of one byte may alias anything read through a reference, which would
  // be read again for every element.
  const Off off = off0;
  std::uint64_t j = start;
  const std::uint64_t end = start + len;
  if constexpr (std::is_same_v<T, Array>) {
    constexpr std::uint64_t AHEAD = 16;
    if (len > AHEAD)
      for (; j < end - AHEAD; ++j) {
        const char* next = reinterpret_cast<const char*>(src + off(j + AHEAD));
        for (std::size_t b = 0; b < sizeof(Array); b += 64) __builtin_prefetch(next + b);
        __builtin_prefetch(next + sizeof(Array) - 1);  // a box need not start a line
        w.put(src[off(j)]);
      }
  }
  for (; j < end; ++j) w.put(src[off(j)]);
}

// The fill element of a kind: false, 0, 0/1, 0.0, 0j0, blank, symbol 0, a box of an empty list.
template <class T>
T kind_fill() {
  if constexpr (std::is_same_v<T, char32_t>) return U' ';
  else if constexpr (std::is_same_v<T, Array>) return Array::box_fill();
  else if constexpr (std::is_same_v<T, array::Rat>) return array::Rat{mpz_class(0), mpz_class(1)};
  else return T{};
}

// What one gap position holds in a buffer of T: a boxed buffer takes a given gap whole, another
// buffer a one-element gap of its own kind; otherwise the kind's fill.
template <class T>
T gap_elem(const std::optional<Array>& gap) {
  if constexpr (std::is_same_v<T, Array>) {
    if (gap) return *gap;
  } else {
    if (gap && gap->count() == 1 && gap->kind() == array::KIND_OF<T>) {
      const Array g = gap->densified().to_row_major();
      return g.data.view<T>()[0];
    }
  }
  return kind_fill<T>();
}

// Calls f with the elements of d as a span of their own type; returns f's result.
template <class F>
decltype(auto) with_elems(const Data& d, F&& f) {
  return d.visit([&](const auto& buf) -> decltype(auto) { return f(buf.as_slice()); });
}

// As with_elems, for data made by moving the given elements only: none made, compared or filled
// in. Boxes held as their atoms (or words) move as the atoms (or places), and the result is
// boxes held that way.
template <class F>
Data with_moved(const Data& d, F&& f) {
  if (const auto* held = d.held_boxes()) return held->like(with_elems(held->atoms, f));
  return with_elems(d, f);
}

// The element type of a span given to a with_elems callback.
template <class S>
using elem_t = std::remove_cv_t<typename std::remove_cvref_t<S>::element_type>;

// Output position p holds src[p mod period]: the source's first `period` elements repeated.
template <class T>
struct Cycle {
  const T* src;
  std::uint64_t period;
  template <class W>
  void operator()(std::uint64_t start, std::uint64_t len, W& w) const {
    std::uint64_t at = start % period;
    while (len) {
      const std::uint64_t n = std::min(len, period - at);
      w.copy(src + at, n);
      len -= n;
      at = 0;
    }
  }
};

// A cycle whose short period is first repeated into a block of at least `min` elements, so
// that each copy moves a long run.
template <class T>
std::vector<T> widened_period(std::span<const T> period, std::uint64_t min) {
  std::vector<T> out;
  const std::uint64_t reps = (min + period.size() - 1) / period.size();
  out.reserve(reps * period.size());
  for (std::uint64_t r = 0; r < reps; ++r) out.insert(out.end(), period.begin(), period.end());
  return out;
}

}  // namespace vorn::verb::blocks
