/*
 * Lays out arrays as lines of text, in a J style with drawn borders or an APL style with blanks.
 * format_raw picks the path: sparse arrays, arrays with a zero axis, boxes, or plain cells whose
 * texts laid_out places. Boxes recurse, since grid and nested_vector_line ask block for the
 * picture of an element and block calls format_raw again. A counter kept per thread bounds that
 * recursion, and the size of a joined picture is checked before it is drawn. In byte mode the text
 * stays undecoded through all these layers, and format_array decodes it once at the end.
 */
#include "fmt/format.hpp"

#include <algorithm>
#include <cstring>
#include <new>

#include "error/error.hpp"
#include "fmt/text.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"
#include "sparse/sparse.hpp"

namespace vorn::fmt {

namespace {

using array::DataKind;

bool has_zero_axis(const Shape& s) { return std::find(s.begin(), s.end(), 0) != s.end(); }

using array::axes_product;

// How many leading axes plane p starts a new item of: walking from the axis just above the rows
// towards the first, each axis whose length divides what is left of p adds one.
std::size_t boundaries(const Shape& s, std::uint64_t p) {
  // For shape 2 3 4 5 and p = 3, the axis of length 3 divides 3 and leaves 1, which 2 does not
  // divide, so k is 1. plane_break then writes three line feeds: one ends the last row and two
  // make blank lines.
  std::size_t k = 0;
  if (s.size() < 3) return 0;
  for (std::size_t ax = s.size() - 2; ax-- > 0;) {
    if (s[ax] == 0 || p % s[ax] != 0) break;
    p /= s[ax];
    ++k;
  }
  return k;
}

// The line feeds before plane p (from 1): 1+k blank lines.
void plane_break(std::string& out, const Shape& s, std::uint64_t p) { out.append(2 + boundaries(s, p), '\n'); }

void pad(std::string& out, std::size_t have, std::size_t want) {
  if (want > have) out.append(want - have, ' ');
}

// Counts characters without the byte-mode rule of width, so continuation characters count here
// too.
std::size_t char_count(std::string_view text) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    next_char(text, i);
    ++n;
  }
  return n;
}

