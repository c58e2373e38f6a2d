#include "frontend/j/names.hpp"

#include "frontend/j/chars.hpp"
#include "fmt/format.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/sentence.hpp"
#include "frontend/mod/known.hpp"
#include "verb/core/apply.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

verb::Verb locale_verb(std::string_view name) {
  return verb::Verb(verb::Prim{name, verb::MonadOp::of(verb::MonadOp::CoCurrent), verb::DyadOp::of(verb::DyadOp::None),
                               {verb::INF, verb::INF, verb::INF}});
}

std::string qualified(std::string_view bare, std::string_view locale) {
  return std::string(bare) + "_" + std::string(locale) + "_";
}

// A locale name: all digits, or an ASCII letter followed by letters and digits.
bool is_locale_name(std::string_view s) {
  if (s.empty()) return false;
  bool digits = true, alnum = is_ascii_letter(static_cast<unsigned char>(s.front()));
  for (unsigned char c : s) {
    digits = digits && is_digit(c);
    alnum = alnum && (is_ascii_letter(c) || is_digit(c));
  }
  return digits || alnum;
}

// The modifier a name's representation stands for: a primitive by its spelling, an explicit one
// (`1 : body` or `2 : body`) rebuilt from the lines of its body.
std::optional<Modifier> modifier_of(const std::string& name, const gerund::Ar& rep, const Names& names) {
  if (const auto* s = rep.as<gerund::Ar::Spelling>()) {
    if (auto a = adverb(s->text)) return Modifier::prim(*a);
    if (auto c = conjunction(s->text)) return Modifier::prim(*c);
    return std::nullopt;
  }
  const auto* d = rep.as<gerund::Ar::Derived>();
  if (!d || d->spelling != ":" || d->parts.size() != 2) return std::nullopt;
  const auto* m = d->parts[0].as<gerund::Ar::Noun>();
  const auto* body = d->parts[1].as<gerund::Ar::Noun>();
  if (!m || !body || m->value.rank() != 0 || body->value.kind() != DataKind::Char || body->value.rank() > 2)
    return std::nullopt;
  const auto valence = m->value.to_i64_vec();
  if (!valence || ((*valence)[0] != 1 && (*valence)[0] != 2)) return std::nullopt;
  const bool conj = (*valence)[0] == 2;
  const Array chars = body->value.to_row_major();
  const auto all = chars.data.view<char32_t>();
  const std::size_t width = body->value.rank() == 2 ? std::size_t(body->value.shape[1]) : all.size();
  gerund::ExplicitRep source{std::uint8_t(conj ? 2 : 1), {}, false};
  std::vector<std::vector<Frag>> lines;
  for (std::size_t at = 0; width > 0 && at < all.size(); at += width) {
    std::span<const char32_t> row(all.data() + at, width);
    while (!row.empty() && row.back() == U' ') row = row.first(row.size() - 1);
    std::string text = fmt::text_of(row, names.byte_literals);
    std::vector<Frag> words;
    if (!lex_line(text, 0, names.byte_literals, words)) return std::nullopt;
    lines.push_back(std::move(words));
    source.lines.push_back(std::move(text));
  }
  ModSource src = mod_source(conj ? "2 : '...'" : "1 : '...'", conj, std::move(lines), name);
  src.rep = std::move(source);
  return Modifier{Modifier::Explicit{std::make_shared<const ModSource>(std::move(src))}};
}

}  // namespace

Names Names::defaults() {
  Names n;
  n.verbs.insert_or_assign("cocurrent_z_", locale_verb("cocurrent"));
  n.verbs.insert_or_assign("coclass_z_", locale_verb("coclass"));
  return n;
}

