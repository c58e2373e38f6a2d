/*
 * Derives the result of an explicit modifier by putting its operands into a copy of its body.
 * `derive_explicit` decides when: if the body names x or y and an operand is only made at run
 * time, the derivation is wrapped to be repeated there; otherwise `derive_explicit_now` does it at
 * once. A body that names x or y becomes a verb definition, while another body has its `if.`
 * structures settled now and must leave one sentence, which is reduced to the result. A per-thread
 * stack of the modifiers under way, pushed and popped by `DerivationGuard`, keeps modifiers that
 * derive each other from recursing without end.
 */
#include "frontend/j/derive.hpp"

#include <algorithm>
#include <initializer_list>

#include "frontend/j/collect.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/sentence.hpp"
#include "ir/eval.hpp"
#include "ir/run.hpp"
#include "verb/core/make.hpp"

namespace vorn::frontend::j {

namespace {

using Lines = std::vector<std::vector<Frag>>;

// The modifiers being derived on this thread, innermost last.
thread_local std::vector<const ModSource*> DERIVING;

bool opens_level(const Item::Word& w) {
  const std::string_view t = w.text;
  if (t == "for.") return !w.name;
  return t == "if." || t == "try." || t == "while." || t == "whilst." || t == "select.";
}

// The first of `targets` in [from, end) that stands outside every nested structure.
std::optional<std::size_t> find_word(const std::vector<Item>& items, std::size_t from, std::size_t end,
                                     std::initializer_list<std::string_view> targets) {
  std::size_t depth = 0;
  for (std::size_t i = from; i < end; ++i) {
    const Item::Word* w = items[i].word();
    if (!w) continue;
    // Tested before the depth changes, so an `end.` at depth 0 is found when it is a target. In
    // `if. a do. if. b do. c end. end.`, a search for `end.` after the first `do.` goes to depth 1
    // at the inner `if.`, back to 0 at its `end.`, and returns the last word.
    if (depth == 0 && std::find(targets.begin(), targets.end(), w->text) != targets.end()) return i;
    if (opens_level(*w)) ++depth;
    else if (w->text == "end." && depth > 0) --depth;
  }
  return std::nullopt;
}

// The word as the program spells it.
std::string written(const Item::Word& w) {
  if (!w.name) return std::string(w.text);
  // Puts the name back before the final dot: `for.` with the name `i` is written `for_i.`.
  return std::string(w.text.substr(0, w.text.size() - 1)) + "_" + *w.name + ".";
}

// Declared ahead because conditions and blocks call each other: a condition may itself hold an
// `if.`.
Result<void> run_range(const std::vector<Item>& items, std::size_t begin, std::size_t end, const Names& names,
                       Lines& sentences);

Result<bool> condition_range(const std::vector<Item>& items, std::size_t begin, std::size_t end, const Names& names,
                             Span span) {
  // The block is first cut down to the sentences it would run, and only the last of them is
  // evaluated. With no sentence left, the condition holds.
  Lines kept;
  if (auto r = run_range(items, begin, end, names, kept); !r) return std::unexpected(std::move(r.error()));
  if (kept.empty()) return true;
  std::vector<Frag> words = std::move(kept.back());
  substitute_names(words, names);
  auto reduced = reduce_to_fragment(std::move(words), names);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  if (!*reduced) return fail(ErrorKind::Parse, "syntax error", span);
  std::optional<Array> value;
  if (const auto* n = (*reduced)->as<frag::Noun>()) {
    if (const auto* c = n->expr.as<ir::ex::Const>()) value = c->value;
    else value = ir::fold_const(n->expr, names.cfg);
  }
  // A value that cannot be folded from constants leaves the branch undecided while compiling, so
  // the derivation stops instead of guessing.
  if (!value)
    return std::unexpected(Error::not_yet("a condition in a modifier body that the operands do not settle", span));
  return ir::is_true(*value, span);
}

// Evaluates nothing but conditions: the sentences of the chosen branches are appended to
// `sentences` in order, for the caller to reduce. A branch not taken is never entered, so an
// unsupported control word inside it does no harm.
Result<void> run_range(const std::vector<Item>& items, std::size_t begin, std::size_t end, const Names& names,
                       Lines& sentences) {
  std::size_t i = begin;
  while (i < end) {
    const Item::Word* w = items[i].word();
    if (!w) {
      sentences.push_back(items[i].sentence()->words);
      ++i;
      continue;
    }
    if (w->text != "if.")
      return std::unexpected(
          Error::not_yet("`" + written(*w) + "` in a modifier body that runs where the modifier is derived", w->span));
    const Span at = w->span;
    const auto no_end = [&] { return fail(ErrorKind::Parse, "this `if.` has no `end.`", at); };
    // Index of the `if.` or `elseif.` whose condition is being read; the search for `do.` starts
    // just after it.
    std::size_t head = i;
    bool taken = false;
    for (;;) {
      const auto d = find_word(items, head + 1, end, {"do."});
      if (!d) return fail(ErrorKind::Parse, "this `if.` has no `do.`", at);
      bool holds = false;
      // After a branch has been taken, later conditions are stepped over unevaluated, so one that
      // could not be settled causes no failure. The searches still run, because they find where
      // the structure ends.
      if (!taken) {
        auto c = condition_range(items, head + 1, *d, names, at);
        if (!c) return std::unexpected(std::move(c.error()));
        holds = *c;
      }
      const auto k = find_word(items, *d + 1, end, {"else.", "elseif.", "end."});
      if (!k) return no_end();
      if (holds) {
        if (auto r = run_range(items, *d + 1, *k, names, sentences); !r) return r;
        taken = true;
      }
      const std::string_view t = items[*k].word()->text;
      if (t == "end.") {
        i = *k + 1;
        break;
      }
      // Goes round again with this word as the new head, whether or not a branch has been taken.
      if (t == "elseif.") {
        head = *k;
        continue;
      }
      // Only `end.` can close the structure from here. The `else.` block runs if no condition
      // held.
      const auto e = find_word(items, *k + 1, end, {"end."});
      if (!e) return no_end();
      if (!taken)
        if (auto r = run_range(items, *k + 1, *e, names, sentences); !r) return r;
      i = *e + 1;
      break;
    }
  }
  return {};
}

}  // namespace

// A deferred body has no conditions settled during derivation, so meeting itself again is refused
// at once. Other modifiers may recurse, since an `if.` can stop them, until `DERIVATION_LIMIT`
// entries are on the stack. The entry is pushed only on success, so a refused push leaves nothing
// to undo.
Result<DerivationGuard> DerivationGuard::push(const ModSource* source, Span span) {
  if (source->deferred && std::find(DERIVING.begin(), DERIVING.end(), source) != DERIVING.end())
    return std::unexpected(Error::not_yet(
        "an explicit modifier whose body names an argument and derives the modifier itself", span));
  if (DERIVING.size() >= DERIVATION_LIMIT)
    return std::unexpected(make_error(ErrorKind::Domain,
                                      "modifiers derived each other more than " + std::to_string(DERIVATION_LIMIT) +
                                          " deep",
                                      span)
                               .note("a modifier whose body derives the modifier itself needs a case that stops"));
  DERIVING.push_back(source);
  return DerivationGuard{};
}

DerivationGuard::~DerivationGuard() {
  // Removes the innermost entry without checking whose it is, so guards must end in the reverse
  // order of their pushes. One that holds nothing pops nothing.
  if (held_ && !DERIVING.empty()) DERIVING.pop_back();
}

ModSource mod_source(std::string name, bool conjunction, std::vector<std::vector<Frag>> body,
                     std::optional<std::string> self_name) {
  ModSource s;
  // Both questions are asked before the body is moved into the result. A body naming x is dyadic
  // and deferred, one naming only y is deferred but not dyadic, and one naming neither is derived
  // on the spot.
  s.dyadic = body_names(body, "x");
  s.deferred = s.dyadic || body_names(body, "y");
  s.name = std::move(name);
  s.conjunction = conjunction;
  s.body = std::move(body);
  s.self_name = std::move(self_name);
  return s;
}

void bind_operand(std::vector<std::vector<Frag>>& lines, std::string_view verb_name, std::string_view noun_name,
                  const Frag& operand) {
  const auto* v = operand.as<frag::Verb>();
  // A true verb operand replaces only the verb name. With `+`, `u` is bound and a word `m` stays a
  // name; with the noun 3, both `u` and `m` become 3. A cap counts with the nouns here.
  const bool binds_noun_name = !v || v->verb.is_cap();
  for (auto& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const auto* nm = line[i].as<frag::Name>();
      if (!nm || !(nm->name == verb_name || (binds_noun_name && nm->name == noun_name))) continue;
      // A name just left of an assignment is its target, and putting a value there would leave the
      // assignment without a name.
      if (i + 1 < line.size() && (line[i + 1].is<frag::AssignLocal>() || line[i + 1].is<frag::AssignGlobal>()))
        continue;
      // The operand takes the span of the word it replaces, so messages about the body point into
      // the body.
      line[i] = respan(operand, nm->span);
    }
  }
}

