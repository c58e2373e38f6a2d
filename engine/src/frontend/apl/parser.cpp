/*
 * Turns one statement's tokens into an expression tree, or into the first error with the span it
 * concerns. The token list is rewritten first: known names become function or operator tokens, and
 * dfns, operators and axes are folded, so that the parse itself needs no operator rules. That
 * parse runs from right to left: parse_range asks parse_operand for values, parse_operand asks
 * parse_primary, and a parenthesised primary comes back to parse_range. Each value is handed back
 * with the index of its first token, which is where the caller goes on leftward. The caller's
 * names table carries function definitions from one statement to the next: assignments write it,
 * substitute_names reads it and forget_arrays erases from it.
 */
#include "frontend/apl/parser.hpp"

#include "frontend/apl/glyphs.hpp"
#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

namespace {

using ir::Expr;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

Span from_to(std::uint64_t start, std::uint64_t end) { return Span{start, end}; }

const char* const BRANCH_MESSAGE = "→ branches, and only a line of a ∇ definition may begin with it";

ir::Scope scope_of(const std::string& name) {
  return name == "⎕PP" || name == "⎕RL" ? ir::Scope::Global : ir::Scope::Local;
}

// A Named verb carries the answer as a flag. An Explicit one is niladic when its definition has no
// left argument and its right one is exactly the text "(no argument)", so that text must match
// what the definition's maker writes. Every other form counts as not niladic.
bool is_niladic_def(const verb::Verb& v) {
  if (const auto* n = v.as<verb::form::Named>()) return n->niladic;
  const auto* e = v.as<verb::form::Explicit>();
  return e && e->def && !e->def->left && e->def->right == "(no argument)";
}

// The dfn-operator definition a name holds when it was assigned an unapplied operator.
const verb::form::UserDerived* unapplied(const verb::Verb& v) {
  const auto* u = v.as<verb::form::UserDerived>();
  return u && is_unapplied(*u) ? u : nullptr;
}

// The name and the operator of a table entry late_operator made.
std::optional<std::pair<std::string, const verb::form::UserDerived*>> late_entry(const verb::Verb& v) {
  const auto* d = v.as<verb::form::Deferred>();
  // A Deferred verb that already has an operand, a late part or choices is more than a bare
  // operator entry, so it is refused here and substitute_names goes on to treat it as an ordinary
  // function.
  if (!d || !d->rec || d->rec->operand || d->rec->late || !d->rec->choices.empty()) return std::nullopt;
  const auto* u = unapplied(d->rec->tmpl);
  if (!u) return std::nullopt;
  // The pointer leads into the record the verb holds, so it is good only as long as the table
  // entry is.
  return std::pair{d->rec->spelling, u};
}

// Assignment left of the `←` at `arrow`, whose value is `value`; the assignment and its target's
// first token.
Result<Parsed> assignment(const Tokens& ts, std::size_t first, std::size_t arrow, Expr value, std::uint64_t range_end,
                          const rules::Rules& rules) {
  if (arrow == first) return parse_error("assignment target must be a name", ts[arrow].span);
  const std::size_t t = arrow - 1;
  const Token& target = ts[t];
  switch (target.kind) {
    case Kind::Name: {
      const std::string& n = target.text_value();
      // The node's span runs from the target to the end of the whole range, because everything
      // right of the arrow belongs to the value.
      return Parsed{ir::ex::Assign{n, std::move(value), scope_of(n), from_to(target.span.start, range_end)}, t};
    }
    case Kind::Quad:
      return Parsed{ir::ex::PrintPass{std::move(value), target.byte == 1, from_to(target.span.start, range_end)}, t};
    case Kind::RParen: {
      auto open = match_lparen(ts, first, t);
      if (!open) return std::unexpected(std::move(open.error()));
      if (*open + 1 == t) return parse_error("an assignment target names at least one name", target.span);
      std::vector<std::string> names;
      // Only plain names may stand between the parentheses, so `(a (b c))←…` stops at the inner
      // parenthesis with an error.
      for (std::size_t k = *open + 1; k < t; ++k) {
        if (!ts[k].is(Kind::Name)) return parse_error("assignment target must be a name", ts[k].span);
        names.push_back(ts[k].text_value());
      }
      return Parsed{ir::ex::AssignMany{std::move(names), std::move(value), ir::Scope::Local, false,
                                       from_to(ts[*open].span.start, range_end)},
                    *open};
    }
    case Kind::RBracket: {
      auto open = match_lbracket(ts, first, t);
      if (!open) return std::unexpected(std::move(open.error()));
      if (*open == first) return parse_error("[ needs a value on its left", ts[*open].span);
      const Token& named = ts[*open - 1];
      if (!named.is(Kind::Name))
        return std::unexpected(Error::not_yet("indexed assignment through an expression",
                                              from_to(named.span.start, range_end)));
      auto slots = index_slots(ts, *open, t);
      if (!slots) return std::unexpected(std::move(slots.error()));
      std::vector<ir::Box<Expr>> exprs;
      for (const Slot& s : *slots) {
        if (!s) {
          // An elided slot, as the first one in `M[;2]←…`, becomes an empty box, so the number of
          // boxes still equals the number of slots.
          exprs.emplace_back();
          continue;
        }
        auto e = parse_range(ts, s->first, s->second, ts[*open].span, rules);
        if (!e) return std::unexpected(std::move(e.error()));
        exprs.emplace_back(std::move(*e));
      }
      // The index origin in force is stored in the node. The target's first token is the name just
      // before the bracket, hence `*open - 1`.
      return Parsed{ir::ex::AmendIndex{named.text_value(), std::move(exprs), std::move(value), rules.index_origin,
                                       ir::Scope::Local, from_to(named.span.start, range_end)},
                    *open - 1};
    }
    default:
      return parse_error("assignment target must be a name", target.span);
  }
}

// The passes recurse into every group, so the depth of groups is bounded before any of them runs.
Result<void> check_grouping(const Tokens& ts) {
  // One counter serves all three kinds of group, since only depth matters here: 400 nested
  // openings pass and the 401st is reported at its own span. A closing token at depth 0 is
  // ignored, so the count cannot wrap below zero; unmatched parentheses are reported later by the
  // parse.
  std::uint64_t depth = 0;
  for (const Token& t : ts) {
    if (t.is(Kind::LParen) || t.is(Kind::LBracket) || t.is(Kind::LBrace)) {
      if (++depth > GROUPING_LIMIT) return std::unexpected(too_deeply_grouped(t.span));
    } else if ((t.is(Kind::RParen) || t.is(Kind::RBracket) || t.is(Kind::RBrace)) && depth > 0) {
      --depth;
    }
  }
  return {};
}

}  // namespace

