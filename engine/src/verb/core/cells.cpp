#include "verb/core/cells.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>

#include "limits/exact_bytes.hpp"
#include "limits/interrupt.hpp"
#include "limits/limits.hpp"
#include "par/map.hpp"
#include "par/pool.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/fill.hpp"
#include "verb/core/lift.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/repeat.hpp"
#include "verb/core/spell.hpp"
#include "verb/core/monads.hpp"
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

namespace {

// The number of cells of a frame: 0 when an axis is 0, and UINT64_MAX when the product passes
// it, so that a frame of many axes never wraps to a small count (100^32 wraps to 0).
std::uint64_t product(std::span<const std::uint64_t> s) {
  if (std::find(s.begin(), s.end(), std::uint64_t{0}) != s.end()) return 0;
  std::uint64_t n = 1;
  for (std::uint64_t d : s)
    if (__builtin_mul_overflow(n, d, &n)) return UINT64_MAX;
  return n;
}

std::span<const std::uint64_t> lead(const Shape& s, std::size_t n) { return {s.data(), n}; }

// The verb inside any number of rank wrappers.
const Verb& unranked(const Verb& v) {
  const Verb* w = &v;
  while (const auto* r = w->as<form::Rank>()) w = r->u.get();
  return *w;
}

// The verb a cell of rank c goes to: rank wrappers that take such a cell whole (u@v's rank
// around u@:v, when the cells are within v's rank) are no application of their own. A cycle's
// verbs are taken in turn by cell, so a wrapped one stays wrapped.
const Verb& cell_verb(const Verb& u, std::uint64_t c) {
  const Verb* w = &u;
  while (const auto* r = w->as<form::Rank>()) {
    const std::int64_t own = r->ranks.atoms == 0 ? w->ranks()[0] : r->ranks.r[0];
    if (cell_rank(own, c) != c || r->u->as<form::Cycle>()) break;
    w = r->u.get();
  }
  return *w;
}

// The verb u of J's u&> when each cell is one box of a dense array: the cell's content goes to
// u where it lies, as u&.> reads it, rather than cut out as a box and opened by an application
// of its own.
const Verb* on_contents(const Verb& w, std::uint64_t c, const Array& y, const Ctx& ctx) {
  if (c != 0 || y.kind() != DataKind::Box || y.sparse || y.layout != Layout::RowMajor || !ctx.cfg.rules.is_j())
    return nullptr;
  const auto* k = w.as<form::Compose>();
  const Prim* p = k ? k->v->prim() : nullptr;
  if (!p || p->monad.code != MonadOp::Open || p->ranks[0] != 0) return nullptr;
  return y.data.view<Array>().size() >= y.count() ? k->u.get() : nullptr;
}

// For <@v (an atop whose left verb boxes every argument), the atop: each cell's result from v is
// kept as the content of its box, rather than boxed by an application of its own and taken out
// of the box again when the boxes are framed.
const form::Atop* boxes_results(const Verb& w) {
  const auto* a = w.as<form::Atop>();
  const Prim* p = a ? a->u->prim() : nullptr;
  return p && p->monad.code == MonadOp::Enclose && p->monad.box == BoxRule::Always ? a : nullptr;
}

// Makes v's result r the content of the box <@v makes of it: r stays when the box verb takes it
// whole as it is (dense, row-major); else r boxed by the box verb's application, which readies
// it. In place, so that the common result is not moved once more.
void into_box_content(const form::Atop& a, Result<Array>& r, Ctx& ctx, Span span) {
  if (!r) return;
  if (!r->sparse && r->layout == Layout::RowMajor && cell_rank(a.u->prim()->ranks[0], r->rank()) == r->rank())
    return;
  auto b = a.u->monad(*r, ctx, span);
  if (!b) {
    r = std::move(b);
    return;
  }
  r = Array(b->data.view<Array>()[0]);
}

const Prim* scalar_prim(const Verb& v) {
  const Prim* p = unranked(v).prim();
  return p && p->dyad.code == DyadOp::Scalar ? p : nullptr;
}

bool dyad_is(const Verb& v, DyadOp::Code c) {
  const Prim* p = v.prim();
  return p && p->dyad.code == c;
}

bool non_numeric(DataKind k) { return !array::is_numeric(k); }

Shape framed(std::span<const std::uint64_t> frame, const Shape& tail) {
  Shape s(frame.begin(), frame.end());
  s.insert(s.end(), tail.begin(), tail.end());
  return s;
}

Array empty_of(std::span<const std::uint64_t> frame, const Shape& tail, DataKind k) {
  return Array(framed(frame, tail), Data::empty(k));
}

// Over a frame whose cells are all alike (cut from an argument with no atoms) a pure verb gives
// every cell the first cell's result: the frame and that result make the whole result, with no
// pass per cell (its atoms repeated once per cell); none when the cells have to run one by one.
template <class First>
Result<std::optional<Array>> alike_cells(std::span<const std::uint64_t> frame, First first, Span span) {
  auto r = first();
  if (!r) return std::unexpected(std::move(r.error()));
  if (r->count() == 0) return std::optional<Array>(empty_of(frame, r->shape, r->kind()));
  if (r->proto || r->sparse) return std::optional<Array>{};
  const Shape shape = framed(frame, r->shape);
  auto n = limits::elements(shape, span);
  if (!n) return std::unexpected(std::move(n.error()));
  // The cell's atoms repeated once per cell.
  const Array cell = r->to_row_major();
  const std::uint64_t period = std::min<std::uint64_t>(cell.count(), cell.data.len());
  if (past_digit_budget(cell.data, period, *n)) return std::unexpected(limits::too_large_to_allocate(span));
  return std::optional<Array>(Array(shape, cycled(cell.data, period, *n)));
}

// x u"r y or x u¨ y with u pervasive, as one application of u over the whole arguments.
std::optional<Array> lifted_pairs(const Verb& v, const Array& x, const Array& y, std::size_t fx, std::size_t fy,
                                  const Shape& frame, Ctx& ctx, Span span) {
  const Verb* u = nullptr;
  bool box = false;
  if (const auto* r = v.as<form::Rank>()) u = r->u.get();
  if (const auto* e = v.as<form::Each>()) u = e->u.get(), box = e->rule == BoxRule::Always;
  if (!u) return std::nullopt;
  // The cells pair as the arguments' own shapes do when u pervades.
  const Shape& cell = x.rank() - fx >= y.rank() - fy ? x.shape : y.shape;
  Shape shape = frame;
  shape.insert(shape.end(), cell.end() - std::ptrdiff_t(std::max(x.rank() - fx, y.rank() - fy)), cell.end());
  const bool atoms = x.rank() == fx && y.rank() == fy;
  auto whole = lifted(*u, x, y, shape, atoms, ctx, span);
  if (whole && box) return boxed_elements(*whole);
  return whole;
}

bool hard_error(ErrorKind k) { return k == ErrorKind::Rank || k == ErrorKind::Length || k == ErrorKind::Shape; }

bool parallel_cells(std::uint64_t n, std::uint64_t atoms, bool pure) {
  return n > 1 && pure && atoms > CELLS_PARALLEL_ATOMS && par::threads() > 1;
}

// x v y over an agreed frame without cells.
Result<Array> empty_dyad(const Verb& v, const Array& x, const Array& y, std::size_t fx, std::size_t fy,
                         const Shape& frame, Ctx& ctx, Span span) {
  const bool pure = v.is_pure();
  const bool j = ctx.cfg.rules.is_j();
  if (x.rank() > 0 && !has_atoms(x) && y.rank() == 0 && dyad_is(v, DyadOp::AnagramFrom)) return y;

  const std::optional<Array> lfill = fill_cell(x, fx, pure), rfill = fill_cell(y, fy, pure);
  const bool pair = lfill && rfill;

  const Verb& inner = unranked(v);
  const Prim* sp = scalar_prim(v);
  bool report = false;
  if (sp) {
    const ScalarDyad s = sp->dyad.scalar;
    if (non_numeric(x.kind()) && (s == ScalarDyad::Log || s == ScalarDyad::Root) && has_atoms(x)) {
      report = true;
    } else if (non_numeric(y.kind()) && has_atoms(y)) {
      if (s == ScalarDyad::MakeComplex || s == ScalarDyad::PolarBy || s == ScalarDyad::Log) report = true;
      else if (s == ScalarDyad::Root && array::is_numeric(x.kind()) && x.kind() != DataKind::Bool &&
               !(y.kind() == DataKind::Box && x.kind() == DataKind::I64))
        report = true;
    }
  }
  bool absorb_off = false;  // flag A: the probe's error may be reported
  if (fx > 0) {
    const bool x_cells_have_atoms = product(std::span(x.shape).subspan(fx)) != 0;
    const DataKind yk = y.kind();
    const bool y_exact_or_float = yk == DataKind::I64 || yk == DataKind::Ext || yk == DataKind::Rat ||
                                  yk == DataKind::F64 || yk == DataKind::Complex;
    const bool y_empty_list = y.rank() > 0 && !has_atoms(y);
    if (non_numeric(yk) && has_atoms(y) && x_cells_have_atoms) {
      absorb_off = false;
    } else {
      switch (x.kind()) {
        case DataKind::Char: absorb_off = y_exact_or_float || y_empty_list; break;
        case DataKind::Symbol: absorb_off = y_empty_list; break;
        case DataKind::Box:
          absorb_off = yk == DataKind::Ext || yk == DataKind::Rat || yk == DataKind::F64 || yk == DataKind::Complex ||
                       y_empty_list;
          break;
        default: absorb_off = true; break;
      }
    }
  }
  if (const Prim* ip = inner.prim(); ip && ip->dyad.code == DyadOp::TruthTable && ip->dyad.function <= 15) {
    auto bits = [](const Array& a) {
      if (!has_atoms(a)) return true;
      auto v = a.densified().to_row_major().to_i64_vec();
      return v && std::all_of(v->begin(), v->end(), [](std::int64_t b) { return b == 0 || b == 1; });
    };
    if (!bits(x) || !bits(y)) report = true;
  }
  absorb_off = absorb_off || report;
  if (!absorb_off) report = dyad_is(v, DyadOp::Decode);

  std::optional<DataKind> kind_over;
  if (const Prim* ip = inner.prim();
      ip && (ip->dyad.code == DyadOp::AppendLeading || ip->dyad.code == DyadOp::AppendLast ||
             ip->dyad.code == DyadOp::Stitch))
    kind_over = empty_type(x, y);
  const DataKind default_kind = kind_over.value_or(y.kind());

  if (!pair) return empty_of(frame, {}, default_kind);
  auto probe = dyad_cell(v, *lfill, *rfill, ctx, span);
  if (probe) return empty_of(frame, probe->shape, kind_over.value_or(probe->kind()));
  if (!j) return empty_of(frame, {}, kind_over.value_or(DataKind::Bool));
  if (report || shape_refusal(probe.error(), sp != nullptr, has_atoms(x))) return std::unexpected(std::move(probe.error()));
  const bool log_or_root = sp && (sp->dyad.scalar == ScalarDyad::Log || sp->dyad.scalar == ScalarDyad::Root);
  if (!log_or_root && !hard_error(probe.error().kind)) {
    auto numeric = [](const Array& c) { return array::is_numeric(c.kind()) ? c : numeric_like(c.shape); };
    auto retry = dyad_cell(v, numeric(*lfill), numeric(*rfill), ctx, span);
    if (retry) return empty_of(frame, retry->shape, kind_over.value_or(retry->kind()));
  }
  return empty_of(frame, {}, kind_over.value_or(DataKind::Bool));
}

// u y over a frame without cells.
Result<Array> empty_monad(const Verb& u, const Array& y, std::size_t f, bool pure, Ctx& ctx, Span span) {
  const auto frame = lead(y.shape, f);
  const std::optional<Array> cell = fill_cell(y, f, pure);
  if (!cell) return empty_of(frame, {}, y.kind());
  auto probe = u.monad(*cell, ctx, span);
  if (probe) return empty_of(frame, probe->shape, probe->kind());
  if (ctx.cfg.rules.is_apl() || !shape_refusal(probe.error(), false, true)) return empty_of(frame, {}, DataKind::Bool);
  return std::unexpected(std::move(probe.error()));
}

// A primitive monad over a frame without cells.
Result<Array> empty_prim_monad(const Prim& p, const Array& y, std::size_t k, bool pure, Ctx& ctx, Span span) {
  const auto frame = lead(y.shape, k);
  const bool j = ctx.cfg.rules.is_j();
  if (j && p.monad.code == MonadOp::ComplexParts) {
    const bool floats = p.monad.polar || y.kind() == DataKind::Complex;
    return empty_of(frame, {2}, floats ? DataKind::F64 : DataKind::Bool);
  }
  const std::optional<Array> cell = fill_cell(y, k, pure);
  Array result;
  if (!cell) {
    result = empty_of(frame, {}, y.kind());
  } else if (auto probe = monad_op(p, *cell, ctx, span)) {
    result = empty_of(frame, probe->shape, probe->kind());
  } else if (j && shape_refusal(probe.error(), false, true)) {
    return std::unexpected(std::move(probe.error()));
  } else if (j && p.monad.code != MonadOp::PolyRoots && p.monad.code != MonadOp::PolyDeriv &&
             !hard_error(probe.error().kind)) {
    auto retry = monad_op(p, numeric_like(cell->shape), ctx, span);
    result = retry ? empty_of(frame, retry->shape, y.kind()) : empty_of(frame, {}, DataKind::Bool);
  } else {
    result = empty_of(frame, {}, DataKind::Bool);
  }
  if (j) {
    if (auto k2 = empty_monad_type(p.monad, y.kind()); k2 && *k2 != result.kind()) result.data = Data::empty(*k2);
  }
  return result;
}

}  // namespace

