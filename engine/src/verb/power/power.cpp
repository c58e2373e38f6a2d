// The power conjunction at run time: u applied a fixed number of times, until its result stops
// changing, once per count of a list, or through its inverse for negative counts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/modifier/memo.hpp"
#include "verb/inverse/obverse.hpp"
#include "verb/power/power.hpp"
#include "verb/core/atom.hpp"
#include "verb/structural/structural.hpp"
#include "verb/search/match.hpp"

namespace vorn::verb {

namespace {

// The axes of all values a convergence meets: a value that gains an axis each step (`,:^:_`)
// costs the square of the steps, and would take hours to reach the iteration limit.
constexpr std::uint64_t AXES_LIMIT = std::uint64_t{1} << 26;

// The next value: x u current, or u current; `here`: the running thread's counters, found once
// per application of the power rather than once per step.
Result<Array> step(const Verb& u, const Array* x, const Array& current, Ctx& ctx, Span span, limits::Here& here) {
  return x ? u.dyad(*x, current, ctx, span, here) : u.monad(current, ctx, span, here);
}

// The same value to the bit (a float's sign of zero included), so that a pure verb that gave
// it back will give it back for ever.
bool identical(const Array& a, const Array& b) {
  std::vector<std::uint64_t> ka, kb;
  if (memo_key(a, ka) && memo_key(b, kb)) return ka == kb;
  // Exact numbers and values too large for a key compare flat; deep or widely shared boxes
  // are not walked at all.
  if (a.kind() != b.kind() || a.shape != b.shape || a.kind() == DataKind::Box) return false;
  if (a.kind() != DataKind::F64 && a.kind() != DataKind::Complex) return a == b;
  const Array ra = a.densified().to_row_major(), rb = b.densified().to_row_major();
  return ra.data.visit([&](const auto& buf) {
    using T = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_same_v<T, double> || std::is_same_v<T, array::Complex>) {
      const auto x = buf.as_slice();
      const auto y = rb.data.template view<T>();
      return std::memcmp(x.data(), y.data(), x.size() * sizeof(T)) == 0;
    } else {
      return false;
    }
  });
}

// One chain of applications shared by every count it serves. Counts within the iteration limit
// run exactly; a chain asked for more stops for good at a fixed point of a pure verb and is the
// limit error when none comes within the limit. An impure verb is never run that far.
struct Chain {
  const Verb& w;
  const Array* x;
  Ctx& ctx;
  Span span;
  limits::Here& here;
  std::uint64_t goal;  // the largest count the chain serves
  Array current;
  std::uint64_t done = 0;
  bool fixed = false;

  Result<void> check() const {
    if (goal > ITERATION_LIMIT && !w.is_pure())
      return fail(ErrorKind::Limit,
                  "a power of " + std::to_string(goal) + " is beyond the iteration limit of " +
                      std::to_string(ITERATION_LIMIT) + " for a verb with side effects",
                  span);
    return {};
  }

