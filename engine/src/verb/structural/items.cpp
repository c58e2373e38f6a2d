// Item selection and transpose: head, tail, behead, curtail, reverse, transposed axes.
#include <algorithm>

#include "verb/core/blocks.hpp"
#include "verb/structural/filled.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using array::axes_product;

using blocks::elem_t;
using blocks::with_elems;

Shape item_shape(const Array& y) { return Shape(y.shape.begin() + 1, y.shape.end()); }

}  // namespace

Array head(const Array& y0, const std::optional<FillAtom>& fill) {
  // A scalar is its own only item, so it comes back unchanged.
  if (y0.rank() == 0) return y0;
  const Array y = row_major(y0);
  if (y.shape[0] != 0) return y.cell_at(1, 0);
  Shape shape = item_shape(y);
  // The caller's fill sets the kind of the result as well as its value; without one, y's own kind
  // supplies the fill.
  if (fill) {
    const Array atom = fill->array();
    const std::uint64_t n = axes_product(shape, 0, shape.size());
    return Array(std::move(shape), with_elems(atom.data, [&](auto s) -> Data {
                   using T = elem_t<decltype(s)>;
                   return Data(std::vector<T>(n, s[0]));
                 }));
  }
  return filled(std::move(shape), y.kind());
}

Array tail(const Array& y0) {
  if (y0.rank() == 0) return y0;
  const Array y = row_major(y0);
  if (y.shape[0] != 0) return y.cell_at(1, y.shape[0] - 1);
  return filled(item_shape(y), y.kind());
}

Array behead(const Array& y0) {
  // A scalar counts as one item, so dropping it leaves an empty list of the same kind.
  if (y0.rank() == 0) return Array::empty(y0.kind());
  const Array y = row_major(y0);
  if (y.shape[0] == 0) return y0;
  return section(y, 1, y.shape[0]);
}

Array curtail(const Array& y0) {
  if (y0.rank() == 0) return Array::empty(y0.kind());
  const Array y = row_major(y0);
  // Must come before the subtraction below: the length is unsigned, and 0 - 1 would wrap.
  if (y.shape[0] == 0) return y0;
  return section(y, 0, y.shape[0] - 1);
}

Array reverse(const Array& y0) {
  if (y0.rank() == 0) return y0;
  // Declared outside the branch because y may refer to it until the result is built.
  std::optional<Array> turned;  // a dense row-major argument is read where it lies
  if (y0.sparse || y0.layout != Layout::RowMajor) turned = row_major(y0);
  const Array& y = turned ? *turned : y0;
  const std::uint64_t items = y.shape[0], cell = axes_product(y.shape, 1, y.rank()), total = y.count();
  // Returning here also keeps cell nonzero for the division and remainder below.
  if (total == 0) return Array(y.shape, Data::empty(y.kind()));
  return Array(y.shape, blocks::with_moved(y.data, [&](auto s) -> Data {
                 using T = elem_t<decltype(s)>;
                 const T* src = s.data();
                 // A short list, the usual one item by item, is reversed on this thread in one pass.
                 if constexpr (blocks::FLAT<T>) {
                   if (cell == 1 && total < par::PARALLEL_MIN) {
                     array::Fresh<T> out(total);
                     array::reverse_block(src, out.span().data(), total);
                     return Data(std::move(out).into_buf());
                   }
                 }
                 return blocks::build<T>(total, [=](std::uint64_t start, std::uint64_t len, auto& w) {
                   if (cell == 1) {
                     if constexpr (blocks::FLAT<T>) {
                       // Output positions start to start + len - 1 mirror one source block, read
                       // backwards: with 10 items, start 2 and len 3, source 5 to 7 is written as
                       // 7, 6, 5.
                       array::reverse_block(src + (items - start - len), w.at, len);
                       w.at += len;
                     } else {
                       for (std::uint64_t p = start; p < start + len; ++p) w.put(src[items - 1 - p]);
                     }
                     return;
                   }
                   // A chunk may begin inside an item, so only the first copy starts at an offset.
                   // Items swap places but keep their inner order: with 4 items of 3 atoms, start
                   // 4 gives q 1 and at 1, hence source atom 2 * 3 + 1 = 7.
                   std::uint64_t q = start / cell, at = start % cell;
                   while (len) {
                     const std::uint64_t n = std::min(len, cell - at);
                     w.copy(src + (items - 1 - q) * cell + at, n);
                     len -= n;
                     at = 0;
                     ++q;
                   }
                 });
               }));
}

// No element moves: reversing the shape and flipping the layout name the same positions. In a
// row-major 2 by 3 array, element (1, 2) lies at 1 * 3 + 2 = 5; in the column-major 3 by 2 result,
// (2, 1) lies at 2 + 1 * 3 = 5. Code that indexes elements directly must therefore go through
// row_major first, as the functions above do.
Array transpose_axes(const Array& y) {
  if (y.rank() <= 1) return y;
  Shape shape(y.shape.rbegin(), y.shape.rend());
  return Array(std::move(shape), y.data, y.layout == Layout::RowMajor ? Layout::ColMajor : Layout::RowMajor);
}

}  // namespace vorn::verb
