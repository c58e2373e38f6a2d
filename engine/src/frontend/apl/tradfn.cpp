#include <algorithm>

#include "frontend/apl/defs.hpp"
#include "frontend/apl/lines.hpp"

namespace vorn::frontend::apl {

namespace {

using ir::Expr;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

bool opens_group(Kind k) { return k == Kind::LParen || k == Kind::LBracket || k == Kind::LBrace; }
bool closes_group(Kind k) { return k == Kind::RParen || k == Kind::RBracket || k == Kind::RBrace; }

Result<std::optional<Expr>> body_statement(Tokens ts, const rules::Rules& rules, Names& names) {
  auto e = parse_statement(ts, rules, names, true);
  if (e) learn_executed(ts, rules, names);
  return e;
}

}  // namespace

Result<Header> parse_header(const Tokens& ts, Span fallback) {
  Header h;
  std::size_t k = 0;
  if (ts.size() >= 2 && ts[0].is(Kind::Name) && ts[1].is(Kind::Assign)) {
    h.result = ts[0].text_value();
    k = 2;
  }
  std::vector<std::string> words;
  bool in_locals = false;
  while (k < ts.size()) {
    const Token& t = ts[k];
    if (t.is(Kind::Name)) {
      (in_locals ? h.locals : words).push_back(t.text_value());
      ++k;
    } else if (t.is(Kind::LBracket)) {
      if (k + 2 >= ts.size() || !ts[k + 1].is(Kind::Name) || !ts[k + 2].is(Kind::RBracket))
        return parse_error("a ∇ header's [X] names one axis", t.span);
      if (h.axis) return parse_error("a ∇ header names one axis at most", t.span);
      h.axis = ts[k + 1].text_value();
      k += 3;
    } else if (t.is(Kind::Semicolon)) {
      in_locals = true;
      ++k;
    } else {
      return parse_error("this is not a ∇ definition header", t.span);
    }
  }
  switch (words.size()) {
    case 1:
      h.name = words[0];
      h.right = "(no argument)";
      break;
    case 2:
      h.name = words[0];
      h.right = words[1];
      break;
    case 3:
      h.left = words[0];
      h.name = words[1];
      h.right = words[2];
      break;
    default:
      return parse_error("a ∇ definition header names a function and its arguments", fallback);
  }
  return h;
}

Result<AplItem> to_item(Tokens ts, const rules::Rules& rules, Names& names, std::optional<std::string>& label) {
  if (ts.size() >= 2 && ts[0].is(Kind::Name) && ts[1].is(Kind::Colon)) {
    label = ts[0].text_value();
    ts.erase(ts.begin(), ts.begin() + 2);
  }
  // A line of only a label branches nowhere; it keeps its line number.
  if (ts.empty())
    return AplItem{Expr::control(ir::ctl::Branch{Expr::constant(Array::empty(DataKind::I64))}, Span{})};

  const Token first = ts.front();
  if (first.is(Kind::Branch)) {
    auto target = body_statement(Tokens(ts.begin() + 1, ts.end()), rules, names);
    if (!target) return std::unexpected(std::move(target.error()));
    if (!*target) return parse_error("→ needs a line to branch to", first.span);
    const Span span = join(first.span, (*target)->span());
    return AplItem{Expr::control(ir::ctl::Branch{std::move(**target)}, span)};
  }
  if (first.is(Kind::Control))
    return AplItem{AplItem::Word{first.text_value(), Tokens(ts.begin() + 1, ts.end()), first.span}};

  // s→c: branch s lines on when c holds.
  std::ptrdiff_t depth = opens_group(first.kind) ? 1 : closes_group(first.kind) ? -1 : 0;
  for (std::size_t k = 1; k < ts.size(); ++k) {
    const Kind kind = ts[k].kind;
    if (kind == Kind::Branch && depth == 0) {
      const Span arrow = ts[k].span;
      auto by = body_statement(Tokens(ts.begin(), ts.begin() + std::ptrdiff_t(k)), rules, names);
      if (!by) return std::unexpected(std::move(by.error()));
      if (!*by) return parse_error("→ needs a line count on its left", arrow);
      auto test = body_statement(Tokens(ts.begin() + std::ptrdiff_t(k) + 1, ts.end()), rules, names);
      if (!test) return std::unexpected(std::move(test.error()));
      if (!*test) return parse_error("→ needs a condition on its right", arrow);
      const Span span = join((*by)->span(), (*test)->span());
      return AplItem{Expr::control(ir::ctl::BranchBy{std::move(**by), std::move(**test)}, span)};
    }
    if (opens_group(kind)) ++depth;
    else if (closes_group(kind)) --depth;
  }
  auto e = body_statement(std::move(ts), rules, names);
  if (!e) return std::unexpected(std::move(e.error()));
  if (!*e) return parse_error("this line has no sentence", first.span);
  return AplItem{std::move(**e)};
}

verb::Verb defined_function(const Header& h) {
  return verb::Verb(verb::form::Named{h.name, !h.left && h.right == "(no argument)"});
}

Result<Expr> build_tradfn(const Tokens& header, const Lines& body, Span span, const rules::Rules& rules, Names& names,
                          std::vector<std::string> texts) {
  auto h = parse_header(header, span);
  if (!h) return std::unexpected(std::move(h.error()));
  Names own = names;
  own.insert_or_assign(h->name, defined_function(*h));

  // A dfn written in the body sees the definition's names, as it sees an enclosing dfn's.
  const std::uint64_t id = next_body_id();
  const InBody in(id);
  AplCursor c;
  c.rules = rules;
  std::vector<std::uint64_t> numbers;  // the line each item starts on
  std::vector<std::pair<std::string, std::uint64_t>> labels;
  for (std::size_t i = 0; i < body.size();) {
    const std::uint64_t line = i + 1;
    const bool conditional =
        std::any_of(body[i].begin(), body[i].end(), [](const Token& t) { return t.is(Kind::CondThen); });
    if (conditional) {
      auto e = parse_conditional(body, i, rules, own);
      if (!e) return std::unexpected(std::move(e.error()));
      c.items.push_back(AplItem{std::move(*e)});
    } else {
      std::optional<std::string> label;
      auto item = to_item(body[i], rules, own, label);
      if (!item) return std::unexpected(std::move(item.error()));
      if (label) labels.emplace_back(std::move(*label), line);
      c.items.push_back(std::move(*item));
      ++i;
    }
    numbers.push_back(line);
  }

  c.names = own;
  std::vector<std::size_t> starts;
  auto statements = parse_apl_block_from(c, {}, starts);
  if (!statements) return std::unexpected(std::move(statements.error()));
  if (!c.at_end()) {
    const AplItem::Word* w = c.items[c.position].word();
    return parse_error(":" + (w ? w->word : std::string("End")) + " has no matching opening word",
                       c.items[c.position].span());
  }

  std::vector<std::string> scope = h->locals;
  std::vector<std::pair<std::string, verb::Verb>> globals;
  if (h->result) scope.push_back(*h->result);
  if (h->left) scope.push_back(*h->left);
  if (h->axis) scope.push_back(*h->axis);
  scope.push_back(h->right);
  for (Expr& s : *statements) set_scopes(s, scope);

  auto def = std::make_shared<ir::ExplicitDef>();
  def->name = "∇" + h->name;
  def->left = h->left;
  def->right = h->right;
  def->result = h->result;
  def->axis = h->axis;
  def->locals = h->locals;
  // Functions named by header locals are the call's own; executed text may name any of them.
  std::vector<std::string> named;
  std::vector<const verb::Verb*> named_verbs;
  defined_functions(*statements, named, &named_verbs);
  // A function the body gives a name it does not localise is the program's, read by name where
  // the program applies it after the definition.
  for (std::size_t k = 0; k < named.size(); ++k)
    if (std::find(scope.begin(), scope.end(), named[k]) == scope.end() && !names.contains(named[k]))
      globals.emplace_back(named[k], by_name_entry(named[k], *named_verbs[k]));
  const bool executes = std::any_of(texts.begin(), texts.end(),
                                    [](const std::string& t) { return t.find("\u234E") != std::string::npos; });
  for (const std::string& n : h->locals)
    if (executes || std::find(named.begin(), named.end(), n) != named.end()) def->local_verbs.push_back(n);
  def->pure = std::all_of(statements->begin(), statements->end(), is_pure_stmt);
  def->body = std::move(*statements);
  def->labels = std::move(labels);
  for (std::size_t s : starts) def->lines.push_back(numbers[s]);
  def->source = std::move(texts);
  def->id = id;
  ir::number_locals(*def);
  verb::Verb v(verb::form::Explicit{std::move(def)});
  names.insert_or_assign(h->name, v);
  for (auto& [n, entry] : globals) names.try_emplace(n, std::move(entry));
  return Expr(ir::ex::VerbDef{h->name, std::move(v), span});
}

}  // namespace vorn::frontend::apl
