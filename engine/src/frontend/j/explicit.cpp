#include "frontend/j/explicit.hpp"

#include <algorithm>
#include <atomic>
#include <limits>

#include "frontend/j/collect.hpp"
#include "frontend/j/late.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/sentence.hpp"
#include "frontend/mod/nesting.hpp"
#include "ir/run.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

// Ids of definitions, unique in the process: a definition compiled on any thread, at any time,
// is told apart from every other on the stack of running ones.
std::atomic<std::uint64_t> NEXT_DEFINITION_ID{1};

std::uint64_t next_definition_id() { return NEXT_DEFINITION_ID.fetch_add(1, std::memory_order_relaxed); }

constexpr std::uint64_t UNRESOLVED = std::numeric_limits<std::uint64_t>::max();

std::unexpected<Error> parse_error(std::string msg, Span span) { return fail(ErrorKind::Parse, std::move(msg), span); }

std::unexpected<Error> unmatched(std::string_view word, Span span) {
  return parse_error("`" + std::string(word) + "` has no matching opening word", span);
}

bool is_one_of(std::string_view text, const std::vector<std::string_view>& words) {
  return std::find(words.begin(), words.end(), text) != words.end();
}

// A line that is the primitive `:` alone splits a body into its monad and its dyad.
bool is_split_line(const std::vector<Frag>& line) {
  if (line.size() != 1) return false;
  const auto* c = line[0].as<frag::Conj>();
  return c && c->mod.prim_spelling() == ":";
}

// The argument names are local nouns of the body.
void declare_argument(Names& names, const std::string& name) {
  names.locals.insert(name);
  names.nouns.insert(name);
  names.verbs.erase(name);
  names.constants.erase(name);
}

// The span from a control word to the last item consumed after it.
Span through_last(const Cursor& c, Span opening) {
  if (c.pos == 0) return opening;
  return Span{opening.start, std::max(opening.end, c.items[c.pos - 1].span().end)};
}

ir::Expr control_statement(ir::Control c, Span span) {
  return ir::Expr(ir::ex::Control{ir::Box<ir::Control>(std::move(c)), span});
}

Result<ir::Control> parse_if(Cursor& c, Names& names) {
  ir::ctl::If out;
  for (;;) {
    auto test = parse_block(c, names, {"do."});
    if (!test) return std::unexpected(std::move(test.error()));
    if (auto d = c.expect("do."); !d) return std::unexpected(std::move(d.error()));
    auto body = parse_block(c, names, {"elseif.", "else.", "end."});
    if (!body) return std::unexpected(std::move(body.error()));
    out.arms.push_back(ir::Branch{std::move(*test), std::move(*body), false, false});
    const Item::Word* next = c.peek_word();
    if (next && next->text == "elseif.") {
      ++c.pos;
      continue;
    }
    if (next && next->text == "else.") {
      ++c.pos;
      auto other = parse_block(c, names, {"end."});
      if (!other) return std::unexpected(std::move(other.error()));
      out.otherwise = std::move(*other);
    }
    if (auto e = c.expect("end."); !e) return std::unexpected(std::move(e.error()));
    break;
  }
  if (out.arms.back().test && out.arms.back().test->empty()) out.arms.back().test.reset();
  return ir::Control(std::move(out));
}

Result<ir::Control> parse_loop(Cursor& c, Names& names, bool body_first) {
  auto test = parse_block(c, names, {"do."});
  if (!test) return std::unexpected(std::move(test.error()));
  if (auto d = c.expect("do."); !d) return std::unexpected(std::move(d.error()));
  auto body = parse_block(c, names, {"end."});
  if (!body) return std::unexpected(std::move(body.error()));
  if (auto e = c.expect("end."); !e) return std::unexpected(std::move(e.error()));
  return ir::Control(ir::ctl::While{std::move(*test), std::move(*body), body_first, false});
}