Error too_deeply_grouped(Span span) {
  return make_error(ErrorKind::Limit,
                    "this statement nests parentheses, brackets and braces more than " +
                        std::to_string(GROUPING_LIMIT) + " deep",
                    span);
}

// The mark of an unapplied operator is the placeholder operand that unapplied_op puts in: a Named
// verb spelled ⍺⍺. The two functions must agree on that spelling.
bool is_unapplied(const verb::form::UserDerived& u) {
  if (!u.alpha.is_func()) return false;
  const auto* n = u.alpha.verb()->as<verb::form::Named>();
  return n && n->name == "⍺⍺";
}

verb::Verb late_operator(const std::string& name, const verb::Verb& op) {
  // Only the template and the spelling are set. The fields left alone are the ones late_entry
  // tests to recognise such an entry, so setting one of them here would stop substitute_names from
  // making an operator token of it.
  verb::Deferred rec;
  rec.tmpl = op;
  rec.spelling = name;
  return verb::Verb(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))});
}

verb::Verb by_name_entry(const std::string& name, const verb::Verb& v) {
  if (unapplied(v)) return late_operator(name, v);
  // The niladic flag is worked out now and kept in the Named verb, so is_niladic_def gives the
  // same answer for the entry as for the verb itself.
  return verb::Verb(verb::form::Named{name, is_niladic_def(v)});
}

verb::Verb unapplied_op(std::shared_ptr<const verb::OpDef> def, bool right_operand) {
  std::optional<verb::Operand> omega;
  // Whether ⍵⍵ is present records that the operator takes a right operand; substitute_names reads
  // it back with `omega.has_value()`.
  if (right_operand) omega = verb::Operand::func(verb::Verb(verb::form::Named{"⍵⍵"}));
  return verb::Verb(
      verb::form::UserDerived{std::move(def), verb::Operand::func(verb::Verb(verb::form::Named{"⍺⍺"})), omega});
}