Result<void> derivation_block(const std::vector<Item>& items, const Names& names,
                              std::vector<std::vector<Frag>>& sentences) {
  // Collected apart and handed over at the end, so a failure halfway leaves the caller's list as
  // it was.
  Lines kept;
  if (auto r = run_range(items, 0, items.size(), names, kept); !r) return r;
  for (auto& s : kept) sentences.push_back(std::move(s));
  return {};
}

Result<bool> derivation_condition(const std::vector<Item>& items, const Names& names, Span span) {
  return condition_range(items, 0, items.size(), names, span);
}

// The derivation itself, from the operands as they are.
Result<Frag> derive_explicit_now(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                                 const Names& names, Span span);

namespace {

bool made_operand(const Frag& f) {
  const verb::Verb* v = verb_of(f);
  return v && verb::made_when_run(*v);
}

// A verb whose body is the modifier's, given operands that the sentence deriving it makes (a bond
// on a noun known only when it runs): the operands are made there, in that sentence's frame, and
// the verb derived from them then, so the body reads their values and not names of its own.
Result<Frag> derive_when_made(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                              const Names& names, Span span, verb::Verb tmpl) {
  // The closure outlives this call, so it owns a copy of the names, with the `shadow` pointer
  // cleared instead of kept beyond the caller.
  auto table = std::make_shared<Names>(names);
  table->shadow = nullptr;
  verb::Deferred rec;
  rec.tmpl = std::move(tmpl);
  rec.spelling = rec.tmpl.name();
  rec.make = [source, table = std::shared_ptr<const Names>(std::move(table)),
              l = std::make_shared<const Frag>(std::move(left)),
              r = right ? std::make_shared<const Frag>(std::move(*right)) : nullptr,
              span](verb::Ctx& ctx, Span at) -> Result<verb::Verb> {
    // Nouns and other operands that are not verbs pass through unchanged; a verb is replaced by
    // what `make_verb` builds in the running context, under its old span.
    const auto made = [&](const Frag& f) -> Result<Frag> {
      const verb::Verb* v = verb_of(f);
      if (!v) return f;
      auto w = verb::make_verb(*v, ctx, at);
      if (!w) return std::unexpected(std::move(w.error()));
      return Frag(frag::Verb{VerbFrag{std::move(*w)}, f.span()});
    };
    // Left is made before right, and a failure of the left means the right is never made.
    auto ml = made(*l);
    if (!ml) return std::unexpected(std::move(ml.error()));
    std::optional<Frag> mr;
    if (r) {
      auto m = made(*r);
      if (!m) return std::unexpected(std::move(m.error()));
      mr = std::move(*m);
    }
    auto derived = derive_explicit(source, std::move(*ml), std::move(mr), *table, span);
    if (!derived) return std::unexpected(std::move(derived.error()));
    const verb::Verb* v = verb_of(*derived);
    // The compile already derived a verb from the same body, so any other kind of result at this
    // point is an internal error.
    if (!v) return fail(ErrorKind::Internal, "a modifier's body derived no verb where it did when compiled", at);
    return *v;
  };
  return Frag(frag::Verb{VerbFrag{verb::Verb(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))})},
                         span});
}

}  // namespace

