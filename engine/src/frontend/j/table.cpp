// The J parse table: one rule at a time over the first four slots of the parse stack.
#include "fmt/format.hpp"
#include "frontend/j/chars.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/sentence.hpp"
#include "ir/eval.hpp"

namespace vorn::frontend::j {

namespace {

bool is_edge(const Frag& f) {
  return f.is<frag::Mark>() || f.is<frag::LParen>() || f.is<frag::AssignLocal>() || f.is<frag::AssignGlobal>();
}
bool is_copula(const Frag& f) { return f.is<frag::AssignLocal>() || f.is<frag::AssignGlobal>(); }
bool is_verb(const Frag& f) { return verb_of(f) != nullptr; }
bool is_any_verb(const Frag& f) { return f.is<frag::Verb>(); }
// An edge or an operand: a conjunction or a `)` blocks.
bool is_edge_or_operand(const Frag& f) {
  return is_edge(f) || is_noun_frag(f) || is_any_verb(f) || f.is<frag::Adverb>();
}
// Any part of speech.
bool is_part(const Frag& f) { return is_noun_frag(f) || is_any_verb(f) || f.is<frag::Adverb>() || f.is<frag::Conj>(); }

Result<Frag> dyad(Frag left, Frag middle, Frag right) {
  const Span span = span_over({&left, &middle, &right});
  auto* v = middle.as<frag::Verb>();
  if (!v || v->verb.is_cap()) return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(middle));
  auto x = as_noun(std::move(left));
  if (!x) return std::unexpected(std::move(x.error()));
  auto y = as_noun(std::move(right));
  if (!y) return std::unexpected(std::move(y.error()));
  return frag::Noun{ir::Expr(
      ir::ex::Dyad{std::get<verb::Verb>(std::move(v->verb.v)), ir::Box<ir::Expr>(std::move(*x)), ir::Box<ir::Expr>(std::move(*y)), span})};
}

// A name as an assignment piece: letters, digits and underscores after a letter, well formed,
// and not the spelling of a primitive.
bool assignable(std::string_view piece) {
  if (piece.empty() || !is_ascii_letter(static_cast<unsigned char>(piece.front()))) return false;
  for (unsigned char c : piece)
    if (!is_name_char(c)) return false;
  return is_well_formed_name(piece) && !verb_for(piece);
}

// The names of a literal list of names, split at white space.
Result<std::vector<std::string>> literal_names(const Array& chars, bool bytes, Span span) {
  const Array row = chars.to_row_major();
  const auto cs = row.data.view<char32_t>();
  const std::u32string text = to_u32(fmt::text_of(std::span<const char32_t>(cs.data(), cs.size()), bytes));
  std::vector<std::string> names;
  std::u32string piece;
  const auto flush = [&] {
    if (!piece.empty()) names.push_back(to_utf8(piece));
    piece.clear();
  };
  for (char32_t c : text) {
    if (is_white(c)) flush();
    else piece.push_back(c);
  }
  flush();
  if (names.empty()) return fail(ErrorKind::Parse, "this assignment names nothing", span);
  for (const std::string& n : names)
    if (!assignable(n)) return fail(ErrorKind::Parse, "ill-formed name: " + n, span);
  return names;
}

// The names a target's value lists: one string of names, or a list of boxed names.
Result<std::vector<std::string>> target_names(const Array& v, bool bytes, Span span) {
  if (v.kind() == DataKind::Char && v.rank() <= 1) return literal_names(v, bytes, span);
  if (v.kind() != DataKind::Box || v.rank() > 1)
    return std::unexpected(Error::not_yet("assignment to a value that is not a literal list of names", span));
  std::vector<std::string> out;
  for (const Array& b : v.to_row_major().data.view<Array>()) {
    if (b.kind() != DataKind::Char || b.rank() > 1)
      return fail(ErrorKind::Domain, "names to assign are a string or a list of boxed strings", span);
    auto one = literal_names(b, bytes, span);
    if (!one) return one;
    if (one->size() != 1) return fail(ErrorKind::Parse, "a box of a list of names holds one name", span);
    out.push_back(std::move(one->front()));
  }
  if (out.empty()) return fail(ErrorKind::Parse, "this assignment names nothing", span);
  return out;
}

Result<Frag> assignment(Frag target, Frag copula, Frag value, const Names& names) {
  std::optional<Frag> nm_target;
  const ir::Scope scope = copula.is<frag::AssignGlobal>() ? ir::Scope::Global : ir::Scope::Local;
  const Span span = span_over({&target, &value});
  const bool value_is_noun = is_noun_frag(value);
  if (target.is<frag::Noun>()) {
    // A literal list of names, or a phrase or a name in parentheses whose value the compile knows.
    const Span at = target.span();
    const auto* held = target.as<frag::Noun>()->expr.as<ir::ex::Name>();
    const auto known = held ? names.const_named(held->name) : noun_in_scope(target, names);
    if (!known) return std::unexpected(Error::not_yet("assignment to names that only the running program knows", span));
    const bool listed = known->kind() == DataKind::Box || known->kind() == DataKind::Char;
    auto list = target_names(*known, names.byte_literals, listed ? at : span);
    if (!list) return std::unexpected(std::move(list.error()));
    if (!value_is_noun) {
      if (list->size() != 1)
        return fail(ErrorKind::Domain, "a list of names is given a noun, not a verb or a modifier", span);
      nm_target.emplace(frag::Name{std::move(list->front()), at});
      return assignment(std::move(*nm_target), std::move(copula), std::move(value), names);
    }
    auto e = as_noun(std::move(value));
    if (!e) return std::unexpected(std::move(e.error()));
    if (list->size() == 1)
      return frag::Noun{ir::Expr(ir::ex::Assign{std::move(list->front()), ir::Box<ir::Expr>(std::move(*e)), scope, span})};
    return frag::Noun{
        ir::Expr(ir::ex::AssignMany{std::move(*list), ir::Box<ir::Expr>(std::move(*e)), scope, true, span})};
  }
  auto* nm = target.as<frag::Name>();
  if (!nm) return fail(ErrorKind::Internal, "expected an assignment target, got " + debug(target));
  if (auto* v = value.as<frag::Verb>()) {
    if (v->verb.is_cap()) return std::unexpected(Error::not_yet("assigning [: on its own", span));
    return frag::VerbDef{std::move(nm->name), std::get<verb::Verb>(std::move(v->verb.v)), span,
                         scope == ir::Scope::Local};
  }
  if (auto* a = value.as<frag::Adverb>()) return frag::ModDef{std::move(nm->name), false, std::move(a->mod), span};
  if (auto* c = value.as<frag::Conj>()) return frag::ModDef{std::move(nm->name), true, std::move(c->mod), span};
  if (!value_is_noun) return fail(ErrorKind::Internal, "cannot assign " + debug(value));
  auto e = as_noun(std::move(value));
  if (!e) return std::unexpected(std::move(e.error()));
  return frag::Noun{ir::Expr(ir::ex::Assign{std::move(nm->name), ir::Box<ir::Expr>(std::move(*e)), scope, span})};
}

}  // namespace