Result<ir::Control> parse_for(Cursor& c, Names& names, const Item::Word& w) {
  std::vector<std::string> bound;
  if (w.name) {
    const std::string index = *w.name + "_index";
    names.forget(*w.name);
    names.forget(index);
    for (const std::string& n : {*w.name, index}) {
      names.locals.insert(n);
      names.nouns.insert(n);
    }
    bound.push_back(*w.name);
  }
  auto source = parse_block(c, names, {"do."});
  if (!source) return std::unexpected(std::move(source.error()));
  if (auto d = c.expect("do."); !d) return std::unexpected(std::move(d.error()));
  auto body = parse_block(c, names, {"end."});
  if (!body) return std::unexpected(std::move(body.error()));
  auto end = c.expect("end.");
  if (!end) return std::unexpected(std::move(end.error()));
  auto value = one_expr(std::move(*source), Span{w.span.start, end->end});
  if (!value) return std::unexpected(std::move(value.error()));
  return ir::Control(ir::ctl::For{std::move(bound), ir::Box<ir::Expr>(std::move(*value)), std::move(*body)});
}

Result<ir::Control> parse_try(Cursor& c, Names& names) {
  const std::vector<std::string_view> ends{"catch.", "catcht.", "end."};
  auto body = parse_block(c, names, ends);
  if (!body) return std::unexpected(std::move(body.error()));
  ir::ctl::Try out{std::move(*body), {}, {}};
  for (const Item::Word* w = c.peek_word(); w && (w->text == "catch." || w->text == "catcht."); w = c.peek_word()) {
    const bool thrown = w->text == "catcht.";
    ++c.pos;
    auto handler = parse_block(c, names, ends);
    if (!handler) return std::unexpected(std::move(handler.error()));
    (thrown ? out.catcht : out.catch_) = std::move(*handler);
  }
  if (auto e = c.expect("end."); !e) return std::unexpected(std::move(e.error()));
  return ir::Control(std::move(out));
}

// The structure a control word opens, the cursor just past the word.
Result<ir::Control> parse_control(Cursor& c, Names& names, const Item::Word& w) {
  NestGuard nest;
  if (auto r = nest.enter(w.span); !r) return std::unexpected(std::move(r.error()));
  const std::string_view t = w.text;
  if (t == "if.") return parse_if(c, names);
  if (t == "while." || t == "whilst.") return parse_loop(c, names, t == "whilst.");
  if (t == "for.") return parse_for(c, names, w);
  if (t == "select.") return parse_select(c, names, w);
  if (t == "try.") return parse_try(c, names);
  if (t == "return.") return ir::Control(ir::ctl::Return{});
  if (t == "break.") return ir::Control(ir::ctl::Break{});
  if (t == "continue.") return ir::Control(ir::ctl::Continue{});
  if (t == "throw.") return ir::Control(ir::ctl::Throw{});
  if (t == "goto.") {
    if (!w.name) return parse_error("a branch is spelled `goto_name.`", w.span);
    return ir::Control(ir::ctl::Goto{*w.name, UNRESOLVED});
  }
  if (t == "label.") {
    if (!w.name) return parse_error("a branch target is spelled `label_name.`", w.span);
    return ir::Control(ir::ctl::Label{*w.name});
  }
  return unmatched(t, w.span);
}

ir::Control* control_of(ir::Expr& e) {
  auto* c = std::get_if<ir::ex::Control>(&e.node);
  return c && c->control ? &*c->control : nullptr;
}

using Labels = std::vector<std::pair<std::string, std::uint64_t>>;

Result<void> point_block(ir::Block& block, const Labels& labels) {
  for (ir::Expr& s : block)
    if (auto r = point_gotos(s, labels); !r) return r;
  return {};
}

Result<void> point_arms(std::vector<ir::Branch>& arms, const Labels& labels) {
  for (ir::Branch& b : arms) {
    if (b.test)
      if (auto r = point_block(*b.test, labels); !r) return r;
    if (auto r = point_block(b.body, labels); !r) return r;
  }
  return {};
}

bool all_pure(const ir::Block& b) {
  return std::all_of(b.begin(), b.end(), [](const ir::Expr& e) { return block_is_pure(e); });
}

bool arms_pure(const std::vector<ir::Branch>& arms) {
  return std::all_of(arms.begin(), arms.end(), [](const ir::Branch& b) {
    return (!b.test || all_pure(*b.test)) && all_pure(b.body);
  });
}

bool box_pure(const ir::Box<ir::Expr>& b) { return !b || block_is_pure(*b); }

