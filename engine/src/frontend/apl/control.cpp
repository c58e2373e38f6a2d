#include <algorithm>

#include "frontend/apl/defs.hpp"
#include "frontend/apl/lines.hpp"
#include "frontend/apl/passes.hpp"

namespace vorn::frontend::apl {

namespace {

using ir::Block;
using ir::Expr;

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

Block one(Expr e) {
  Block b;
  b.push_back(std::move(e));
  return b;
}

Expr boolean(bool v) { return Expr::constant(Array::scalar_bool(v)); }

// Runs that other passes cut out see the body's function names and dfns, as statements do.
Result<Expr> prepared(Tokens ts, Span span, const AplCursor& c) {
  if (!c.names.empty()) substitute_names(ts, c.names);
  if (auto r = fold_dfns(ts, c.rules, c.names); !r) return std::unexpected(std::move(r.error()));
  return parse_prepared(ts, ts.empty() ? span : join(ts.front().span, ts.back().span), c.rules);
}

// The condition on a control word's line.
Result<Expr> condition(const Tokens& ts, Span word, const AplCursor& c) {
  if (ts.empty()) return parse_error("this control word needs a condition", word);
  if (ts.front().is(Kind::Control)) return parse_error("unexpected :" + ts.front().text_value(), ts.front().span);
  return prepared(ts, word, c);
}

// The condition extended by the :AndIf and :OrIf lines that follow it; each is tested only when
// it can still change the answer.
Result<Expr> continued_condition(AplCursor& c, Expr cond) {
  while (!c.at_end() && (c.items[c.position].is_word("AndIf") || c.items[c.position].is_word("OrIf"))) {
    const AplItem::Word& w = *c.items[c.position].word();
    const bool and_if = w.word == "AndIf";
    ++c.position;
    auto next = condition(w.tokens, w.span, c);
    if (!next) return next;
    const Span span = join(cond.span(), w.span);
    ir::Branch arm;
    arm.test = one(std::move(cond));
    arm.body = one(and_if ? std::move(*next) : boolean(true));
    ir::ctl::If i;
    i.arms.push_back(std::move(arm));
    i.otherwise = one(and_if ? boolean(false) : std::move(*next));
    cond = Expr::control(std::move(i), span);
  }
  return cond;
}

struct ForHeader {
  std::vector<std::string> names;
  Expr source;
};

Result<ForHeader> for_header(const Tokens& ts, Span word, const AplCursor& c) {
  const auto in = std::find_if(ts.begin(), ts.end(),
                               [](const Token& t) { return t.is(Kind::Control) && t.text_value() == "In"; });
  if (in == ts.end()) return parse_error(":For needs an :In", word);
  if (in == ts.begin()) return parse_error(":For needs a name to bind", word);
  std::vector<std::string> names;
  for (auto t = ts.begin(); t != in; ++t) {
    if (!t->is(Kind::Name)) return parse_error(":For binds names, one per item", t->span);
    names.push_back(t->text_value());
  }
  if (in + 1 == ts.end()) return parse_error(":In needs a value", word);
  auto source = prepared(Tokens(in + 1, ts.end()), word, c);
  if (!source) return std::unexpected(std::move(source.error()));
  return ForHeader{std::move(names), std::move(*source)};
}

// Raises the loop depth for one loop body.
struct InLoop {
  explicit InLoop(AplCursor& c) : c_(c) { ++c_.loop_depth; }
  InLoop(const InLoop&) = delete;
  InLoop& operator=(const InLoop&) = delete;
  ~InLoop() { --c_.loop_depth; }