std::vector<std::uint64_t> strides(const Shape& shape) {
  std::vector<std::uint64_t> s(shape.size(), 1);
  for (std::size_t k = shape.size(); k-- > 1;) s[k - 1] = s[k] * shape[k];
  return s;
}

Error frame_mismatch(const Shape& left_shape, const Shape& right_shape, std::span<const std::uint64_t> lf,
                     std::span<const std::uint64_t> rf, std::size_t axis, Span span) {
  const ErrorKind kind = lf.size() == 1 && rf.size() == 1 ? ErrorKind::Length : ErrorKind::Shape;
  std::string note;
  if (axis < lf.size() && axis < rf.size()) {
    note = "frames first differ at axis " + std::to_string(axis) + ": " + std::to_string(lf[axis]) + " vs " +
           std::to_string(rf[axis]);
  } else {
    note = "frames have different numbers of axes: " + std::to_string(lf.size()) + " vs " +
           std::to_string(rf.size()) + ", diverging at axis " + std::to_string(axis);
  }
  return make_error(kind,
                    "arguments do not agree: left shape " + show_shape(left_shape) + ", right shape " +
                        show_shape(right_shape),
                    span)
      .note(std::move(note));
}

Result<Agreement> agree(std::span<const std::uint64_t> lf, std::span<const std::uint64_t> rf, const Shape& left_shape,
                        const Shape& right_shape, bool apl, Span span) {
  auto at_least_one = [](std::uint64_t n) { return n == 0 ? std::uint64_t(1) : n; };
  auto of = [](std::span<const std::uint64_t> f) { return Shape(f.begin(), f.end()); };
  const std::size_t shorter = std::min(lf.size(), rf.size());
  std::size_t differ = shorter;
  for (std::size_t k = 0; k < shorter; ++k)
    if (lf[k] != rf[k]) {
      differ = k;
      break;
    }
  if (!apl) {
    if (differ < shorter) return std::unexpected(frame_mismatch(left_shape, right_shape, lf, rf, differ, span));
    const bool left_longer = lf.size() >= rf.size();
    const auto longer = left_longer ? lf : rf;
    const std::uint64_t h = at_least_one(product(longer.subspan(shorter)));
    Agreement a{of(longer), product(longer), 1, 1};
    (left_longer ? a.right_repeat : a.left_repeat) = h;
    return a;
  }
  const std::uint64_t pl = product(lf), pr = product(rf);
  if (lf.size() == rf.size() && differ == shorter) return Agreement{of(lf), pl, 1, 1};
  if (lf.empty() || (pl == 1 && !rf.empty())) return Agreement{of(rf), pr, at_least_one(pr), 1};
  if (!rf.empty() && pr != 1) return std::unexpected(frame_mismatch(left_shape, right_shape, lf, rf, differ, span));
  return Agreement{of(lf), pl, 1, at_least_one(pl)};
}

