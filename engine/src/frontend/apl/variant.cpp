// f⍠options: f with its own index origin or comparison tolerance. The options are written out
// as literals, so the verb is settled at compile time.
#include <cctype>
#include <cmath>
#include <vector>

#include "frontend/apl/ops.hpp"
#include "frontend/j/chars.hpp"
#include "verb/structural/structural.hpp"
#include "verb/core/monads.hpp"

namespace vorn::frontend::apl {

namespace {

using verb::Verb;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }
std::unexpected<Error> domain_error(std::string msg, Span span) { return fail(ErrorKind::Domain, std::move(msg), span); }

bool is_literal(const Token* t) { return t && (t->is(Kind::Text) || t->is(Kind::Number)); }

struct Option {
  std::string name;
  Array value;
};

const char* const COMPUTED = "a computed variant option (f⍠v with a name or an expression)";

std::string upper(const Array& chars) {
  std::string s;
  for (char32_t c : chars.data.view<char32_t>())
    j::append_utf8(s, c < 128 ? char32_t(std::toupper(int(c))) : c);
  return s;
}

// The option list after ⍠ and the span of its last token.
Result<std::pair<std::vector<Option>, Span>> variant_options(OpInput& in, Span at) {
  if (is_literal(in.peek())) {
    Token lit = in.take();
    return std::pair{std::vector<Option>{{"CT", lit.array()}}, lit.span};
  }
  std::vector<Option> opts;
  Span last = at;
  while (in.peek() && in.peek()->is(Kind::LParen)) {
    in.take();
    std::vector<Array> items;
    for (;;) {
      if (in.done()) return parse_error("unmatched ( after ⍠", at);
      Token t = in.take();
      if (is_literal(&t)) {
        items.push_back(t.array());
        continue;
      }
      if (!t.is(Kind::RParen)) return std::unexpected(Error::not_yet(COMPUTED, t.span));
      if (items.size() != 2) return parse_error("a variant option is a name and a value", t.span);
      if (items[0].kind() != DataKind::Char) return parse_error("a variant option starts with its name", t.span);
      opts.push_back(Option{upper(items[0]), std::move(items[1])});
      last = t.span;
      break;
    }
  }
  if (opts.empty()) return std::unexpected(Error::not_yet(COMPUTED, in.peek() ? in.peek()->span : at));
  return std::pair{std::move(opts), last};
}

Result<Verb> apply_option(Verb v, const Option& o, Span span) {
  if (o.name == "IO") {
    const auto n = o.value.to_i64_vec();
    if (!n || n->empty()) return domain_error("an index origin is a whole number", span);
    const std::int64_t origin = n->front();
    if (origin != 0 && origin != 1) return domain_error("an index origin is 0 or 1", span);
    auto w = verb::with_origin(v, origin);
    if (!w) return domain_error("the index origin is not an option of " + v.name(), span);
    return std::move(*w);
  }
  if (o.name == "CT") {
    const auto t = o.value.to_f64_vec();
    if (!t || t->empty()) return domain_error("a comparison tolerance is a number", span);
    if (!v.uses_tolerance())
      return domain_error("the comparison tolerance is not an option of " + v.name() + ": it consults none", span);
    const double ct = t->front();
    if (!(ct >= 0 && ct < 1)) return domain_error("a comparison tolerance lies between 0 and 1", span);
    return Verb(verb::form::Fit{verb::box(std::move(v)), ct});
  }
  return std::unexpected(Error::not_yet("the variant option " + o.name + " (f⍠v)", span));
}

}  // namespace

Result<Verb> apply_variant(Span at, const Verb& f, Span& span, OpInput& in) {
  auto opts = variant_options(in, at);
  if (!opts) return std::unexpected(std::move(opts.error()));
  span.end = opts->second.end;
  Verb v = f;
  for (const Option& o : opts->first) {
    auto w = apply_option(std::move(v), o, span);
    if (!w) return w;
    v = std::move(*w);
  }
  return v;
}

}  // namespace vorn::frontend::apl