bool control_pure(const ir::Control& c) {
  return std::visit(
      [](const auto& n) -> bool {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ctl::If>) return arms_pure(n.arms) && (!n.otherwise || all_pure(*n.otherwise));
        else if constexpr (std::is_same_v<T, ir::ctl::While> || std::is_same_v<T, ir::ctl::Guard>)
          return all_pure(n.test) && all_pure(n.body);
        else if constexpr (std::is_same_v<T, ir::ctl::For>) return box_pure(n.source) && all_pure(n.body);
        else if constexpr (std::is_same_v<T, ir::ctl::Select>) return box_pure(n.subject) && arms_pure(n.cases);
        else if constexpr (std::is_same_v<T, ir::ctl::Try>)
          return all_pure(n.body) && all_pure(n.catch_) && all_pure(n.catcht);
        else if constexpr (std::is_same_v<T, ir::ctl::Cond>)
          return all_pure(n.test) && all_pure(n.body) && all_pure(n.otherwise);
        else if constexpr (std::is_same_v<T, ir::ctl::Branch>) return box_pure(n.target);
        else if constexpr (std::is_same_v<T, ir::ctl::BranchBy>) return box_pure(n.by) && box_pure(n.test);
        else return true;  // return., break., continue., labels, gotos, throw.
      },
      c.node);
}

}  // namespace

Span Item::span() const {
  if (const Word* w = word()) return w->span;
  return sentence_span(sentence()->words);
}

const Item::Word* Cursor::peek_word() const { return pos < items.size() ? items[pos].word() : nullptr; }

Result<Span> Cursor::expect(std::string_view word) {
  if (pos >= items.size()) {
    const Span last = items.empty() ? Span{0, 0} : items.back().span();
    return parse_error("this block needs a `" + std::string(word) + "`", last);
  }
  const Item& it = items[pos];
  if (const Item::Word* w = it.word(); w && w->text == word) {
    ++pos;
    return w->span;
  }
  return parse_error("expected `" + std::string(word) + "` here", it.span());
}

std::vector<Item> split_items(const std::vector<std::vector<Frag>>& lines) {
  std::vector<Item> out;
  for (const auto& line : lines) {
    std::vector<Frag> current;
    for (const Frag& f : line) {
      if (const auto* c = f.as<frag::Control>()) {
        if (!current.empty()) out.emplace_back().v.emplace<Item::Sentence>(std::move(current));
        current.clear();
        Item::Word& w = out.emplace_back().v.emplace<Item::Word>();
        w.text = c->word;
        w.name = c->name;
        w.span = c->span;
      } else {
        current.push_back(f);
      }
    }
    if (!current.empty()) out.emplace_back().v.emplace<Item::Sentence>(std::move(current));
  }
  return out;
}

Result<ir::Block> parse_block(Cursor& c, Names& names, const std::vector<std::string_view>& terminators) {
  ir::Block out;
  while (c.pos < c.items.size()) {
    const Item& it = c.items[c.pos];
    if (const Item::Sentence* s = it.sentence()) {
      ++c.pos;
      auto e = names.parse_sentence(s->words);
      if (!e) return std::unexpected(std::move(e.error()));
      out.push_back(std::move(*e));
      continue;
    }
    const Item::Word w = *it.word();
    if (is_one_of(w.text, terminators)) break;
    ++c.pos;
    auto built = parse_control(c, names, w);
    if (!built) return std::unexpected(std::move(built.error()));
    out.push_back(control_statement(std::move(*built), through_last(c, w.span)));
  }
  return out;
}

