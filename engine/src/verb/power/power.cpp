// The power conjunction at run time: u applied a fixed number of times, until its result stops
// changing, once per count of a list, or through its inverse for negative counts.
#include <algorithm>
#include <cmath>

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/inverse/obverse.hpp"
#include "verb/search/match.hpp"
#include "verb/power/power.hpp"
#include "verb/structural/structural.hpp"

namespace vorn::verb {

namespace {

constexpr std::uint64_t ITERATION_LIMIT = 1048576;

Error not_converged(Span span) { return make_error(ErrorKind::Domain, "the iteration did not converge", span); }

// The next value: x u current, or u current.
Result<Array> step(const Verb& u, const Array* x, const Array& current, Ctx& ctx, Span span) {
  return x ? u.dyad(*x, current, ctx, span) : u.monad(current, ctx, span);
}

// The values until one matches the value it came from; with `trace`, every value met.
Result<Array> converge(const Verb& u, const Array* x, const Array& y, bool trace, Ctx& ctx, Span span) {
  Array current = y;
  std::vector<Array> seen;
  if (trace) seen.push_back(y);
  for (std::uint64_t i = 0; i < ITERATION_LIMIT; ++i) {
    auto next = step(u, x, current, ctx, span);
    if (!next) return next;
    if (arrays_match_rule(*next, current, ctx.cfg.tol, MatchMode::Plain)) {
      if (!trace) return next;
      const Shape frame{seen.size()};
      return assemble(frame, std::move(seen), span);
    }
    if (trace) seen.push_back(*next);
    current = std::move(*next);
  }
  return std::unexpected(not_converged(span));
}

Result<Array> each(const Verb& u, const std::vector<std::int64_t>& counts, const Array* x, const Array& y, Ctx& ctx,
                   Span span) {
  const std::size_t k = counts.size();
  if (k == 0) return Array::empty(DataKind::I64);
  std::vector<Array> slots(k);
  std::vector<std::size_t> up, down;
  for (std::size_t i = 0; i < k; ++i) (counts[i] >= 0 ? up : down).push_back(i);
  std::stable_sort(up.begin(), up.end(), [&](std::size_t a, std::size_t b) { return counts[a] < counts[b]; });
  Array current = y;
  std::int64_t done = 0;
  for (std::size_t i : up) {
    for (; done < counts[i]; ++done) {
      auto next = step(u, x, current, ctx, span);
      if (!next) return next;
      current = std::move(*next);
    }
    slots[i] = current;
  }
  if (!down.empty()) {
    std::stable_sort(down.begin(), down.end(), [&](std::size_t a, std::size_t b) { return counts[a] > counts[b]; });
    auto w = inverse_of(u, x, span);
    if (!w) return std::unexpected(std::move(w.error()));
    current = y;
    done = 0;
    for (std::size_t i : down) {
      for (; done > counts[i]; --done) {
        auto next = w->monad(current, ctx, span);
        if (!next) return next;
        current = std::move(*next);
      }
      slots[i] = current;
    }
  }
  return assemble(Shape{k}, std::move(slots), span);
}

}  // namespace

Result<Verb> inverse_of(const Verb& u, const Array* x, Span span) {
  const Verb w0 = x ? Verb(form::BondLeft{*x, box(u)}) : u;
  if (auto w = obverse(w0)) return std::move(*w);
  return std::unexpected(Error::not_yet("the obverse of " + w0.name() + " (no inverse is known)", span));
}

Result<Array> power(const Verb& u, const Power& p, const Array* x, const Array& y, Ctx& ctx, Span span) {
  if (const auto* t = std::get_if<Power::Times>(&p.v)) {
    Array current = y;
    for (std::uint64_t n = t->n; n > 0; --n) {
      auto next = step(u, x, current, ctx, span);
      if (!next) return next;
      current = std::move(*next);
    }
    return current;
  }
  if (const auto* t = std::get_if<Power::Inverse>(&p.v)) {
    auto w = inverse_of(u, x, span);
    if (!w) return std::unexpected(std::move(w.error()));
    Array current = y;
    for (std::uint64_t n = t->n; n > 0; --n) {
      auto next = w->monad(current, ctx, span);
      if (!next) return next;
      current = std::move(*next);
    }
    return current;
  }
  if (std::holds_alternative<Power::Converge>(p.v)) return converge(u, x, y, false, ctx, span);
  if (std::holds_alternative<Power::ConvergeTrace>(p.v)) return converge(u, x, y, true, ctx, span);
  return each(u, std::get<Power::Each>(p.v).powers, x, y, ctx, span);
}

Result<Array> power_v(const Verb& u, const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span) {
  auto n = step(v, x, y, ctx, span);
  if (!n) return n;
  if (n->count() == 1)
    if (auto f = n->to_f64_vec(); f && (*f)[0] == INFINITY) return power(u, Power{Power::Converge{}}, x, y, ctx, span);
  std::optional<std::vector<std::int64_t>> counts =
      n->kind() == DataKind::F64 ? n->to_i64_vec_near(ctx.cfg.near_rule()) : n->to_i64_vec();
  if (!counts) return fail(ErrorKind::Domain, "the power count must be an integer", span);
  if (counts->size() == 1) {
    const std::int64_t c = (*counts)[0];
    if (c >= 0) return power(u, Power{Power::Times{static_cast<std::uint64_t>(c)}}, x, y, ctx, span);
    return power(u, Power{Power::Inverse{0 - static_cast<std::uint64_t>(c)}}, x, y, ctx, span);
  }
  return power(u, Power{Power::Each{std::move(*counts)}}, x, y, ctx, span);
}

}  // namespace vorn::verb
