#include "array/array.hpp"

#include <cmath>
#include <span>
#include <sstream>

#include "array/fresh.hpp"
#include "array/strided.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "par/fill.hpp"

namespace vorn::array {

namespace {

// What a released array held that may hold further arrays.
struct Held {
  Data data;
  std::shared_ptr<const Array> proto;
};
// This thread's release: the arrays waiting for the outermost flat walk (null when none runs),
// and how many releases run nested on the stack above it. One block, found once per release.
struct Releasing {
  std::vector<Held>* pending = nullptr;
  std::uint32_t stacked = 0;
};
thread_local Releasing RELEASING;
// Nests this shallow are dropped on the stack: a box of plain arrays, the common case, costs one
// move and no list. Deeper ones join a flat walk, so no nest recurses past this many levels.
constexpr std::uint32_t STACKED_RELEASES = 16;

// Positions [start, start + out.size()) of the row-major rows x cols matrix whose element (r, c)
// is src[c * rows + r]: the whole rows among them by the transposing kernel.
template <class T>
void transposed_range(const T* src, std::uint64_t rows, std::uint64_t cols, std::uint64_t start, std::span<T> out) {
  T* o = out.data() - start;
  const std::uint64_t end = start + out.size();
  std::uint64_t p = start, r = p / cols;
  if (std::uint64_t c = p % cols; c != 0) {
    for (; p < end && c < cols; ++p, ++c) o[p] = src[c * rows + r];
    ++r;
  }
  const std::uint64_t whole = (end - p) / cols;
  if (whole != 0) transpose_block(src + r, rows, o + p, cols, cols, whole);
  p += whole * cols;
  r += whole;
  for (std::uint64_t c = 0; p < end; ++p, ++c) o[p] = src[c * rows + r];
}

}  // namespace

void Array::release_nested() {
  Releasing* block = &RELEASING;
  asm("" : "+r"(block));  // found once: GCC would look the thread-local up again after each call
  Releasing& r = *block;
  if (r.pending) {
    r.pending->push_back(Held{std::move(data), std::move(proto)});
    return;
  }
  if (r.stacked < STACKED_RELEASES) {
    ++r.stacked;
    { Held mine{std::move(data), std::move(proto)}; }
    --r.stacked;
    return;
  }
  std::vector<Held> pending;
  r.pending = &pending;
  pending.push_back(Held{std::move(data), std::move(proto)});
  while (!pending.empty()) {
    // Dropping this may release arrays inside it: they join `pending` instead of recursing.
    Held next = std::move(pending.back());
    pending.pop_back();
  }
  r.pending = nullptr;
}

// An atom lives inside its array: no heap block, and its holder may write it.
Array Array::scalar_i64(std::int64_t v) { return Array({}, Buf<std::int64_t>::one(v)); }
Array Array::scalar_f64(double v) { return Array({}, Buf<double>::one(v)); }
Array Array::scalar_bool(bool v) { return Array({}, Buf<std::uint8_t>::one(std::uint8_t(v))); }
Array Array::from_i64(std::vector<std::int64_t> v) {
  Shape s{v.size()};
  return Array(std::move(s), Data(std::move(v)));
}
Array Array::from_f64(std::vector<double> v) {
  Shape s{v.size()};
  return Array(std::move(s), Data(std::move(v)));
}
Array Array::from_chars(std::vector<char32_t> v) {
  Shape s{v.size()};
  return Array(std::move(s), Data(std::move(v)));
}
Array Array::empty(DataKind k) { return Array({0}, Data::empty(k)); }
// The content and its count in one block: a vector would take two, its own and its elements'.
Array Array::boxed(Array a) {
  auto held = std::make_shared<Array>(std::move(a));
  Array* content = held.get();
  return Array({}, Data(Buf<Array>::made(std::move(held), content, 1)));
}

std::vector<Array> box_each(const Data& atoms) {
  return atoms.visit([&](const auto& b) {
    using B = std::decay_t<decltype(b)>;
    std::vector<Array> boxes;
    if constexpr (B::CAP == 0) {
      invariant("boxes held as atoms of a kind with no place for them");
    } else {
      const auto v = b.as_slice();
      boxes.reserve(v.size());
      // Large pages: a box is many times its atom, and later reads of the list in another order
      // (a sort, a selection) would each miss the address cache on small ones.
      par::advise_huge(boxes.data(), v.size() * sizeof(Array));
      limits::in_blocks(v.size(), [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) boxes.emplace_back(Shape{}, Data(B::one(v[i])));
      });
    }
    return boxes;
  });
}