namespace {

// Results framed whole hold, once framed, at least n times the atoms of the largest: the limit
// error as soon as one cell's result passes the ceiling that way, before the other cells are
// made (each of which would be kept until then). Counted against the cell that shows it.
std::optional<Error> framed_past_ceiling(std::uint64_t n, const Array& r, std::optional<Span> framed) {
  const unsigned __int128 atoms = static_cast<unsigned __int128>(n) * r.count();
  // Asked of every cell: the error is made only past the ceiling.
  if (!framed || atoms <= limits::ceiling()) [[likely]]
    return std::nullopt;
  return std::move(limits::count(atoms, *framed).error());
}

// The cells one at a time on this thread, each result handed to `keep` in index order; the
// error of the first failing cell ends the loop.
template <class Keep>
Result<void> cells_here(std::uint64_t n, Ctx& ctx, const CellOp& cell, std::optional<Span> framed, Keep&& keep) {
  limits::Here& here = limits::here();  // found once for the loop, which runs on this thread
  for (std::uint64_t i = 0; i < n; ++i) {
    limits::poll(here);
    auto r = cell(i, ctx);
    if (!r) return std::unexpected(std::move(r.error()));
    if (auto past = framed_past_ceiling(n, *r, framed)) return std::unexpected(std::move(*past));
    keep(std::move(*r));
  }
  return {};
}

Result<std::uint64_t> cells_counted(std::uint64_t n) {
  // Even empty cells are visited one at a time: more than the ceiling never ends.
  return limits::cells(std::span<const std::uint64_t>(&n, 1), std::nullopt);
}

// The results of cells while each is a scalar of one simple kind, or each an extended integer:
// their elements in one list, as framing them would lay them, with no array per cell kept,
// moved, gathered and dropped. An extended integer that its result alone holds is moved over.
class SimpleScalars {
 public:
  // Room is made for `expected` elements once the first sets the kind.
  explicit SimpleScalars(std::uint64_t expected) : expected_(expected) {}
  // Takes r's element when r is a scalar of the list's kind (the first sets it); false otherwise.
  bool take(Array& r) {
    if (r.rank() != 0 || r.sparse || r.proto || r.layout != Layout::RowMajor) return false;
    const DataKind k = r.kind();
    if (count_ == 0) {
      if (k != DataKind::Bool && k != DataKind::I64 && k != DataKind::F64 && k != DataKind::Ext) return false;
      kind_ = k;
      if (k == DataKind::Bool) bools_.reserve(expected_);
      else if (k == DataKind::I64) ints_.reserve(expected_);
      else if (k == DataKind::F64) floats_.reserve(expected_);
      else exts_.reserve(expected_);
    } else if (k != kind_) {
      return false;
    }
    if (k == DataKind::Bool) bools_.push_back(r.data.view<std::uint8_t>()[0]);
    else if (k == DataKind::I64) ints_.push_back(r.data.view<std::int64_t>()[0]);
    else if (k == DataKind::F64) floats_.push_back(r.data.view<double>()[0]);
    else if (auto own = r.data.get<mpz_class>()->sole(); own && !own->empty()) exts_.push_back(std::move((*own)[0]));
    else exts_.push_back(r.data.view<mpz_class>()[0]);
    ++count_;
    return true;
  }
  std::uint64_t count() const { return count_; }
  // The elements back as scalars, for a frame of results that turned out otherwise.
  void into(std::vector<Array>& out) {
    for (std::uint64_t i = 0; i < count_; ++i) {
      if (kind_ == DataKind::Bool) out.push_back(Array::scalar_bool(bools_[i] != 0));
      else if (kind_ == DataKind::I64) out.push_back(Array::scalar_i64(ints_[i]));
      else if (kind_ == DataKind::F64) out.push_back(Array::scalar_f64(floats_[i]));
      else out.push_back(Array(Shape{}, Data(std::vector<mpz_class>{std::move(exts_[i])})));
    }
    count_ = 0;
  }
  Data data() && {
    if (kind_ == DataKind::Bool) return Data(std::move(bools_));
    if (kind_ == DataKind::I64) return Data(std::move(ints_));
    if (kind_ == DataKind::Ext) return Data(std::move(exts_));
    return Data(std::move(floats_));
  }

