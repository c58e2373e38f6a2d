// Noun and verb operands of the J conjunctions: read and checked while compiling, so that a bad
// specification is reported at its phrase before the program runs.
#include "frontend/j/operands.hpp"

#include <cmath>
#include <limits>

#include "frontend/j/names.hpp"
#include "frontend/j/parser.hpp"
#include "ir/eval.hpp"
#include "verb/inverse/obverse.hpp"

namespace vorn::frontend::j {

namespace {

constexpr double TWO_63 = 9223372036854775808.0;
constexpr double TWO_64 = 18446744073709551616.0;
constexpr double POWER_BOUND = 1000000.0;

// A whole float to a 64-bit integer, by truncation, saturating at the limits.
std::int64_t saturate(double x) {
  if (x >= TWO_63) return std::numeric_limits<std::int64_t>::max();
  if (x < -TWO_63) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(x));
}

std::uint64_t saturate_unsigned(double x) {
  if (x >= TWO_64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(std::trunc(x));
}

std::unexpected<Error> not_yet(std::string what, Span span) { return std::unexpected(Error::not_yet(what, span)); }

// One to three numbers placed as monadic, left and right: a gives a a a; l r gives r l r.
verb::Ranks placed(const std::vector<std::int64_t>& v) {
  verb::Ranks r;
  r.atoms = static_cast<std::uint8_t>(v.size());
  if (v.size() == 1) r.r = {v[0], v[0], v[0]};
  else if (v.size() == 2) r.r = {v[1], v[0], v[1]};
  else r.r = {v[0], v[1], v[2]};
  return r;
}

}  // namespace

const Array* const_of(const Frag& f) {
  const auto* n = f.as<frag::Noun>();
  const auto* c = n ? n->expr.as<ir::ex::Const>() : nullptr;
  return c ? &c->value : nullptr;
}

bool is_noun_frag(const Frag& f) { return f.is<frag::Noun>() || f.is<frag::Name>(); }

const verb::Verb* verb_of(const Frag& f) {
  const auto* v = f.as<frag::Verb>();
  return v ? v->verb.verb() : nullptr;
}

std::optional<Array> noun_in_scope(const Frag& f, const Names& names) {
  if (const auto* nm = f.as<frag::Name>()) return names.const_named(nm->name);
  return noun_value(f, names.cfg);
}

std::optional<double> near_whole(double x) {
  if (x != std::trunc(x)) {
    const double r = std::round(x);  // half away from zero
    if (std::fabs(r) < TWO_63 && std::fabs(x - r) <= 0x1p-44 * std::max(std::fabs(x), std::fabs(r))) x = r;
  }
  if (std::isnan(x) || std::isinf(x) || x != std::trunc(x)) return std::nullopt;
  return x;
}

Result<AgendaIndex> agenda_index(const Frag& f, Span span) {
  const Array* c = const_of(f);
  if (!c) return not_yet("a computed agenda specification", span);
  Array v = *c;
  if (v.kind() == DataKind::Box && v.count() == 1) v = v.to_row_major().data.view<Array>()[0];
  if (v.rank() > 1) return fail(ErrorKind::Rank, "an agenda index is an atom or a list, not a table", span);
  auto nums = v.to_f64_vec();
  if (!nums) return fail(ErrorKind::Domain, "an agenda index must be numeric", span);
  AgendaIndex out;
  out.list = v.rank() == 1;
  for (double x : *nums) {
    auto w = near_whole(x);
    if (!w) return fail(ErrorKind::Domain, "an agenda index must be a whole number", span);
    out.indices.push_back(saturate(*w));
  }
  return out;
}

Result<verb::Ranks> level_spec(const Frag& f, Span span) {
  const Array* c = const_of(f);
  if (!c) return not_yet("a computed level specification", span);
  if (c->rank() > 1) return fail(ErrorKind::Rank, "a level takes a list of atoms, not a table", span);
  auto nums = c->to_f64_vec();
  if (!nums) return fail(ErrorKind::Domain, "a level must be numeric", span);
  if (nums->empty() || nums->size() > 3) return fail(ErrorKind::Length, "a level takes 1 to 3 atoms", span);
  std::vector<std::int64_t> v;
  for (double x : *nums) {
    if (x == INFINITY) v.push_back(verb::INF);
    else if (x == -INFINITY) v.push_back(-verb::INF);
    else if (x != std::trunc(x)) return fail(ErrorKind::Domain, "a level must be an integer", span);
    else v.push_back(saturate(x));
  }
  return placed(v);
}

Result<verb::Power> power_spec(const Array& a, Span span) {
  using verb::Power;
  if (a.kind() == DataKind::Box) {
    if (a.count() != 1) return fail(ErrorKind::Parse, "a boxed power takes one box", span);
    const Array c = a.to_row_major().data.view<Array>()[0];
    if (c.count() == 0) return Power{Power::ConvergeTrace{}};
    auto nums = c.to_f64_vec();
    if (!nums) return fail(ErrorKind::Parse, "power must be numeric", span);
    if (nums->size() > 1) return not_yet("a boxed list of power counts (u^:(<n))", span);
    auto x = near_whole((*nums)[0]);
    if (!x || std::fabs(*x) > POWER_BOUND) return fail(ErrorKind::Parse, "a boxed power must be a whole count", span);
    if (*x == 0) return fail(ErrorKind::Domain, "a boxed power traces at least one application", span);
    const std::int64_t n = static_cast<std::int64_t>(std::fabs(*x)), step = *x > 0 ? 1 : -1;
    Power::Each each;
    for (std::int64_t i = 0; i < n; ++i) each.powers.push_back(i * step);
    return Power{std::move(each)};
  }
  auto nums = a.to_f64_vec();
  if (!nums) return fail(ErrorKind::Parse, "power must be numeric", span);
  if (nums->empty()) return Power{Power::Each{}};
  if (nums->size() == 1) {
    const double raw = (*nums)[0];
    if (raw == INFINITY) return Power{Power::Converge{}};
    auto x = near_whole(raw);
    if (!x) return fail(ErrorKind::Parse, "power must be a whole number", span);
    // No program could make 2^63 applications; such a count is a mistake, not a request.
    if (std::fabs(*x) >= TWO_63) return fail(ErrorKind::Domain, "a power count must be below 2^63", span);
    if (*x >= 0) return Power{Power::Times{saturate_unsigned(*x)}};
    return Power{Power::Inverse{saturate_unsigned(-*x)}};
  }
  Power::Each each;
  for (double raw : *nums) {
    auto x = near_whole(raw);
    if (!x) return fail(ErrorKind::Parse, "power must be a whole number", span);
    if (std::fabs(*x) >= TWO_63) return fail(ErrorKind::Domain, "a power count must be below 2^63", span);
    each.powers.push_back(static_cast<std::int64_t>(*x));
  }
  return Power{std::move(each)};
}

Result<verb::Verb> built_power(const verb::Verb& u, const Array& value, Span span, const rules::Rules&) {
  auto p = power_spec(value, span);
  if (!p) return std::unexpected(std::move(p.error()));
  return verb::Verb(verb::form::PowerN{verb::box(u), std::move(*p)});
}

Result<std::vector<verb::Cx>> series_parameters(const Frag& f, Span span, const verb::EvalCfg& cfg) {
  const std::string what = "computed hypergeometric parameters (m H. n)";
  if (!f.is<frag::Noun>()) return not_yet(what, span);
  auto value = noun_value(f, cfg);
  if (!value) return not_yet(what, span);
  if (value->count() == 0) return std::vector<verb::Cx>{};
  if (value->rank() > 1) return fail(ErrorKind::Parse, "a hypergeometric parameter list is a vector", span);
  auto v = value->to_row_major().to_complex_vec();
  if (!v) return fail(ErrorKind::Parse, "hypergeometric parameters are numbers", span);
  return std::vector<verb::Cx>(v->begin(), v->end());
}

Result<double> one_atom(const Frag& f, std::string_view what, Span span) {
  const Array* c = const_of(f);
  if (!c) return not_yet("a computed " + std::string(what) + " specification", span);
  auto nums = c->to_f64_vec();
  if (!nums) return fail(ErrorKind::Parse, std::string(what) + " takes a numeric operand", span);
  if (nums->size() != 1) return fail(ErrorKind::Parse, std::string(what) + " takes one atom", span);
  return (*nums)[0];
}

Result<Array> bond_noun(const Frag& f, Span span) {
  if (const Array* c = const_of(f)) return *c;
  return not_yet("bonds over a non-literal noun", span);
}

std::optional<ir::Expr> noun_expr(const Frag& f) {
  if (const auto* n = f.as<frag::Noun>()) return n->expr;
  if (const auto* nm = f.as<frag::Name>()) return ir::Expr(ir::ex::Name{nm->name, nm->span});
  return std::nullopt;
}

Result<verb::Verb> verb_operand(Frag f, Span span) {
  if (auto* v = f.as<frag::Verb>(); v && !v->verb.is_cap()) return std::get<verb::Verb>(std::move(v->verb.v));
  if (is_noun_frag(f)) return not_yet("noun-operand conjunctions", span);
  return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(f));
}

namespace {
bool prim_monad_is(const Frag& f, verb::MonadOp::Code code) {
  const verb::Verb* v = verb_of(f);
  const verb::Prim* p = v ? v->prim() : nullptr;
  return p && p->monad.code == code;
}
}  // namespace

bool is_open(const Frag& f) { return prim_monad_is(f, verb::MonadOp::Open); }
bool is_ravel(const Frag& f) { return prim_monad_is(f, verb::MonadOp::Ravel); }

bool fill_taking(const verb::Verb& v) {
  const verb::Prim* p = v.prim();
  if (!p) return false;
  for (std::string_view s : {"$", ",", "#", ";", ">", "{.", ",.", ",:"})
    if (p->name == s) return true;
  return false;
}

Result<verb::Verb> obverse_of(const verb::Verb& v, Span span) {
  if (auto o = verb::obverse(v)) return std::move(*o);
  return std::unexpected(verb::no_inverse(v, false, span));
}

}  // namespace vorn::frontend::j