Result<Frag> derive_explicit(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                             const Names& names, Span span) {
  // Only a body that names x or y can wait, since it yields a verb to stand in until then. Any
  // other body is derived now, even with such operands.
  if (source->deferred && (made_operand(left) || (right && made_operand(*right)))) {
    // Derived once now, as the compile checks it and as its template; again wherever it is made.
    auto now = derive_explicit_now(source, left, right, names, span);
    if (!now) return now;
    const verb::Verb* v = verb_of(*now);
    // Without a verb there is no template to defer, so the result of the first derivation stands.
    if (!v) return now;
    return derive_when_made(source, std::move(left), std::move(right), names, span, *v);
  }
  return derive_explicit_now(source, std::move(left), std::move(right), names, span);
}

Result<Frag> derive_explicit_now(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                                 const Names& names, Span span) {
  // Held in a local until the function returns, so every exit below pops the entry, and modifiers
  // derived inside the body count as nested in this one.
  auto guard = DerivationGuard::push(source.get(), span);
  if (!guard) return std::unexpected(std::move(guard.error()));

  // A copy, because the source is shared and is bound to different operands at each derivation.
  Lines body = source->body;
  bind_operand(body, "u", "m", left);
  if (right) bind_operand(body, "v", "n", *right);

  Names table = names;
  if (source->self_name) {
    const std::string& self = *source->self_name;
    // The modifier's own name is cleared from the other tables so that no verb, noun or constant
    // of that name hides it inside the body. The edits are made to a local copy and do not reach
    // the caller.
    table.verbs.erase(self);
    table.nouns.erase(self);
    table.constants.erase(self);
    table.modifiers.insert_or_assign(self, std::pair{source->conjunction, Modifier{Modifier::Explicit{source}}});
  }

  if (source->deferred) {
    // The bound body becomes the definition of a verb. Its control words are not settled here,
    // since they may depend on arguments that only a call supplies.
    auto v = build_definition(std::move(body), source->dyadic, source->name, std::nullopt, table, std::nullopt);
    if (!v) return std::unexpected(std::move(v.error()));
    return Frag(frag::Verb{VerbFrag{std::move(*v)}, span});
  }

  Lines collected;
  // There is no increment: `collect_definitions` moves `at` past the lines it consumes, which may
  // be several for one sentence. Lines left with no words are dropped.
  for (std::size_t at = 0; at < body.size();) {
    // False lets control words through; `split_items` and the block walk need them.
    auto words = collect_definitions(body, at, table, false);
    if (!words) return std::unexpected(std::move(words.error()));
    if (!words->empty()) collected.push_back(std::move(*words));
  }
  Lines sentences;
  if (auto r = derivation_block(split_items(collected), table, sentences); !r)
    return std::unexpected(std::move(r.error()));
  // Zero sentences are refused as well as two or more, for instance when the only `if.` does not
  // hold and has no `else.`.
  if (sentences.size() != 1)
    return std::unexpected(
        Error::not_yet("an explicit modifier that names no argument and is more than one sentence", span));
  std::vector<Frag> words = std::move(sentences.front());
  substitute_names(words, table);
  auto reduced = reduce_to_fragment(std::move(words), table);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  if (!*reduced) return fail(ErrorKind::Parse, "syntax error", span);
  Frag& f = **reduced;
  const auto* v = f.as<frag::Verb>();
  // A noun, a name or a verb other than cap is a valid result, and it takes the span of the
  // deriving phrase instead of a place in the body. A cap falls through and is reported as no
  // value.
  if (f.is<frag::Noun>() || f.is<frag::Name>() || (v && !v->verb.is_cap())) return respan(std::move(f), span);
  const char* what = f.is<frag::Adverb>() ? "an adverb" : f.is<frag::Conj>() ? "a conjunction" : "no value";
  return std::unexpected(Error::not_yet(std::string("an explicit modifier that produces ") + what, span));
}

}  // namespace vorn::frontend::j
