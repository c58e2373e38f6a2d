// Re-storing a sparse array under new sparse axes or a new fill, dropping cells that hold only
// the fill, and the queries of the sparse-form verb.
#include <span>
#include <type_traits>

#include "limits/interrupt.hpp"
#include "sparse/sparse.hpp"
#include "sparse/walk.hpp"

namespace vorn::sparse {

namespace {

// Exact equality with the fill for the kinds that have a sparse form; never for the others.
template <class T>
bool equal_elem(const T& a, const T& b) {
  // Floating-point comparison applies here: -0.0 equals 0.0, while NaN equals nothing, so under a
  // NaN fill a cell holding NaN still counts as different. The constant false for other element
  // types lets callers that visit any buffer type compile without needing an equality operator.
  if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                std::is_same_v<T, array::Complex>)
    return a == b;
  else
    return false;
}

// Whether any element at base + o, o in offsets, differs from the fill (no fill: from
// everything); stops at the first.
template <class T>
bool differs(std::span<const T> v, std::uint64_t base, const std::vector<std::uint64_t>& offsets, const T* fill) {
  for (std::uint64_t o : offsets)
    if (!fill || !equal_elem(v[base + o], *fill)) return true;
  return false;
}

// Walks the cells along the sparse axes and keeps those that differ from the fill. For shape 2 3
// cut along axis 1, the strides are 3 1, the offsets 0 3 and the candidate bases 0, 1 and 2.
template <class T>
CellScan scan_typed(const Array& r, const std::vector<std::uint64_t>& axes, const Data& fill_data,
                    std::vector<std::uint64_t> offsets) {
  const std::span<const T> v = r.data.view<T>();
  // The fill may be viewed as T only when its kind matches the array's. With a null pointer every
  // cell with elements counts as different and is kept.
  const T* fill = fill_data.kind() == r.kind() ? &fill_data.view<T>()[0] : nullptr;
  const std::vector<std::uint64_t> stride = strides(r.shape);
  CellScan out;
  out.offsets = std::move(offsets);
  const std::uint64_t cells = length_over(r.shape, axes);
  // The odometer holds references to the shape, strides and axes, so the strides need a named
  // local that outlives the loop. Its row-major order is what makes the index rows come out
  // ascending and unique.
  Odometer o(r.shape, stride, axes);
  for (std::uint64_t i = 0; i < cells; ++i, o.next()) {
    limits::poll();
    if (differs<T>(v, o.at, out.offsets, fill)) {
      out.rows.insert(out.rows.end(), o.digit.begin(), o.digit.end());
      out.bases.push_back(o.at);
    }
  }
  return out;
}

// The fill and the cells of y (made dense) that differ from it under the sparse axes a, with
// every check of the re-storing forms in order.
struct Recut {
  Array r;
  std::vector<std::uint64_t> axes;
  Data fill;
  CellScan scan;
};

// The checks run in a fixed order: making y dense, then its kind, then the axes. The kind check
// must come before the scan, because equal_elem is false for kinds without a sparse form and every
// cell would look different.
Result<Recut> recut(const Array& y, const Array& a, Span span) {
  Recut out;
  // The fill is read from y itself, since the dense form no longer carries a sparse part.
  out.fill = y.sparse ? y.sparse->fill : zero_of(y.kind());
  auto d = dense_form(y, span);
  if (!d) return std::unexpected(std::move(d.error()));
  // The scan derives strides from the shape alone, so the data must lie in row-major order.
  out.r = d->to_row_major();
  if (auto ok = check_storable(out.r.kind(), span); !ok) return std::unexpected(std::move(ok.error()));
  auto axes = sparse_axes(a, out.r.rank(), span);
  if (!axes) return std::unexpected(std::move(axes.error()));
  out.axes = std::move(*axes);
  out.scan = cells_under(out.r, out.axes, out.fill);
  return out;
}

// The values of some cells of a flat buffer: from each start, `run` elements at each offset.
template <class T>
Data gather(std::span<const T> v, const std::vector<std::uint64_t>& starts, const std::vector<std::uint64_t>& offsets,
            std::uint64_t run) {
  // The result is cell-major: all offsets of one start come before the next start. Starts 0 4 with
  // offsets 0 2 and a run of 1 copy elements 0, 2, 4 and 6.
  std::vector<T> out;
  out.reserve(starts.size() * offsets.size() * run);
  for (std::uint64_t s : starts) {
    limits::poll();
    for (std::uint64_t o : offsets) out.insert(out.end(), v.begin() + std::ptrdiff_t(s + o), v.begin() + std::ptrdiff_t(s + o + run));
  }
  return Data(std::move(out));
}

Data gather_data(const Data& d, const std::vector<std::uint64_t>& starts, const std::vector<std::uint64_t>& offsets,
                 std::uint64_t run) {
  return d.visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    return gather<T>(b.as_slice(), starts, offsets, run);
  });
}

