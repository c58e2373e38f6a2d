#pragma once
// The layout engine: arrays of any kind, rank and nesting as lines of text.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "fmt/display.hpp"
#include "fmt/number.hpp"

namespace vorn::fmt {

// The laid-out text of one element of a nested display.
struct Block {
  std::vector<std::string> lines;
  std::vector<std::size_t> widths;  // the display width of each line
  std::size_t width = 0;            // the largest of them
};

// How the cells of a simple array are placed.
enum class Align : std::uint8_t {
  Right,   // numbers: one blank between cells, padded on the left
  Packed,  // characters: no separator, no padding
  Left,    // symbols: one blank between cells, padded on the right
};
Align align_of(DataKind k);

// The display text: lines joined by single line feeds, none after the last. Never fails.
std::string format_array(const Array& a, const DisplayOptions& opts);
// The same layout before the byte-mode decoding; J's default format builds on it.
std::string format_raw(const Array& a, const DisplayOptions& opts);
// The text of a character list: decoded as bytes in byte mode, else the characters as UTF-8.
std::string text_of(std::span<const char32_t> chars, bool byte_mode);

Block block(const Array& a, const DisplayOptions& opts);
// Characters counted; in byte mode U+0080 to U+00BF (UTF-8 continuation bytes) take no column.
std::size_t width(std::string_view text, const DisplayOptions& opts);
// Cell i lies in column i mod `columns`; each column's width is its widest cell.
std::vector<std::size_t> column_widths(std::span<const std::string> cells, std::size_t columns,
                                       const DisplayOptions& opts);
// Appends one row of right-aligned cells, one blank between neighbours.
void push_row(std::string& out, std::span<const std::string> cells, std::span<const std::size_t> widths,
              const DisplayOptions& opts);
// A simple array laid out from its cell texts (row-major).
std::string laid_out(const Shape& shape, std::span<const std::string> cells, Align align, const DisplayOptions& opts);
// APL vectors of boxes: simple scalars on one line, or nested elements side by side.
std::string mixed_vector_line(const Array& a, std::span<const std::string> cells);
std::string nested_vector_line(const Array& a, const DisplayOptions& opts);

// The parts of a sparse array that its display reads: its logical shape, sparse axes, index rows
// (one row of axes.size() numbers per stored entry) and stored values (entries times the product
// of the dense extents, cell-major).
struct SparseParts {
  Shape shape;
  std::vector<std::uint64_t> axes;
  std::vector<std::uint64_t> indices;
  std::uint64_t entries = 0;
  Data values;
};
std::string format_sparse(const SparseParts& s, const DisplayOptions& opts);

}  // namespace vorn::fmt