// Splits at line feeds; a carriage return before a line feed goes with it, and a final line
// feed ends the last line rather than starting an empty one.
std::vector<std::string> split_lines(std::string_view text) {
  // Empty text still gives one empty line, because the first search finds no line feed. "a\r\nb\n"
  // gives "a" and "b".
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (;;) {
    const std::size_t pos = text.find('\n', start);
    if (pos == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    std::size_t end = pos;
    if (end > start && text[end - 1] == '\r') --end;
    lines.emplace_back(text.substr(start, end - start));
    start = pos + 1;
    if (start == text.size()) break;
  }
  return lines;
}

// The span points into the array's own storage, so it must not outlive the array. Storage may hold
// more elements than the shape, and the surplus is cut off.
std::span<const Array> boxes_of(const Array& a) {
  const auto all = a.data.view<Array>();
  const std::uint64_t n = a.count();
  if (n > all.size()) invariant("an array holds fewer elements than its shape");
  return all.first(n);
}

// The unboxed scalar inside a chain of boxed scalars, or null when the chain reaches an array
// of rank 1 or more.
const Array* simple_scalar(const Array& e) {
  // The result points inside e and is valid only while e lives.
  const Array* x = &e;
  while (x->rank() == 0) {
    if (x->kind() != DataKind::Box) return x;
    const auto inner = x->data.view<Array>();
    if (inner.empty()) invariant("a boxed scalar without its element");
    x = &inner[0];
  }
  return nullptr;
}

// The array inside all boxed scalars around it, and how many there were.
const Array* innermost(const Array& e, std::size_t& depth) {
  // Stops at an array of rank 1 or more as well as at an unboxed scalar, so unlike simple_scalar
  // it has a result in both cases.
  const Array* x = &e;
  depth = 0;
  while (x->rank() == 0 && x->kind() == DataKind::Box) {
    const auto inner = x->data.view<Array>();
    if (inner.empty()) invariant("a boxed scalar without its element");
    x = &inner[0];
    ++depth;
  }
  return x;
}

// A picture of `lines` lines of `width` characters is drawn for real: one past the element
// ceiling, counted in characters, is refused before it is drawn.
void within_ceiling(unsigned __int128 lines, unsigned __int128 width) {
  const unsigned __int128 c = limits::ceiling();
  if (lines == 0 || width == 0) return;
  // Both factors are compared first, so the product is taken only when neither is past the ceiling
  // and cannot wrap.
  if (lines <= c && width <= c && lines * width <= c) return;
  const auto axis = [](unsigned __int128 n) {
    return n > UINT64_MAX ? UINT64_MAX : static_cast<std::uint64_t>(n);
  };
  throw limits::PastCeiling(lines > c || width > c ? c + 1 : lines * width, {axis(lines), axis(width)});
}

// Works in two passes: the blocks of all elements first, which fix the column widths and row
// heights, then the lines. Those sizes are shared by all planes, so columns line up down the whole
// picture. Rows and columns must not be zero, since the index arithmetic divides by them;
// format_raw returns earlier for a shape with a zero axis.
std::string grid(const Array& a, const DisplayOptions& opts) {
  const Shape& s = a.shape;
  const std::size_t r = s.size();
  const std::uint64_t rows = r >= 2 ? s[r - 2] : 1, cols = r >= 1 ? s[r - 1] : 1;
  const std::uint64_t planes = r >= 2 ? axes_product(s, 0, r - 2) : 1;
  const auto elems = boxes_of(a);

  std::vector<Block> blocks;
  blocks.reserve(elems.size());
  for (const Array& e : elems) blocks.push_back(block(e, opts));
  std::vector<std::size_t> w(cols, 0), h(rows, 0);
  for (std::uint64_t i = 0; i < blocks.size(); ++i) {
    w[i % cols] = std::max(w[i % cols], blocks[i].width);
    // With shape 2 3 4, element 17 has 17 / 4 = 4 and 4 % 3 = 1, so it counts towards row 1,
    // whichever plane it is in.
    h[(i / cols) % rows] = std::max(h[(i / cols) % rows], blocks[i].lines.size());
  }

  const bool j = !opts.apl_layout;
  std::string border = "+";
  if (j) {
    for (std::size_t c : w) border.append(c, '-').push_back('+');
  }
  {
    const bool j_borders = !opts.apl_layout;
    unsigned __int128 lines = 0, width = 2;
    for (std::size_t x : h) lines += x + (j_borders ? 1 : 0);
    // In the J style a plane has one border more than it has rows: heights 1 and 2 give 2 + 3 + 1
    // = 6 lines.
    lines = (lines + (j_borders ? 1 : 0)) * planes + (planes - 1);  // at least one blank line between planes
    // Cells of width 3 and 2 draw 8 columns, borders or outer blanks included, and count as 9,
    // which leaves room for the line feed.
    for (std::size_t c : w) width += c + 1;
    within_ceiling(lines, width);
  }
  std::string out;
  for (std::uint64_t p = 0; p < planes; ++p) {
    if (p > 0) plane_break(out, s, p);
    bool first = true;
    // The first line of a plane takes no line feed of its own, because plane_break has already
    // ended the line before it.
    const auto line_break = [&] {
      if (!first) out.push_back('\n');
      first = false;
    };
    if (j) line_break(), out += border;
    for (std::uint64_t i = 0; i < rows; ++i) {
      const Block* row = blocks.data() + (p * rows + i) * cols;
      for (std::size_t l = 0; l < h[i]; ++l) {
        const std::size_t before = out.size();
        line_break();
        out.push_back(j ? '|' : ' ');
        for (std::uint64_t c = 0; c < cols; ++c) {
          const Block& b = row[c];
          if (!j && c > 0) out.push_back(' ');
          // A block with fewer lines than its row is tall is filled up with blanks, so that what
          // stands to its right keeps its column.
          if (l < b.lines.size()) {
            out += b.lines[l];
            pad(out, b.widths[l], w[c]);
          } else {
            pad(out, 0, w[c]);
          }
          if (j) out.push_back('|');
        }
        if (!j) out.push_back(' ');
        limits::poll_work(out.size() - before);
      }
      if (j) line_break(), out += border;
    }
  }
  return out;
}

// In the APL style, elements that are all scalars under their boxes are shown as plain cells,
// without a frame. Other vectors go side by side, and what is left falls through to grid, as J
// boxes do at once.
std::string boxed_layout(const Array& a, const DisplayOptions& opts) {
  if (opts.apl_layout) {
    const auto elems = boxes_of(a);
    std::vector<std::string> texts;
    texts.reserve(elems.size());
    bool simple = true;
    for (const Array& e : elems) {
      const Array* x = simple_scalar(e);
      if (!x) {
        simple = false;
        // The texts gathered so far are dropped here: they are used only when all elements turn
        // out to be simple.
        break;
      }
      texts.push_back(format_raw(*x, opts));
    }
    if (simple) return a.rank() == 1 ? mixed_vector_line(a, texts) : laid_out(a.shape, texts, Align::Right, opts);
    if (a.rank() == 1) return nested_vector_line(a, opts);
  }
  return grid(a, opts);
}

bool is_hidden_control(char32_t c) { return c == 0 || c == 8 || c == 9 || c == 10 || c == 13; }

}  // namespace