Array integer_table(std::uint64_t rows, std::uint64_t cols, const std::vector<std::uint64_t>& v) {
  return Array(Shape{rows, cols}, Data(std::vector<std::int64_t>(v.begin(), v.end())));
}

Array integer_list(std::span<const std::uint64_t> v) {
  return Array::from_i64(std::vector<std::int64_t>(v.begin(), v.end()));
}

}  // namespace

// The axes must be ascending, because dense_axes looks them up by binary search. With no sparse
// axes the whole array is one cell at base 0, whose index row has no coordinates.
CellScan cells_under(const Array& r, const std::vector<std::uint64_t>& axes, const Data& fill) {
  // No element, no cell; this also keeps the strides of an empty array's long axes from mattering.
  if (positions(r.shape) == 0) return {};
  std::vector<std::uint64_t> offsets = offsets_over(r.shape, strides(r.shape), dense_axes(r.rank(), axes));
  if (offsets.empty()) return {};
  return r.data.visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    return scan_typed<T>(r, axes, fill, std::move(offsets));
  });
}

bool same_as_fill(const Array& a, std::uint64_t pos, const Data& fill) {
  // The kinds are compared first because the fill is then viewed with a's element type. The caller
  // must keep pos within the stored data.
  if (a.kind() != fill.kind()) return false;
  return a.data.visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    return equal_elem<T>(b.as_slice()[pos], fill.view<T>()[0]);
  });
}

// For the table 0 5 0 over 0 0 7 with sparse axis 1 and fill 0, the offsets are 0 3. Column 0 is
// dropped, columns 1 and 2 become the index rows, and the values gathered are 5 0 0 7.
Result<Array> store_under(const Array& y, const Array& a, Span span) {
  auto c = recut(y, a, span);
  if (!c) return std::unexpected(std::move(c.error()));
  // A scalar stays dense, as it does when made sparse.
  if (c->r.rank() == 0) return c->r;
  Sparse part;
  part.entries = c->scan.bases.size();
  // The run is 1 because the scan's offsets already name each element of a cell singly.
  Data values = gather_data(c->r.data, c->scan.bases, c->scan.offsets, 1);
  part.axes = std::move(c->axes);
  part.indices = std::move(c->scan.rows);
  part.fill = std::move(c->fill);
  return make(c->r.shape, std::move(values), std::move(part));
}

Result<Array> stored_under(const Array& y, const Array& a, Span span) {
  auto c = recut(y, a, span);
  if (!c) return std::unexpected(std::move(c.error()));
  return Array::scalar_i64(std::int64_t(c->scan.bases.size()));
}