 private:
  std::uint64_t expected_;
  DataKind kind_ = DataKind::Bool;
  std::uint64_t count_ = 0;
  std::vector<std::uint8_t> bools_;
  std::vector<std::int64_t> ints_;
  std::vector<double> floats_;
  std::vector<mpz_class> exts_;
};

}  // namespace

Result<std::vector<Array>> each_cell(std::uint64_t n, std::uint64_t atoms, bool pure, Ctx& ctx, const CellOp& cell,
                                     std::optional<Span> framed) {
  if (auto ok = cells_counted(n); !ok) return std::unexpected(std::move(ok.error()));
  if (!parallel_cells(n, atoms, pure)) {
    std::vector<Array> out;
    out.reserve(n);
    auto ok = cells_here(n, ctx, cell, framed, [&](Array&& r) { out.push_back(std::move(r)); });
    if (!ok) return std::unexpected(std::move(ok.error()));
    return out;
  }
  // Workers build each result straight into its slot of the output, and errors are kept
  // apart: any further vector of n results would be paged in afresh on every call. The
  // output asks for huge pages: the faults of a fresh one cost more than the cells.
  std::vector<Array> out = par::zeroed<Array>(n);
  const EvalCfg cfg = ctx.cfg;
  std::mutex failed_lock;
  std::uint64_t failed_at = n;
  std::optional<Error> failed;
  // The lowest failing cell known so far: the cells above it cannot decide the error and are
  // skipped, and no result made after it is kept.
  std::atomic<std::uint64_t> lowest_failed{n};
  // The cells of one run share a context of their own (the caller's settings, no output, a
  // fresh Env): a pure cell leaves none of it changed, as the cells run here share the
  // caller's, and making one per cell cost more than many a cell. A cell that fails may leave
  // it otherwise, so the run's next cell gets a fresh one.
  par::for_runs(n, [&](std::uint64_t lo, std::uint64_t hi) {
    std::optional<Env> env;
    std::optional<Ctx> own;
    for (std::uint64_t i = lo; i < hi; ++i) {
      limits::stop_if_asked();  // cells may be few but long: each one ends a stopped job
      if (i > lowest_failed.load(std::memory_order_relaxed)) return;
      if (!own) own.emplace(cfg, Ctx::discard(), env.emplace());
      Result<Array> r = cell(i, *own);
      if (auto past = r ? framed_past_ceiling(n, *r, framed) : std::nullopt) r = std::unexpected(std::move(*past));
      if (r) {
        if (lowest_failed.load(std::memory_order_relaxed) == n) out[i] = std::move(*r);
        continue;
      }
      own.reset();
      // The error returned is the lowest failing cell's, whatever order the cells ran in.
      const std::lock_guard hold(failed_lock);
      if (i < failed_at) {
        failed_at = i, failed = std::move(r.error());
        lowest_failed.store(i, std::memory_order_relaxed);
      }
    }
  });
  if (failed) return std::unexpected(std::move(*failed));
  return out;
}