Align align_of(DataKind k) {
  if (k == DataKind::Char) return Align::Packed;
  if (k == DataKind::Symbol) return Align::Left;
  return Align::Right;
}

// In byte mode a two-byte UTF-8 character is held as two characters, such as U+00C3 and U+00A9.
// The second takes no column, so the pair counts as 1, which is what remains once the bytes are
// decoded.
std::size_t width(std::string_view text, const DisplayOptions& opts) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < text.size();) {
    // Most text is ASCII, one column a byte: eight bytes at a time while none has its top bit.
    std::uint64_t word;
    // The length test comes first so that the copy cannot read past the end; memcpy allows the
    // word to start at an unaligned address.
    if (text.size() - i >= 8 && (std::memcpy(&word, text.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
      i += 8, n += 8;
      continue;
    }
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i, ++n;
      continue;
    }
    const char32_t c = next_char(text, i);
    if (!(opts.byte_mode && c >= 0x80 && c <= 0xBF)) ++n;
  }
  return n;
}

std::vector<std::size_t> column_widths(std::span<const std::string> cells, std::size_t columns,
                                       const DisplayOptions& opts) {
  std::vector<std::size_t> w(columns, 0);
  // Returning here keeps the remainder by columns below from dividing by zero.
  if (columns == 0) return w;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    limits::poll();
    w[i % columns] = std::max(w[i % columns], width(cells[i], opts));
  }
  return w;
}

void push_row(std::string& out, std::span<const std::string> cells, std::span<const std::size_t> widths,
              const DisplayOptions& opts) {
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) out.push_back(' ');
    // A cell beyond the end of widths is written without padding.
    pad(out, width(cells[i], opts), i < widths.size() ? widths[i] : 0);
    out += cells[i];
  }
}

// Cells 1, 10, 100 and 2 in shape 2 2, aligned right, give column widths 3 and 2, so the lines are
// "  1 10" and "100  2". A vector is one line with no padding, and its cells are joined directly
// when packed.
std::string laid_out(const Shape& shape, std::span<const std::string> cells, Align align, const DisplayOptions& opts) {
  const std::size_t r = shape.size();
  const std::uint64_t n = axes_product(shape, 0, r);
  // An empty shape must leave before the cells are looked at. A scalar passes, since it holds one
  // element, and is answered by cells[0] below.
  if (n == 0) return {};
  if (cells.size() < n) invariant("fewer cell texts than the shape holds");
  if (r == 0) return cells[0];
  std::string out;
  if (r == 1) {
    for (std::uint64_t i = 0; i < n; ++i) {
      limits::poll();
      if (i > 0 && align != Align::Packed) out.push_back(' ');
      out += cells[i];
    }
    return out;
  }
  const std::uint64_t rows = shape[r - 2], cols = shape[r - 1];
  const std::uint64_t planes = axes_product(shape, 0, r - 2);
  std::vector<std::size_t> cw, w;
  // The first pass keeps the width of each cell in cw, so the second can pad without measuring
  // again. Packed cells need neither vector, and both stay empty.
  if (align != Align::Packed) {
    cw.resize(n);
    w.assign(cols, 0);
    for (std::uint64_t i = 0; i < n; ++i) {
      limits::poll();
      cw[i] = width(cells[i], opts);
      w[i % cols] = std::max(w[i % cols], cw[i]);
    }
  }
  for (std::uint64_t p = 0; p < planes; ++p) {
    if (p > 0) plane_break(out, shape, p);
    for (std::uint64_t i = 0; i < rows; ++i) {
      limits::poll_work(cols);
      if (i > 0) out.push_back('\n');
      // Index of the row's first cell in row-major order: in shape 2 3 4, row 1 of plane 1 starts
      // at (1 * 3 + 1) * 4 = 16.
      const std::uint64_t base = (p * rows + i) * cols;
      for (std::uint64_t c = 0; c < cols; ++c) {
        const std::uint64_t k = base + c;
        if (align == Align::Packed) {
          out += cells[k];
          continue;
        }
        if (c > 0) out.push_back(' ');
        if (align == Align::Right) pad(out, cw[k], w[c]);
        out += cells[k];
        if (align == Align::Left) pad(out, cw[k], w[c]);
      }
    }
  }
  return out;
}

