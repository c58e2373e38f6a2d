#include "frontend/apl/axis.hpp"

#include <charconv>
#include <cmath>
#include <memory>

#include "fmt/display.hpp"
#include "frontend/apl/ops.hpp"
#include "frontend/apl/passes.hpp"
#include "ir/eval.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/make.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::DyadOp;
using verb::INF;
using verb::MonadOp;
using verb::Prim;
using verb::Verb;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

// The verb inside Rank wrappers; with `only_monad_one`, only wrappers of ranks 1 ∞ ∞.
const Verb& through_ranks(const Verb& v, bool only_monad_one) {
  const Verb* w = &v;
  while (const auto* r = w->as<verb::form::Rank>()) {
    if (only_monad_one && r->ranks.r != verb::RankTriple{1, INF, INF}) break;
    w = r->u.get();
  }
  return *w;
}

std::string shortest(double d) {
  if (d == 0) d = 0;  // no sign on zero
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, d);
  return std::string(buf, r.ptr);
}

// One whole number, or none.
std::optional<std::int64_t> one_integer(const Array& a) {
  if (a.count() != 1 || a.rank() > 1) return std::nullopt;
  const auto v = a.densified().to_row_major().to_i64_vec();
  if (!v || v->size() != 1) return std::nullopt;
  return (*v)[0];
}

Token encode_width(std::uint32_t n, Span span) {
  const DyadOp d{.code = DyadOp::EncodeWidth, .width = n};
  return Token::function(Verb(Prim{"⊤", MonadOp::of(MonadOp::None), d, {INF, INF, INF}}), span);
}

Token dyad_only(std::string_view name, DyadOp::Code code, Span span) {
  return Token::function(Verb(Prim{name, MonadOp::of(MonadOp::None), DyadOp::of(code), {INF, INF, INF}}), span);
}

// ⊤[N]: an encode in N digits of one radix.
Result<Token> encode_bracket(const Tokens& ts, std::size_t k, const rules::Rules& rules, std::size_t& after) {
  auto b = bracket_value(ts, k + 1, rules, after, "a computed digit count (⊤[N])");
  if (!b) return std::unexpected(std::move(b.error()));
  const auto n = one_integer(std::get<Array>(b->value));
  if (!n || *n < 0) return parse_error("⊤[N] takes one width at or above zero", b->span);
  if (*n > std::int64_t(UINT32_MAX)) return parse_error("⊤[N] takes a width below 4294967296", b->span);
  return encode_width(std::uint32_t(*n), join(ts[k].span, b->span));
}

// ⌹[K]: one of the numbered functions.
Result<Token> domino_bracket(const Tokens& ts, std::size_t k, const rules::Rules& rules, std::size_t& after) {
  auto b = bracket_value(ts, k + 1, rules, after, "a computed function number (⌹[K])");
  if (!b) return std::unexpected(std::move(b.error()));
  const auto n = one_integer(std::get<Array>(b->value));
  if (!n) return parse_error("⌹[K] takes one whole number", b->span);
  const Span span = join(ts[k].span, b->span);
  switch (*n) {
    case 1: return std::unexpected(Error::not_yet("⌹[1], the QR factorization", b->span));
    case 7: return std::unexpected(Error::not_yet("⌹[7], a polynomial written out as text", b->span));
    case 8: return dyad_only("⌹[8]", DyadOp::PolyMultiply, span);
    case 9: return dyad_only("⌹[9]", DyadOp::PolyDivide, span);
    default: return fail(ErrorKind::Domain, "⌹ has no function numbered " + std::to_string(*n), b->span);
  }
}

Result<Verb> build_choose(const Verb& f, const Array& value, Span, const rules::Rules&) { return built_choose(f, value); }

// f[k] with f read by name: the function the name holds where it is applied takes the axis.
Verb late_axis(const verb::form::Named& f, const Array& value, const rules::Rules& rules) {
  return verb::built_from_name(f, f.name + "[k]", [value, rules](const Verb& held, Span at) {
    return built_axis(held, value, at, rules);
  });
}

}  // namespace