void Names::learn(const verb::Env& env, std::string_view text) {
  // A value shadows a verb or modifier of the same name, as it does for the name's class.
  for (const std::string& n : mentioned_names(text)) {
    if (env.has_value(n)) {
      nouns.insert(key(n));
    } else if (auto m = env.mod_kinds.find(n); m != env.mod_kinds.end()) {
      const auto rep = env.mod_reps.find(n);
      if (rep == env.mod_reps.end() || !rep->second) continue;
      if (auto mod = modifier_of(n, *rep->second, *this)) modifiers.insert_or_assign(key(n), std::pair{m->second == 1, *mod});
    } else if (auto v = env.verbs.find(n); v != env.verbs.end()) {
      verbs.insert_or_assign(key(n), v->second);
    }
  }
}

std::string Names::key(std::string_view name) const {
  if (locals.contains(std::string(name)) || is_late_local(name)) return std::string(name);
  if (verb::split_indirect(name)) return std::string(name);
  if (auto loc = verb::split_locative(name)) return loc->second == "base" ? loc->first : std::string(name);
  if (locale == "base") return std::string(name);
  return qualified(name, locale);
}

std::vector<std::string> Names::lookup_keys(std::string_view name) const {
  if (locals.contains(std::string(name)) || is_late_local(name) || verb::split_indirect(name))
    return {std::string(name)};
  std::string bare(name), loc = locale;
  if (auto l = verb::split_locative(name)) bare = l->first, loc = l->second;
  if (loc == "base") return {bare, qualified(bare, "z")};
  if (loc == "z") return {qualified(bare, "z")};
  return {qualified(bare, loc), qualified(bare, "z")};
}

const verb::Verb* Names::verb_named(std::string_view name) const {
  for (const std::string& k : lookup_keys(name))
    if (auto it = verbs.find(k); it != verbs.end()) return &it->second;
  return nullptr;
}

bool Names::is_noun(std::string_view name) const {
  for (const std::string& k : lookup_keys(name))
    if (nouns.contains(k)) return true;
  return false;
}

bool Names::is_noun_ahead(std::string_view name) const {
  for (const std::string& k : lookup_keys(name))
    if (nouns.contains(k)) return nouns_ahead.contains(k);
  return false;
}

std::optional<Array> Names::const_named(std::string_view name) const {
  for (const std::string& k : lookup_keys(name))
    if (auto it = constants.find(k); it != constants.end()) return it->second;
  return std::nullopt;
}

bool Names::is_late(std::string_view name) const {
  return is_late_local(name) || (use && use->late.contains(bare_name(name)));
}

bool Names::is_late_local(std::string_view name) const {
  return in_definition && late_locals.contains(std::string(name));
}

verb::Verb Names::late_verb(std::string_view name) const {
  if (is_late_local(name)) return late_local_verb(name);
  return verb::Verb(verb::form::Named{key(name)});
}

verb::Verb Names::late_local_verb(std::string_view name) const {
  const std::string k(name);
  verb::Deferred rec;
  rec.tmpl = verb::Verb(verb::form::Named{k});
  rec.spelling = k;
  rec.late = [k](verb::Ctx& ctx, Span at) -> Result<verb::Verb> {
    verb::Env& env = ctx.env;
    // A noun on this path and a verb on another: the sentence was read for the verb.
    if (!env.frames.empty() && env.frames.back().find(k))
      return std::unexpected(Error::not_yet(
          "a name that is a noun on one path through a definition and a verb on another (" + k + ")", at));
    auto v = verb::named_verb(env, k, at);
    if (!v) return std::unexpected(std::move(v.error()));
    return **v;
  };
  return verb::Verb(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))});
}

bool Names::late_modifier_name(std::string_view name) const {
  if (verb::split_indirect(name)) return false;
  return is_late_local(name) || (!locals.contains(std::string(name)) && is_late(name));
}

