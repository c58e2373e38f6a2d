#include <atomic>
#include <functional>
#include <algorithm>
#include <string>

#include "frontend/j/chars.hpp"
#include "frontend/j/gerunds.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/sentence.hpp"
#include "verb/core/make.hpp"
#include "gerund/rep.hpp"
#include "gerund/spell.hpp"
#include "limits/stack.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

// The J source of a verb, when it can be written back out.
std::optional<std::string> verb_source(const verb::Verb& v) {
  if (const auto* e = v.as<verb::form::Explicit>()) {
    if (e->def && e->def->spelling) return *e->def->spelling;
    return std::nullopt;
  }
  if (const gerund::ExplicitRep* rep = gerund::definition_of(v)) return rep->display();
  auto ar = gerund::verb_ar(v);
  if (!ar) return std::nullopt;
  auto text = gerund::spell(*ar);
  if (!text) return std::nullopt;
  return std::move(text->text);
}

std::optional<std::string> modifier_source(const Modifier& m) {
  if (auto s = m.prim_spelling()) return std::string(*s);
  if (const auto* l = std::get_if<Modifier::Late>(&m.v)) return l->now ? modifier_source(*l->now) : std::nullopt;
  const auto& src = std::get<Modifier::Explicit>(m.v).source;
  if (!src || !src->rep) return std::nullopt;
  std::string text = src->rep->display();
  if (text.empty()) return std::nullopt;
  return text;
}

// A character constant of a spelling, with the fragment's span.
ir::Expr spelling_constant(const std::string& text, bool bytes, Span span) {
  return ir::Expr(ir::ex::Const{literal_text(text, bytes), span});
}

// `cocurrent 'abc'` and `cocurrent <'abc'` name the locale that later sentences are read in.
std::optional<std::string> switched_locale(const ir::Expr& e) {
  const auto* m = e.as<ir::ex::Monad>();
  const verb::Prim* p = m ? m->verb.prim() : nullptr;
  if (!p || p->monad.code != verb::MonadOp::CoCurrent || !m->y) return std::nullopt;
  const auto* c = m->y->as<ir::ex::Const>();
  if (!c) return std::nullopt;
  const Array* chars = &c->value;
  if (c->value.kind() == DataKind::Box) {
    if (c->value.count() != 1) return std::nullopt;
    chars = &c->value.data.view<Array>()[0];
  }
  if (chars->kind() != DataKind::Char) return std::nullopt;
  const Array text = chars->to_row_major();  // held: a short text lives inside the array
  const auto view = text.data.view<char32_t>();
  return to_utf8(std::u32string_view(view.data(), view.size()));
}

// v with the operand of each record read where v is made assigned to a local named from `prefix`
// (`store`), or read from that local; numbered in one order either way.
Result<verb::Verb> operands_in_locals(const verb::Verb& v, const std::string& prefix, bool store, Span span) {
  std::size_t n = 0;
  std::function<Result<verb::Verb>(const verb::Verb&)> walk = [&](const verb::Verb& w) {
    return verb::map_made(w, [&](const verb::Verb& rv, const verb::Deferred& rec) -> Result<verb::Verb> {
      if (!rec.operand) return rv;  // derived by a modifier from operands of its own
      auto tmpl = walk(rec.tmpl);
      if (!tmpl) return tmpl;
      const std::string local = prefix + std::to_string(n++);
      auto copy = std::make_shared<verb::Deferred>(rec);
      copy->tmpl = std::move(*tmpl);
      copy->operand = std::make_shared<const ir::Expr>(
          store ? ir::Expr::assign(local, *rec.operand, ir::Scope::Local, span) : ir::Expr::name(local, span));
      return verb::Verb(verb::form::Deferred{std::move(copy)});
    });
  };
  return walk(v);
}

// A sentence that is a verb shows the verb as J source: a verb made from nouns the compile knows
// as the verb made of them; a name read when applied as what it holds when the sentence runs
// (`5!:5 <'name'`).
Result<ir::Expr> verb_shown(const verb::Verb& verb, const Names& names, bool bytes, Span span) {
  std::optional<verb::Verb> now = verb;
  if (verb::made_when_run(verb)) now = verb_made_now(verb, names, span);
  if (now)
    if (auto text = verb_source(*now)) return spelling_constant(*text, bytes, span);
  if (const auto* n = now ? now->as<verb::form::Named>() : nullptr; n && !n->niladic) {
    auto linear = foreign(frag::Noun{ir::Expr(ir::ex::Const{Array::scalar_i64(5), span})},
                          frag::Noun{ir::Expr(ir::ex::Const{Array::scalar_i64(5), span})}, span);
    if (linear)
      if (const verb::Verb* rep = verb_of(*linear)) {
        ir::Expr name(ir::ex::Const{Array::boxed(literal_text(n->name, false)), span});
        return ir::Expr(ir::ex::Monad{*rep, ir::Box<ir::Expr>(std::move(name)), span});
      }
  }
  return std::unexpected(Error::not_yet("writing " + verb.name() + " back out as J source", span));
}