Result<Array> store_element(const Array& y, const Array& e, Span span) {
  if (!y.sparse) return fail(ErrorKind::Domain, "the sparse element belongs to a sparse array", span);
  if (e.rank() != 0) return fail(ErrorKind::Rank, "the element that fills a sparse array is one atom", span);
  const DataKind yk = y.kind(), ek = e.kind();
  auto refused = [&] {
    return fail(ErrorKind::Type,
                std::string("a sparse array of ") + kind_word(yk) + " has no sparse element of type " + kind_word(ek),
                span);
  };
  DataKind k;
  // The greater enumerator is taken as the common kind, so this depends on the order in which
  // DataKind declares the numeric kinds.
  if (array::is_numeric(yk) && array::is_numeric(ek)) k = std::max(yk, ek);
  else if (yk == ek) k = yk;
  else return refused();
  // Values and fill are cast to the same kind because densify requires them to agree. Positions
  // not stored take the new fill, and a stored cell that happens to equal it stays stored until
  // compress drops it.
  auto values = y.data.cast(k);
  auto fill = e.data.slice(0, 1).cast(k);
  if (!values || !fill) return refused();
  const Sparse& p = *y.sparse;
  Sparse part;
  part.axes = p.axes;
  part.indices = p.indices;
  part.fill = std::move(*fill);
  part.entries = p.entries;
  return make(y.shape, std::move(*values), std::move(part));
}

// With cells of 2 elements, fill 0 and values 0 0 5 0, cell 0 is dropped, kept is 1, its start is
// 2, and the values copied are 5 0.
Array compress(const Array& y, const Sparse& p) {
  const std::uint64_t c = length_over(y.shape, dense_axes(y.rank(), p.axes));
  const std::size_t k = p.axes.size();
  std::vector<std::uint64_t> kept;
  // Cells without elements hold nothing that differs from the fill, so when c is 0 none is kept.
  if (c != 0) {
    y.data.visit([&](const auto& b) {
      using T = typename std::decay_t<decltype(b)>::Vec::value_type;
      const std::span<const T> v = b.as_slice();
      const T& fill = p.fill.view<T>()[0];
      for (std::uint64_t r = 0; r < p.entries; ++r) {
        limits::poll();
        for (std::uint64_t j = 0; j < c; ++j)
          if (!equal_elem(v[r * c + j], fill)) {
            kept.push_back(r);
            break;
          }
      }
    });
  }
  Sparse part;
  part.axes = p.axes;
  part.fill = p.fill;
  part.entries = kept.size();
  part.indices.reserve(kept.size() * k);
  std::vector<std::uint64_t> starts;
  starts.reserve(kept.size());
  // The kept rows are visited in ascending order, which keeps the copied index rows ascending and
  // unique.
  for (std::uint64_t r : kept) {
    part.indices.insert(part.indices.end(), p.indices.begin() + std::ptrdiff_t(r * k),
                        p.indices.begin() + std::ptrdiff_t((r + 1) * k));
    starts.push_back(r * c);
  }
  // Stored cells are already contiguous, so one offset of 0 with a run of c copies each cell
  // whole.
  return make(y.shape, gather_data(y.data, starts, {0}, c), std::move(part));
}

// The data is already cell-major, so only a new shape is needed. Two entries of a 4 5 6 array with
// sparse axis 1 give shape 2 4 6, and with every axis sparse the result is a plain list.
Array values_of(const Array& y, const Sparse& p) {
  Shape s{p.entries};
  for (std::uint64_t ax : dense_axes(y.rank(), p.axes)) s.push_back(y.shape[ax]);
  return Array(std::move(s), y.data);
}

// With no sparse axes the table has entries rows and 0 columns.
Array indices_of(const Sparse& p) { return integer_table(p.entries, p.axes.size(), p.indices); }

Array attributes(const Array& y, const Sparse& p) {
  std::vector<Array> boxes;
  boxes.push_back(integer_list(y.shape));
  boxes.push_back(integer_list(p.axes));
  // The empty shape makes the fill an atom inside its box, where the shape and axes are lists.
  boxes.push_back(Array(Shape{}, p.fill));
  return Array(Shape{3}, Data(std::move(boxes)));
}

}  // namespace vorn::sparse
