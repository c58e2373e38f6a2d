#include "verb/axis/axes.hpp"

#include <algorithm>

#include "verb/structural/structural.hpp"
#include "verb/structural/transpose.hpp"

namespace vorn::verb {

Result<std::uint64_t> check_axis(std::uint64_t axis, std::uint64_t rank, Span span) {
  if (axis < rank) return axis;
  const std::string there = rank == 0   ? "the argument has none"
                            : rank == 1 ? "the only axis is 0"
                                        : "the axes are 0 to " + std::to_string(rank - 1);
  return fail(ErrorKind::Rank, "axis " + std::to_string(axis) + " does not exist: " + there, span);
}

Result<Axes> axis_list(const AxisSpec& spec, std::uint64_t rank, Span span) {
  const auto* whole = std::get_if<AxisSpec::Axes>(&spec.v);
  if (!whole) return fail(ErrorKind::Rank, "axis " + spec.text() + " must be a whole number here", span);
  const Axes& axes = whole->axes;
  for (std::size_t i = 0; i < axes.size(); ++i) {
    if (auto ok = check_axis(axes[i], rank, span); !ok) return std::unexpected(std::move(ok.error()));
    if (std::find(axes.begin(), axes.begin() + std::ptrdiff_t(i), axes[i]) != axes.begin() + std::ptrdiff_t(i))
      return fail(ErrorKind::Domain, "axis " + std::to_string(axes[i]) + " is named twice", span);
  }
  return axes;
}

Result<Axes> paired_axes(const AxisSpec& spec, std::uint64_t rank, rules::AxisOrder order, Span span) {
  auto axes = axis_list(spec, rank, span);
  if (axes && order == rules::AxisOrder::Ascending) std::sort(axes->begin(), axes->end());
  return axes;
}

Result<std::uint64_t> one_axis(const AxisSpec& spec, const Verb& u, std::uint64_t rank, Span span) {
  const auto* whole = std::get_if<AxisSpec::Axes>(&spec.v);
  if (!whole || whole->axes.size() != 1)
    return fail(ErrorKind::Length, u.name() + " takes one whole axis, not " + spec.text(), span);
  return check_axis(whole->axes[0], rank, span);
}

Result<Array> axis_counts_at(const Array& amounts, const Shape& base, const AxisSpec& spec, const char* op,
                             bool keep_base, const array::NearInt& near, Span span) {
  auto axes = axis_list(spec, base.size(), span);
  if (!axes) return std::unexpected(std::move(axes.error()));
  auto counts = axis_counts(amounts, op, near, span);
  if (!counts) return std::unexpected(std::move(counts.error()));
  if (counts->size() != axes->size())
    return fail(ErrorKind::Length,
                std::to_string(counts->size()) + " " + op + " count(s) for " + std::to_string(axes->size()) +
                    " axis(es)",
                span);
  std::vector<std::int64_t> all(base.size(), 0);
  if (keep_base)
    for (std::size_t i = 0; i < base.size(); ++i) all[i] = std::int64_t(base[i]);
  for (std::size_t i = 0; i < axes->size(); ++i) all[(*axes)[i]] = (*counts)[i];
  return Array::from_i64(std::move(all));
}

Array reshaped(const Array& a, Shape shape) { return Array(std::move(shape), a.densified().to_row_major().data); }

std::string shape_str(const Shape& shape) {
  if (shape.empty()) return "an atom";
  std::string out;
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? "\u00d7" : "") + std::to_string(shape[i]);
  return out;
}

Axes to_front(std::uint64_t rank, std::uint64_t k) {
  Axes p{k};
  for (std::uint64_t i = 0; i < rank; ++i)
    if (i != k) p.push_back(i);
  return p;
}

Axes from_front(std::uint64_t rank, std::uint64_t k) {
  Axes p;
  for (std::uint64_t i = 0; i < rank; ++i) p.push_back(i < k ? i + 1 : i == k ? 0 : i);
  return p;
}

Array back_to_axis(const Array& a, std::uint64_t k) {
  const std::uint64_t r = a.rank();
  if (r < 2 || k == r - 1) return a;
  Axes p;
  for (std::uint64_t i = 0; i < r; ++i) p.push_back(i < k ? i : i == k ? r - 1 : i - 1);
  return permute_axes(a, p);
}

}  // namespace vorn::verb