// The characters a and b followed by the number 3 give "ab 3": the blank is left out only between
// two characters. The cells are the element texts in order, made by the caller.
std::string mixed_vector_line(const Array& a, std::span<const std::string> cells) {
  const auto elems = boxes_of(a);
  if (cells.size() < elems.size()) invariant("fewer cell texts than the shape holds");
  std::string out;
  bool prev_char = false;
  for (std::size_t i = 0; i < elems.size(); ++i) {
    limits::poll();
    const Array* x = simple_scalar(elems[i]);
    const bool ch = x && x->kind() == DataKind::Char;
    if (i > 0 && !(ch && prev_char)) out.push_back(' ');
    out += cells[i];
    prev_char = ch;
  }
  return out;
}

// Sets the elements side by side, top lines level, and fills shorter ones with blanks down to the
// tallest. Boxed scalars around an element are not drawn; they only widen the margin at the two
// ends of the line.
std::string nested_vector_line(const Array& a, const DisplayOptions& opts) {
  const auto elems = boxes_of(a);
  if (elems.empty()) return {};
  struct Item {
    // Points into the array being shown, which outlives the items.
    const Array* inner;
    std::size_t depth;
    Block b;
  };
  std::vector<Item> items;
  items.reserve(elems.size());
  std::size_t height = 0;
  for (const Array& e : elems) {
    std::size_t d = 0;
    const Array* x = innermost(e, d);
    items.push_back({x, d, block(*x, opts)});
    height = std::max(height, items.back().b.lines.size());
  }
  // The blanks before each element: more for neighbours of higher rank; none between two
  // characters; a character list counts one rank less.
  std::vector<std::size_t> gap(items.size(), 0);
  for (std::size_t i = 1; i < items.size(); ++i) {
    const Array& l = *items[i - 1].inner;
    const Array& r = *items[i].inner;
    // Used only for rank 1 or more, so taking one off for characters cannot go below zero. A
    // number beside a character list gets 0 + 1 = 1 blank, and a numeric list beside a numeric
    // matrix gets max(1, 2) + 1 = 3.
    const auto lift = [](const Array& x) { return x.rank() - (x.kind() == DataKind::Char ? 1 : 0); };
    if (l.rank() == 0 && r.rank() == 0)
      gap[i] = l.kind() == DataKind::Char && r.kind() == DataKind::Char ? 0 : 1;
    else if (l.rank() == 0)
      gap[i] = lift(r) + 1;
    else if (r.rank() == 0)
      gap[i] = lift(l) + 1;
    else
      gap[i] = std::max(lift(l), lift(r)) + 1;
  }
  // The margins come from the box depth of the first and last elements and are at least one blank.
  const std::size_t lead = std::max<std::size_t>(items.front().depth, 1);
  const std::size_t trail = std::max<std::size_t>(items.back().depth, 1);
  {
    unsigned __int128 width = lead + trail;
    for (std::size_t i = 0; i < items.size(); ++i) width += gap[i] + items[i].b.width;
    // The check must come before the loop below, which builds the lines in full.
    within_ceiling(height, width);
  }
  std::string out;
  for (std::size_t n = 0; n < height; ++n) {
    const std::size_t before = out.size();
    if (n > 0) out.push_back('\n');
    out.append(lead, ' ');
    for (std::size_t i = 0; i < items.size(); ++i) {
      out.append(gap[i], ' ');
      const Block& b = items[i].b;
      if (n < b.lines.size()) {
        out += b.lines[n];
        pad(out, b.widths[n], b.width);
      } else {
        pad(out, 0, b.width);
      }
    }
    out.append(trail, ' ');
    limits::poll_work(out.size() - before);
  }
  return out;
}

// Boxes shown inside boxes on this thread; each level redraws all it holds, so a deep nest
// costs the cube of its depth, and is refused well before that matters.
constexpr std::size_t SHOWN_DEPTH_LIMIT = 1000;
thread_local std::size_t SHOWN_DEPTH = 0;