Result<Frag> apply_late_modifier(const Modifier::Late& m, Frag left, std::optional<Frag> right, const Names& names,
                                 Span span) {
  if (!m.now) return fail(ErrorKind::Internal, "a modifier read by name without its value");
  auto apply = [](const Modifier& mod, bool conj, Frag l, std::optional<Frag> r, const Names& table, Span at) {
    return conj ? apply_conj(std::move(l), frag::Conj{mod, at}, std::move(*r), table)
                : apply_adverb(std::move(l), frag::Adverb{mod, at}, table);
  };
  if (m.conjunction && !right) return fail(ErrorKind::Internal, "a conjunction without its right operand");
  auto now = apply(*m.now, m.conjunction, left, right, names, span);
  if (!now || !verb_of(*now)) return now;
  // The table the modifier's value is derived under when the verb is applied.
  auto table = std::make_shared<Names>(names);
  table->shadow = nullptr;
  auto l = std::make_shared<const Frag>(std::move(left));
  auto r = right ? std::make_shared<const Frag>(std::move(*right)) : nullptr;
  const std::string key = m.key;
  const bool conj = m.conjunction;
  const char* kind = conj ? "a conjunction" : "an adverb";
  verb::Deferred rec;
  rec.tmpl = *verb_of(*now);
  rec.spelling = key;
  rec.late = [=, table = std::shared_ptr<const Names>(std::move(table))](verb::Ctx& ctx,
                                                                          Span at) -> Result<verb::Verb> {
    const verb::Env& env = ctx.env;
    auto read_as = [&](const char* is) {
      return fail(ErrorKind::Value,
                  key + " is " + is + " now, and this sentence was read with " + key + " as " + kind, at);
    };
    if (env.has_value(key)) return read_as("a noun");
    const auto k = env.mod_kinds.find(key);
    if (k == env.mod_kinds.end()) {
      if (env.verbs.contains(key)) return read_as("a verb");
      return fail(ErrorKind::Value, "undefined name: " + key, at);
    }
    if ((k->second == 1) != conj) return read_as(conj ? "an adverb" : "a conjunction");
    const auto rep = env.mod_reps.find(key);
    std::optional<Modifier> mod;
    if (rep != env.mod_reps.end() && rep->second) mod = modifier_of(key, *rep->second, *table);
    if (!mod) return std::unexpected(Error::not_yet("a modifier read by name whose value has no spelling", at));
    auto derived = apply(*mod, conj, *l, r ? std::optional<Frag>(*r) : std::nullopt, *table, at);
    if (!derived) return std::unexpected(std::move(derived.error()));
    const verb::Verb* v = verb_of(*derived);
    if (!v) return fail(ErrorKind::Domain, key + " no longer derives a verb from these operands", at);
    return *v;
  };
  return frag::Verb{VerbFrag{verb::Verb(verb::form::Deferred{std::make_shared<const verb::Deferred>(std::move(rec))})},
                    span};
}

void Names::forget(std::string_view name) {
  const std::string k = key(name);
  verbs.erase(k);
  modifiers.erase(k);
  nouns.erase(k);
  constants.erase(k);
}

bool assigns_locally(const ir::Expr& expr, std::string_view name) {
  const ir::Expr* e = &expr;
  while (e) {
    if (const auto* a = e->as<ir::ex::Assign>()) {
      if (a->name == name && a->scope != ir::Scope::Global) return true;
      e = a->value.get();
    } else if (const auto* m = e->as<ir::ex::AssignMany>()) {
      if (m->scope != ir::Scope::Global)
        for (const std::string& n : m->names)
          if (n == name) return true;
      e = m->value.get();
    } else if (const auto* mo = e->as<ir::ex::Monad>()) {
      e = mo->y.get();
    } else if (const auto* d = e->as<ir::ex::Dyad>()) {
      if (d->x && assigns_locally(*d->x, name)) return true;
      e = d->y.get();
    } else if (const auto* p = e->as<ir::ex::PrintPass>()) {
      e = p->value.get();
    } else {
      return false;
    }
  }
  return false;
}

bool reads_args(const ir::Expr& expr) {
  const ir::Expr* e = &expr;
  while (e) {
    if (const auto* n = e->as<ir::ex::Name>()) return n->name == "x" || n->name == "y";
    if (const auto* a = e->as<ir::ex::Assign>()) e = a->value.get();
    else if (const auto* m = e->as<ir::ex::Monad>()) e = m->y.get();
    else if (const auto* d = e->as<ir::ex::Dyad>()) {
      if (d->x && reads_args(*d->x)) return true;
      e = d->y.get();
    } else return false;
  }
  return false;
}

