// Trains: a run of functions side by side denotes a function. Tines group from the right in
// threes, (f g h) a fork and (g h) an atop; only a literal may stand as a fork's left tine, at
// any depth of the grouping.
#include "frontend/apl/ops.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::Verb;
namespace form = verb::form;

bool is_computed_value(Kind k) {
  return k == Kind::Hole || k == Kind::Name || k == Kind::RParen || k == Kind::RBracket || k == Kind::Niladic;
}

// The train of tines t[0..n-1]; nothing when the run is not a train.
Result<std::optional<Verb>> train(const Token* t, std::size_t n) {
  using R = std::optional<Verb>;
  const auto fn = [](const Token& k) { return k.is(Kind::Function); };
  if (n == 1) return fn(t[0]) ? R(t[0].verb()) : R();
  if (n == 2) {
    if (!fn(t[0]) || !fn(t[1])) return R();
    return R(Verb(form::Atop{verb::box(t[0].verb()), verb::box(t[1].verb()), verb::AtopForm::At}));
  }
  if (n % 2 == 1) {
    auto tail = train(t + 2, n - 2);
    if (!tail || !*tail) return tail;
    const auto g = verb::box(t[1].verb());
    if (fn(t[0])) return R(Verb(form::Fork{verb::box(t[0].verb()), g, verb::box(std::move(**tail))}));
    if (t[0].is(Kind::Text) || t[0].is(Kind::Number))
      return R(Verb(form::NounFork{t[0].array(), g, verb::box(std::move(**tail))}));
    if (is_computed_value(t[0].kind))
      return std::unexpected(Error::not_yet("a train whose left tine is a computed value", t[0].span));
    return R();
  }
  if (!fn(t[0]))
    return fail(ErrorKind::Parse, "a value may only be a fork's left tine, and this train has an even number of tines",
                t[0].span);
  auto tail = train(t + 1, n - 1);
  if (!tail || !*tail) return tail;
  return R(Verb(form::Atop{verb::box(t[0].verb()), verb::box(std::move(**tail)), verb::AtopForm::At}));
}

// Whether t[0..n-1] may be a train: every tine after the first is a function, except that a
// single-token value may stand as the left tine of an inner fork (an odd number of tines, three
// or more, from it to the end) when a function precedes it. Anything else is left to the
// expression parser.
bool tines_fit(const Token* t, std::size_t n) {
  for (std::size_t k = 1; k < n; ++k) {
    if (t[k].is(Kind::Function)) continue;
    const std::size_t rest = n - k;
    const bool single_value = t[k].is(Kind::Text) || t[k].is(Kind::Number) || t[k].is(Kind::Hole) ||
                              t[k].is(Kind::Name) || t[k].is(Kind::Niladic);
    if (!single_value || rest < 3 || rest % 2 == 0 || !t[k - 1].is(Kind::Function)) return false;
  }
  return true;
}

}  // namespace

Result<std::optional<verb::Verb>> tine_run(const Tokens& ts, std::size_t first, std::size_t end, const rules::Rules& rules) {
  if (end <= first || !rules.trains || !tines_fit(ts.data() + first, end - first)) return std::nullopt;
  return train(ts.data() + first, end - first);
}

Result<void> close_paren(Tokens& out, bool trains) {
  const std::size_t close = out.size() - 1;
  std::size_t depth = 0, open = close;
  bool found = false;
  for (std::size_t k = close; k-- > 0;) {
    if (out[k].is(Kind::RParen)) ++depth;
    else if (out[k].is(Kind::LParen)) {
      if (depth == 0) {
        open = k;
        found = true;
        break;
      }
      --depth;
    }
  }
  if (!found) return {};
  const std::size_t j = close - open - 1;
  const Span span = join(out[open].span, out[close].span);
  const auto replace = [&](Verb v) {
    out.erase(out.begin() + std::ptrdiff_t(open), out.end());
    out.push_back(fn_token(std::move(v), span));
  };
  if (j == 1) {
    if (out[open + 1].is(Kind::Function)) replace(out[open + 1].verb());
    return {};
  }
  if (j == 0 || !trains || !tines_fit(out.data() + open + 1, j)) return {};
  auto v = train(out.data() + open + 1, j);
  if (!v) return std::unexpected(std::move(v.error()));
  if (*v) replace(std::move(**v));
  return {};
}

}  // namespace vorn::frontend::apl
