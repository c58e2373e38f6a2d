#include "verb/scalar/logic.hpp"

#include <utility>
#include <variant>
#include <vector>

#include "verb/core/cells.hpp"
#include "verb/scalar/dyad_tasks.hpp"
#include "verb/scalar/pervade.hpp"

#include <cmath>

namespace vorn::verb {

namespace {


Array atom(const Array& a, std::uint64_t i) { return Array(Shape{}, a.data.slice(i, i + 1)); }

// A truth value: within the tolerance of 0, else of 1.
std::optional<bool> truth(double h, bool by_smaller, double ct) {
  if (rules::Tol{ct, by_smaller}.eq(h, 0.0)) return false;
  if (rules::Tol{ct, by_smaller}.eq(h, 1.0)) return true;
  return std::nullopt;
}

std::optional<bool> truth_at(const Array& a, std::uint64_t i, bool by_smaller, double ct) {
  switch (a.kind()) {
    case DataKind::Bool: return a.data.view<std::uint8_t>()[i] != 0;
    case DataKind::I64: return truth(double(a.data.view<std::int64_t>()[i]), by_smaller, ct);
    case DataKind::F64: return truth(a.data.view<double>()[i], by_smaller, ct);
    default: {
      auto v = atom(a, i).to_f64_vec();
      if (!v) return std::nullopt;
      return truth((*v)[0], by_smaller, ct);
    }
  }
}

// A whole number that fits 64 bits: exactly, else a float within the tolerance of one.
std::optional<std::int64_t> from_float(double v, bool by_smaller, double ct) {
  const double g = std::round(v);
  if (!std::isfinite(g) || g < -9223372036854775808.0 || g >= 9223372036854775808.0) return std::nullopt;
  if (!rules::Tol{ct, by_smaller}.eq(v, g)) return std::nullopt;
  return std::int64_t(g);
}

std::optional<std::int64_t> bits_at(const Array& a, std::uint64_t i, bool by_smaller, double ct) {
  switch (a.kind()) {
    case DataKind::Bool: return a.data.view<std::uint8_t>()[i];
    case DataKind::I64: return a.data.view<std::int64_t>()[i];
    case DataKind::F64: return from_float(a.data.view<double>()[i], by_smaller, ct);
    default: {
      const Array one = atom(a, i);
      if (auto v = one.to_i64_vec(); v && v->size() == 1) return (*v)[0];
      auto f = one.to_f64_vec();
      if (!f) return std::nullopt;
      return from_float((*f)[0], by_smaller, ct);
    }
  }
}

std::int64_t bit_op(BitwiseOp code, std::int64_t a, std::int64_t b) {
  switch (code) {
    case BitwiseOp::And: return a & b;
    case BitwiseOp::Or: return a | b;
    case BitwiseOp::Nand: return ~(a & b);
    case BitwiseOp::Nor: return ~(a | b);
    case BitwiseOp::Eq: return ~(a ^ b);
    case BitwiseOp::Ne: return a ^ b;
  }
  return 0;
}

// The truth function (numbered as m b.) of a bit-wise dyad.
std::uint8_t truth_of(BitwiseOp code) {
  switch (code) {
    case BitwiseOp::And: return 1;
    case BitwiseOp::Or: return 7;
    case BitwiseOp::Nand: return 14;
    case BitwiseOp::Nor: return 8;
    case BitwiseOp::Eq: return 9;
    case BitwiseOp::Ne: return 6;
  }
  return 0;
}

bool bits_kind(DataKind k) { return k == DataKind::Bool || k == DataKind::I64; }

// A side of boolean or integer data as the truth kernels read it.
simd::Operand word_side(const Array& a, std::uint64_t repeat) {
  if (a.kind() == DataKind::Bool) return side(a.data.view<std::uint8_t>(), 0, repeat);
  return side(a.data.view<std::int64_t>(), 0, repeat);
}

// Boolean data, or integer data holding only 0 and 1 as booleans; none for anything else.
std::optional<Data> truth_values(const Array& a) {
  if (a.kind() == DataKind::Bool) return a.data;
  if (a.kind() != DataKind::I64) return std::nullopt;
  const auto v = a.data.view<std::int64_t>();
  array::Fresh<std::uint8_t> out(v.size());
  const bool ok = par::fill_into(out.span(), [&](std::uint64_t start, std::span<std::uint8_t> chunk) {
    std::uint64_t bad = 0;
    for (std::size_t k = 0; k < chunk.size(); ++k) {
      const std::int64_t b = v[start + k];
      bad |= static_cast<std::uint64_t>(b) >> 1;
      chunk[k] = static_cast<std::uint8_t>(b);
    }
    return bad == 0;
  }, par::LIGHT_PARALLEL_MIN);
  if (!ok) return std::nullopt;
  return Data(std::move(out).into_buf());
}

std::unexpected<Error> not_truth(Span span) {
  return fail(ErrorKind::Domain, "this verb reads values of 0 or 1", span);
}

std::unexpected<Error> not_bits(Span span) {
  return fail(ErrorKind::Domain, "a bit-wise function reads whole numbers that fit in 64 bits", span);
}

// The cell as one value's array, or none when it holds another count.
std::optional<Array> single(const Array& a) {
  if (a.count() != 1) return std::nullopt;
  return a.densified().to_row_major();
}

}  // namespace

Result<Array> bool_dyad(BooleanOp code, const Array& x, const Array& y, bool by_smaller, double ct, Span span) {
  const auto a = single(x);
  const auto p = a ? truth_at(*a, 0, by_smaller, ct) : std::nullopt;
  if (!p) return not_truth(span);
  const auto b = single(y);
  const auto q = b ? truth_at(*b, 0, by_smaller, ct) : std::nullopt;
  if (!q) return not_truth(span);
  return Array::scalar_bool(code == BooleanOp::Nor ? !(*p || *q) : !(*p && *q));
}

Result<std::int64_t> bit_arg(const Array& y, bool by_smaller, double ct, Span span) {
  const auto a = single(y);
  const auto v = a ? bits_at(*a, 0, by_smaller, ct) : std::nullopt;
  if (!v) return not_bits(span);
  return *v;
}

Result<Array> bit_dyad(BitwiseOp code, const Array& x, const Array& y, bool by_smaller, double ct, Span span) {
  auto a = bit_arg(x, by_smaller, ct, span);
  if (!a) return std::unexpected(std::move(a.error()));
  auto b = bit_arg(y, by_smaller, ct, span);
  if (!b) return std::unexpected(std::move(b.error()));
  return Array::scalar_i64(bit_op(code, *a, *b));
}

Result<Array> bit_monad(BitwiseMonad code, const Array& y, bool by_smaller, double ct, Span span) {
  auto a = bit_arg(y, by_smaller, ct, span);
  if (!a) return std::unexpected(std::move(a.error()));
  return Array::scalar_i64(code == BitwiseMonad::Not ? ~*a : *a);
}

Result<Array> logic_atoms(const DyadOp& op, const Array& x0, const Array& y0, std::uint64_t lr, std::uint64_t rr,
                          std::uint64_t n, Shape frame, bool by_smaller, double ct, Span span) {
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  const bool bools = x.kind() == DataKind::Bool && y.kind() == DataKind::Bool;
  if (op.code == DyadOp::Boolean && bools) {
    const std::uint8_t f = op.boolean == BooleanOp::Nor ? 8 : 14;
    return Array(std::move(frame), truth_bool_data(f, word_side(x, lr), word_side(y, rr), n));
  }
  if (op.code == DyadOp::Bitwise && bits_kind(x.kind()) && bits_kind(y.kind()))
    return Array(std::move(frame), truth_i64_data(truth_of(op.bitwise), word_side(x, lr), word_side(y, rr), n));
  if (op.code == DyadOp::Boolean) {
    std::vector<std::uint8_t> out(n);
    const bool nor = op.boolean == BooleanOp::Nor;
    for (std::uint64_t i = 0; i < n; ++i) {
      const auto p = truth_at(x, i / lr, by_smaller, ct);
      if (!p) return not_truth(span);
      const auto q = truth_at(y, i / rr, by_smaller, ct);
      if (!q) return not_truth(span);
      out[i] = nor ? !(*p || *q) : !(*p && *q);
    }
    return Array(std::move(frame), Data(std::move(out)));
  }
  std::vector<std::int64_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto a = bits_at(x, i / lr, by_smaller, ct);
    if (!a) return not_bits(span);
    const auto b = bits_at(y, i / rr, by_smaller, ct);
    if (!b) return not_bits(span);
    out[i] = bit_op(op.bitwise, *a, *b);
  }
  return Array(std::move(frame), Data(std::move(out)));
}

