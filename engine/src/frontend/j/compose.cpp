// `&` and `&:`: compositions of two verbs, and bonds of a noun to a verb.
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"

namespace vorn::frontend::j {

namespace {

// Takes the verb out of its fragment. A cap is refused along with every fragment that is not a
// verb, since neither can be the verb side of a bond.
Result<verb::Verb> bond_verb(Frag f) {
  if (auto* v = f.as<frag::Verb>(); v && !v->verb.is_cap()) return std::get<verb::Verb>(std::move(v->verb.v));
  return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(f));
}

Result<verb::Verb> composed(Frag left, Frag right, Span span) {
  auto u = verb_operand(std::move(left), span);
  if (!u) return u;
  auto v = verb_operand(std::move(right), span);
  if (!v) return v;
  return verb::Verb(verb::form::Compose{verb::box(std::move(*u)), verb::box(std::move(*v))});
}

}  // namespace

Result<Frag> compose(Frag left, Frag right, bool infinite, Span span) {
  const bool ln = is_noun_frag(left), rn = is_noun_frag(right);
  Result<verb::Verb> made = fail(ErrorKind::Internal, "unreached");
  // The infinite form skips the noun cases below: both operands go through `verb_operand`, and no
  // rank is put around the result.
  if (infinite) {
    made = composed(std::move(left), std::move(right), span);
  } else if (ln && rn) {
    return std::unexpected(Error::not_yet("noun-operand conjunctions", span));
  } else if (ln) {
    auto v = bond_verb(std::move(right));
    if (!v) return std::unexpected(std::move(v.error()));
    // Only the verb side has been moved from at this point, so the noun can still be read. A
    // constant is copied into the bond; another noun goes to `deferred_bond`, whose flag says that
    // the noun is on the left.
    if (const Array* m = const_of(left)) made = verb::Verb(verb::form::BondLeft{*m, verb::box(std::move(*v))});
    else made = deferred_bond(noun_expr(left), std::move(*v), true, span);
  } else if (rn) {
    auto u = bond_verb(std::move(left));
    if (!u) return std::unexpected(std::move(u.error()));
    if (const Array* n = const_of(right)) made = verb::Verb(verb::form::BondRight{verb::box(std::move(*u)), *n});
    else made = deferred_bond(noun_expr(right), std::move(*u), false, span);
  } else {
    auto c = composed(std::move(left), std::move(right), span);
    if (!c) return std::unexpected(std::move(c.error()));
    // The monadic rank of v, fixed when the phrase is parsed.
    const verb::Verb& v = *c->as<verb::form::Compose>()->v;
    // Entry 0 is the monadic rank, and it serves for all three: a v of ranks 1 0 2 gives the
    // composition ranks 1 1 1, so its dyadic use also works on cells of rank 1.
    const std::int64_t r = v.ranks()[0];
    // A verb read by name has the ranks of what it holds when applied.
    made = verb::Verb(verb::form::Rank{verb::box(std::move(*c)),
                                       v.as<verb::form::Named>() ? verb::Ranks{{r, r, r}, 0} : verb::Ranks{{r, r, r}, 1}});
  }
  if (!made) return std::unexpected(std::move(made.error()));
  return verb_frag(std::move(*made), span);
}

}  // namespace vorn::frontend::j