Result<Array> framed_cells(std::uint64_t n, std::uint64_t atoms, bool pure, Ctx& ctx, const CellOp& cell,
                           const Shape& frame, Span span) {
  std::vector<Array> out;
  if (parallel_cells(n, atoms, pure)) {
    auto results = each_cell(n, atoms, pure, ctx, cell, span);
    if (!results) return std::unexpected(std::move(results.error()));
    out = std::move(*results);
  } else {
    if (auto ok = cells_counted(n); !ok) return std::unexpected(std::move(ok.error()));
    SimpleScalars simple(n);
    auto ok = cells_here(n, ctx, cell, span, [&](Array&& r) {
      if (out.empty() && simple.take(r)) return;
      if (out.empty()) {
        out.reserve(n);
        simple.into(out);
      }
      out.push_back(std::move(r));
    });
    if (!ok) return std::unexpected(std::move(ok.error()));
    if (out.empty() && simple.count() != 0) {
      // Scalars of one kind frame as their elements laid in order: the frame is the shape.
      if (auto e = limits::elements(frame, span); !e) return std::unexpected(std::move(e.error()));
      return Array(frame, std::move(simple).data());
    }
  }
  return assemble_in(ctx.cfg.rules.lang, ctx.cfg.fill, frame, std::move(out), span);
}

