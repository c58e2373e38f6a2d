// The index generators of J and APL.
#include <optional>

#include "array/fresh.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/fill.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

using array::axes_product;

// Results shorter than this are numbered in one loop: far below any parallel fill or stop check.
constexpr std::uint64_t SHORT_IOTA = 4096;
static_assert(SHORT_IOTA < limits::POLL_BLOCK && SHORT_IOTA < par::PARALLEL_MIN);

}  // namespace

Result<Array> iota_j(const Array& y0, const array::NearInt& near, Span span) {
  if (y0.rank() > 1) return fail(ErrorKind::Rank, "index generator needs a scalar or vector argument", span);
  // Arguments arrive dense and row-major through the verb entry: read them where they are. Any
  // other is laid out once and read again, so the common call holds no second array.
  if (y0.sparse || y0.layout != Layout::RowMajor) return iota_j(row_major(y0), near, span);
  const Array& y = y0;
  // Integer lengths are read where they lie: a vector per call costs more than a short result.
  std::optional<std::vector<std::int64_t>> converted;
  std::span<const std::int64_t> lengths;
  if (y.kind() == DataKind::I64) {
    lengths = y.data.view<std::int64_t>();
  } else {
    converted = y.to_i64_vec_near(near);
    if (!converted) return fail(ErrorKind::Domain, "index generator needs integer lengths", span);
    lengths = *converted;
  }
  Shape shape;
  bool reversed = false;
  for (std::int64_t len : lengths) {
    shape.push_back(len < 0 ? 0 - std::uint64_t(len) : std::uint64_t(len));
    reversed = reversed || len < 0;
  }
  // One length within the ceiling is its own count; the general count answers the rest, and
  // gives every error.
  std::uint64_t total = shape.size() == 1 ? shape[0] : 0;
  if (total == 0 || total > limits::ceiling()) {
    auto t = limits::elements(shape, span);
    if (!t) return std::unexpected(std::move(t.error()));
    total = *t;
  }
  // An empty axis leaves nothing to number, and no position to find by division.
  if (total == 0) return Array(std::move(shape), Data::empty(DataKind::I64));
  const std::size_t r = shape.size();
  // Every element is written below, so the block is not zeroed first.
  array::Fresh<std::int64_t> out(total);
  // Ascending axes number the positions in order: that fill needs nothing from here.
  if (!reversed && total < SHORT_IOTA) {
    // A short list (`i."0` over a list) is numbered here: the general fill's chunks and blocks
    // cost more than its few stores.
    std::int64_t* at = out.span().data();
    for (std::uint64_t i = 0; i < total; ++i) at[i] = std::int64_t(i);
  } else if (!reversed) {
    par::fill_into(out.span(), [](std::uint64_t start, std::span<std::int64_t> chunk) {
      for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = std::int64_t(start + i);
      return true;
    });
  } else {
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::int64_t> chunk) {
      std::vector<std::uint64_t> stride(r, 1);
      for (std::size_t k = r; k-- > 1;) stride[k - 1] = stride[k] * shape[k];
      std::vector<std::uint64_t> idx(r);
      std::uint64_t q = start;
      for (std::size_t k = r; k-- > 0;) {
        idx[k] = q % shape[k];
        q /= shape[k];
      }
      for (std::uint64_t i = 0; i < chunk.size(); ++i) {
        std::uint64_t value = 0;
        for (std::size_t j = 0; j < r; ++j) value += (lengths[j] < 0 ? shape[j] - 1 - idx[j] : idx[j]) * stride[j];
        chunk[i] = std::int64_t(value);
        for (std::size_t k = r; k-- > 0;) {
          if (++idx[k] < shape[k]) break;
          idx[k] = 0;
        }
      }
      return true;
    });
  }
  if (y.kind() == DataKind::Ext) return *Array(std::move(shape), std::move(out).into_buf()).cast(DataKind::Ext);
  return Result<Array>(std::in_place, std::move(shape), std::move(out).into_buf());  // made where it is returned
}

Result<Array> iota_apl(const Array& y0, std::int64_t origin, const array::NearInt& near, Span span) {
  if (y0.rank() > 1) return fail(ErrorKind::Rank, "the index generator takes a shape, which is a scalar or a vector", span);
  auto v = row_major(y0).to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "index generator needs an integer argument", span);
  for (std::int64_t len : *v)
    if (len < 0) return fail(ErrorKind::Domain, "index generator needs nonnegative lengths", span);
  const auto plus = [origin](std::uint64_t i) { return std::int64_t(std::uint64_t(origin) + i); };
  if (v->empty() || (v->size() == 1 && (*v)[0] == 0)) return Array::empty(DataKind::I64);
  if (v->size() == 1) {
    auto n = limits::count((*v)[0], span);
    if (!n) return std::unexpected(std::move(n.error()));
    array::Fresh<std::int64_t> out(*n);  // written whole, so not zeroed first
    par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::int64_t> chunk) {
      for (std::uint64_t i = 0; i < chunk.size(); ++i) chunk[i] = plus(start + i);
      return true;
    });
    return Array(Shape{*n}, Data(std::move(out).into_buf()));
  }
  const Shape shape(v->begin(), v->end());
  auto total = limits::elements(shape, span);
  if (!total) return std::unexpected(std::move(total.error()));
  const std::size_t r = shape.size();
  std::vector<Array> boxes;
  boxes.reserve(*total);
  std::vector<std::uint64_t> idx(r, 0);
  for (std::uint64_t m = 0; m < *total; ++m) {
    limits::poll();
    std::vector<std::int64_t> at(r);
    for (std::size_t j = 0; j < r; ++j) at[j] = plus(idx[j]);
    boxes.push_back(Array::from_i64(std::move(at)));
    for (std::size_t k = r; k-- > 0;) {
      if (++idx[k] < shape[k]) break;
      idx[k] = 0;
    }
  }
  return Array(shape, Data(std::move(boxes)));
}

}  // namespace vorn::verb
