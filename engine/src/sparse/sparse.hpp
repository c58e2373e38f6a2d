#pragma once
// Sparse arrays: an array that stores only the cells that differ from one fill element.
//
// The array's own shape is the full logical shape; its data holds the stored cells' values,
// cell-major, each cell the row-major block over the dense axes (those not in `axes`). Index
// rows are unique and ascending, every coordinate is below its axis, and the data's kind is the
// fill's. A sparse array may stand for far more positions than the element ceiling: only making
// it dense is bounded by the ceiling.
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/limits.hpp"

namespace vorn::sparse {

struct Sparse {
  std::vector<std::uint64_t> axes;     // ascending, each below the rank; may be empty
  std::vector<std::uint64_t> indices;  // entries rows of axes.size() coordinates
  Data fill;                           // exactly one element
  std::uint64_t entries = 0;

  std::string debug() const;
};

// The most positions (the product of the axis lengths) a sparse array may stand for: a position
// is a signed 64-bit number in both languages.
constexpr std::uint64_t POSITIONS_MAX = 9223372036854775807;

// A sparse array of this shape over these stored values.
Array make(Shape shape, Data values, Sparse part);

// The one-element zero of a kind.
Data zero_of(DataKind k);
// Whether a kind may be stored sparsely.
Result<void> check_storable(DataKind k, Span span);
// The sparse axes named by `a` for an array of this rank, ascending.
Result<std::vector<std::uint64_t>> sparse_axes(const Array& a, std::uint64_t rank, Span span);

// 1 $. y: an empty sparse array from a shape, optionally its sparse axes and its fill.
Result<Array> create(const Array& y, Span span);
// $. y: every axis sparse, the kind's zero as fill; a scalar or a sparse array comes back as it is.
Result<Array> sparsify(const Array& y, Span span);
// The dense array that a sparse array stands for. Throws limits::PastCeiling when it would hold
// more than the element ceiling; `Array::densified` is its caller.
Array densify(const Array& y, const Sparse& part);
// The dense form with its failures as errors: past the ceiling, or out of memory.
Result<Array> dense_form(const Array& y, Span span);

// The cells of a dense row-major array that hold something other than the fill, cut along
// `axes`: their index rows (row after row), the flat position of each one's first element, and
// the offsets of a cell's elements from that position.
struct CellScan {
  std::vector<std::uint64_t> rows, bases, offsets;
};
CellScan cells_under(const Array& r, const std::vector<std::uint64_t>& axes, const Data& fill);
// Whether the element at `pos` of the array's data is exactly the fill (never for the kinds
// without a sparse form).
bool same_as_fill(const Array& a, std::uint64_t pos, const Data& fill);

// (2;a) $. y: y stored afresh with sparse axes a.
Result<Array> store_under(const Array& y, const Array& a, Span span);
// (2 2;a) $. y: the number of cells (2;a) $. y would store.
Result<Array> stored_under(const Array& y, const Array& a, Span span);
// (3;e) $. y: the sparse y with e as its fill.
Result<Array> store_element(const Array& y, const Array& e, Span span);
// 8 $. y: without the stored cells that equal the fill throughout.
Array compress(const Array& y, const Sparse& part);
// 5 $. y: the stored values, one item per stored cell.
Array values_of(const Array& y, const Sparse& part);
// 4 $. y: the index rows as an integer table.
Array indices_of(const Sparse& part);
// _1 $. y: the shape, the sparse axes and the fill, boxed.
Array attributes(const Array& y, const Sparse& part);

// Runs a sparse operation with a dense form past the ceiling, or running out of memory, reported
// as a limit error.
Error out_of_memory(Span span);
template <class F>
auto limited(Span span, F&& body) -> decltype(body()) {
  try {
    return body();
  } catch (const limits::PastCeiling& e) {
    return std::unexpected(e.error(span));
  } catch (const std::bad_alloc&) {
    return std::unexpected(out_of_memory(span));
  }
}

}  // namespace vorn::sparse