bool assigned_at(const Tokens& ts, std::size_t k) {
  std::size_t j = k + 1;
  if (j < ts.size() && ts[j].is(Kind::Assign)) return true;
  while (j < ts.size() && ts[j].is(Kind::Name)) ++j;
  // In `(a b)←x` with k at `a` (index 1), j moves past `b` to the `)` at 3 and finds the arrow at
  // 4. The walk back from k then has to meet the `(`. Both scans cross names only, so `(a 1)←x`
  // does not count.
  if (j + 1 >= ts.size() || !ts[j].is(Kind::RParen) || !ts[j + 1].is(Kind::Assign)) return false;
  std::size_t i = k;
  while (i > 0 && ts[i - 1].is(Kind::Name)) --i;
  return i > 0 && ts[i - 1].is(Kind::LParen);
}

void forget_arrays(const Tokens& ts, Names& names) {
  std::size_t braces = 0;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    if (ts[k].is(Kind::LBrace)) ++braces;
    else if (ts[k].is(Kind::RBrace) && braces > 0) --braces;
    // Names inside braces are passed over, because what a dfn assigns there is its own local and
    // leaves the outer table's entry valid.
    if (braces == 0 && ts[k].is(Kind::Name) && assigned_at(ts, k)) names.erase(ts[k].text_value());
  }
}

void substitute_names(Tokens& ts, const Names& names) {
  // A dfn's body is read against its own table when the dfn is compiled: a name it assigns
  // there stands for the local, not the global of the same name.
  std::size_t braces = 0;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    Token& t = ts[k];
    if (t.is(Kind::LBrace)) ++braces;
    else if (t.is(Kind::RBrace) && braces > 0) --braces;
    if (braces > 0) continue;
    // A target has to stay a Name token: both function assignment in parse_statement and
    // `assignment` look for a Name left of the arrow.
    if (!t.is(Kind::Name) || assigned_at(ts, k)) continue;
    const auto it = names.find(t.text_value());
    if (it == names.end()) continue;
    const verb::Verb& v = it->second;
    // This test comes first because a late entry is a Deferred verb, which `unapplied` does not
    // recognise; without it the operator would end up as a plain function token.
    if (auto late = late_entry(v)) {
      t = Token::dfn_op(late->second->def, late->second->omega.has_value(), t.span);
      // The token keeps the name beside the definition, so that what the operator derives can
      // still be tied to the name.
      t.late = std::make_shared<const std::string>(std::move(late->first));
    } else if (const auto* u = unapplied(v)) t = Token::dfn_op(u->def, u->omega.has_value(), t.span);
    else if (is_niladic_def(v)) t = Token::niladic(v, t.span);
    else t = Token::function(v, t.span);
  }
}

Result<std::size_t> match_lparen(const Tokens& ts, std::size_t first, std::size_t close) {
  std::size_t depth = 0;
  // The scan starts just left of `close` and includes `first`. In `(a)(b)` with `close` at 5 it
  // passes `b` and returns 3, the nearest `(` at depth 0. Other bracket kinds are not counted.
  for (std::size_t k = close; k-- > first;) {
    if (ts[k].is(Kind::RParen)) ++depth;
    else if (ts[k].is(Kind::LParen)) {
      if (depth == 0) return k;
      --depth;
    }
  }
  return parse_error("unmatched )", ts[close].span);
}

// Works as match_lparen does but counts square brackets only, so parentheses inside an index do
// not affect the depth.
Result<std::size_t> match_lbracket(const Tokens& ts, std::size_t first, std::size_t close) {
  std::size_t depth = 0;
  for (std::size_t k = close; k-- > first;) {
    if (ts[k].is(Kind::RBracket)) ++depth;
    else if (ts[k].is(Kind::LBracket)) {
      if (depth == 0) return k;
      --depth;
    }
  }
  return parse_error("unmatched ]", ts[close].span);
}

void push_items(std::vector<Expr>& items, Expr item, const Token& first_token) {
  // The test is on the item's first token, so a bare `1 2` is spread into two items, while `(1 2)`
  // begins with a parenthesis and stays a single item.
  if (first_token.is(Kind::Number) && first_token.array().rank() >= 1) {
    const Array& a = first_token.array();
    // The numbers go in last to first, as `items` is collected from right to left: `1 2 3` adds 3,
    // then 2, then 1.
    for (std::uint64_t i = a.count(); i-- > 0;)
      items.push_back(Expr::constant(Array(Shape{}, a.data.slice(i, i + 1)), first_token.span));
    return;
  }
  items.push_back(std::move(item));
}