 private:
  AplCursor& c_;
};

Result<Block> loop_body(AplCursor& c, const std::vector<std::string_view>& closing) {
  const InLoop in(c);
  return parse_apl_block(c, closing);
}

Result<ir::Control> parse_if(AplCursor& c, Tokens tokens, Span word) {
  ir::ctl::If out;
  for (;;) {
    auto cond = condition(tokens, word, c);
    if (!cond) return std::unexpected(std::move(cond.error()));
    auto test = continued_condition(c, std::move(*cond));
    if (!test) return std::unexpected(std::move(test.error()));
    auto body = parse_apl_block(c, {"ElseIf", "Else", "EndIf"});
    if (!body) return std::unexpected(std::move(body.error()));
    ir::Branch arm;
    arm.test = one(std::move(*test));
    arm.body = std::move(*body);
    out.arms.push_back(std::move(arm));
    if (c.at_end()) break;
    const AplItem& next = c.items[c.position];
    if (next.is_word("ElseIf")) {
      tokens = next.word()->tokens;
      word = next.word()->span;
      ++c.position;
      continue;
    }
    if (next.is_word("Else")) {
      ++c.position;
      auto otherwise = parse_apl_block(c, {"EndIf"});
      if (!otherwise) return std::unexpected(std::move(otherwise.error()));
      out.otherwise = std::move(*otherwise);
    }
    break;
  }
  if (auto r = c.close("EndIf"); !r) return std::unexpected(std::move(r.error()));
  return ir::Control(std::move(out));
}

Result<ir::Control> parse_while(AplCursor& c, const Tokens& tokens, Span word) {
  auto cond = condition(tokens, word, c);
  if (!cond) return std::unexpected(std::move(cond.error()));
  auto test = continued_condition(c, std::move(*cond));
  if (!test) return std::unexpected(std::move(test.error()));
  auto body = loop_body(c, {"EndWhile"});
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto r = c.close("EndWhile"); !r) return std::unexpected(std::move(r.error()));
  return ir::Control(ir::ctl::While{one(std::move(*test)), std::move(*body), false, false});
}

Result<ir::Control> parse_repeat(AplCursor& c, const Tokens& tokens, Span word) {
  if (!tokens.empty()) return parse_error(":Repeat takes no condition", word);
  auto body = loop_body(c, {"Until"});
  if (!body) return std::unexpected(std::move(body.error()));
  if (c.at_end() || !c.items[c.position].word()) return parse_error("this :Repeat needs an :Until", c.last_span());
  const AplItem::Word& until = *c.items[c.position].word();
  auto cond = condition(until.tokens, until.span, c);
  if (!cond) return std::unexpected(std::move(cond.error()));
  ++c.position;
  auto test = continued_condition(c, std::move(*cond));
  if (!test) return std::unexpected(std::move(test.error()));
  return ir::Control(ir::ctl::While{one(std::move(*test)), std::move(*body), true, true});
}

Result<ir::Control> parse_for(AplCursor& c, const Tokens& tokens, Span word) {
  auto header = for_header(tokens, word, c);
  if (!header) return std::unexpected(std::move(header.error()));
  auto body = loop_body(c, {"EndFor"});
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto r = c.close("EndFor"); !r) return std::unexpected(std::move(r.error()));
  return ir::Control(ir::ctl::For{std::move(header->names), std::move(header->source), std::move(*body)});
}

Result<ir::Control> parse_select(AplCursor& c, const Tokens& tokens, Span word) {
  auto subject = condition(tokens, word, c);
  if (!subject) return std::unexpected(std::move(subject.error()));
  ir::ctl::Select out{std::move(*subject), {}};
  while (!c.at_end() && (c.items[c.position].is_word("Case") || c.items[c.position].is_word("CaseList"))) {
    const AplItem::Word& w = *c.items[c.position].word();
    const bool list = w.word == "CaseList";
    auto value = condition(w.tokens, w.span, c);
    if (!value) return std::unexpected(std::move(value.error()));
    ++c.position;
    auto body = parse_apl_block(c, {"Case", "CaseList", "Else", "EndSelect"});
    if (!body) return std::unexpected(std::move(body.error()));
    ir::Branch k;
    k.test = one(std::move(*value));
    k.body = std::move(*body);
    k.list = list;
    out.cases.push_back(std::move(k));
  }
  if (!c.at_end() && c.items[c.position].is_word("Else")) {
    ++c.position;
    auto body = parse_apl_block(c, {"EndSelect"});
    if (!body) return std::unexpected(std::move(body.error()));
    ir::Branch k;
    k.body = std::move(*body);
    out.cases.push_back(std::move(k));
  }
  if (auto r = c.close("EndSelect"); !r) return std::unexpected(std::move(r.error()));
  return ir::Control(std::move(out));
}

}  // namespace