  Result<void> to(std::uint64_t target) {
    const bool watch = goal > ITERATION_LIMIT;
    while (done < target && !fixed) {
      if (watch && done == ITERATION_LIMIT)
        return fail(ErrorKind::Limit,
                    "a power of " + std::to_string(goal) + " reached no fixed point within " +
                        std::to_string(ITERATION_LIMIT) + " applications",
                    span);
      auto next = step(w, x, current, ctx, span, here);
      if (!next) return std::unexpected(std::move(next.error()));
      if (watch && identical(*next, current)) fixed = true;
      current = std::move(*next);
      ++done;
    }
    return {};
  }
};

// u applied n times (x u when x is present), or the monad w n times.
Result<Array> repeat(const Verb& w, const Array* x, std::uint64_t n, const Array& y, Ctx& ctx, Span span,
                     limits::Here& here) {
  // No application, or one: the answer without a chain to hold it.
  if (n == 0) return y;
  if (n == 1) return step(w, x, y, ctx, span, here);
  Chain c{w, x, ctx, span, here, n, y};
  if (auto ok = c.check(); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = c.to(n); !ok) return std::unexpected(std::move(ok.error()));
  return std::move(c.current);
}

// u's inverse (of x&u when x is present) applied n times.
Result<Array> inverse_times(const Verb& u, const Array* x, std::uint64_t n, const Array& y, Ctx& ctx, Span span,
                            limits::Here& here) {
  auto w = inverse_of(u, x, ctx, span);
  if (!w) return std::unexpected(std::move(w.error()));
  return repeat(*w, nullptr, n, y, ctx, span, here);
}

// One step on plain atoms: x u y, or u y.
[[gnu::always_inline]] inline bool atom_step(const Verb& u, const Atom* x, const Atom& y, Atom& out, Ctx& ctx,
                                             limits::Here& here) {
  limits::poll(here);  // a step counts as the application it stands for
  return x ? atom_dyad(u, *x, y, out, ctx, here) : atom_monad(u, y, out, ctx, here);
}

// Whether u may step on plain atoms here, with x (if present) and y such atoms, read into a, b.
bool atom_steps_apply(const Verb& u, const Array* x, const Array& y, const Ctx& ctx, const limits::Here& here,
                      Atom& a, Atom& b) {
  return (u.atoms & (x ? ATOM_DYAD : ATOM_MONAD)) && !ctx.lifting && u.depth <= ATOM_DEPTH &&
         here.nesting + u.depth <= NESTING_LIMIT && !y.proto && atom_of(y, b) && (!x || (!x->proto && atom_of(*x, a)));
}

// Steps on plain atoms from `now` until a value matches the one before it: true, with `now` that
// value; false where a step declines or the steps reach the limit, `now` the value reached. `i`
// counts the steps taken; `met` sees each value that does not match the one before it.
template <class Met>
bool atoms_until_match(const Verb& u, const Atom* x, Atom& now, Ctx& ctx, limits::Here& here, std::uint64_t& i,
                       Met&& met) {
  for (; i < ITERATION_LIMIT; ++i) {
    Atom next;
    if (!atom_step(u, x, now, next, ctx, here)) return false;
    const bool same = atoms_match_rule(next, now, ctx.cfg.tol, MatchMode::Plain);
    now = next;
    if (same) return true;
    met(now);
  }
  return false;
}

// The list of the atoms met, of their joined kind, as framing their arrays makes it.
Array atom_list(const std::vector<Atom>& values) {
  DataKind k = values.front().kind;
  for (const Atom& v : values) k = *joined_kind(k, v.kind);
  const Shape shape{values.size()};
  const auto fill = [&](auto element) {
    using T = decltype(element);
    std::vector<T> out(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const Atom& v = values[i];
      if constexpr (std::is_same_v<T, double>) out[i] = v.kind == DataKind::F64 ? v.f : double(v.i);
      else out[i] = T(v.i);
    }
    return Array(shape, Data(std::move(out)));
  };
  if (k == DataKind::F64) return fill(double{});
  if (k == DataKind::I64) return fill(std::int64_t{});
  return fill(std::uint8_t{});
}

// converge on plain atoms while the steps take them: the answer, or none with the values met so
// far (y first) left where the general loop below goes on from them (`i` the steps taken).
std::optional<Result<Array>> converge_atoms(const Verb& u, const Array* x, const Array& y, bool trace, Ctx& ctx,
                                            limits::Here& here, std::uint64_t& i, Array& current,
                                            std::vector<Array>& seen) {
  Atom a, now;
  if (!atom_steps_apply(u, x, y, ctx, here, a, now)) return std::nullopt;
  ctx.quiet = 0;
  ctx.empty_branch = false;
  std::vector<Atom> values;
  if (trace) {
    values.reserve(64);  // a typical trace without a copy on the way
    values.push_back(now);
  }
  const auto met = [&](const Atom& v) {
    if (trace) values.push_back(v);
  };
  if (atoms_until_match(u, x ? &a : nullptr, now, ctx, here, i, met)) {
    if (!trace) return now.answer();
    return Result<Array>(atom_list(values));
  }
  if (!trace) {
    if (i > 0) current = now.array();
    return std::nullopt;
  }
  seen.push_back(y);
  for (std::size_t k = 1; k < values.size(); ++k) seen.push_back(values[k].array());
  return std::nullopt;
}

// The values until one matches the value it came from; with `trace`, every value met, the last
// of which is the current one.
Result<Array> converge(const Verb& u, const Array* x, const Array& y, bool trace, Ctx& ctx, Span span,
                       limits::Here& here) {
  Array current = trace ? Array() : y;
  std::vector<Array> seen;
  std::uint64_t axes = 0;
  std::uint64_t i = 0;
  if (auto done = converge_atoms(u, x, y, trace, ctx, here, i, current, seen)) return std::move(*done);
  if (trace && seen.empty()) seen.push_back(y);
  for (; i < ITERATION_LIMIT; ++i) {
    const Array& now = trace ? seen.back() : current;
    auto next = step(u, x, now, ctx, span, here);
    if (!next) return next;
    axes += next->rank();
    if (axes > AXES_LIMIT)
      return fail(ErrorKind::Limit, "the iteration did not converge: its values keep gaining axes", span);
    if (arrays_match_rule(*next, now, ctx.cfg.tol, MatchMode::Plain)) {
      if (!trace) return next;
      const Shape frame{seen.size()};
      return assemble(frame, std::move(seen), span);
    }
    if (trace) seen.push_back(std::move(*next));
    else current = std::move(*next);
  }
  return std::unexpected(not_converged(span));
}

std::uint64_t magnitude(std::int64_t c) { return c < 0 ? 0 - static_cast<std::uint64_t>(c) : static_cast<std::uint64_t>(c); }

// The slots of one sign, visited by magnitude so one chain serves them all.
Result<void> serve(const Verb& w, const Array* x, const std::vector<std::int64_t>& counts,
                   std::vector<std::size_t> order, std::vector<Array>& slots, const Array& y, Ctx& ctx, Span span,
                   limits::Here& here) {
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return magnitude(counts[a]) < magnitude(counts[b]); });
  Chain c{w, x, ctx, span, here, magnitude(counts[order.back()]), y};
  if (auto ok = c.check(); !ok) return ok;
  for (std::size_t i : order) {
    if (auto ok = c.to(magnitude(counts[i])); !ok) return ok;
    slots[i] = c.current;
  }
  return {};
}