bool is_well_formed_name(std::string_view text) {
  for (;;) {
    if (text.empty() || text.back() != '_') return true;
    const std::size_t last = text.size() - 1;
    const std::size_t prev = last == 0 ? std::string_view::npos : text.rfind('_', last - 1);
    if (prev == std::string_view::npos) return false;
    if (prev + 1 == last) {
      // A trailing `__`: the name of the locale "base".
      if (prev == 0) return false;
      text = text.substr(0, prev);
      continue;
    }
    if (!is_locale_name(text.substr(prev + 1, last - prev - 1))) return false;
    if (prev == 0) return false;
    text = text.substr(0, prev);
  }
}

void substitute_names(std::vector<Frag>& words, const Names& names) {
  for (std::size_t i = 0; i < words.size(); ++i) {
    auto* nm = words[i].as<frag::Name>();
    if (!nm) continue;
    if (i + 1 < words.size() && (words[i + 1].is<frag::AssignLocal>() || words[i + 1].is<frag::AssignGlobal>()))
      continue;
    const std::string& n = nm->name;
    const Span sp = nm->span;
    const bool locative = verb::split_locative(n).has_value();
    const auto indirect = verb::split_indirect(n);
    if (!names.locals.contains(n) && !names.is_late_local(n) && names.locale != "base" && !locative && !indirect && !n.starts_with("\u2395"))
      nm->name = names.key(n);
    const std::string name = nm->name;
    if (const verb::Verb* v = names.verb_named(name)) {
      words[i] = frag::Verb{VerbFrag{*v}, sp};
      continue;
    }
    if (indirect) {
      const std::string& base = indirect->first;
      std::map<std::string, verb::Verb> choices;
      for (const auto& [k, v] : names.verbs) {
        if (k == base) {
          choices.insert_or_assign("base", v);
        } else if (auto l = verb::split_locative(k); l && l->first == base) {
          choices.insert_or_assign(l->second, v);
        }
      }
      if (!choices.empty()) {
        auto rec = std::make_shared<verb::Deferred>(verb::Deferred{
            std::make_shared<const ir::Expr>(ir::Expr(ir::ex::Name{indirect->second, sp})), choices.begin()->second,
            built_locative, name, std::move(choices)});
        words[i] = frag::Verb{VerbFrag{verb::Verb(verb::form::Deferred{std::move(rec)})}, sp};
        continue;
      }
    }
    for (const std::string& k : names.lookup_keys(name)) {
      if (auto it = names.modifiers.find(k); it != names.modifiers.end()) {
        const auto& [conj, mod] = it->second;
        if (conj) words[i] = frag::Conj{mod, sp};
        else words[i] = frag::Adverb{mod, sp};
        break;
      }
    }
  }
}

std::vector<std::string> assigned_names(const ir::Expr& expr) {
  std::vector<std::string> out;
  const ir::Expr* e = &expr;
  while (e) {
    if (const auto* a = e->as<ir::ex::Assign>()) {
      out.push_back(a->name);
      e = a->value.get();
    } else if (const auto* m = e->as<ir::ex::AssignMany>()) {
      out.insert(out.end(), m->names.begin(), m->names.end());
      e = m->value.get();
    } else if (const auto* mo = e->as<ir::ex::Monad>()) {
      e = mo->y.get();
    } else if (const auto* d = e->as<ir::ex::Dyad>()) {
      if (d->x)
        for (std::string& n : assigned_names(*d->x)) out.push_back(std::move(n));
      e = d->y.get();
    } else if (const auto* p = e->as<ir::ex::PrintPass>()) {
      e = p->value.get();
    } else {
      break;
    }
  }
  return out;
}

}  // namespace vorn::frontend::j
