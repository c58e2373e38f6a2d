// APL f⌺w: f applied to the window centred on every position of the leading axes, the parts of
// a window outside the argument filled with whole cells of fill atoms.
#include "verb/window/windows.hpp"

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::verb {

namespace {

// The window at position p (one index per leading axis): cells of `cell` atoms copied from
// y's buffer where the source index lies inside, fill cells elsewhere.
template <class T>
Data build_window(std::span<const T> src, const T& fill, const Shape& shape, const std::vector<std::int64_t>& sizes,
                  const std::vector<std::uint64_t>& p, std::uint64_t cell, std::uint64_t window_cells) {
  const std::size_t k = sizes.size();
  std::vector<T> out;
  out.reserve(window_cells * cell);
  std::vector<std::uint64_t> o(k, 0);
  for (std::uint64_t w = 0; w < window_cells; ++w) {
    limits::poll_work(cell + 1);
    bool inside = true;
    std::uint64_t at = 0;
    for (std::size_t j = 0; j < k; ++j) {
      const std::int64_t c = static_cast<std::int64_t>(p[j] + o[j]) - (sizes[j] - 1) / 2;
      inside = inside && c >= 0 && static_cast<std::uint64_t>(c) < shape[j];
      at = at * shape[j] + (inside ? static_cast<std::uint64_t>(c) : 0);
    }
    if (inside)
      out.insert(out.end(), src.begin() + at * cell, src.begin() + (at + 1) * cell);
    else
      out.insert(out.end(), cell, fill);
    for (std::size_t j = k; j-- > 0;) {
      if (++o[j] < static_cast<std::uint64_t>(sizes[j])) break;
      o[j] = 0;
    }
  }
  return Data(std::move(out));
}

}  // namespace

Result<Array> stencil(const Verb& u, const std::vector<std::int64_t>& sizes, const Array& y0, Ctx& ctx, Span span) {
  const std::size_t k = sizes.size();
  if (k > y0.rank())
    return fail(ErrorKind::Rank,
                "a stencil of " + std::to_string(k) + " axis/axes into a rank-" + std::to_string(y0.rank()) + " value",
                span);
  for (std::int64_t s : sizes)
    if (s < 1) return fail(ErrorKind::Domain, "a stencil window is a positive size", span);
  const Array y = y0.densified().to_row_major();
  // The window's own shape must fit the element ceiling before any window is built.
  Shape window_shape(sizes.begin(), sizes.end());
  window_shape.insert(window_shape.end(), y.shape.begin() + k, y.shape.end());
  auto atoms = limits::elements(window_shape, span);
  if (!atoms) return std::unexpected(std::move(atoms.error()));
  const Shape frame(y.shape.begin(), y.shape.begin() + k);
  auto counted = limits::elements(frame, span);  // an empty y may still have many positions
  if (!counted) return std::unexpected(std::move(counted.error()));
  const std::uint64_t positions = *counted;
  const std::uint64_t cell = array::axes_product(y.shape, k, y.rank());
  // Cells without atoms make every window empty, however many cells it spans: nothing to walk
  // (and the count of its cells may be past any integer).
  const std::uint64_t window_cells = cell == 0 ? 0 : array::axes_product(window_shape, 0, k);
  Data fill_one = Data::empty(y.kind());
  fill_one.push_fill();
  std::vector<Array> results;
  results.reserve(positions);
  std::vector<std::uint64_t> p(k, 0);
  for (std::uint64_t i = 0; i < positions; ++i) {
    limits::poll();
    Data window = y.data.visit([&](const auto& buf) {
      using T = std::decay_t<decltype(buf.as_slice()[0])>;
      return build_window<T>(buf.as_slice(), fill_one.view<T>()[0], y.shape, sizes, p, cell, window_cells);
    });
    auto r = u.monad(Array(window_shape, std::move(window)), ctx, span);
    if (!r) return r;
    results.push_back(std::move(*r));
    for (std::size_t j = k; j-- > 0;) {
      if (++p[j] < y.shape[j]) break;
      p[j] = 0;
    }
  }
  return assemble(frame, std::move(results), span);
}

}  // namespace vorn::verb