Result<Array> dyad_ranked(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  const Prim* const direct = v.prim();
  const RankTriple rk = direct ? direct->ranks : v.ranks();
  const std::uint64_t lc = cell_rank(rk[1], x.rank()), rc = cell_rank(rk[2], y.rank());
  if (lc == 0 && rc == 0) {
    if (const Prim* p = scalar_prim(v)) return vocabulary().row(DyadOp::Scalar).fn(*p, x, y, ctx, span);
  }
  // A row may take every pair of cells at once: before the frames agree, then once they do.
  const DyadRow* const row = direct ? &vocabulary().row(direct->dyad.code) : nullptr;
  Pairing at{.lc = lc, .rc = rc, .direct = direct != nullptr};
  if (row && row->whole)
    if (auto r = row->whole(*direct, x, y, at, ctx, span)) return std::move(*r);
  const std::size_t fx = x.rank() - lc, fy = y.rank() - rc;
  if (fx == 0 && fy == 0) return dyad_cell(v, x, y, ctx, span);  // one cell each: nothing to agree
  auto a = agree(lead(x.shape, fx), lead(y.shape, fy), x.shape, y.shape, ctx.cfg.apl_agreement, span);
  if (!a) return std::unexpected(std::move(a.error()));
  if (a->frame.empty()) return dyad_cell(v, x, y, ctx, span);
  if (a->cells == 0) return empty_dyad(v, x, y, fx, fy, a->frame, ctx, span);
  if (auto whole = lifted_pairs(v, x, y, fx, fy, a->frame, ctx, span)) return std::move(*whole);
  const std::uint64_t lr = a->left_repeat, rr = a->right_repeat;
  // Every pair of cells alike: each side has no atoms or is one cell repeated.
  if (a->cells > 1 && v.is_pure() && !v.as<form::Each>() && (x.count() == 0 || y.count() == 0) &&
      (x.count() == 0 || lr >= a->cells) && (y.count() == 0 || rr >= a->cells)) {
    auto once =
        alike_cells(a->frame, [&] { return dyad_cell(v, x.cell_at(fx, 0), y.cell_at(fy, 0), ctx, span); }, span);
    if (!once) return std::unexpected(std::move(once.error()));
    if (*once) return std::move(**once);
  }
  auto n = limits::count(a->cells, span);
  if (!n) return std::unexpected(std::move(n.error()));
  // The primitive under any ranks, over every pair at once, where its row can.
  if (const Prim* p = direct ? direct : unranked(v).prim()) {
    const DyadRow& r = direct ? *row : vocabulary().row(p->dyad.code);
    if (r.pairs) {
      at.fx = fx, at.fy = fy, at.left_repeat = lr, at.right_repeat = rr, at.cells = *n, at.frame = a->frame;
      if (auto whole = r.pairs(*p, x, y, at, ctx, span)) return std::move(*whole);
    }
  }
  const CellOp pair = [&](std::uint64_t i, Ctx& c) {
    return dyad_cell(v, x.cell_at(fx, i / lr), y.cell_at(fy, i / rr), c, span);
  };
  const std::uint64_t atoms = std::max(x.count(), y.count());
  if (!v.as<form::Each>()) return framed_cells(*n, atoms, v.is_pure(), ctx, pair, a->frame, span);
  auto results = each_cell(*n, atoms, v.is_pure(), ctx, pair);
  if (!results) return std::unexpected(std::move(results.error()));
  return assemble_each_in(ctx.cfg.rules.lang, ctx.cfg.fill, a->frame, std::move(*results), span);
}

