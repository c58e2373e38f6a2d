#include "ir/guarded.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ir/eval.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::ir {

namespace {

using verb::Ctx;

const Error& handed_back() {
  static const Error e = make_error(ErrorKind::Internal, "a guarded definition handed its lifted work back");
  return e;
}

// A value over m running items: an atom they all share (made from constants alone), or a list of
// one atom per item.
bool per_item(const Array& v, std::uint64_t m) {
  if (v.sparse || v.layout != Layout::RowMajor || v.proto || v.kind() == DataKind::Box) return false;
  if (v.rank() == 0) return v.data.len() >= 1;
  return v.rank() == 1 && v.shape[0] == m && v.data.len() == m;
}

// Whether the test holds per item, into `holds`: every atom 0 or 1, as a guard's test must be
// on each item alone.
bool truths(const Array& t, std::uint64_t m, std::vector<std::uint8_t>& holds) {
  const bool shared = t.rank() == 0;
  holds.resize(m);
  if (t.kind() == DataKind::Bool) {
    const auto v = t.data.view<std::uint8_t>();
    for (std::uint64_t i = 0; i < m; ++i) holds[i] = v[shared ? 0 : i] != 0;
    return true;
  }
  if (t.kind() != DataKind::I64) return false;
  const auto v = t.data.view<std::int64_t>();
  for (std::uint64_t i = 0; i < m; ++i) {
    const std::int64_t b = v[shared ? 0 : i];
    if (b != 0 && b != 1) return false;
    holds[i] = std::uint8_t(b);
  }
  return true;
}

// The atoms of list v where holds[i] is `want`, `count` of them.
Array narrowed(const Array& v, const std::vector<std::uint8_t>& holds, bool want, std::uint64_t count) {
  return v.data.visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    const std::span<const T> src = v.data.template view<T>();
    std::vector<T> out;
    out.reserve(count);
    for (std::size_t i = 0; i < holds.size(); ++i)
      if ((holds[i] != 0) == want) out.push_back(src[i]);
    return Array(Shape{count}, Data(std::move(out)));
  });
}

// The value one guard's body, or the last sentence, gave the items at `at` (positions among all
// the items).
struct Piece {
  std::vector<std::uint64_t> at;
  Array value;
};

// The pieces laid into one list of n items in kind k, each widened to it as framing the items'
// results one by one widens them; none when a widening is refused.
template <class T>
std::optional<Data> merged(const std::vector<Piece>& pieces, std::uint64_t n, DataKind k) {
  std::vector<T> all(n);
  for (const Piece& p : pieces) {
    const std::optional<Data> d = p.value.data.cast(k);
    if (!d) return std::nullopt;
    const std::span<const T> src = d->template view<T>();
    if (p.value.rank() == 0) {
      for (const std::uint64_t at : p.at) all[at] = src[0];
    } else {
      for (std::size_t j = 0; j < p.at.size(); ++j) all[p.at[j]] = src[j];
    }
  }
  return Data(std::move(all));
}

}  // namespace

BodyEnd run_guarded(const ExplicitDef& d, verb::Frame& table, bool dyadic, Ctx& ctx, limits::Here& here,
                    Result<Array>& out) {
  const auto decline = [&] {
    out = std::unexpected(handed_back());
    return BodyEnd::Failed;
  };
  const auto failed = [&](Error e) {
    out = std::unexpected(std::move(e));
    return BodyEnd::Failed;
  };
  // Cells larger than atoms: each would meet its guard's test whole.
  if (!ctx.lift_atoms || d.right_slot == verb::NO_SLOT) return decline();
  const bool left = dyadic && d.left;
  Array* y = table.slot(d.right_slot);
  Array* x = left && d.left_slot != verb::NO_SLOT ? table.slot(d.left_slot) : nullptr;
  if (!y || (left && !x)) return decline();
  // The items are the atoms of the arguments, an atom argument pairing with each.
  if (x && x->rank() != 0 && y->rank() != 0 && x->shape != y->shape) return decline();
  const Shape shape = x && y->rank() == 0 ? x->shape : y->shape;
  const std::uint64_t n = x && y->rank() == 0 ? x->count() : y->count();
  if (n == 0) return decline();
  for (Array* a : {x, y}) {
    if (!a || a->rank() == 0) continue;
    if (a->sparse || a->layout != Layout::RowMajor || a->data.len() != n) return decline();
    a->shape = Shape{n};
  }

  // The items still running, as positions among all of them; every list in the frame holds one
  // atom for each of them.
  std::vector<std::uint64_t> live(n);
  std::iota(live.begin(), live.end(), std::uint64_t(0));
  std::vector<Piece> pieces;
  std::vector<std::uint8_t> holds;
  const std::uint32_t slots = d.slots.size();
  std::vector<std::optional<Array>> rest(slots);
  for (std::size_t i = 0; i < d.body.size() && !live.empty(); ++i) {
    const Expr& stmt = d.body[i];
    const auto* control = stmt.as<ex::Control>();
    if (!control) {
      auto v = eval(stmt, ctx, nullptr, here);
      if (!v) return failed(std::move(v.error()));
      if (!per_item(*v, live.size())) return decline();
      // An assignment's value is in its slot; the last sentence gives the remaining items theirs.
      if (!stmt.as<ex::Assign>()) {
        pieces.push_back({std::move(live), std::move(*v)});
        live.clear();
      }
      continue;
    }
    const auto* g = control->control ? control->control->as<ctl::Guard>() : nullptr;
    if (!g) return decline();
    const std::uint64_t m = live.size();
    auto t = eval(g->test[0], ctx, nullptr, here);
    if (!t) return failed(std::move(t.error()));
    if (!per_item(*t, m) || !truths(*t, m, holds)) return decline();
    const std::uint64_t taken = std::uint64_t(std::count(holds.begin(), holds.end(), std::uint8_t(1)));
    if (taken == 0) continue;
    if (taken < m) {
      // The guard's body sees only the items it takes; the sentences after it only the others.
      for (std::uint32_t k = 0; k < slots; ++k) {
        Array* a = table.slot(k);
        rest[k].reset();
        if (!a || a->rank() == 0) continue;
        if (!per_item(*a, m)) return decline();
        rest[k] = narrowed(*a, holds, false, m - taken);
        *a = narrowed(*a, holds, true, taken);
      }
    }
    auto v = eval(g->body[0], ctx, nullptr, here);
    if (!v) return failed(std::move(v.error()));
    if (!per_item(*v, taken)) return decline();
    if (taken == m) {
      pieces.push_back({std::move(live), std::move(*v)});
      live.clear();
      break;
    }
    Piece p{{}, std::move(*v)};
    p.at.reserve(taken);
    std::vector<std::uint64_t> others;
    others.reserve(m - taken);
    for (std::uint64_t j = 0; j < m; ++j) (holds[j] ? p.at : others).push_back(live[j]);
    pieces.push_back(std::move(p));
    live = std::move(others);
    for (std::uint32_t k = 0; k < slots; ++k)
      if (rest[k]) table.set_slot(k, std::move(*rest[k]));
  }
  if (pieces.empty()) return decline();

  // The items' results framed as one by one: kinds joined, each widened to the join.
  std::optional<DataKind> kind = pieces[0].value.kind();
  for (const Piece& p : pieces)
    if (!(kind = verb::joined_kind(*kind, p.value.kind()))) return decline();
  std::optional<Data> data = Data::empty(*kind).visit([&](const auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    return merged<T>(pieces, n, *kind);
  });
  if (!data) return decline();
  out = Array(shape, std::move(*data));
  return BodyEnd::Value;
}

}  // namespace vorn::ir
