// Making sparse arrays (from a shape, from a dense array) and the dense form.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <type_traits>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "sparse/sparse.hpp"
#include "sparse/walk.hpp"

namespace vorn::sparse {

namespace {

// Elements between two stop checks in the long flat loops.
constexpr std::uint64_t CHUNK = 4096;

// The element is not the kind's zero: -0.0 counts as zero, NaN does not.
template <class T>
bool nonzero(const T& x) {
  if constexpr (std::is_same_v<T, array::Complex>) return x.real() != 0.0 || x.imag() != 0.0;
  else return x != T{};
}

// Every axis becomes sparse, so each stored cell is a single element. The first pass collects flat
// positions in ascending order and the second turns them into coordinates, so the index rows come
// out ascending. The array must be row-major.
template <class T>
Array sparsify_typed(const Array& r) {
  const std::span<const T> v = r.data.view<T>();
  std::vector<std::uint64_t> at;
  for (std::uint64_t p0 = 0; p0 < v.size(); p0 += CHUNK) {
    limits::poll();
    // The last chunk is cut at the end of the data. Polling once per chunk keeps the call out of
    // the inner loop.
    const std::uint64_t end = std::min<std::uint64_t>(v.size(), p0 + CHUNK);
    for (std::uint64_t p = p0; p < end; ++p)
      if (nonzero(v[p])) at.push_back(p);
  }
  const std::size_t k = r.rank();
  Sparse part;
  part.axes.resize(k);
  for (std::size_t j = 0; j < k; ++j) part.axes[j] = j;
  part.indices.reserve(at.size() * k);
  std::vector<T> values;
  values.reserve(at.size());
  // A nonzero element implies that no axis has length 0, so every stride divided by below is at
  // least 1. An empty array never reaches the division.
  if (!at.empty()) {
    const std::vector<std::uint64_t> stride = strides(r.shape);
    for (std::uint64_t p : at) {
      limits::poll();
      // Each stride takes off one coordinate and leaves the remainder for the axes after it. In
      // shape 2 3, with strides 3 1, position 5 gives 5 / 3 = 1 and a rest of 2, so the row is 1
      // 2.
      std::uint64_t rest = p;
      for (std::size_t j = 0; j < k; ++j) {
        part.indices.push_back(rest / stride[j]);
        rest %= stride[j];
      }
      values.push_back(v[p]);
    }
  }
  part.fill = zero_of(r.kind());
  part.entries = at.size();
  return make(r.shape, Data(std::move(values)), std::move(part));
}

// The dense elements: every position the fill, then each stored cell's runs copied in place.
template <class T>
Data dense_typed(const Array& y, const Sparse& p, const Plan& plan, std::uint64_t n) {
  const T fill = p.fill.view<T>()[0];
  const std::span<const T> vals = y.data.view<T>();
  // Writes only the stored cells, so every other position of the output must already hold the fill
  // when this runs.
  auto write_cells = [&](T* out) {
    for (std::uint64_t r = 0; r < p.entries; ++r) {
      limits::poll();
      const T* from = vals.data() + r * plan.cell;
      T* to = out + plan.bases[r];
      // For shape 2 2 3 with sparse axis 1, a cell has 6 values, the run is 3 and the runs start
      // at 0 and 6. The cell with index 1 has base 3, so its values land at 3 to 5 and 9 to 11.
      for (std::uint64_t q = 0; q < plan.runs.size(); ++q) std::copy_n(from + q * plan.run, plan.run, to + plan.runs[q]);
    }
  };
  if constexpr (std::is_trivially_copyable_v<T>) {
    const T zero{};
    // The bytes are compared, not the values: a fill of -0.0 equals zero but has its sign bit set,
    // so zeroed memory would lose the sign. Such a fill takes the general path below.
    if (std::memcmp(&fill, &zero, sizeof(T)) == 0) {
      // Pages the system hands out zeroed: only those the stored cells touch are ever written.
      T* out = static_cast<T*>(std::calloc(n, sizeof(T)));
      // An allocation failure is thrown so that limited can turn it into a limit error. Zero
      // elements, for which calloc may return null, are handled earlier by densify.
      if (!out) throw std::bad_alloc();
      // The owner takes the block before the cells are written, so the memory is released even if
      // writing is cut short by an exception. Memory from calloc has to go back through free.
      std::shared_ptr<const void> owner(out, [](const void* q) { std::free(const_cast<void*>(q)); });
      write_cells(out);
      return Data(array::Buf<T>::foreign(std::move(owner), out, n));
    }
    array::Fresh<T> block(n);
    T* out = block.span().data();
    // The fill is laid down in chunks of 4096 * 256 = 1048576 elements, with a stop check before
    // each.
    for (std::uint64_t p0 = 0; p0 < n; p0 += CHUNK * 256) {
      limits::poll();
      std::fill_n(out + p0, std::min<std::uint64_t>(n - p0, CHUNK * 256), fill);
    }
    write_cells(out);
    return Data(std::move(block).into_buf());
  } else {
    // Elements that are not trivially copyable must be constructed before they can be assigned,
    // which the vector does by copying the fill into each position.
    std::vector<T> out(n, fill);
    write_cells(out.data());
    return Data(std::move(out));
  }
}

}  // namespace

// Nothing is checked here: the caller must supply index rows, entries, values and a fill that
// agree with one another. The part is held as const through a shared pointer, so changing it means
// building a new one.
Array make(Shape shape, Data values, Sparse part) {
  Array a(std::move(shape), std::move(values));
  a.sparse = std::make_shared<const Sparse>(std::move(part));
  return a;
}

Data zero_of(DataKind k) {
  Data d = Data::empty(k);
  d.push_fill();
  // The fill of a boxed array is already one box holding the empty list; the numeric kinds'
  // fills are their zeros.
  return d;
}

Result<void> check_storable(DataKind k, Span span) {
  // Kinds that are merely unsupported so far and kinds that have no sparse form get different
  // errors.
  switch (k) {
    case DataKind::Bool: case DataKind::I64: case DataKind::F64: case DataKind::Complex:
      return {};
    case DataKind::Char: case DataKind::Symbol: case DataKind::Box:
      return std::unexpected(Error::not_yet(std::string("a sparse array of ") + kind_word(k), span));
    case DataKind::Ext: case DataKind::Rat:
      return fail(ErrorKind::Domain, std::string(kind_word(k)) + " has no sparse form", span);
  }
  invariant("unknown element kind");
}

// A negative axis counts from the end. For rank 3, -1 means axis 2, so naming both 2 and -1 is
// refused as a repeat, and -4 becomes -1 and is out of range. An empty list is accepted.
Result<std::vector<std::uint64_t>> sparse_axes(const Array& a, std::uint64_t rank, Span span) {
  if (a.rank() >= 2) return fail(ErrorKind::Rank, "the sparse axes are a list, not a table", span);
  auto v = a.to_row_major().to_i64_vec();
  if (!v) return fail(ErrorKind::Domain, "the sparse axes are integers", span);
  std::vector<std::uint64_t> axes;
  // A valid list names each axis at most once, so reserving more than the rank would be wasted on
  // a list that is about to be refused.
  axes.reserve(std::min<std::uint64_t>(v->size(), rank));
  std::vector<bool> seen(rank, false);
  for (std::int64_t n : *v) {
    // Read as 128 bits, so adding the rank to the most negative number cannot wrap.
    const __int128 at = n < 0 ? __int128(n) + __int128(rank) : __int128(n);
    // The range tests come first, since they guard the index into seen.
    const bool named = at >= 0 && at < __int128(rank) && !seen[std::size_t(at)];
    if (!named)
      return fail(ErrorKind::Domain,
                  std::to_string(n) + " is not an axis of a rank-" + std::to_string(rank) +
                      " array, or names one twice",
                  span);
    seen[std::size_t(at)] = true;
    axes.push_back(std::uint64_t(at));
  }
  // Callers rely on ascending order: dense_axes searches the list by bisection, and the index
  // columns follow it.
  std::sort(axes.begin(), axes.end());
  return axes;
}

Result<Array> create(const Array& y, Span span) {
  std::vector<Array> parts;
  // A boxed atom or list is read as one to three parts: shape, axes, fill. A boxed table falls to
  // the other branch, where its rank is refused as a shape.
  if (y.kind() == DataKind::Box && y.rank() <= 1) {
    for (const Array& b : y.to_row_major().data.view<Array>()) {
      auto d = dense_form(b, span);
      if (!d) return std::unexpected(std::move(d.error()));
      parts.push_back(std::move(*d));
    }
    if (parts.empty() || parts.size() > 3)
      return fail(ErrorKind::Length,
                  "a sparse array is made from a shape, or a shape and its sparse axes, or those and the element "
                  "that fills it",
                  span);
  } else {
    auto d = dense_form(y, span);
    if (!d) return std::unexpected(std::move(d.error()));
    parts.push_back(std::move(*d));
  }

  const Array& s = parts[0];
  if (s.rank() > 1) return fail(ErrorKind::Rank, "a shape is a list, not a table", span);
  auto lengths = s.to_row_major().to_i64_vec();
  if (!lengths) return fail(ErrorKind::Domain, "a shape is made of integers", span);
  if (lengths->empty()) return fail(ErrorKind::Length, "a sparse array needs at least one axis", span);
  Shape shape;
  shape.reserve(lengths->size());
  for (std::int64_t n : *lengths) {
    if (n < 0) return fail(ErrorKind::Domain, "an axis length cannot be negative", span);
    shape.push_back(std::uint64_t(n));
  }

  std::vector<std::uint64_t> axes;
  if (parts.size() >= 2) {
    auto a = sparse_axes(parts[1], shape.size(), span);
    if (!a) return std::unexpected(std::move(a.error()));
    axes = std::move(*a);
  } else {
    for (std::size_t j = 0; j < shape.size(); ++j) axes.push_back(j);
  }

  // Without a third part the fill is the floating-point zero, which also decides the kind of the
  // new array.
  Data fill = Data(std::vector<double>{0.0});
  if (parts.size() == 3) {
    if (parts[2].rank() != 0) return fail(ErrorKind::Rank, "the element that fills a sparse array is one atom", span);
    fill = parts[2].data.slice(0, 1);
  }
  if (auto ok = check_storable(fill.kind(), span); !ok) return std::unexpected(std::move(ok.error()));
  // Flat positions are computed in 64 bits later on, so a shape with too many of them is refused
  // before the array exists.
  if (auto ok = check_positions(shape, span); !ok) return std::unexpected(std::move(ok.error()));

  Sparse part;
  part.axes = std::move(axes);
  part.fill = std::move(fill);
  // The kind is read from part.fill because fill has been moved from. Entries stays 0 and the
  // index rows stay empty, matching the empty data.
  const DataKind k = part.fill.kind();
  return make(std::move(shape), Data::empty(k), std::move(part));
}

Result<Array> sparsify(const Array& y, Span span) {
  if (y.sparse) return y;
  Array r = y.to_row_major();
  if (r.rank() == 0) return r;
  if (auto ok = check_storable(r.kind(), span); !ok) return std::unexpected(std::move(ok.error()));
  return r.data.visit([&](const auto& b) -> Result<Array> {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    // The visit instantiates this body for every buffer type, so the types without a sparse form
    // need a branch even though check_storable has already refused them.
    if constexpr (std::is_same_v<T, std::uint8_t> || std::is_same_v<T, std::int64_t> || std::is_same_v<T, double> ||
                  std::is_same_v<T, array::Complex>)
      return sparsify_typed<T>(r);
    else
      invariant("a kind without a sparse form passed the check");
  });
}

Array densify(const Array& y, const Sparse& p) {
  // The count saturates instead of wrapping, so a huge shape cannot pass the ceiling test with a
  // small product.
  const unsigned __int128 n = positions(y.shape);
  if (n > limits::CEILING) throw limits::PastCeiling(n, std::vector<std::uint64_t>(y.shape.begin(), y.shape.end()));
  // Checked before dense_typed, which views the fill as the array's element type and reads its
  // first element.
  if (p.fill.len() != 1 || p.fill.kind() != y.kind()) invariant("a sparse fill that is not one element of the array's kind");
  if (n == 0) return Array(y.shape, Data::empty(y.kind()));
  const Plan plan = plan_of(y, p);
  return Array(y.shape, y.data.visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    return dense_typed<T>(y, p, plan, std::uint64_t(n));
  }));
}

Result<Array> dense_form(const Array& y, Span span) {
  if (!y.sparse) return y.densified();
  return limited(span, [&]() -> Result<Array> { return densify(y, *y.sparse); });
}

Error out_of_memory(Span span) { return make_error(ErrorKind::Limit, "the result is too large to allocate", span); }

std::string Sparse::debug() const {
  auto list = [](const std::vector<std::uint64_t>& v) {
    std::string s = "[";
    // The separator precedes each number but the first, so an empty list prints as [].
    for (std::size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + std::to_string(v[i]);
    return s + "]";
  };
  return "Sparse { axes: " + list(axes) + ", indices: " + list(indices) + ", fill: " + fill.debug() +
         ", entries: " + std::to_string(entries) + " }";
}

}  // namespace vorn::sparse