Result<Array> each(const Verb& u, const std::vector<std::int64_t>& counts, const Array* x, const Array& y, Ctx& ctx,
                   Span span, limits::Here& here) {
  const std::size_t k = counts.size();
  if (k == 0) return Array::empty(DataKind::I64);
  std::vector<Array> slots(k);
  std::vector<std::size_t> up, down;
  for (std::size_t i = 0; i < k; ++i) (counts[i] >= 0 ? up : down).push_back(i);
  if (!up.empty())
    if (auto ok = serve(u, x, counts, up, slots, y, ctx, span, here); !ok) return std::unexpected(std::move(ok.error()));
  if (!down.empty()) {
    auto w = inverse_of(u, x, ctx, span);
    if (!w) return std::unexpected(std::move(w.error()));
    if (auto ok = serve(*w, nullptr, counts, down, slots, y, ctx, span, here); !ok)
      return std::unexpected(std::move(ok.error()));
  }
  return assemble(Shape{k}, std::move(slots), span);
}

// u^:n by the kind of power, on the counters `here` of the running thread.
Result<Array> power_here(const Verb& u, const Power& p, const Array* x, const Array& y, Ctx& ctx, Span span,
                         limits::Here& here) {
  if (const auto* t = std::get_if<Power::Times>(&p.v)) return repeat(u, x, t->n, y, ctx, span, here);
  if (const auto* t = std::get_if<Power::Inverse>(&p.v)) return inverse_times(u, x, t->n, y, ctx, span, here);
  if (std::holds_alternative<Power::Converge>(p.v)) return converge(u, x, y, false, ctx, span, here);
  if (std::holds_alternative<Power::ConvergeTrace>(p.v)) return converge(u, x, y, true, ctx, span, here);
  return each(u, std::get<Power::Each>(p.v).powers, x, y, ctx, span, here);
}

