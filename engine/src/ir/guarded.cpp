#include "ir/guarded.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "ir/block.hpp"
#include "ir/eval.hpp"
#include "ir/truth.hpp"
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

// Whether the test holds per item, into `holds`: each atom's truth as a guard's test on that item
// alone; false where the atom rule gives none at once (the item by item run then answers).
bool truths(const Array& t, std::uint64_t m, std::vector<std::uint8_t>& holds) {
  holds.resize(m);
  const auto each = [&](const auto* v) {
    verb::Atom a;
    a.kind = t.kind();
    const std::uint64_t k = t.rank() == 0 ? 1 : m;  // an atom shared by every item
    for (std::uint64_t i = 0; i < k; ++i) {
      a.i = std::int64_t(v[i]);
      const auto h = atom_truth(a, Test::Guard);
      if (!h) return false;
      holds[i] = *h;
    }
    if (k < m) std::fill(holds.begin(), holds.end(), holds[0]);
    return true;
  };
  if (t.kind() == DataKind::Bool) return each(t.data.view<std::uint8_t>().data());
  if (t.kind() == DataKind::I64) return each(t.data.view<std::int64_t>().data());
  return false;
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

// The block walk's policy while lifting a guarded definition over atoms (ir/block.hpp): every
// value of the frame holds one atom for each item still running; a guard's test is the truth of
// each item alone, and its body runs on the items it takes while the others wait. Anything the
// items could answer otherwise declines, and lifting hands the work back.
class LiftedBlocks : public block::Flagless {
 public:
  LiftedBlocks(const ExplicitDef& d, verb::Frame& table, Ctx& ctx, limits::Here& here, std::uint64_t n,
         Result<Array>& out)
      : table_(table), ctx_(ctx), here_(here), out_(out), live_(n), rest_(d.slots.size()), running_(n) {
    std::iota(live_.begin(), live_.end(), std::uint64_t(0));
  }

  static constexpr bool splits = true;
  // A sentence's value, one atom per running item; an assignment's stays in its slot.
  template <bool Leaf>
  bool sentence(const Expr& stmt, bool kept) {
    auto v = eval(stmt, ctx_, nullptr, here_);
    if (!v) return fail(std::move(v.error()));
    if (!per_item(*v, running_)) return decline();
    if (kept) value_ = std::move(*v);
    return true;
  }
  block::Holds test(const Block& t, Test kind, Span, Flow&) {
    if (kind != Test::Guard || t.size() != 1) return declined();
    auto v = eval(t[0], ctx_, nullptr, here_);
    if (!v) {
      fail(std::move(v.error()));
      return block::Holds::Failed;
    }
    if (!per_item(*v, running_) || !truths(*v, running_, holds_)) return declined();
    taken_ = std::uint64_t(std::count(holds_.begin(), holds_.end(), std::uint8_t(1)));
    if (taken_ == 0) return block::Holds::No;
    return taken_ == running_ ? block::Holds::Yes : block::Holds::Some;
  }
  // The guard's body sees only the items it takes; the statements after it only the others.
  bool split() {
    const std::uint64_t m = running_;
    for (std::uint32_t k = 0; k < rest_.size(); ++k) {
      Array* a = table_.slot(k);
      rest_[k].reset();
      if (!a || a->rank() == 0) continue;
      if (!per_item(*a, m)) return decline();
      rest_[k] = narrowed(*a, holds_, false, m - taken_);
      *a = narrowed(*a, holds_, true, taken_);
    }
    running_ = taken_;
    return true;
  }
  // The guard's body gave the items it took their answer; the others go on.
  bool join(Flow& flow) {
    if (flow.kind != Flow::Return || !value_) return decline();
    Piece p{{}, std::move(*value_)};
    value_.reset();
    p.at.reserve(taken_);
    std::vector<std::uint64_t> others;
    others.reserve(live_.size() - taken_);
    for (std::uint64_t j = 0; j < live_.size(); ++j) (holds_[j] ? p.at : others).push_back(live_[j]);
    pieces_.push_back(std::move(p));
    live_ = std::move(others);
    running_ = live_.size();
    for (std::uint32_t k = 0; k < rest_.size(); ++k)
      if (rest_[k]) table_.set_slot(k, std::move(*rest_[k]));
    flow = Flow::normal();
    return true;
  }
  bool block(const Block&, Flow&) { return decline(); }
  bool other(const Expr&, Flow&) { return decline(); }
  bool fail(Error&& e) {
    out_ = std::unexpected(std::move(e));
    return false;
  }
  bool decline() {
    out_ = std::unexpected(handed_back());
    return false;
  }

  // The items' results framed as one by one into `out_`, in `shape`: kinds joined, each widened to
  // the join. False, declined, where they would frame otherwise.
  bool framed(const Shape& shape, std::uint64_t n) {
    if (!live_.empty()) {
      if (!value_ || !per_item(*value_, live_.size())) return decline();
      pieces_.push_back({std::move(live_), std::move(*value_)});
    }
    if (pieces_.empty()) return decline();
    std::optional<DataKind> kind = pieces_[0].value.kind();
    for (const Piece& p : pieces_)
      if (!(kind = verb::joined_kind(*kind, p.value.kind()))) return decline();
    std::optional<Data> data = Data::empty(*kind).visit([&](const auto& b) {
      using T = typename std::decay_t<decltype(b)>::Vec::value_type;
      return merged<T>(pieces_, n, *kind);
    });
    if (!data) return decline();
    out_ = Array(shape, std::move(*data));
    return true;
  }

 private:
  verb::Frame& table_;
  Ctx& ctx_;
  limits::Here& here_;
  Result<Array>& out_;
  // The items not yet answered, as positions among all of them, and how many the frame's values
  // hold now (fewer while a guard's body runs on those it took).
  std::vector<std::uint64_t> live_;
  std::vector<Piece> pieces_;
  std::vector<std::uint8_t> holds_;
  std::vector<std::optional<Array>> rest_;
  std::optional<Array> value_;
  std::uint64_t running_;
  std::uint64_t taken_ = 0;

  block::Holds declined() {
    decline();
    return block::Holds::Failed;
  }
};

}  // namespace

BodyEnd run_guarded(const ExplicitDef& d, verb::Frame& table, bool dyadic, Ctx& ctx, limits::Here& here,
                    Result<Array>& out) {
  const auto decline = [&] {
    out = std::unexpected(handed_back());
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
  LiftedBlocks run(d, table, ctx, here, n, out);
  Flow flow;
  if (!block::steps<LiftedBlocks, true>(run, d.body, flow) || !run.framed(shape, n)) return BodyEnd::Failed;
  return BodyEnd::Value;
}

}  // namespace vorn::ir