// A sentence that fails with `e` when it runs.
ir::Expr failing(Error e, Span span) {
  verb::Deferred rec;
  rec.spelling = "refused";
  rec.late = [e = std::move(e)](verb::Ctx&, Span) -> Result<verb::Verb> { return std::unexpected(e); };
  const verb::Verb v(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))});
  return ir::Expr(ir::ex::Monad{v, ir::Box<ir::Expr>(ir::Expr(ir::ex::Const{Array::scalar_i64(0), span})), span});
}

// Whether the sentence begins `name =.` or `name =:`.
bool assigns_first(const std::vector<Frag>& words) {
  return words.size() > 1 && words[0].is<frag::Name>() &&
         (words[1].is<frag::AssignLocal>() || words[1].is<frag::AssignGlobal>());
}

}  // namespace

Result<ir::Expr> Names::parse_sentence(std::vector<Frag> words) {
  const Span whole = sentence_span(words);
  // Verbs built past the nesting bound are refused here, as an error of this sentence (so also
  // of text executed at run time), not an escape from the whole compile.
  try {
    // An assignment of verbs and names reads a name that is never defined as a verb (`h =: f g`
    // is a hook); any other sentence does so only where nothing else parses (`1 + g` reads g as
    // a noun, `(f g) 1` as a verb).
    const bool nouns = std::any_of(words.begin(), words.end(), [&](const Frag& w) {
      const auto* nm = w.as<frag::Name>();
      return w.is<frag::Noun>() || (nm && is_noun(nm->name));
    });
    if (!nouns && assigns_first(words))
      if (auto trained = parse_unassigned_as_verbs(words)) return std::move(*trained);
    auto r = parse_taking_unknown_verbs(words);
    if (r) return r;
    if (auto as_verbs = parse_late_locals_as_verbs(words)) return std::move(*as_verbs);
    if (r.error().kind != ErrorKind::Parse) return r;
    if (auto trained = parse_unassigned_as_verbs(words)) return std::move(*trained);
    return r;
  } catch (const limits::TooDeep& e) {
    return fail(ErrorKind::Limit, e.what(), whole);
  }
}

bool Names::never_defined(std::string_view name) const {
  if (dynamic || !use || verb::split_locative(name) || verb::split_indirect(name)) return false;
  if (locals.contains(std::string(name)) || is_late_local(name) || is_noun(name) || verb_named(name) ||
      use->assigned.contains(bare_name(name)))
    return false;
  for (const std::string& k : lookup_keys(name))
    if (modifiers.contains(k) || constants.contains(k)) return false;
  return true;
}

std::optional<ir::Expr> Names::parse_unassigned_as_verbs(const std::vector<Frag>& words) {
  const bool assigns = assigns_first(words);
  if (words.size() <= (assigns ? 3u : 1u)) return std::nullopt;
  std::vector<Frag> as_verbs = words;
  bool taken = false;
  for (std::size_t i = 0; i < as_verbs.size(); ++i) {
    const auto* nm = as_verbs[i].as<frag::Name>();
    if (!nm || (i == 0 && assigns) || !never_defined(nm->name)) continue;
    as_verbs[i] = verb_frag(unknown_name_verb(nm->name, nm->span), nm->span);
    taken = true;
  }
  if (!taken) return std::nullopt;
  auto r = parse_words(std::move(as_verbs));
  if (!r) return std::nullopt;
  return std::move(*r);
}

std::optional<ir::Expr> Names::parse_late_locals_as_verbs(const std::vector<Frag>& words) {
  std::vector<Frag> as_verbs = words;
  bool taken = false;
  for (std::size_t i = 0; i < as_verbs.size(); ++i) {
    const auto* nm = as_verbs[i].as<frag::Name>();
    if (!nm || !is_late_local(nm->name)) continue;
    // A noun here that an earlier sentence made a verb, or a name no sentence has assigned yet.
    const bool noun = is_noun(nm->name);
    if (noun ? !late_defined.contains(key(nm->name)) : verb_named(nm->name) || modifiers.contains(key(nm->name)))
      continue;
    if (i + 1 < as_verbs.size() && (as_verbs[i + 1].is<frag::AssignLocal>() || as_verbs[i + 1].is<frag::AssignGlobal>()))
      continue;
    as_verbs[i] = verb_frag(late_local_verb(nm->name), nm->span);
    taken = true;
  }
  if (!taken) return std::nullopt;
  auto r = parse_taking_unknown_verbs(std::move(as_verbs));
  if (!r) return std::nullopt;
  return std::move(*r);
}