std::vector<Array> box_words(const Data& text, const Data& places) {
  const Buf<char32_t>& chars = *text.get<char32_t>();
  const std::span<const std::int64_t> at = places.view<std::int64_t>();
  std::vector<Array> boxes;
  boxes.reserve(at.size());
  par::advise_huge(boxes.data(), at.size() * sizeof(Array));
  limits::in_blocks(at.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t s = word_start(at[i]), n = word_len(at[i]);
      boxes.emplace_back(Shape{n}, chars.slice(s, s + n));
    }
  });
  return boxes;
}

Array Array::box_fill() { return Array({0}, Data::empty(DataKind::Bool)); }

Array Array::with_proto(Array p) && {
  proto = std::make_shared<const Array>(std::move(p));
  return std::move(*this);
}

std::uint64_t Array::count() const {
  std::uint64_t n = 1;
  for (std::uint64_t d : shape) n *= d;
  return n;
}

namespace {

// The cells of the first f axes of a shape: 0 when one of them is 0, and UINT64_MAX past that, so that
// many axes never wrap to a small count. The caller checks f against the rank.
std::uint64_t frame_cells(const Shape& shape, std::size_t f) {
  for (std::size_t k = 0; k < f; ++k)
    if (shape[k] == 0) return 0;
  std::uint64_t cells = 1;
  for (std::size_t k = 0; k < f; ++k)
    if (__builtin_mul_overflow(cells, shape[k], &cells)) return UINT64_MAX;
  return cells;
}

}  // namespace

Array Array::cell_at(std::size_t f, std::uint64_t i) const {
  if (f > shape.size()) invariant("frame rank above the array's rank");
  if (f == shape.size()) {  // an atom: no cell shape to build or measure
    if (i >= frame_cells(shape, f)) invariant("cell number past the last cell");
    // An atom that a slice would copy is made where it is returned, as a scalar is: no data
    // cut out, then moved into the array, then dropped.
    return data.visit([&](const auto& b) -> Array {
      using B = std::decay_t<decltype(b)>;
      if constexpr (B::CAP != 0)
        if (!b.joined()) return Array(Shape{}, B::one(b.as_slice()[i]));
      return Array(Shape{}, data.slice(i, i + 1));
    });
  }
  Shape cs(shape.begin() + f, shape.end());
  std::uint64_t c = 1;
  for (std::uint64_t d : cs) c *= d;
  if (i >= frame_cells(shape, f)) invariant("cell number past the last cell");
  return Array(std::move(cs), data.slice(i * c, (i + 1) * c));
}

std::vector<Array> Array::cells(std::size_t f) const {
  if (f > shape.size()) invariant("frame rank above the array's rank");
  const std::uint64_t cells = frame_cells(shape, f);
  std::vector<Array> out;
  out.reserve(cells);
  for (std::uint64_t i = 0; i < cells; ++i) out.push_back(cell_at(f, i));
  return out;
}

Array Array::densified() const {
  if (sparse) return sparse::densify(*this, *sparse);
  Array a = *this;
  a.sparse.reset();
  return a;
}