Result<Bracketed> bracket_operand(const Tokens& ts, std::size_t open, const rules::Rules& rules, std::size_t& after) {
  std::size_t depth = 0, close = open + 1;
  for (; close < ts.size(); ++close) {
    if (ts[close].is(Kind::LBracket)) ++depth;
    else if (ts[close].is(Kind::RBracket) && depth-- == 0) break;
  }
  if (close >= ts.size()) return parse_error("unterminated axis specification", ts[open].span);
  after = close + 1;
  const Span span = join(ts[open].span, ts[close].span);
  if (close == open + 2 && (ts[open + 1].is(Kind::Text) || ts[open + 1].is(Kind::Number)))
    return Bracketed{ts[open + 1].array(), span};
  const Tokens inner(ts.begin() + std::ptrdiff_t(open) + 1, ts.begin() + std::ptrdiff_t(close));
  auto e = parse_prepared(inner, span, rules);
  if (!e) return std::unexpected(std::move(e.error()));
  if (ir::fold_closed(*e))
    if (auto v = verb::EvalCfg::pure(verb::EvalCfg::of(rules, fmt::DisplayOptions::apl()), *e))
      return Bracketed{std::move(*v), span};
  return Bracketed{std::move(*e), span};
}

Result<Bracketed> bracket_value(const Tokens& ts, std::size_t open, const rules::Rules& rules, std::size_t& after,
                                const std::string& what) {
  auto b = bracket_operand(ts, open, rules, after);
  if (!b) return b;
  if (!b->known()) return std::unexpected(Error::not_yet(what, b->span));
  return b;
}

Result<verb::AxisSpec> axis_spec(const Array& v0, std::int64_t origin, Span span) {
  if (v0.rank() >= 2) return parse_error("an axis specification is one number or a vector", span);
  const Array v = v0.densified().to_row_major();
  if (v.count() == 0 && array::is_numeric(v.kind())) return verb::AxisSpec{verb::AxisSpec::Axes{}};
  if (auto ks = v.to_i64_vec()) {
    std::vector<std::uint64_t> axes;
    for (std::int64_t k : *ks) {
      if (k < origin)
        return fail(ErrorKind::Domain,
                    "axis " + std::to_string(k) + " does not exist: they start at " + std::to_string(origin), span);
      axes.push_back(std::uint64_t(k - origin));
    }
    return verb::AxisSpec{verb::AxisSpec::Axes{std::move(axes)}};
  }
  if (array::is_numeric(v.kind())) {
    const auto ls = v.to_f64_vec();
    if (!ls || ls->size() != 1) return parse_error("only one axis may name a gap between axes", span);
    const double l = (*ls)[0];
    const double g = std::ceil(l - double(origin));
    if (std::isnan(g) || g < 0)
      return fail(ErrorKind::Domain,
                  "axis " + shortest(l) + " lies before the first one, which is " + std::to_string(origin), span);
    const std::uint64_t k = g >= 18446744073709551615.0 ? UINT64_MAX : std::uint64_t(g);
    return verb::AxisSpec{verb::AxisSpec::Between{k}};
  }
  return parse_error("an axis must be a number", span);
}