Result<ir::Expr> Names::parse_taking_unknown_verbs(std::vector<Frag> words) {
  // A name nothing defines where the sentence reads it, standing where only a verb fits, is a
  // verb read when applied: defined later, by executed text, or never (an error only if run).
  for (std::size_t tries = 0;; ++tries) {
    auto r = parse_words(words);
    if (r || tries >= UNKNOWN_VERBS || r.error().kind != ErrorKind::Value) return r;
    constexpr std::string_view undefined = "undefined name: ";
    const std::string& msg = r.error().msg;
    if (!msg.starts_with(undefined)) return r;
    const std::string_view missing = std::string_view(msg).substr(undefined.size());
    const frag::Name* found = nullptr;
    for (const Frag& w : words)
      if (const auto* nm = w.as<frag::Name>(); nm && (nm->name == missing || key(nm->name) == missing)) found = nm;
    if (!found || is_noun(found->name) || verb_named(found->name)) return r;
    // The definition's own name, assigned on a later line or another path, is read when applied.
    if (is_late_local(found->name)) {
      verbs.insert_or_assign(key(found->name), late_local_verb(found->name));
      continue;
    }
    if (locals.contains(found->name)) return r;
    // A name the program never assigns fails as a name where it runs; one it assigns (or may,
    // by executed text) is read by name.
    const bool assigned = dynamic || (use && use->assigned.contains(bare_name(found->name)));
    verbs.insert_or_assign(key(found->name),
                           assigned ? late_verb(found->name) : unknown_name_verb(found->name, found->span));
  }
}