Expr build_strand(std::vector<Expr> items, Span span) {
  // `items` must not be empty. For `a b c` it holds c, b, a: the seed wraps c, then the step puts
  // b and then a in front, which restores the written order.
  Expr acc = Expr::monad(strand_seed(), std::move(items.front()), span);
  const verb::Verb step = strand_step();
  for (std::size_t k = 1; k < items.size(); ++k) acc = Expr::dyad(step, std::move(items[k]), std::move(acc), span);
  return acc;
}

Result<Parsed> strand_onto(Expr last, const Tokens& ts, std::size_t first, std::size_t end, std::uint64_t range_end,
                           const rules::Rules& rules) {
  std::vector<Expr> items;
  // `last` goes in directly and not through push_items, so an assignment stays one item even when
  // its value is a vector. In `a b←3 4` the strand has two items: `a` and the assignment to `b`.
  items.push_back(std::move(last));
  std::size_t p = end;
  while (p > first && is_value_end(ts[p - 1].kind)) {
    auto item = parse_primary(ts, first, p, ts[p - 1].span, rules);
    if (!item) return item;
    push_items(items, std::move(item->expr), ts[item->first]);
    p = item->first;
  }
  return Parsed{build_strand(std::move(items), from_to(ts[p].span.start, range_end)), p};
}

Result<Parsed> parse_operand(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules) {
  auto prim = parse_primary(ts, first, end, span, rules);
  if (!prim) return prim;
  std::size_t p = prim->first;
  // A lone primary is returned as it is, so a literal such as `1 2 3` stays one constant and is
  // split into items only when another value stands beside it.
  if (p == first || !is_value_end(ts[p - 1].kind)) return prim;
  std::vector<Expr> items;
  push_items(items, std::move(prim->expr), ts[p]);
  while (p > first && is_value_end(ts[p - 1].kind)) {
    auto item = parse_primary(ts, first, p, ts[p - 1].span, rules);
    if (!item) return item;
    push_items(items, std::move(item->expr), ts[item->first]);
    p = item->first;
  }
  return Parsed{build_strand(std::move(items), from_to(ts[p].span.start, ts[end - 1].span.end)), p};
}

Result<Parsed> parse_primary(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules) {
  if (end <= first) return parse_error("empty parentheses", span);
  const std::size_t k = end - 1;
  const Token& t = ts[k];
  const auto err = [&](std::string msg) -> Result<Parsed> { return parse_error(std::move(msg), t.span); };
  switch (t.kind) {
    case Kind::Text:
    case Kind::Number:
      return Parsed{Expr::constant(t.array(), t.span), k};
    case Kind::Hole:
      return Parsed{Expr::param(t.hole_index(), t.span), k};
    case Kind::Name:
      return Parsed{Expr::name(t.text_value(), t.span), k};
    case Kind::Function:
      // A function can be the last token for two reasons: it is being assigned inside a larger
      // sentence, or its right argument is absent. The token to its left tells which, and the span
      // starts at the assignment's target if the range holds one.
      if (k >= first + 1 && ts[k - 1].is(Kind::Assign)) {
        const std::uint64_t start = k >= first + 2 ? ts[k - 2].span.start : ts[k - 1].span.start;
        return std::unexpected(Error::not_yet(
            rules.trains ? "naming a function inside a larger sentence" : "function assignment (F←+/)",
            from_to(start, t.span.end)));
      }
      return err("missing right argument");
    // Callers must run fold_operators first, so an operator arriving here is an internal error and
    // not one of the program's.
    case Kind::Operator:
      return fail(ErrorKind::Internal, "operator survived folding");
    case Kind::Assign:
      return err("← needs a value on its right");
    case Kind::Quad:
      return Parsed{ir::ex::Input{t.byte == 0, t.span}, k};
    case Kind::LParen:
      return err("unmatched (");
    case Kind::RParen: {
      auto open = match_lparen(ts, first, k);
      if (!open) return std::unexpected(std::move(open.error()));
      // For `()` the inner range is empty, and the joined span of both parentheses is what
      // parse_range then reports.
      auto inner = parse_range(ts, *open + 1, k, join(ts[*open].span, t.span), rules);
      if (!inner) return std::unexpected(std::move(inner.error()));
      return Parsed{std::move(*inner), *open};
    }
    case Kind::LBracket:
      return err("unmatched [");
    case Kind::RBracket:
      return bracket_index(ts, first, end, span, rules);
    case Kind::Semicolon:
      return err("; is only meaningful inside index brackets");
    case Kind::LBrace:
    case Kind::RBrace:
      return err("unmatched {");
    case Kind::Break:
      return fail(ErrorKind::Internal, "a statement break survived folding");
    case Kind::Colon:
      return err(": is only meaningful in a dfn guard");
    case Kind::Branch:
      return err(BRANCH_MESSAGE);
    case Kind::CondThen:
    case Kind::CondIf:
    case Kind::CondElse:
      return err("→→, ←→ and ←← mark a conditional, and this one is not whole");
    case Kind::Niladic:
      // A niladic function is made a value by applying it to an empty integer array, which stands
      // in for the argument it does not take.
      return Parsed{Expr::monad(t.verb(), Expr::constant(Array::empty(DataKind::I64), t.span), t.span), k};
    case Kind::DfnOp:
      return err("this dfn mentions ⍺⍺ or ⍵⍵, so it is an operator and needs a function operand");
    case Kind::Del:
      return err("∇ opens a definition; it is not a value");
    case Kind::Control:
      return err(":" + t.text_value() + " is only meaningful inside a ∇ definition");
    case Kind::Fx:
      return std::unexpected(Error::not_yet("⎕FX inside another definition", t.span));
  }
  return fail(ErrorKind::Internal, "an unknown token kind reached the parser");
}