Result<ir::Expr> as_noun(Frag f) {
  if (auto* n = f.as<frag::Noun>()) return std::move(n->expr);
  if (auto* nm = f.as<frag::Name>()) return ir::Expr(ir::ex::Name{std::move(nm->name), nm->span});
  return fail(ErrorKind::Internal, "expected a noun fragment, got " + debug(f));
}

Result<Frag> monad(Frag verb, Frag noun) {
  auto* v = verb.as<frag::Verb>();
  if (!v || v->verb.is_cap()) return fail(ErrorKind::Internal, "expected a verb fragment, got " + debug(verb));
  const Span span = span_over({&verb, &noun});
  auto y = as_noun(std::move(noun));
  if (!y) return std::unexpected(std::move(y.error()));
  return frag::Noun{ir::Expr(ir::ex::Monad{std::get<verb::Verb>(std::move(v->verb.v)), ir::Box<ir::Expr>(std::move(*y)), span})};
}

std::optional<Array> noun_value(const Frag& f, const verb::EvalCfg& cfg) {
  const auto* n = f.as<frag::Noun>();
  if (!n) return std::nullopt;
  if (const auto* c = n->expr.as<ir::ex::Const>()) return c->value;
  return ir::fold_const(n->expr, cfg);
}

Result<bool> apply(Stack& s, const Names& names) {
  const std::size_t len = s.size();
  const auto at = [&](std::size_t i) -> Frag& { return s.at(i); };
  const auto put = [&](std::size_t slot, std::size_t count, Result<Frag> r) -> Result<bool> {
    if (!r) return std::unexpected(std::move(r.error()));
    s.replace(slot, count, std::move(*r));
    return true;
  };
  // 0: monad at the left edge.
  if (len >= 3 && is_edge(at(0)) && is_verb(at(1)) && is_noun_frag(at(2)))
    return put(1, 2, monad(std::move(at(1)), std::move(at(2))));
  if (len >= 4 && is_edge_or_operand(at(0))) {
    // 1: the second verb applies first, so that `[: f y` runs `f y`.
    if (is_any_verb(at(1)) && is_verb(at(2)) && is_noun_frag(at(3)))
      return put(2, 2, monad(std::move(at(2)), std::move(at(3))));
    // 2: dyad.
    if (is_noun_frag(at(1)) && is_verb(at(2)) && is_noun_frag(at(3)))
      return put(1, 3, dyad(std::move(at(1)), std::move(at(2)), std::move(at(3))));
  }
  // 3: adverb; a `[:` operand is the adverb's to refuse.
  if (len >= 3 && is_edge_or_operand(at(0)) && (is_noun_frag(at(1)) || is_any_verb(at(1))) &&
      at(2).is<frag::Adverb>())
    return put(1, 2, apply_adverb(std::move(at(1)), std::move(at(2)), names));
  if (len >= 4 && is_edge_or_operand(at(0))) {
    // 4: conjunction.
    if ((is_noun_frag(at(1)) || is_verb(at(1))) && at(2).is<frag::Conj>() && (is_noun_frag(at(3)) || is_verb(at(3))))
      return put(1, 3, apply_conj(std::move(at(1)), std::move(at(2)), std::move(at(3)), names));
    // 5: fork, capped fork or noun fork.
    if ((is_noun_frag(at(1)) || is_any_verb(at(1))) && is_verb(at(2)) && is_verb(at(3)))
      return put(1, 3, apply_fork(std::move(at(1)), std::move(at(2)), std::move(at(3)), names));
  }
  // 6: hook, or any other two parts at an edge.
  if (len >= 3 && is_edge(at(0)) && is_part(at(1)) && is_part(at(2)))
    return put(1, 2, apply_bident(std::move(at(1)), std::move(at(2)), names));
  // 7: assignment.
  if (len >= 3 && is_noun_frag(at(0)) && is_copula(at(1)) && is_part(at(2)))
    return put(0, 3, assignment(std::move(at(0)), std::move(at(1)), std::move(at(2)), names));
  // 8: parentheses. A name in parentheses before a copula holds the names to assign.
  if (len >= 3 && at(0).is<frag::LParen>() && is_part(at(1)) && at(2).is<frag::RParen>()) {
    const Span span{at(0).span().start, at(2).span().end};
    if (auto* nm = at(1).as<frag::Name>(); nm && len >= 4 && is_copula(at(3)))
      return put(0, 3, Frag(frag::Noun{ir::Expr(ir::ex::Name{std::move(nm->name), span})}));
    return put(0, 3, respan(std::move(at(1)), span));
  }
  return false;
}

}  // namespace vorn::frontend::j