Result<ir::Control> parse_select(Cursor& c, Names& names, const Item::Word& word) {
  const std::vector<std::string_view> ends{"case.", "fcase.", "end."};
  auto subject_block = parse_block(c, names, ends);
  if (!subject_block) return std::unexpected(std::move(subject_block.error()));
  auto subject = one_expr(std::move(*subject_block), word.span);
  if (!subject) return std::unexpected(std::move(subject.error()));
  ir::ctl::Select out{ir::Box<ir::Expr>(std::move(*subject)), {}, true};
  for (const Item::Word* w = c.peek_word(); w && (w->text == "case." || w->text == "fcase."); w = c.peek_word()) {
    const bool falls = w->text == "fcase.";
    ++c.pos;
    auto test = parse_block(c, names, {"do."});
    if (!test) return std::unexpected(std::move(test.error()));
    if (auto d = c.expect("do."); !d) return std::unexpected(std::move(d.error()));
    auto body = parse_block(c, names, ends);
    if (!body) return std::unexpected(std::move(body.error()));
    std::optional<ir::Block> t;
    if (!test->empty()) t = std::move(*test);
    out.cases.push_back(ir::Branch{std::move(t), std::move(*body), falls, false});
  }
  if (auto e = c.expect("end."); !e) return std::unexpected(std::move(e.error()));
  return ir::Control(std::move(out));
}

Result<ir::Expr> one_expr(ir::Block statements, Span span) {
  if (statements.empty()) return parse_error("this control word needs a value", span);
  if (statements.size() > 1) return std::unexpected(Error::not_yet("several sentences where one value is needed", span));
  return std::move(statements.front());
}

Result<void> point_gotos(ir::Expr& statement, const Labels& labels) {
  ir::Control* c = control_of(statement);
  if (!c) return {};
  return std::visit(
      [&](auto& n) -> Result<void> {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ctl::Goto>) {
          for (const auto& [name, index] : labels)
            if (name == n.name) {
              n.to = index;
              return {};
            }
          return std::unexpected(make_error(ErrorKind::Parse,
                                            "`goto_" + n.name + ".` has no `label_" + n.name + ".` to go to",
                                            statement.span())
                                     .note("a label is a target only on a line of its own in the body, not inside a "
                                           "control structure"));
        } else if constexpr (std::is_same_v<T, ir::ctl::If>) {
          if (auto r = point_arms(n.arms, labels); !r) return r;
          if (n.otherwise) return point_block(*n.otherwise, labels);
          return {};
        } else if constexpr (std::is_same_v<T, ir::ctl::While> || std::is_same_v<T, ir::ctl::Guard>) {
          if (auto r = point_block(n.test, labels); !r) return r;
          return point_block(n.body, labels);
        } else if constexpr (std::is_same_v<T, ir::ctl::For>) {
          if (auto r = point_gotos(*n.source, labels); !r) return r;
          return point_block(n.body, labels);
        } else if constexpr (std::is_same_v<T, ir::ctl::Select>) {
          if (auto r = point_gotos(*n.subject, labels); !r) return r;
          return point_arms(n.cases, labels);
        } else if constexpr (std::is_same_v<T, ir::ctl::Try>) {
          if (auto r = point_block(n.body, labels); !r) return r;
          if (auto r = point_block(n.catch_, labels); !r) return r;
          return point_block(n.catcht, labels);
        } else if constexpr (std::is_same_v<T, ir::ctl::Cond>) {
          if (auto r = point_block(n.test, labels); !r) return r;
          if (auto r = point_block(n.body, labels); !r) return r;
          return point_block(n.otherwise, labels);
        } else {
          return {};
        }
      },
      c->node);
}

bool block_is_pure(const ir::Expr& expr) {
  return std::visit(
      [](const auto& n) -> bool {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ir::ex::Const> || std::is_same_v<T, ir::ex::Param> ||
                      std::is_same_v<T, ir::ex::Name>)
          return true;
        else if constexpr (std::is_same_v<T, ir::ex::Assign>) return box_pure(n.value);
        else if constexpr (std::is_same_v<T, ir::ex::Monad>) return n.verb.is_pure() && box_pure(n.y);
        else if constexpr (std::is_same_v<T, ir::ex::Dyad>) return n.verb.is_pure() && box_pure(n.x) && box_pure(n.y);
        else if constexpr (std::is_same_v<T, ir::ex::Control>) return !n.control || control_pure(*n.control);
        else return false;
      },
      expr.node);
}

