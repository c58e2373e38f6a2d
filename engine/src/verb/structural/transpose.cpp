#include "verb/structural/transpose.hpp"

#include <algorithm>
#include <string>

#include "verb/core/cells.hpp"
#include "verb/structural/strided.hpp"

namespace vorn::verb {

namespace {

// The numbers of one transpose operand, in ravel order.
Result<std::vector<std::int64_t>> whole_numbers(const Array& x, const array::NearInt& near, Span span) {
  auto v = x.densified().to_row_major().to_i64_vec_near(near);
  if (!v) return fail(ErrorKind::Domain, "a transpose is given whole numbers", span);
  return std::move(*v);
}

std::string rank_text(std::size_t r) { return "a rank-" + std::to_string(r) + " value"; }

}  // namespace

Result<Array> transpose_to(const Array& y0, const std::vector<std::uint64_t>& targets, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::size_t R = targets.empty() ? 0 : *std::max_element(targets.begin(), targets.end()) + 1;
  const std::vector<std::uint64_t> st = strides(y.shape);
  Shape shape(R, 0);
  std::vector<std::uint64_t> step(R, 0);
  std::vector<bool> named(R, false);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const std::uint64_t t = targets[i];
    shape[t] = named[t] ? std::min(shape[t], y.shape[i]) : y.shape[i];
    step[t] += st[i];
    named[t] = true;
  }
  if (std::find(named.begin(), named.end(), false) != named.end())
    return fail(ErrorKind::Domain, "a transpose must name every axis of the result", span);
  return strided_copy(y, std::move(shape), std::move(step));
}

Array permute_axes(const Array& a0, const std::vector<std::uint64_t>& perm) {
  const Array a = a0.densified().to_row_major();
  const std::vector<std::uint64_t> st = strides(a.shape);
  Shape shape;
  std::vector<std::uint64_t> step;
  for (std::uint64_t p : perm) {
    shape.push_back(a.shape[p]);
    step.push_back(st[p]);
  }
  return strided_copy(a, std::move(shape), std::move(step));
}

Result<Array> transpose_apl(const Array& x, const Array& y, std::int64_t origin, const array::NearInt& near,
                            Span span) {
  auto v = whole_numbers(x, near, span);
  if (!v) return std::unexpected(std::move(v.error()));
  const std::size_t r = y.rank();
  if (v->size() != r)
    return fail(ErrorKind::Length, std::to_string(v->size()) + " axes for " + rank_text(r), span);
  std::vector<std::uint64_t> targets;
  for (std::int64_t h : *v) {
    // h - origin computed without overflow: origin is 0 or 1.
    if (h < origin || std::uint64_t(h - origin) >= r)
      return fail(ErrorKind::Domain, "axis " + std::to_string(h) + " is outside " + rank_text(r), span);
    targets.push_back(std::uint64_t(h - origin));
  }
  return transpose_to(y, targets, span);
}

Result<Array> transpose_j(const Array& x0, const Array& y, const array::NearInt& near, Span span) {
  const Array x = x0.densified().to_row_major();
  std::vector<std::vector<std::int64_t>> groups;
  if (x.kind() == DataKind::Box) {
    for (const Array& b : x.data.view<Array>()) {
      auto v = whole_numbers(b, near, span);
      if (!v) return std::unexpected(std::move(v.error()));
      groups.push_back(std::move(*v));
    }
  } else {
    auto v = whole_numbers(x, near, span);
    if (!v) return std::unexpected(std::move(v.error()));
    for (std::int64_t t : *v) groups.push_back({t});
  }
  const std::size_t r = y.rank();
  const std::int64_t R = std::int64_t(r);
  std::vector<std::int64_t> group_of(r, -1);
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::int64_t t : groups[g]) {
      if (t < -R || t >= R) return fail(ErrorKind::Domain, "axis " + std::to_string(t) + " is outside " + rank_text(r), span);
      const std::size_t k = std::size_t(t < 0 ? t + R : t);
      if (group_of[k] >= 0)
        return fail(ErrorKind::Domain, "axis " + std::to_string(t) + " is named twice in a transpose", span);
      group_of[k] = std::int64_t(g);
    }
  const std::uint64_t unnamed = std::uint64_t(std::count(group_of.begin(), group_of.end(), -1));
  std::vector<std::uint64_t> targets(r);
  std::uint64_t next = 0;
  for (std::size_t i = 0; i < r; ++i) targets[i] = group_of[i] < 0 ? next++ : unnamed + std::uint64_t(group_of[i]);
  return transpose_to(y, targets, span);
}

}  // namespace vorn::verb