Span AplCursor::last_span() const {
  if (items.empty()) return Span{};
  return items[position == 0 ? 0 : std::min(position, items.size()) - 1].span();
}

Result<void> AplCursor::close(std::string_view word) {
  if (!at_end()) {
    const AplItem& item = items[position];
    if (item.is_word(word) || item.is_word("End")) {
      ++position;
      return {};
    }
    if (const AplItem::Word* w = item.word())
      return parse_error("expected :" + std::string(word) + " here, not :" + w->word, w->span);
  }
  return parse_error("this block needs a :" + std::string(word), last_span());
}

Result<Block> parse_apl_block_from(AplCursor& c, const std::vector<std::string_view>& closing,
                                   std::vector<std::size_t>& starts) {
  Block out;
  while (!c.at_end()) {
    const AplItem& item = c.items[c.position];
    if (const AplItem::Word* w = item.word()) {
      if (w->word == "End" || std::find(closing.begin(), closing.end(), w->word) != closing.end()) break;
      starts.push_back(c.position);
      auto e = parse_apl_control(c);
      if (!e) return std::unexpected(std::move(e.error()));
      out.push_back(std::move(*e));
    } else {
      starts.push_back(c.position);
      out.push_back(*item.statement());
      ++c.position;
    }
  }
  return out;
}

Result<Block> parse_apl_block(AplCursor& c, const std::vector<std::string_view>& closing) {
  std::vector<std::size_t> starts;
  return parse_apl_block_from(c, closing, starts);
}

Result<Expr> parse_apl_control(AplCursor& c) {
  if (c.at_end() || !c.items[c.position].word()) return fail(ErrorKind::Internal, "expected a control word");
  const AplItem::Word w = *c.items[c.position].word();
  ++c.position;
  Result<ir::Control> built = [&]() -> Result<ir::Control> {
    if (w.word == "If") return parse_if(c, w.tokens, w.span);
    if (w.word == "While") return parse_while(c, w.tokens, w.span);
    if (w.word == "Repeat") return parse_repeat(c, w.tokens, w.span);
    if (w.word == "For") return parse_for(c, w.tokens, w.span);
    if (w.word == "Select") return parse_select(c, w.tokens, w.span);
    if (w.word == "Leave" || w.word == "Continue") {
      if (c.loop_depth == 0 && c.rules.control_strictness == rules::ControlStrictness::Strict)
        return parse_error(":" + w.word + " belongs inside a loop", w.span);
      if (w.word == "Leave") return ir::Control(ir::ctl::Break{});
      return ir::Control(ir::ctl::Continue{});
    }
    if (w.word == "Return") return ir::Control(ir::ctl::Return{});
    return parse_error(":" + w.word + " has no matching opening word", w.span);
  }();
  if (!built) return std::unexpected(std::move(built.error()));
  return Expr::control(std::move(*built), join(w.span, c.last_span()));
}

Result<Expr> control_block(const Lines& lines, std::size_t first, std::size_t end, const rules::Rules& rules, Names& names) {
  AplCursor c;
  c.rules = rules;
  for (std::size_t k = first; k < end; ++k) {
    std::optional<std::string> label;  // a label outside a definition names nothing
    auto item = to_item(lines[k], rules, names, label);
    if (!item) return std::unexpected(std::move(item.error()));
    c.items.push_back(std::move(*item));
  }
  c.names = names;
  auto e = parse_apl_control(c);
  if (!e) return e;
  if (!c.at_end()) {
    const AplItem& left = c.items[c.position];
    if (const AplItem::Word* w = left.word())
      return parse_error(":" + w->word + " has no matching opening word", w->span);
    return fail(ErrorKind::Internal, "a control block left a statement behind", left.span());
  }
  return e;
}

}  // namespace vorn::frontend::apl