Result<verb::Verb> build_definition(std::vector<std::vector<Frag>> lines, bool dyadic, std::string_view spelling,
                                    std::optional<ir::ExplicitRep> rep, const Names& names,
                                    const std::optional<std::string>& assigned) {
  const auto split = std::find_if(lines.begin(), lines.end(), is_split_line);
  if (split != lines.end()) {
    std::vector<std::vector<Frag>> monad(std::make_move_iterator(lines.begin()), std::make_move_iterator(split));
    std::vector<std::vector<Frag>> dyad(std::make_move_iterator(split + 1), std::make_move_iterator(lines.end()));
    // Each half keeps the whole source, from which the pair is shown and represented.
    auto m = build_definition(std::move(monad), false, spelling, rep, names, assigned);
    if (!m) return m;
    auto d = build_definition(std::move(dyad), true, spelling, rep, names, assigned);
    if (!d) return d;
    return verb::Verb(verb::form::Ambivalent{verb::box(std::move(*m)), verb::box(std::move(*d))});
  }

  NestGuard nest;
  if (auto r = nest.enter(lines.empty() ? Span{} : sentence_span(lines.front())); !r)
    return std::unexpected(std::move(r.error()));
  Names body = names;
  std::string home = names.locale;
  if (assigned)
    if (auto loc = verb::split_locative(*assigned)) home = loc->second;
  body.locale = home;
  body.locals.clear();
  body.in_definition = true;
  body.self_def = next_definition_id();
  declare_argument(body, "y");
  if (dyadic) declare_argument(body, "x");
  if (assigned) {
    // A name read by name before this definition (a forward or late name) keeps that binding.
    const verb::Verb* before = names.verb_named(*assigned);
    const auto* ahead = before ? before->as<verb::form::Named>() : nullptr;
    std::optional<verb::Verb> kept;
    if (ahead && ahead->name == names.key(*assigned)) kept = *before;
    body.forget(*assigned);
    // A late name is bound under its key, as its definition binds it.
    body.verbs.insert_or_assign(body.key(*assigned), kept                        ? *kept
                                                     : body.is_late(*assigned) ? body.late_verb(*assigned)
                                                                               : verb::Verb(verb::form::Named{*assigned}));
  }

  // Nested definitions first: each call may take several lines.
  std::vector<std::vector<Frag>> collected;
  for (std::size_t at = 0; at < lines.size();) {
    auto words = collect_definitions(lines, at, body, false);
    if (!words) return std::unexpected(std::move(words.error()));
    if (!words->empty()) collected.push_back(std::move(*words));
  }

  // Its own names whose meaning only the run knows are read where the sentences run; what they
  // hold as verbs and modifiers is the call's own, put back when it ends.
  body.late_locals = late_local_names(collected);
  body.late_defined.clear();
  Cursor cursor{split_items(collected), 0};
  auto statements = parse_block(cursor, body, {});
  if (!statements) return std::unexpected(std::move(statements.error()));
  if (cursor.pos < cursor.items.size()) {
    const Item& left = cursor.items[cursor.pos];
    return unmatched(left.word() ? left.word()->text : std::string_view("word"), left.span());
  }

  Labels labels;
  for (std::size_t i = 0; i < statements->size(); ++i) {
    const auto* c = (*statements)[i].as<ir::ex::Control>();
    const ir::ctl::Label* l = c && c->control ? c->control->as<ir::ctl::Label>() : nullptr;
    if (!l) continue;
    for (const auto& seen : labels)
      if (seen.first == l->name)
        return parse_error("`label_" + l->name + ".` is written twice in this definition", c->span);
    labels.emplace_back(l->name, i);
  }
  for (ir::Expr& s : *statements)
    if (auto r = point_gotos(s, labels); !r) return std::unexpected(std::move(r.error()));

  auto def = std::make_shared<ir::ExplicitDef>();
  def->name = std::string(spelling);
  def->id = body.self_def;
  if (dyadic) def->left = "x";
  def->right = "y";
  def->dyad_only = dyadic;
  def->pure = all_pure(*statements);
  def->body = std::move(*statements);
  def->empty = ir::empty_result();
  if (rep) def->spelling = rep->display();
  def->rep = std::move(rep);
  def->home = std::move(home);
  def->local_verbs.assign(body.late_defined.begin(), body.late_defined.end());
  std::sort(def->local_verbs.begin(), def->local_verbs.end());
  ir::number_locals(*def);
  return verb::Verb(verb::form::Explicit{std::move(def)});
}

}  // namespace vorn::frontend::j