Result<ir::Expr> Names::parse_words(std::vector<Frag> words) {
  // A `$:` written in a definition's body calls that definition, wherever it is applied from;
  // one given as an operand was placed where it was written.
  for (Frag& w : words)
    if (auto* f = w.as<frag::Verb>())
      if (auto* v = std::get_if<verb::Verb>(&f->verb.v))
        if (const auto* r = v->as<verb::form::SelfRef>(); r && r->def == verb::form::SelfRef::UNREAD)
          *v = verb::Verb(verb::form::SelfRef{self_def});
  substitute_names(words, *this);
  const Span whole = sentence_span(words);
  auto reduced = reduce_to_fragment(std::move(words), *this);
  if (!reduced) return std::unexpected(std::move(reduced.error()));
  if (!*reduced) return fail(ErrorKind::Parse, "syntax error", whole);
  Frag& f = **reduced;

  if (auto* md = f.as<frag::ModDef>()) {
    // A modifier given the value of one read by name takes the value it has where this is parsed.
    if (const auto* l = std::get_if<Modifier::Late>(&md->mod.v); l && l->now) md->mod = Modifier(*l->now);
    std::string spelling;
    std::optional<gerund::Ar> rep;
    if (auto s = md->mod.prim_spelling()) {
      spelling = std::string(*s);
      rep = gerund::spelling(spelling);
    } else {
      const auto& source = std::get<Modifier::Explicit>(md->mod.v).source;
      spelling = source->name;
      if (source->rep) rep = gerund::explicit_ar(*source->rep);
    }
    forget(md->name);
    const std::string k = key(md->name);
    if (!late_modifier_name(md->name)) {
      modifiers.insert_or_assign(k, std::pair{md->conjunction, md->mod});
      return ir::Expr(ir::ex::ModDef{md->name, std::move(spelling), md->conjunction, std::move(rep), md->span});
    }
    // Bound under its key, which later sentences read when they apply what it derives.
    if (is_late_local(md->name)) late_defined.insert(k);
    modifiers.insert_or_assign(
        k, std::pair{md->conjunction,
                     Modifier{Modifier::Late{k, md->conjunction, std::make_shared<const Modifier>(md->mod)}}});
    return ir::Expr(ir::ex::ModDef{k, std::move(spelling), md->conjunction, std::move(rep), md->span});
  }
  if (auto* vd = f.as<frag::VerbDef>()) {
    // A name the forward pass bound to be read by name is defined under the key it reads.
    const verb::Verb* before = verb_named(vd->name);
    const auto* ahead = before ? before->as<verb::form::Named>() : nullptr;
    const bool read_by_key = ahead && ahead->name == key(vd->name);
    forget(vd->name);
    // A verb made whole where the sentence runs cannot be kept in locals: the body's own name
    // holding it is read where applied, as the call's own.
    if (in_definition && vd->local && !verb::split_locative(vd->name) && !verb::split_indirect(vd->name) &&
        verb::made_whole(vd->verb))
      late_locals.insert(vd->name);
    // Executed text defines names as written, so there only names of the locale "base" follow it.
    const bool by_text = dynamic && locale == "base" && !verb::split_locative(vd->name);
    const bool made = verb::made_when_run(vd->verb);
    if (made && in_definition && !by_text && !is_late(vd->name) && !verb::split_indirect(vd->name)) {
      // The call that makes the verb keeps its operands in locals no sentence can name; the
      // body's later uses of the name read them there, so a recursive call's own verb does not
      // replace its caller's.
      static std::atomic<std::uint64_t> made_names{0};
      const std::string prefix = key(vd->name) + ":" + std::to_string(made_names++) + ".";
      auto stored = operands_in_locals(vd->verb, prefix, true, vd->span);
      auto used = operands_in_locals(vd->verb, prefix, false, vd->span);
      if (!stored) return std::unexpected(std::move(stored.error()));
      if (!used) return std::unexpected(std::move(used.error()));
      verbs.insert_or_assign(key(vd->name), std::move(*used));
      return ir::Expr(ir::ex::VerbDef{read_by_key ? key(vd->name) : vd->name, std::move(*stored), vd->span});
    }
    // A verb made of nouns this compile knows where the sentence stands (`n =: 2` then
    // `g =: n&+`) is that verb from here on, as `g =: 2&+` would be; the run still makes it.
    if (made && !in_definition && !by_text && !is_late(vd->name) && !verb::split_indirect(vd->name))
      if (auto now = verb_made_now(vd->verb, *this, vd->span)) {
        verbs.insert_or_assign(key(vd->name), std::move(*now));
        return ir::Expr(ir::ex::VerbDef{read_by_key ? key(vd->name) : vd->name, vd->verb, vd->span});
      }
    // Elsewhere a verb whose noun operands are read when its definition runs is read by name from
    // then on: the name holds the verb made then, not the phrase.
    const bool late = !verb::split_indirect(vd->name) && (by_text || is_late(vd->name) || made);
    if (!late) {
      verbs.insert_or_assign(key(vd->name), vd->verb);
      return ir::Expr(ir::ex::VerbDef{read_by_key ? key(vd->name) : vd->name, vd->verb, vd->span});
    }
    // Bound under its key, the name the late verb reads.
    std::string k = key(vd->name);
    if (is_late_local(vd->name)) late_defined.insert(k);
    verbs.insert_or_assign(k, late_verb(vd->name));
    if (shadow && !is_late_local(vd->name)) shadow->verbs.insert_or_assign(k, vd->verb);
    return ir::Expr(ir::ex::VerbDef{std::move(k), vd->verb, vd->span});
  }

  std::optional<ir::Expr> expr;
  if (auto* n = f.as<frag::Noun>()) {
    expr.emplace(std::move(n->expr));
  } else if (auto* nm = f.as<frag::Name>()) {
    expr.emplace(ir::ex::Name{nm->name, nm->span});
  } else if (auto* v = f.as<frag::Verb>()) {
    if (v->verb.is_cap()) return fail(ErrorKind::Parse, "`[:` caps a fork; it has no verb of its own", v->span);
    auto shown = verb_shown(*v->verb.verb(), *this, byte_literals, v->span);
    if (shown) {
      expr.emplace(std::move(*shown));
    } else {
      if (!in_definition) return std::unexpected(std::move(shown.error()));
      // In a body the refusal is the sentence's, met only by a call that reaches it.
      expr.emplace(failing(std::move(shown.error()), v->span));
    }
  } else if (f.is<frag::Adverb>() || f.is<frag::Conj>()) {
    const auto* a = f.as<frag::Adverb>();
    const auto* c = f.as<frag::Conj>();
    const Modifier& mod = a ? a->mod : c->mod;
    const Span sp = a ? a->span : c->span;
    auto text = modifier_source(mod);
    if (!text) return std::unexpected(Error::not_yet("writing this modifier back out as J source", sp));
    expr.emplace(spelling_constant(*text, byte_literals, sp));
  } else {
    return fail(ErrorKind::Parse, "syntax error", whole);
  }

  if (auto loc = switched_locale(*expr)) locale = std::move(*loc);
  for (const std::string& n : assigned_names(*expr)) {
    if (in_definition && assigns_locally(*expr, n) && !verb::split_locative(n) && !verb::split_indirect(n)) {
      forget(n);
      locals.insert(n);
    }
    forget(n);
    const std::string k = key(n);
    nouns.insert(k);
    nouns_ahead.erase(k);
    // A value a definition or a text may change, or a definition's own name whose meaning only
    // the run knows, is read when the program runs, never folded in; a noun assigned again at
    // the top level is folded in as it stands here, as J binds it.
    const bool changes = (use && use->volatile_values.contains(bare_name(n))) || is_late_local(n);
    if (const auto* as = expr->as<ir::ex::Assign>(); as && as->name == n && as->value && !changes)
      if (const auto* c = as->value->as<ir::ex::Const>()) constants.insert_or_assign(k, c->value);
  }
  return std::move(*expr);
}

}  // namespace vorn::frontend::j
