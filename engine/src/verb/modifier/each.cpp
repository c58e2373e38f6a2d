// The monad of u¨ and u&.>: each atom, or each box's content, through u, with the ways that take
// all of them at once (lifted, enclosed, folded inserts, index lists).
#include <algorithm>

#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/cells.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/lift.hpp"
#include "verb/modifier/modifier.hpp"

namespace vorn::verb {

namespace {

// The scalar dyad of an insert applied to whole lists: u/ or u/"r with r at least 1.
const Prim* list_insert(const Verb& v) {
  const Verb* w = &v;
  if (const auto* r = w->as<form::Rank>(); r && r->ranks.r[0] >= 1) w = r->u.get();
  const Verb* u = nullptr;
  if (const auto* red = monadic_insert(*w)) u = red->u.get();
  if (const auto* red = w->as<form::NWise>()) u = red->u.get();
  const Prim* p = u ? u->prim() : nullptr;
  return p && p->dyad.code == DyadOp::Scalar ? p : nullptr;
}

// u/¨ over boxes of integer lists, u one of + × ⌊ ⌈: each insert folded straight into one integer
// list. Booleans, floats, empty lists and any overflow go the general way, whose kinds and
// rounding they follow.
std::optional<Array> integer_inserts(const form::Each& e, const Array& y) {
  if (e.rule != BoxRule::ExceptSimpleScalar || y.kind() != DataKind::Box || y.count() == 0) return std::nullopt;
  const Prim* p = list_insert(*e.u);
  if (!p) return std::nullopt;
  const ScalarDyad op = p->dyad.scalar;
  if (op != ScalarDyad::Add && op != ScalarDyad::Mul && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::nullopt;
  const auto boxes = y.data.view<Array>();
  std::vector<std::int64_t> out;
  out.reserve(boxes.size());
  for (const Array& b : boxes) {
    if (b.kind() != DataKind::I64 || b.rank() > 1 || b.sparse) return std::nullopt;
    const auto v = b.data.view<std::int64_t>();
    if (v.empty() || v.size() != b.count()) return std::nullopt;
    std::int64_t acc = v.back();
    for (std::size_t i = v.size() - 1; i-- > 0;) {
      const std::int64_t a = v[i];
      bool over = false;
      switch (op) {
        case ScalarDyad::Add: over = __builtin_add_overflow(a, acc, &acc); break;
        case ScalarDyad::Mul: over = __builtin_mul_overflow(a, acc, &acc); break;
        case ScalarDyad::Min: acc = std::min(a, acc); break;
        default: acc = std::max(a, acc); break;
      }
      if (over) return std::nullopt;
    }
    out.push_back(acc);
  }
  return Array(y.shape, Data(std::move(out)));
}

// ⍳¨ over integers: the index lists laid end to end in one buffer, each box a view of its own
// stretch. Negative lengths and totals past the element limit go the general way for its errors.
std::optional<Array> index_lists(const form::Each& e, const Array& y, Span span) {
  const Prim* p = e.u->prim();
  if (!p || p->monad.code != MonadOp::IotaApl || e.rule != BoxRule::ExceptSimpleScalar ||
      y.kind() != DataKind::I64 || y.count() == 0)
    return std::nullopt;
  const auto lengths = y.data.view<std::int64_t>();
  if (lengths.size() != y.count()) return std::nullopt;
  unsigned __int128 total = 0;
  for (std::int64_t n : lengths) {
    if (n < 0) return std::nullopt;
    total += std::uint64_t(n);
  }
  auto t = limits::count(total, span);
  if (!t) return std::nullopt;
  std::vector<std::int64_t> all;
  all.reserve(*t);
  const std::uint64_t origin = std::uint64_t(p->monad.origin);
  for (std::int64_t n : lengths) {
    limits::poll_work(std::uint64_t(n) + 1);
    for (std::uint64_t i = 0; i < std::uint64_t(n); ++i) all.push_back(std::int64_t(origin + i));
  }
  const Data whole(std::move(all));
  std::vector<Array> boxes;
  boxes.reserve(lengths.size());
  std::uint64_t at = 0;
  for (std::int64_t n : lengths) {
    if (n == 0) {
      boxes.push_back(Array::empty(DataKind::I64));
      continue;
    }
    boxes.emplace_back(Shape{std::uint64_t(n)}, whole.slice(at, at + std::uint64_t(n)));
    at += std::uint64_t(n);
  }
  return Array(y.shape, Data(std::move(boxes)));
}

// ⊂¨ (or {⊂⍵}¨) with atoms, no cell run: a simple atom encloses to itself, so over a simple array
// the result is the array's own data; over boxes that all hold arrays or boxes, each is boxed once
// more, as boxed_elements builds the boxes over y's storage. Boxes holding simple scalars (mixed
// arrays), whose results the general way frames, stay there.
std::optional<Array> enclosed_each(const form::Each& e, const Array& y) {
  const Verb* u = e.u.get();
  if (const auto* d = u->as<form::Explicit>(); d && d->def) u = interp::sole_monad(*d->def);
  const Prim* p = u ? u->prim() : nullptr;
  if (!p || p->monad.code != MonadOp::Enclose || p->monad.box != BoxRule::ExceptSimpleScalar ||
      e.rule != BoxRule::ExceptSimpleScalar || y.sparse || y.count() == 0)
    return std::nullopt;
  const Array a = y.to_row_major();
  if (a.kind() != DataKind::Box) return Array(a.shape, a.data);
  const auto all = a.data.view<Array>();
  if (all.size() < a.count()) return std::nullopt;  // the general way reports the broken data
  const auto contents = all.first(a.count());
  const auto simple_scalar = [](const Array& c) { return c.rank() == 0 && c.kind() != DataKind::Box; };
  if (std::any_of(contents.begin(), contents.end(), simple_scalar)) return std::nullopt;
  return boxed_elements(a);
}

}  // namespace

Result<Array> each_monad(const form::Each& e, const Array& y, Ctx& ctx, Span span) {
  const std::uint64_t k = y.count();
  if (!ctx.axis) {
    if (auto boxed = enclosed_each(e, y)) return std::move(*boxed);
  }
  if (k > 0) {
    if (auto whole = lifted_cells(*e.u, y, y.rank(), ctx, span))
      return e.rule == BoxRule::Always ? boxed_elements(*whole) : std::move(*whole);
  }
  if (e.rule == BoxRule::ExceptScalar) {
    auto results = each_cell(k, k, e.u->is_pure(), ctx, [&](std::uint64_t i, Ctx& c) -> Result<Array> {
      Array atom({}, y.data.slice(i, i + 1));
      auto r = e.u->monad(open_cell(atom), c, span);
      if (!r) return r;
      return enclose(std::move(*r), e.rule);
    });
    if (!results) return std::unexpected(std::move(results.error()));
    if (!results->empty())
      return assemble_each_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
    return Array(y.shape, Data::empty(DataKind::Box));
  }
  if (!ctx.axis) {
    if (auto folded = integer_inserts(e, y)) return std::move(*folded);
    if (auto lists = index_lists(e, y, span)) return std::move(*lists);
  }
  // Boxes are opened in place and atoms are views of the argument: no copy per item.
  const bool boxes = y.kind() == DataKind::Box && k > 0;
  const std::span<const Array> contents = boxes ? y.data.view<Array>() : std::span<const Array>();
  auto results = each_cell(k, k, e.u->is_pure(), ctx, [&](std::uint64_t i, Ctx& c) -> Result<Array> {
    if (!boxes) return e.u->monad(Array({}, y.data.slice(i, i + 1)), c, span);
    const Array& content = contents[i];
    if (content.layout == Layout::RowMajor) return e.u->monad(content, c, span);
    return e.u->monad(content.to_row_major(), c, span);
  });
  if (!results) return std::unexpected(std::move(results.error()));
  if (results->empty()) {
    if (e.rule == BoxRule::ExceptSimpleScalar)
      return assemble_each_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
    return Array(y.shape, Data::empty(DataKind::Box));
  }
  // Once one result is boxed every result is, each whole: the results are the boxes' contents.
  const bool boxed = e.rule == BoxRule::Always || std::any_of(results->begin(), results->end(), [](const Array& r) {
                       return r.rank() != 0 || r.kind() == DataKind::Box;
                     });
  if (boxed) return Array(y.shape, Data(std::move(*results)));
  return assemble_in(ctx.cfg.rules.lang, ctx.cfg.fill, y.shape, std::move(*results), span);
}

}  // namespace vorn::verb