// Counts one level of block for as long as it lives, so the count also falls when an exception
// unwinds the stack.
class ShownLevel {
 public:
  ShownLevel() {
    if (SHOWN_DEPTH >= SHOWN_DEPTH_LIMIT)
      throw limits::TooDeep("boxes nest more than " + std::to_string(SHOWN_DEPTH_LIMIT) + " deep to be shown");
    // Both checks stand before the increment: if a constructor throws, its destructor does not
    // run, and a count already raised would stay raised on this thread.
    limits::ensure_stack();
    ++SHOWN_DEPTH;
  }
  ShownLevel(const ShownLevel&) = delete;
  ShownLevel& operator=(const ShownLevel&) = delete;
  ~ShownLevel() { --SHOWN_DEPTH; }
};

// Gives the picture of one element as lines with their widths, ready to be set beside others. grid
// and nested_vector_line pad from these widths, so widths must have an entry for each line.
Block block(const Array& a, const DisplayOptions& opts) {
  const Shape& s = a.shape;
  const std::size_t r = s.size();
  ShownLevel level;
  // format_raw gives empty text for such an array, which would lose its extent, so the blank
  // picture is built here from the shape.
  if (r >= 1 && has_zero_axis(s)) {
    // Blank lines and columns are made for real: refuse a picture too large to hold.
    const std::uint64_t rows = r >= 2 ? limits::product(std::span<const std::uint64_t>(s).first(r - 1)) : 1;
    if (s[r - 1] > limits::ceiling() || rows > limits::ceiling()) throw std::bad_alloc();
    // An empty element still takes its rows and columns, in blanks.
    Block b;
    b.width = s[r - 1];
    const std::string blank(b.width, ' ');
    if (r == 1) {
      b.lines.push_back(blank);
    } else if (r == 2) {
      // Shape 0 5 gives no lines but keeps width 5, while shape 3 0 gives three lines of width 0.
      b.lines.assign(s[0], blank);
    } else if (s[r - 2] != 0) {
      const std::uint64_t planes = axes_product(s, 0, r - 2);
      for (std::uint64_t p = 0; p < planes; ++p) {
        limits::poll_work(s[r - 2]);
        // Lines are separate entries here, not joined by line feeds, so the gap is one less than
        // in plane_break. Shape 2 3 0 gives 3 + 1 + 3 = 7 lines.
        if (p > 0) b.lines.insert(b.lines.end(), 1 + boundaries(s, p), blank);
        b.lines.insert(b.lines.end(), s[r - 2], blank);
      }
    }
    b.widths.assign(b.lines.size(), b.width);
    return b;
  }
  std::string text;
  if (a.kind() == DataKind::Char) {
    const auto chars = a.data.view<char32_t>();
    // A line feed inside a boxed character array would be taken by split_lines for the end of a
    // row, and a tab or backspace would upset the columns. The picture is made from a copy with a
    // blank for each such character, which keeps the shape and leaves the array itself unchanged.
    if (std::any_of(chars.begin(), chars.end(), is_hidden_control)) {
      std::vector<char32_t> shown(chars.begin(), chars.end());
      for (char32_t& c : shown)
        if (is_hidden_control(c)) c = U' ';
      text = format_raw(Array(s, Data(std::move(shown)), a.layout), opts);
    } else {
      text = format_raw(a, opts);
    }
  } else {
    text = format_raw(a, opts);
  }
  Block b;
  b.lines = split_lines(text);
  limits::poll_work(text.size());
  b.widths.reserve(b.lines.size());
  for (const std::string& l : b.lines) {
    // Measured with width, so in byte mode the padding fits the decoded text.
    b.widths.push_back(width(l, opts));
    b.width = std::max(b.width, b.widths.back());
  }
  return b;
}

// The order of the tests matters. A sparse array goes first because its data holds just the stored
// values, not one element for each place in its shape. The zero-axis test must precede boxes and
// cells, since grid divides by the axis lengths.
std::string format_raw(const Array& a, const DisplayOptions& opts) {
  if (a.sparse) return format_sparse(SparseParts{a.shape, a.sparse->axes, a.sparse->indices, a.sparse->entries, a.data}, opts);
  if (has_zero_axis(a.shape)) return {};
  // Column-major order is row-major order below rank 2.
  if (a.layout == Layout::ColMajor && a.rank() >= 2) return format_raw(a.to_row_major(), opts);
  if (a.kind() == DataKind::Box) return boxed_layout(a, opts);
  const std::vector<std::string> cells = format_atoms(a.data, a.count(), opts);
  return laid_out(a.shape, cells, align_of(a.kind()), opts);
}