// n steps on plain atoms.
bool repeat_atoms(const Verb& u, const Atom* x, std::uint64_t n, const Atom& y, Atom& out, Ctx& ctx,
                  limits::Here& here) {
  if (n > ITERATION_LIMIT) return false;
  Atom now = y;
  for (std::uint64_t i = 0; i < n; ++i) {
    Atom next;
    if (!atom_step(u, x, now, next, ctx, here)) return false;
    now = next;
  }
  out = now;
  return true;
}

}  // namespace

bool power_atom(const Verb& u, const Power& p, const Atom* x, const Atom& y, Atom& out, Ctx& ctx,
                limits::Here& here) {
  if (const auto* t = std::get_if<Power::Times>(&p.v)) return repeat_atoms(u, x, t->n, y, out, ctx, here);
  if (!std::holds_alternative<Power::Converge>(p.v)) return false;
  Atom now = y;
  std::uint64_t i = 0;
  // Past the limit the general loop gives the error.
  if (!atoms_until_match(u, x, now, ctx, here, i, [](const Atom&) {})) return false;
  out = now;
  return true;
}

bool power_v_atom(const Verb& u, const Verb& v, const Atom* x, const Atom& y, Atom& out, Ctx& ctx,
                  limits::Here& here) {
  Atom n;
  if (!(x ? atom_dyad(v, *x, y, n, ctx, here) : atom_monad(v, y, n, ctx, here))) return false;
  const auto c = n.exact_integer();
  return c && *c >= 0 && repeat_atoms(u, x, static_cast<std::uint64_t>(*c), y, out, ctx, here);
}

Result<Array> power(const Verb& u, const Power& p, const Array* x, const Array& y, Ctx& ctx, Span span) {
  return power_here(u, p, x, y, ctx, span, limits::here());
}

Result<Array> power_v(const Verb& u, const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span) {
  limits::Here& here = limits::here();
  auto n = step(v, x, y, ctx, span, here);
  if (!n) return n;
  // An atom that is an integer, the usual count, is read where it lies.
  if (Atom a; atom_of(*n, a))
    if (const auto c = a.exact_integer()) {
      if (*c >= 0) return repeat(u, x, static_cast<std::uint64_t>(*c), y, ctx, span, here);
      return inverse_times(u, x, 0 - static_cast<std::uint64_t>(*c), y, ctx, span, here);
    }
  const Array counts_of = n->densified().to_row_major();
  if (counts_of.count() == 1)
    if (auto f = counts_of.to_f64_vec(); f && (*f)[0] == INFINITY)
      return converge(u, x, y, false, ctx, span, here);
  std::optional<std::vector<std::int64_t>> counts =
      counts_of.kind() == DataKind::F64 ? counts_of.to_i64_vec_near(ctx.cfg.near_rule()) : counts_of.to_i64_vec();
  if (!counts) return fail(ErrorKind::Domain, "the power count must be an integer", span);
  if (counts->size() == 1) {
    const std::int64_t c = (*counts)[0];
    if (c >= 0) return repeat(u, x, static_cast<std::uint64_t>(c), y, ctx, span, here);
    return inverse_times(u, x, 0 - static_cast<std::uint64_t>(c), y, ctx, span, here);
  }
  return each(u, *counts, x, y, ctx, span, here);
}

}  // namespace vorn::verb