std::optional<Array> truth_table_atoms(std::int8_t function, const Array& x0, const Array& y0, std::uint64_t lr,
                                       std::uint64_t rr, std::uint64_t n, Shape frame) {
  const auto m = static_cast<std::uint8_t>(function);
  if (m >= 32) return std::nullopt;
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  if (!bits_kind(x.kind()) || !bits_kind(y.kind())) return std::nullopt;
  if (m >= 16) return Array(std::move(frame), truth_i64_data(m - 16, word_side(x, lr), word_side(y, rr), n));
  auto a = truth_values(x);
  if (!a) return std::nullopt;
  auto b = truth_values(y);
  if (!b) return std::nullopt;
  return Array(std::move(frame), truth_bool_data(m, side(a->view<std::uint8_t>(), 0, lr), side(b->view<std::uint8_t>(), 0, rr), n));
}

Result<Array> bool_nested(BooleanOp code, const Array& x, const Array& y, bool by_smaller, double ct,
                          bool apl_agreement, Span span) {
  using Node = std::pair<Array, Array>;
  using Step = Result<std::variant<Array, PervadeSplit<Node>>>;
  const DyadOp op{.code = DyadOp::Boolean, .boolean = code};
  auto step = [&](Node& v) -> Step {
    const Array a = v.first.densified().to_row_major(), b = v.second.densified().to_row_major();
    auto ag = agree(a.shape, b.shape, a.shape, b.shape, apl_agreement, span);
    if (!ag) return std::unexpected(std::move(ag.error()));
    if (a.kind() != DataKind::Box && b.kind() != DataKind::Box) {
      auto answer = logic_atoms(op, a, b, ag->left_repeat, ag->right_repeat, ag->cells, std::move(ag->frame),
                                by_smaller, ct, span);
      if (!answer) return std::unexpected(std::move(answer.error()));
      return std::move(*answer);
    }
    PervadeSplit<Node> split{std::move(ag->frame), {}};
    split.children.reserve(ag->cells);
    for (std::uint64_t k = 0; k < ag->cells; ++k)
      split.children.emplace_back(pervade_element(a, k / ag->left_repeat), pervade_element(b, k / ag->right_repeat));
    return split;
  };
  return pervade_nodes(Node{x, y}, step, span);
}

Result<Array> bit_monad_atoms(BitwiseMonad code, const Array& y0, bool by_smaller, double ct, Span span) {
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.count();
  std::vector<std::int64_t> out(n);
  for (std::uint64_t i = 0; i < n; ++i) {
    const auto a = bits_at(y, i, by_smaller, ct);
    if (!a) return not_bits(span);
    out[i] = code == BitwiseMonad::Not ? ~*a : *a;
  }
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