Array Array::to_row_major() const {
  if (layout == Layout::RowMajor) return *this;
  // Boxes held as atoms (or words) turn as the atoms (or places).
  if (const AtomBoxes<Array>* held = data.held_boxes()) {
    Array turned = Array(shape, held->atoms, layout).to_row_major();
    return Array(std::move(turned.shape), held->like(std::move(turned.data)));
  }
  LAYOUTS.fetch_add(1, std::memory_order_seq_cst);
  if (shape.empty()) invariant("a column-major scalar");
  // Nothing to move; the axes of an empty array may be far too long to walk.
  if (count() == 0) return Array(shape, Data::empty(data.kind()));
  if (shape.size() == 2) {
    const std::uint64_t rows = shape[0], cols = shape[1];
    std::optional<Data> turned = data.visit([&](const auto& b) -> std::optional<Data> {
      using T = typename std::decay_t<decltype(b)>::Vec::value_type;
      // Columns laid end to end stay apart: reading them as one would join them first.
      if constexpr (BY_WIDTH<T>) {
        if (b.joined()) return std::nullopt;
        const T* src = b.as_slice().data();
        Fresh<T> o(rows * cols);
        par::fill_into(o.span(), [&](std::uint64_t start, std::span<T> chunk) {
          transposed_range(src, rows, cols, start, chunk);
          return true;
        });
        return Data(std::move(o).into_buf());
      } else {
        return std::nullopt;
      }
    });
    if (turned) return Array(shape, std::move(*turned));
    std::vector<Data> columns;
    columns.reserve(cols);
    for (std::uint64_t j = 0; j < cols; ++j) columns.push_back(data.slice(j * rows, (j + 1) * rows));
    if (auto d = Data::interleave(columns, rows)) return Array(shape, std::move(*d));
  }
  const std::size_t r = shape.size();
  std::vector<std::uint64_t> stride(r), idx(r, 0);
  stride[0] = 1;
  for (std::size_t k = 1; k < r; ++k) stride[k] = stride[k - 1] * shape[k - 1];
  const std::uint64_t n = count();
  // Plain elements move tile by tile.
  std::optional<Data> moved = data.visit([&](const auto& b) -> std::optional<Data> {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    if constexpr (std::is_trivially_copyable_v<T>) {
      if (n == 0) return std::nullopt;
      Fresh<T> o(n);
      copy_strided(b.as_slice().data(), o.span().data(), n, shape, stride);
      return Data(std::move(o).into_buf());
    } else {
      return std::nullopt;
    }
  });
  if (moved) return Array(shape, std::move(*moved));
  // The general walk: row-major index order, reading each element at its column-major place.
  Data out = Data::empty(data.kind());
  for (std::uint64_t m = 0; m < n; ++m) {
    std::uint64_t pos = 0;
    for (std::size_t k = 0; k < r; ++k) pos += idx[k] * stride[k];
    out.push_from(data, pos);
    for (std::size_t k = r; k-- > 0;) {
      if (++idx[k] < shape[k]) break;
      idx[k] = 0;
    }
  }
  return Array(shape, std::move(out));
}

std::optional<Array> Array::cast(DataKind k) const {
  Array dense = densified();
  auto d = dense.data.cast(k);
  if (!d) return std::nullopt;
  Array out(dense.shape, std::move(*d), dense.layout);
  out.proto = dense.proto;
  return out;
}

bool operator==(const Array& a, const Array& b) {
  limits::ensure_stack();
  if (a.shape != b.shape) return false;
  if (a.sparse || b.sparse) return a.densified().to_row_major().data == b.densified().to_row_major().data;
  if (a.layout == b.layout) return a.data == b.data;
  return a.to_row_major().data == b.to_row_major().data;
}

std::string Array::debug() const {
  std::ostringstream os;
  os << "Array { shape: [";
  for (std::size_t k = 0; k < shape.size(); ++k) os << (k ? ", " : "") << shape[k];
  os << "], data: " << data.debug() << ", layout: " << (layout == Layout::RowMajor ? "RowMajor" : "ColMajor")
     << ", sparse: " << (sparse ? "Some(..)" : "None") << ", proto: " << (proto ? "Some(" + proto->debug() + ")" : "None")
     << " }";
  return os.str();
}

}  // namespace vorn::array