Result<Verb> built_axis(const Verb& f, const Array& value, Span span, const rules::Rules& rules) {
  if (const auto* n = f.as<verb::form::Named>(); n && !n->niladic) return late_axis(*n, value, rules);
  if (const auto* e = f.as<verb::form::Explicit>(); e && e->def && e->def->axis)
    return Verb(verb::form::BoundAxis{verb::box(f), value});
  auto spec = axis_spec(value, rules.index_origin, span);
  if (!spec) return std::unexpected(std::move(spec.error()));
  const auto one_whole = [&]() -> Result<void> {
    const auto* a = std::get_if<verb::AxisSpec::Axes>(&spec->v);
    if (a && a->axes.size() == 1) return {};
    return fail(ErrorKind::Domain, through_ranks(f, false).name() + " takes one whole axis, not " + spec->text(), span);
  };
  if (const Prim* p = through_ranks(f, true).prim()) {
    if (p->monad.code == MonadOp::Reverse) {
      if (auto ok = one_whole(); !ok) return std::unexpected(std::move(ok.error()));
      Prim leading = *p;
      if (leading.dyad.code == DyadOp::RotateApl) leading.dyad.last = false;
      return Verb(verb::form::AlongAxis{verb::box(Verb(leading)), *spec});
    }
    if (p->dyad.code == DyadOp::Copy || p->dyad.code == DyadOp::Expand) {
      if (auto ok = one_whole(); !ok) return std::unexpected(std::move(ok.error()));
      Prim items = *p;
      items.ranks = {INF, 1, INF};
      return Verb(verb::form::AlongAxis{verb::box(Verb(items)), *spec});
    }
  }
  if (const Prim* p = f.prim()) {
    const auto m = p->monad.code;
    const auto d = p->dyad.code;
    if (d == DyadOp::Scalar || m == MonadOp::Scalar || m == MonadOp::Ravel || m == MonadOp::Enclose ||
        m == MonadOp::Open || m == MonadOp::Split || (m == MonadOp::First && p->name == "↑") || d == DyadOp::Take ||
        d == DyadOp::Drop || d == DyadOp::AppendLeading || d == DyadOp::AppendLast ||
        d == DyadOp::PartitionEnclose || d == DyadOp::PartitionCounts || d == DyadOp::Squad)
      return Verb(verb::form::AlongAxis{verb::box(f), *spec});
  }
  if (const auto* e = f.as<verb::form::Explicit>(); e && e->def)
    return fail(ErrorKind::Domain, e->def->name + " takes no axis: its header names none", span);
  return std::unexpected(Error::not_yet("axis specification for " + through_ranks(f, false).name(), span));
}

Verb built_choose(const Verb&, const Array& value) { return Verb(verb::form::Choose{value}); }

Result<Verb> derive(Bracketed operand, const Verb& tmpl, verb::Deferred::Build build, std::string spelling,
                    const rules::Rules& rules) {
  if (auto* a = std::get_if<Array>(&operand.value)) return build(tmpl, *a, operand.span, rules);
  auto rec = std::make_shared<verb::Deferred>();
  rec->operand = std::make_shared<const ir::Expr>(std::move(std::get<ir::Expr>(operand.value)));
  rec->tmpl = tmpl;
  rec->build = std::move(build);
  rec->spelling = std::move(spelling);
  rec->when_made = true;
  return Verb(verb::form::Deferred{std::move(rec)});
}

Result<void> fold_axes(Tokens& ts, const rules::Rules& rules) {
  Tokens out;
  out.reserve(ts.size());
  for (std::size_t k = 0; k < ts.size();) {
    if (!(ts[k].is(Kind::Function) && k + 1 < ts.size() && ts[k + 1].is(Kind::LBracket))) {
      const bool close = ts[k].is(Kind::RParen);
      out.push_back(std::move(ts[k]));
      ++k;
      // (⌽[1]) is the function with its axis, now that the axis is folded in.
      if (close)
        if (auto r = close_paren(out, rules.trains); !r) return r;
      continue;
    }
    const Verb& f = ts[k].verb();
    const Prim* p = f.prim();
    std::size_t after = 0;
    if (p && p->name == "⊤") {
      auto t = encode_bracket(ts, k, rules, after);
      if (!t) return std::unexpected(std::move(t.error()));
      out.push_back(std::move(*t));
    } else if (p && p->name == "⌹") {
      auto t = domino_bracket(ts, k, rules, after);
      if (!t) return std::unexpected(std::move(t.error()));
      out.push_back(std::move(*t));
    } else {
      auto b = bracket_operand(ts, k + 1, rules, after);
      if (!b) return std::unexpected(std::move(b.error()));
      const Span span = join(ts[k].span, b->span);
      const bool choose = p && p->name == "⊢";
      auto v = choose ? derive(std::move(*b), f, build_choose, "(⊢[m])", rules)
                      : derive(std::move(*b), f, built_axis, through_ranks(f, false).name() + "[k]", rules);
      if (!v) return std::unexpected(std::move(v.error()));
      out.push_back(Token::function(std::move(*v), span));
    }
    k = after;
  }
  ts = std::move(out);
  return {};
}

}  // namespace vorn::frontend::apl