bool Purity::operator()() const { return !of || of->is_pure(); }

Result<Array> rank_monad(const Verb& u, std::int64_t r, Purity purity, const Array& y, Ctx& ctx, Span span) {
  if (const Prim* p = u.prim(); p && opens_to_itself(*p, y, ctx.cfg.rules.lang)) return y;
  const std::uint64_t c = cell_rank(r, y.rank());
  const std::size_t f = y.rank() - c;
  if (f == 0) return u.monad(y, ctx, span);
  const std::int64_t own = u.ranks()[0];
  if (own >= 0 && c >= std::uint64_t(own)) return u.monad(y, ctx, span);
  const bool pure = purity();
  const auto frame = lead(y.shape, f);
  // Each cell boxed: the boxes hold the cells as the pass per cell would, in one list.
  if (const Prim* p = u.prim(); p && p->monad.code == MonadOp::Enclose && p->monad.box == BoxRule::Always &&
                                !y.sparse && y.count() != 0) {
    if (c == 0) return boxed_elements(y);  // each atom a scalar box over y's storage
    const Array a = y.to_row_major();
    const std::uint64_t n = product(frame);
    std::vector<Array> boxes;
    boxes.reserve(n);
    for (std::uint64_t i = 0; i < n; ++i) boxes.push_back(a.cell_at(f, i));
    return Array(framed(frame, {}), Data(std::move(boxes)));
  }
  // A form that takes every cell at once (the inserts along each row).
  if (const FormCellsFn cells = vocabulary().form_cells(u.index()))
    if (auto whole = cells(u, y, c, frame, product(frame))) return std::move(*whole);
  const std::uint64_t t = product(frame);
  if (t == 0) return empty_monad(u, y, f, pure, ctx, span);
  if (!u.as<form::Reduce>()) {
    if (auto whole = lifted_cells(u, y, f, ctx, span)) return std::move(*whole);
  }
  const auto* cycle = u.as<form::Cycle>();
  if (t > 1 && pure && !cycle && y.count() == 0) {
    auto once = alike_cells(frame, [&] { return u.monad(y.cell_at(f, 0), ctx, span); }, span);
    if (!once) return std::unexpected(std::move(once.error()));
    if (*once) return std::move(**once);
  }
  auto n = limits::count(t, span);
  if (!n) return std::unexpected(std::move(n.error()));
  // Boxing each atom: the boxes hold views of the argument's elements.
  if (const Prim* p = u.prim(); p && c == 0 && p->monad.code == MonadOp::Enclose &&
                                (p->monad.box == BoxRule::Always || y.kind() != DataKind::Box))
    return p->monad.box == BoxRule::Always ? boxed_elements(y) : y;
  const Verb& w = cell_verb(u, c);
  const Verb* const opened = on_contents(w, c, y, ctx);
  const std::span<const Array> contents = opened ? y.data.view<Array>() : std::span<const Array>();
  const form::Atop* const boxing = boxes_results(w);
  // What a cell goes to is decided once for the loop, not asked again by every cell. A cell on
  // this thread (its context is this application's) is applied within this application.
  limits::Here& here = limits::here();
  auto apply = [&](const Verb& v, const Array& cell, Ctx& cx) {
    if (&cx != &ctx) return v.monad(cell, cx, span);
    return v.prim() ? v.monad_within(cell, cx, span, here) : v.monad(cell, cx, span, here);
  };
  CellOp each;
  if (opened) {
    each = [&](std::uint64_t i, Ctx& cx) {
      const Array& content = contents[i];
      if (content.layout == Layout::RowMajor) return apply(*opened, content, cx);
      return apply(*opened, content.to_row_major(), cx);
    };
  } else if (boxing) {
    each = [&](std::uint64_t i, Ctx& cx) {
      Result<Array> r = apply(*boxing->v, y.cell_at(f, i), cx);
      into_box_content(*boxing, r, cx, span);
      return r;
    };
  } else if (w.as<form::Cycle>()) {
    each = [&](std::uint64_t i, Ctx& cx) { return apply(in_turn(w, i), y.cell_at(f, i), cx); };
  } else {
    each = [&](std::uint64_t i, Ctx& cx) { return apply(w, y.cell_at(f, i), cx); };
  }
  if (!boxing) return framed_cells(*n, y.count(), pure, ctx, each, framed(frame, {}), span);
  auto results = each_cell(*n, y.count(), pure, ctx, each);
  if (!results) return std::unexpected(std::move(results.error()));
  // One box per cell, each holding its result: the boxes framed.
  return Array(framed(frame, {}), Data(std::move(*results)));
}

Result<Array> prim_monad_frame(const Prim& p, std::uint64_t k, bool pure, const Array& y, Ctx& ctx, Span span) {
  const auto frame = lead(y.shape, k);
  const std::uint64_t t = product(frame);
  if (t == 0) return empty_prim_monad(p, y, k, pure, ctx, span);
  if (t > 1 && pure && y.count() == 0 && !(p.monad.code == MonadOp::Open && ctx.cfg.rules.is_apl())) {
    auto once = alike_cells(frame, [&] { return monad_op(p, y.cell_at(k, 0), ctx, span); }, span);
    if (!once) return std::unexpected(std::move(once.error()));
    if (*once) return std::move(**once);
  }
  auto n = limits::count(t, span);
  if (!n) return std::unexpected(std::move(n.error()));
  if (y.rank() == k)
    if (const MonadFn atoms = vocabulary().row(p.monad.code).atoms) return atoms(p, y, ctx, span);
  return framed_cells(*n, y.count(), pure, ctx,
                      [&](std::uint64_t i, Ctx& c) { return monad_op(p, y.cell_at(k, i), c, span); },
                      framed(frame, {}), span);
}

}  // namespace vorn::verb
