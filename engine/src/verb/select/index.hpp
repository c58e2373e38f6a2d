#pragma once
// What from, amend, squad, fetch and pick share: index arrays read as whole numbers, J index
// specifications resolved to cell offsets, and the gather and scatter loops over cell offsets.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "array/array.hpp"
#include "array/fresh.hpp"
#include "error/error.hpp"
#include "par/fill.hpp"
#include "verb/core/blocks.hpp"

namespace vorn::verb {

// An index array in ravel order as whole numbers: floats under the near-integer rule, the other
// numeric kinds exactly; a non-numeric array only when it is empty with rank 1 or more.
std::optional<std::vector<std::int64_t>> index_ints(const Array& a, const array::NearInt& near);

// The integers of an index array without a copy when it already holds 64-bit integers.
struct IndexView {
  std::span<const std::int64_t> v;
  std::vector<std::int64_t> own;
  Array hold;  // the array whose buffer v may point into
};
std::optional<IndexView> index_view(const Array& a, const array::NearInt& near);

// One J index selection: the row-major offset of every selected cell in selection order, the
// shape the selection puts before the cell shape, and the number of leading axes it addresses.
struct Spec {
  std::vector<std::uint64_t> cells;
  Shape frame;
  std::uint64_t axes = 0;
};

// Reads one specification against an array of the given shape.
Result<Spec> index_spec(const Array& spec, const Shape& target, const array::NearInt& near, Span span);

// The row-major offsets of the cells at the cross product of one position list per leading
// axis, the last axis varying fastest; the count is checked against the element ceiling first.
Result<std::vector<std::uint64_t>> cross_offsets(const std::vector<std::vector<std::uint64_t>>& lists,
                                                 const Shape& shape, Span span);

// The values less the origin into `out`; the first value outside 0 ≤ v − origin < n, if any,
// instead. APL positions never count from the end.
std::optional<std::int64_t> from_origin(const std::vector<std::int64_t>& v, std::uint64_t n, std::int64_t origin,
                                        std::vector<std::uint64_t>& out);

// One position list per axis of an array, the last axes taken whole kept out of the lists.
struct Grid {
  std::vector<std::vector<std::uint64_t>> lists;  // axes 0 … k−1
  Shape shape;                                    // what the axes contribute to a result
  std::uint64_t cell = 1;                         // atoms of the axes from k on
};

// An axis without an index is taken whole and contributes its length; read(a, index, list,
// shape) reads the index of axis a into its list and appends its contribution.
template <class Read>
Result<Grid> axis_grid(const Shape& shape, const std::vector<std::optional<Array>>& index, const Read& read) {
  Grid g;
  const std::size_t r = shape.size();
  std::size_t k = 0;
  for (std::size_t a = 0; a < r; ++a)
    if (index[a]) k = a + 1;
  g.lists.resize(k);
  for (std::size_t a = 0; a < r; ++a) {
    if (index[a]) {
      auto ok = read(a, *index[a], g.lists[a], g.shape);
      if (!ok) return std::unexpected(std::move(ok.error()));
      continue;
    }
    if (a < k) {
      g.lists[a].resize(shape[a]);
      for (std::uint64_t p = 0; p < shape[a]; ++p) g.lists[a][p] = p;
    }
    g.shape.push_back(shape[a]);
  }
  g.cell = array::axes_product(shape, k, r);
  return g;
}

// The kind a replacement and its target share in an amendment: numbers of any kinds meet at the
// higher one; characters, symbols and boxes only meet their own kind.
std::optional<DataKind> amend_kind(DataKind replacement, DataKind target);

// n elements written by gen(start, len, writer) as blocks::build does; plain kinds go into
// storage that is never zeroed, filled chunk by chunk on the pool.
template <class T, class Gen>
Data built(std::uint64_t n, const Gen& gen) {
  if constexpr (blocks::FLAT<T>) {
    if (n == 0) return Data::empty(array::KIND_OF<T>);
    array::Fresh<T> out(n);
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<T> chunk) {
      blocks::ToChunk<T> w{chunk.data()};
      gen(start, std::uint64_t(chunk.size()), w);
      return true;
    });
    return Data(std::move(out).into_buf());
  } else {
    return blocks::build<T>(n, gen);
  }
}

// n cells of t atoms each, cell j read from y at offset off(j); off is best a lambda holding its
// values, not references to them.
template <class Off>
Data gather_cells(const Data& y, std::uint64_t n, std::uint64_t t, const Off& off) {
  return blocks::with_moved(y, [&](auto s) -> Data {
    using T = blocks::elem_t<decltype(s)>;
    const T* src = s.data();
    return built<T>(n * t, [&](std::uint64_t start, std::uint64_t len, auto& w) {
      if (t == 1) {
        blocks::gather_into(src, start, len, off, w);
        return;
      }
      std::uint64_t j = start / t, e = start % t;
      while (len) {
        const std::uint64_t take = std::min(len, t - e);
        w.copy(src + off(j) + e, take);
        len -= take;
        e = 0;
        ++j;
      }
    });
  });
}

// How a replacement of N atoms fills n selected cells of W atoms each.
enum class Spread : std::uint8_t { Atom, Cell, PerCell };

// Writes x's atoms into dst at n cells of W atoms, cell j at offset off(j); a later cell wins.
// One thread: the writes go to random places, and workers that each scan every position to
// find those in their own stretch proved slower than one pass.
template <class T, class Off>
void scatter_cells(std::span<T> dst, const T* x, std::uint64_t n, std::uint64_t W, Spread mode, const Off& off) {
  T* const base = dst.data();
  if (W == 1) {  // one atom a cell: plain stores, no copy call per position
    // Random stores into an array past the caches each miss; asking for the line AHEAD stores
    // early keeps many misses in flight instead of the few the store buffer allows.
    constexpr std::uint64_t AHEAD = 32;
    auto put = [&](std::uint64_t j) { base[off(j)] = x[mode == Spread::PerCell ? j : 0]; };
    std::uint64_t j = 0;
    if (n > AHEAD && dst.size_bytes() > (std::uint64_t{4} << 20))
      for (; j < n - AHEAD; ++j) {
        __builtin_prefetch(base + off(j + AHEAD), 1, 0);
        put(j);
      }
    for (; j < n; ++j) put(j);
    return;
  }
  for (std::uint64_t j = 0; j < n; ++j) {
    T* at = base + off(j);
    switch (mode) {
      case Spread::Atom: std::fill_n(at, W, x[0]); break;
      case Spread::Cell: std::copy_n(x, W, at); break;
      case Spread::PerCell: std::copy_n(x + j * W, W, at); break;
    }
  }
}

// y's elements with write(dst) applied: written in place when nobody else holds y's buffer,
// else into a copy made on the pool. y must hold T.
template <class T, class Write>
Data rewritten(Data y, const Write& write) {
  array::Buf<T>& buf = *y.get<T>();
  if (auto own = buf.sole()) {
    write(*own);
    return y;
  }
  if constexpr (blocks::FLAT<T>) {
    const std::span<const T> src = buf.as_slice();
    array::Fresh<T> out(src.size());
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<T> chunk) {
      std::copy_n(src.data() + start, chunk.size(), chunk.data());
      return true;
    });
    write(out.span());
    return Data(std::move(out).into_buf());
  }
  write(std::span<T>(buf.to_mut()));
  return y;
}

}  // namespace vorn::verb