Result<Expr> parse_range(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules) {
  if (end <= first) return parse_error("empty parentheses", span);
  const std::uint64_t range_end = ts[end - 1].span.end;
  auto right = parse_operand(ts, first, end, span, rules);
  if (!right) return std::unexpected(std::move(right.error()));
  Expr cur = std::move(right->expr);
  std::size_t p = right->first;
  // In `2×3+4` the first operand is 4. The loop then meets `+` with 3 on its left and builds 3+4,
  // then `×` with 2 on its left and builds 2×(3+4). Every turn moves p left, so the loop ends.
  while (p > first) {
    const Token& t = ts[p - 1];
    if (t.is(Kind::Function)) {
      // A function is dyadic exactly when a value ends right before it. The comparison with
      // `first` comes before the lookup, so a token outside the range, such as one before an
      // enclosing parenthesis, is not taken as a left argument.
      if (p - 1 > first && is_value_end(ts[p - 2].kind)) {
        auto left = parse_operand(ts, first, p - 1, span, rules);
        if (!left) return std::unexpected(std::move(left.error()));
        cur = Expr::dyad(t.verb(), std::move(left->expr), std::move(cur),
                         from_to(ts[left->first].span.start, range_end));
        p = left->first;
      } else {
        cur = Expr::monad(t.verb(), std::move(cur), from_to(t.span.start, range_end));
        p = p - 1;
      }
    } else if (t.is(Kind::Assign)) {
      auto a = assignment(ts, first, p - 1, std::move(cur), range_end, rules);
      if (!a) return std::unexpected(std::move(a.error()));
      if (a->first == first) return std::move(a->expr);
      // A value right before the target makes the assignment the last item of a strand, and that
      // strand becomes the right argument for whatever stands further left.
      if (is_value_end(ts[a->first - 1].kind)) {
        auto s = strand_onto(std::move(a->expr), ts, first, a->first, range_end, rules);
        if (!s) return std::unexpected(std::move(s.error()));
        cur = std::move(s->expr);
        p = s->first;
      } else {
        cur = std::move(a->expr);
        p = a->first;
      }
    } else {
      return parse_error("syntax error", from_to(ts[first].span.start, t.span.end));
    }
  }
  return cur;
}