// Decoding waits until the whole layout is done, because the paddings were computed on undecoded
// text.
std::string format_array(const Array& a, const DisplayOptions& opts) {
  std::string raw = format_raw(a, opts);
  if (!opts.byte_mode) return raw;
  return decode_bytes(raw);
}

std::string text_of(std::span<const char32_t> chars, bool byte_mode) {
  std::string s;
  s.reserve(chars.size());
  bool ascii = true;  // ASCII is its own UTF-8 and its own bytes
  limits::in_blocks(chars.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      if (chars[i] < 0x80) {
        s.push_back(char(chars[i]));
      } else {
        ascii = false;
        append_utf8(s, chars[i]);
      }
    }
  });
  // Text that is all ASCII decodes to itself, so the second pass is skipped.
  return byte_mode && !ascii ? decode_bytes(s) : s;
}

// Writes one item per stored entry, with its index numbers, a bar and then its value. With no
// dense axes an item is a single atom on one line; otherwise it is a whole cell that may take
// several lines.
std::string format_sparse(const SparseParts& s, const DisplayOptions& opts) {
  if (s.entries == 0) return {};
  const std::size_t k = s.axes.size();
  if (s.indices.size() < s.entries * k) invariant("a sparse array with fewer index rows than entries");

  std::vector<std::string> idx;
  idx.reserve(s.entries * k);
  for (std::uint64_t i = 0; i < s.entries * k; ++i) {
    limits::poll();
    idx.push_back(std::to_string(s.indices[i]));
  }
  // At least one column is asked for, as an array without sparse axes has no index numbers to
  // measure.
  const std::vector<std::size_t> iw = column_widths(idx, std::max<std::size_t>(k, 1), opts);
  const auto index_line = [&](std::uint64_t e) {
    std::string line;
    push_row(line, std::span<const std::string>(idx).subspan(e * k, k), iw, opts);
    return line + " | ";
  };

  // The axes that are not sparse, in their original order, form the shape of one stored cell.
  Shape dense;
  for (std::size_t ax = 0; ax < s.shape.size(); ++ax)
    if (std::find(s.axes.begin(), s.axes.end(), ax) == s.axes.end()) dense.push_back(s.shape[ax]);

  std::string out;
  if (dense.empty()) {
    const std::vector<std::string> vals = format_atoms(s.values, s.entries, opts);
    std::size_t w = 0;
    for (const std::string& v : vals) w = std::max(w, width(v, opts));
    for (std::uint64_t e = 0; e < s.entries; ++e) {
      limits::poll_work(k + 1);
      if (e > 0) out.push_back('\n');
      out += index_line(e);
      pad(out, width(vals[e], opts), w);
      out += vals[e];
    }
    return out;
  }

  // The stored cells displayed as one array, one item per entry; the index of each entry goes
  // on the first line of its item.
  const std::uint64_t d = dense.size();
  Shape vshape{s.entries};
  vshape.insert(vshape.end(), dense.begin(), dense.end());
  if (s.values.len() < axes_product(vshape, 0, vshape.size())) invariant("a sparse array with too few stored values");
  const std::vector<std::string> lines = split_lines(format_raw(Array(vshape, s.values), opts));
  std::size_t w = 0;
  for (const std::string& l : lines) w = std::max(w, char_count(l));
  const std::uint64_t nl = lines.size();
  // Lines that lie between items: with d dense axes, two neighbouring entries are d - 1 blank
  // lines apart.
  const std::uint64_t shared = (s.entries - 1) * (d - 1);
  const std::uint64_t own = nl > shared ? nl - shared : 0;
  const std::uint64_t cycle = own / s.entries + d - 1;
  // With fewer own lines than entries there is no line for each index, so none is written.
  const bool labelled = s.entries <= own && cycle > 0;
  const std::string first = index_line(0);
  // The 3 taken off is the length of " | ", which is added back so that the bars line up. One
  // length does for all entries because push_row pads the index numbers to shared widths.
  const std::string blank = std::string(char_count(first) - 3, ' ') + " | ";
  for (std::uint64_t i = 0; i < nl; ++i) {
    limits::poll_work(lines[i].size() + first.size());
    if (i > 0) out.push_back('\n');
    if (labelled && i % cycle == 0 && i / cycle < s.entries)
      out += index_line(i / cycle);
    else
      out += blank;
    out += lines[i];
    pad(out, char_count(lines[i]), w);
  }
  return out;
}

}  // namespace vorn::fmt
