#include "frontend/apl/defs.hpp"
#include "frontend/apl/passes.hpp"
#include "frontend/j/explicit.hpp"

namespace vorn::frontend::apl {

namespace {

using ir::Expr;

// Every compiled body takes an id; ids never repeat on one thread.
thread_local std::uint64_t NEXT_DFN_ID = 0;
// The ids of the bodies being compiled on this thread, outermost first.
thread_local std::vector<std::uint64_t> ENCLOSING;
// How many operator bodies are being compiled inside one another: each compiles four readings,
// so nesting multiplies the work by four per level.
thread_local std::size_t OPERATOR_NESTING = 0;
constexpr std::size_t OPERATOR_NESTING_LIMIT = 8;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

struct OperatorLevel {
  OperatorLevel() { ++OPERATOR_NESTING; }
  OperatorLevel(const OperatorLevel&) = delete;
  OperatorLevel& operator=(const OperatorLevel&) = delete;
  ~OperatorLevel() { --OPERATOR_NESTING; }
};

// What the body names outside its nested brace groups.
struct Mentions {
  bool alpha = false, alpha_alpha = false, omega_omega = false;
};

Mentions mentions(const Tokens& body) {
  Mentions m;
  std::size_t depth = 0;
  for (const Token& t : body) {
    if (t.is(Kind::LBrace)) ++depth;
    else if (t.is(Kind::RBrace)) depth = depth > 0 ? depth - 1 : 0;
    else if (depth == 0 && t.is(Kind::Name)) {
      const std::string& n = t.text_value();
      if (n == "⍺") m.alpha = true;
      else if (n == "⍺⍺") m.alpha_alpha = true;
      else if (n == "⍵⍵") m.omega_omega = true;
    }
  }
  return m;
}

// The statements of the body, cut at breaks outside nested brace groups. A ∇ there calls the
// dfn itself.
Result<std::vector<Tokens>> statements_of(const Tokens& body) {
  std::vector<Tokens> out(1);
  std::size_t depth = 0;
  for (std::size_t k = 0; k < body.size(); ++k) {
    const Token& t = body[k];
    if (t.is(Kind::LBrace)) ++depth;
    else if (t.is(Kind::RBrace)) depth = depth > 0 ? depth - 1 : 0;
    if (depth == 0 && t.is(Kind::Break)) {
      out.emplace_back();
      continue;
    }
    if (depth == 0 && t.is(Kind::Del)) {
      if (k + 1 < body.size() && body[k + 1].is(Kind::Del))
        return std::unexpected(Error::not_yet("∇∇ (an operator's reference to itself)", join(t.span, body[k + 1].span)));
      out.back().push_back(Token::function(verb::Verb(verb::form::SelfRef{}), t.span));
      continue;
    }
    out.back().push_back(t);
  }
  std::erase_if(out, [](const Tokens& s) { return s.empty(); });
  return out;
}

// The first `:` outside every group, if any.
std::optional<std::size_t> guard_colon(const Tokens& ts) {
  std::size_t depth = 0;
  for (std::size_t k = 0; k < ts.size(); ++k) {
    const Kind kind = ts[k].kind;
    if (kind == Kind::LParen || kind == Kind::LBracket || kind == Kind::LBrace) ++depth;
    else if (kind == Kind::RParen || kind == Kind::RBracket || kind == Kind::RBrace) depth = depth > 0 ? depth - 1 : 0;
    else if (kind == Kind::Colon && depth == 0) return k;
  }
  return std::nullopt;
}

Result<Expr> parsed_statement(const Tokens& ts, const rules::Rules& rules, Names& names) {
  const Span span = join(ts.front().span, ts.back().span);
  if (auto colon = guard_colon(ts)) {
    const Span at = ts[*colon].span;
    auto test = parse_statement(Tokens(ts.begin(), ts.begin() + std::ptrdiff_t(*colon)), rules, names, false);
    if (!test) return std::unexpected(std::move(test.error()));
    auto result = parse_statement(Tokens(ts.begin() + std::ptrdiff_t(*colon) + 1, ts.end()), rules, names, false);
    if (!result) return std::unexpected(std::move(result.error()));
    if (!*test || !*result) return parse_error("this needs an expression", at);
    ir::Block body;
    body.push_back(std::move(**result));
    body.push_back(Expr::control(ir::ctl::Return{}, span));
    ir::Block test_list;
    test_list.push_back(std::move(**test));
    return Expr::control(ir::ctl::Guard{std::move(test_list), std::move(body)}, span);
  }
  const bool default_left = ts.size() >= 2 && ts[0].is(Kind::Name) && ts[0].text_value() == "⍺" &&
                            ts[1].is(Kind::Assign);
  auto e = parse_statement(ts, rules, names, false);
  if (!e) return std::unexpected(std::move(e.error()));
  if (!*e) return parse_error("this needs an expression", ts.front().span);
  if (default_left) {
    if (rules.default_arg == rules::DefaultArg::Lazy)
      return std::unexpected(Error::not_yet("a lazy ⍺← default", ts[0].span));
    auto* a = std::get_if<ir::ex::Assign>(&(*e)->node);
    // A function given to ⍺ would silently take the place of the caller's left argument.
    if (!a) return parse_error("a default left argument is an array", join(ts[0].span, ts[1].span));
    a->scope = ir::Scope::LocalDefault;
  }
  return std::move(**e);
}

Result<Expr> statement(const Tokens& ts, const rules::Rules& rules, Names& names) {
  Result<Expr> e = parsed_statement(ts, rules, names);
  if (!e) return e;
  // From the next statement on, a name the body gave an array is its own array, whatever
  // function the same name denotes outside; one it gave a function is read by name, which
  // executed text may give another.
  if (const auto* vd = e->as<ir::ex::VerbDef>()) names.insert_or_assign(vd->name, by_name_entry(vd->name, vd->verb));
  else forget_arrays(ts, names);
  learn_executed(ts, rules, names);
  return e;
}

bool ends_result_search(const Expr& e) {
  return !(e.as<ir::ex::Assign>() || e.as<ir::ex::AssignMany>() || e.as<ir::ex::AmendIndex>() ||
           e.as<ir::ex::Control>() || e.as<ir::ex::PrintPass>() || e.as<ir::ex::VerbDef>() || e.as<ir::ex::ModDef>());
}

// One reading: `x` when ⍺⍺ is an array, `y` when ⍵⍵ is.
Result<verb::Verb> variant(const std::vector<Tokens>& statements, const Mentions& m, bool x, bool y, const rules::Rules& rules,
                           const Names& names) {
  // An operand name parses as a function in the readings where it is one.
  Names own = names;
  if (m.alpha_alpha && !x) own.insert_or_assign("⍺⍺", verb::Verb(verb::form::Named{"⍺⍺"}));
  if ((m.alpha_alpha || m.omega_omega) && !y) own.insert_or_assign("⍵⍵", verb::Verb(verb::form::Named{"⍵⍵"}));

  const std::uint64_t id = next_body_id();
  std::vector<std::uint64_t> enclosing = ENCLOSING;
  ir::Block body;
  {
    const InBody in(id);
    for (const Tokens& s : statements) {
      auto e = statement(s, rules, own);
      if (!e) return std::unexpected(std::move(e.error()));
      body.push_back(std::move(*e));
    }
  }
  if (rules.dfn_result == rules::DfnResult::FirstNonAssignment) {
    const auto first = std::find_if(body.begin(), body.end(), ends_result_search);
    if (first != body.end()) body.erase(first + 1, body.end());
  }

  auto def = std::make_shared<ir::ExplicitDef>();
  def->name = "{…}";
  if (m.alpha) def->left = "⍺";
  def->right = "⍵";
  def->spare_left = true;
  def->axis = "χ";
  def->enclosing = std::move(enclosing);
  def->id = id;
  def->pure = std::all_of(body.begin(), body.end(), is_pure_stmt);
  defined_functions(body, def->local_verbs);
  def->body = std::move(body);
  ir::number_locals(*def);
  return verb::Verb(verb::form::Explicit{std::move(def)});
}

}  // namespace

bool is_pure_stmt(const ir::Expr& stmt) { return j::block_is_pure(stmt); }

std::uint64_t next_body_id() { return NEXT_DFN_ID++; }

InBody::InBody(std::uint64_t id) { ENCLOSING.push_back(id); }

InBody::~InBody() {
  if (!ENCLOSING.empty()) ENCLOSING.pop_back();
}

Result<Dfn> build_dfn(const Tokens& body, const rules::Rules& rules, const Names& names) {
  const Mentions m = mentions(body);
  auto statements = statements_of(body);
  if (!statements) return std::unexpected(std::move(statements.error()));
  if (!m.alpha_alpha && !m.omega_omega) {
    auto v = variant(*statements, m, false, false, rules, names);
    if (!v) return std::unexpected(std::move(v.error()));
    return Dfn{std::move(*v), nullptr, false};
  }

  const Span first = body.empty() ? Span{} : body.front().span;
  if (OPERATOR_NESTING >= OPERATOR_NESTING_LIMIT)
    return std::unexpected(make_error(ErrorKind::Limit,
                                      "dfn operators nest more than " + std::to_string(OPERATOR_NESTING_LIMIT) +
                                          " deep inside one another",
                                      first));
  const OperatorLevel level;
  auto def = std::make_shared<verb::OpDef>();
  bool any = false;
  for (std::size_t i = 0; i < 4; ++i) {
    auto v = variant(*statements, m, (i & 1) != 0, (i & 2) != 0, rules, names);
    if (v) {
      def->readings[i] = std::move(*v);
      any = true;
    } else {
      // A limit is the whole operator's failure, not one reading's.
      if (v.error().kind == ErrorKind::Limit) return std::unexpected(std::move(v.error()));
      def->readings[i] = std::move(v.error().msg);
    }
  }
  if (!any) return parse_error(std::get<std::string>(def->readings[0]), first);
  return Dfn{std::nullopt, std::move(def), m.omega_omega};
}

Result<void> fold_dfns(Tokens& ts, const rules::Rules& rules, const Names& names) {
  for (;;) {
    const auto open = std::find_if(ts.begin(), ts.end(), [](const Token& t) { return t.is(Kind::LBrace); });
    if (open == ts.end()) return {};
    std::size_t depth = 1;
    auto close = open + 1;
    for (; close != ts.end(); ++close) {
      if (close->is(Kind::LBrace)) ++depth;
      else if (close->is(Kind::RBrace) && --depth == 0) break;
    }
    if (close == ts.end()) return parse_error("unmatched {", open->span);
    auto built = build_dfn(Tokens(open + 1, close), rules, names);
    if (!built) return std::unexpected(std::move(built.error()));
    const Span span = join(open->span, close->span);
    Token made = built->function ? Token::function(std::move(*built->function), span)
                                 : Token::dfn_op(std::move(built->op), built->omega, span);
    const auto at = ts.erase(open, close + 1);
    ts.insert(at, std::move(made));
  }
}

}  // namespace vorn::frontend::apl