Result<Expr> parse_prepared(const Tokens& tokens, Span span, const rules::Rules& rules) {
  // This must come before the folding passes, which recurse into groups. They then work on a copy,
  // as they rewrite the tokens and the caller's list is const.
  if (auto r = check_grouping(tokens); !r) return std::unexpected(std::move(r.error()));
  Tokens ts = tokens;
  if (auto r = fold_operators(ts, rules); !r) return std::unexpected(std::move(r.error()));
  if (auto r = fold_axes(ts, rules); !r) return std::unexpected(std::move(r.error()));
  if (ts.empty()) return parse_error("this needs an expression", span);
  return parse_range(ts, 0, ts.size(), join(ts.front().span, ts.back().span), rules);
}

Result<std::optional<Expr>> parse_statement(Tokens ts, const rules::Rules& rules, Names& names, bool in_definition) {
  using R = Result<std::optional<Expr>>;
  for (const Token& t : ts)
    if (t.is(Kind::Fx)) return std::unexpected(Error::not_yet("⎕FX inside another definition", t.span));
  if (auto r = check_grouping(ts); !r) return std::unexpected(std::move(r.error()));
  // Substitution precedes fold_dfns and the test below, so in `G←F` with F a known function the
  // third token is already a Function and the statement defines G.
  if (!ts.empty() && !names.empty()) substitute_names(ts, names);
  if (auto r = fold_dfns(ts, rules, names); !r) return std::unexpected(std::move(r.error()));

  // F←f: a function assignment.
  if (ts.size() == 3 && ts[0].is(Kind::Name) && ts[1].is(Kind::Assign) &&
      (ts[2].is(Kind::Function) || ts[2].is(Kind::DfnOp))) {
    verb::Verb v = ts[2].is(Kind::Function) ? ts[2].verb() : unapplied_op(ts[2].dfn_op_def(), ts[2].byte == 1);
    const std::string& name = ts[0].text_value();
    // The table takes its copy before `v` is moved into the node. Inside a definition the entry
    // refers to the name instead of holding the verb, since a later run of the body may give the
    // name something else.
    names.insert_or_assign(name, in_definition ? by_name_entry(name, v) : v);
    return R(ir::ex::VerbDef{name, std::move(v), join(ts[0].span, ts[2].span)});
  }

  // (op): a parenthesised operator stands for the operator.
  for (std::size_t k = 0; k + 2 < ts.size(); ++k) {
    if (ts[k].is(Kind::LParen) && ts[k + 1].is(Kind::Operator) && ts[k + 2].is(Kind::RParen)) {
      Token op = ts[k + 1];
      op.span = join(ts[k].span, ts[k + 2].span);
      ts.erase(ts.begin() + std::ptrdiff_t(k), ts.begin() + std::ptrdiff_t(k + 3));
      ts.insert(ts.begin() + std::ptrdiff_t(k), std::move(op));
    }
  }
  if (auto r = fold_operators(ts, rules); !r) return std::unexpected(std::move(r.error()));
  if (auto r = fold_axes(ts, rules); !r) return std::unexpected(std::move(r.error()));
  // Returning here also protects the calls to front() and back() below, which need at least one
  // token.
  if (ts.empty()) return R(std::nullopt);

  if (ts.size() >= 2 && ts[0].is(Kind::Name) && ts[1].is(Kind::Assign)) {
    auto train = tine_run(ts, 2, ts.size(), rules);
    if (!train) return std::unexpected(std::move(train.error()));
    // No train means the right side is an ordinary value, so `a←1+2` falls through to parse_range
    // and becomes an Assign. A train defines a function and is entered in the table by the same
    // rule as above.
    if (*train) {
      const std::string& name = ts[0].text_value();
      names.insert_or_assign(name, in_definition ? by_name_entry(name, **train) : **train);
      return R(ir::ex::VerbDef{name, std::move(**train), join(ts.front().span, ts.back().span)});
    }
  }
  // This loop and the next look at every token before the parse starts. Within parse_range a stray
  // control word or → that is not the last token of a value would get only the general syntax
  // error.
  for (const Token& t : ts)
    if (t.is(Kind::Control)) return parse_error(":" + t.text_value() + " has no matching opening word", t.span);
  for (const Token& t : ts)
    if (t.is(Kind::Branch)) return parse_error(BRANCH_MESSAGE, t.span);
  auto e = parse_range(ts, 0, ts.size(), join(ts.front().span, ts.back().span), rules);
  if (!e) return std::unexpected(std::move(e.error()));
  return R(std::move(*e));
}

}  // namespace vorn::frontend::apl
