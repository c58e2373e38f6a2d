#include "verb/agree.hpp"

#include <algorithm>
#include <string>

#include "verb/spell.hpp"

namespace vorn::verb {
namespace {

std::uint64_t product(std::span<const std::uint64_t> f) {
  std::uint64_t p = 1;
  for (std::uint64_t d : f) p *= d;
  return p;
}

Error frame_mismatch(const Shape& x, const Shape& y, std::span<const std::uint64_t> lf, std::span<const std::uint64_t> rf,
                     std::size_t axis, Span span) {
  const ErrorKind kind = lf.size() == 1 && rf.size() == 1 ? ErrorKind::Length : ErrorKind::Shape;
  std::string note;
  if (axis < lf.size() && axis < rf.size()) {
    note = "frames first differ at axis " + std::to_string(axis) + ": " + std::to_string(lf[axis]) + " vs " +
           std::to_string(rf[axis]);
  } else {
    note = "frames have different numbers of axes: " + std::to_string(lf.size()) + " vs " + std::to_string(rf.size()) +
           ", diverging at axis " + std::to_string(axis);
  }
  return make_error(kind, "arguments do not agree: left shape " + show_shape(x) + ", right shape " + show_shape(y), span)
      .note(std::move(note));
}

std::size_t first_difference(std::span<const std::uint64_t> a, std::span<const std::uint64_t> b) {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t k = 0; k < n; ++k)
    if (a[k] != b[k]) return k;
  return n;
}

}  // namespace

Result<Agreement> agree(const Shape& x, std::size_t left_frame, const Shape& y, std::size_t right_frame, bool apl,
                        Span span) {
  const std::span<const std::uint64_t> lf(x.data(), left_frame), rf(y.data(), right_frame);
  const auto at_least_one = [](std::uint64_t v) { return v == 0 ? std::uint64_t{1} : v; };
  Agreement a;
  if (!apl) {
    const std::size_t k = first_difference(lf, rf);
    if (k < std::min(lf.size(), rf.size())) return std::unexpected(frame_mismatch(x, y, lf, rf, k, span));
    const bool left_longer = lf.size() >= rf.size();
    const auto longer = left_longer ? lf : rf, shorter = left_longer ? rf : lf;
    a.frame.assign(longer.begin(), longer.end());
    a.cells = product(longer);
    const std::uint64_t h = at_least_one(product(longer.subspan(shorter.size())));
    (left_longer ? a.right_repeat : a.left_repeat) = h;
    return a;
  }
  const std::uint64_t pl = product(lf), pr = product(rf);
  if (std::ranges::equal(lf, rf)) {
    a.frame.assign(lf.begin(), lf.end());
    a.cells = pl;
  } else if (lf.empty() || (pl == 1 && !rf.empty())) {
    a.frame.assign(rf.begin(), rf.end());
    a.cells = pr;
    a.left_repeat = at_least_one(pr);
  } else if (!rf.empty() && pr != 1) {
    return std::unexpected(frame_mismatch(x, y, lf, rf, first_difference(lf, rf), span));
  } else {
    a.frame.assign(lf.begin(), lf.end());
    a.cells = pl;
    a.right_repeat = at_least_one(pl);
  }
  return a;
}

}  // namespace vorn::verb
