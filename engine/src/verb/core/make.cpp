#include "verb/core/make.hpp"

#include <optional>
#include <type_traits>

#include "verb/core/apply.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"

namespace vorn::verb {

namespace {

// Whether the form T declares a field `name` of type `type`.
#define VORN_HOLDS(T, name, type) (requires { requires std::is_same_v<decltype(T::name), type>; })

// Calls f on every place a form holds a verb (const or not, as c is): its sub-verbs, its gerund's
// verbs and its operands that are verbs. One walk serves the question and the rebuilding.
template <class C, class F>
void each_ref(C& c, F&& f) {
  using T = std::remove_const_t<C>;
  const auto one = [&](auto& r) {
    if (r) f(r);
  };
  const auto operand = [&](auto& o) {
    if (auto* r = std::get_if<VerbRef>(&o.v)) one(*r);
  };
  if constexpr (VORN_HOLDS(T, f, VerbRef)) one(c.f);
  if constexpr (VORN_HOLDS(T, g, VerbRef)) one(c.g);
  if constexpr (VORN_HOLDS(T, h, VerbRef)) one(c.h);
  if constexpr (VORN_HOLDS(T, u, VerbRef)) one(c.u);
  if constexpr (VORN_HOLDS(T, v, VerbRef)) one(c.v);
  if constexpr (VORN_HOLDS(T, gerund, Gerund))
    for (auto& r : c.gerund) one(r);
  if constexpr (VORN_HOLDS(T, left, Operand)) operand(c.left), operand(c.right);
  if constexpr (VORN_HOLDS(T, alpha, Operand)) {
    operand(c.alpha);
    if (c.omega) operand(*c.omega);
  }
}

#undef VORN_HOLDS

const Deferred* made_record(const Verb& v) {
  const auto* d = v.as<form::Deferred>();
  if (!d || !d->rec) return nullptr;
  return d->rec->make || (d->rec->when_made && d->rec->operand && d->rec->build) ? d->rec.get() : nullptr;
}

// `taking`: the template's function names are taken too (take_operands).
Result<Verb> make_record(const Verb& v, const Deferred& rec, Ctx& ctx, Span span, bool taking = false) {
  if (rec.make) return rec.make(ctx, span);
  auto value = interp::eval_operand(*rec.operand, ctx);
  if (!value) {
    // A name nothing has defined yet (a program written before its nouns) is read when the verb
    // is applied, as it was compiled to be.
    if (value.error().kind == ErrorKind::Value && interp::name_of(*rec.operand)) return v;
    return std::unexpected(std::move(value.error()));
  }
  // The template may hold operands of its own (n&+ inside m&v).
  auto tmpl = taking ? take_operands(rec.tmpl, ctx, span) : make_verb(rec.tmpl, ctx, span);
  if (!tmpl) return tmpl;
  return rec.build(*tmpl, *value, span, ctx.cfg.rules);
}

}  // namespace

bool made_whole(const Verb& v) {
  if (const Deferred* rec = made_record(v); rec && rec->make) return true;
  bool found = false;
  std::visit([&](const auto& c) { each_ref(c, [&](const VerbRef& r) { found = found || made_whole(*r); }); }, v.c);
  return found;
}

bool made_when_run(const Verb& v) {
  if (made_record(v)) return true;
  bool found = false;
  std::visit(
      [&](const auto& c) {
        each_ref(c, [&](const VerbRef& r) { found = found || made_when_run(*r); });
      },
      v.c);
  return found;
}

namespace {

// What a walk puts in place of one verb, or none to look inside it.
using AtVerb = std::function<std::optional<Result<Verb>>(const Verb& v)>;

// v rebuilt around the verbs `at` replaces, or none when it replaces none: one walk, asking no
// question ahead.
Result<std::optional<Verb>> remade(const Verb& v, const AtVerb& at) {
  if (auto w = at(v)) {
    if (!*w) return std::unexpected(std::move(w->error()));
    return std::optional<Verb>(std::move(**w));
  }
  return std::visit(
      [&](const auto& c) -> Result<std::optional<Verb>> {
        auto copy = c;  // shares its parts: a few counts
        bool changed = false;
        std::optional<Error> failed;
        each_ref(copy, [&](VerbRef& r) {
          if (failed) return;
          auto w = remade(*r, at);
          if (!w) {
            failed = std::move(w.error());
          } else if (*w) {
            r = box(std::move(**w));
            changed = true;
          }
        });
        if (failed) return std::unexpected(std::move(*failed));
        if (!changed) return std::optional<Verb>();
        return std::optional<Verb>(Verb(std::move(copy)));
      },
      v.c);
}

}  // namespace

Result<Verb> map_made(const Verb& v, const EachMade& f) {
  auto w = remade(v, [&](const Verb& rv) -> std::optional<Result<Verb>> {
    if (const Deferred* rec = made_record(rv)) return f(rv, *rec);
    return std::nullopt;
  });
  if (!w) return std::unexpected(std::move(w.error()));
  return *w ? std::move(**w) : v;
}

Result<Verb> make_verb(const Verb& v, Ctx& ctx, Span span) {
  return map_made(v, [&](const Verb& rv, const Deferred& rec) { return make_record(rv, rec, ctx, span); });
}

namespace {

// An operator assigned with its operands not yet given holds ⍺⍺ by that name: it stays so.
bool unapplied_operator(const Verb& v) {
  const auto* u = v.as<form::UserDerived>();
  const Verb* a = u && u->alpha.is_func() ? u->alpha.verb() : nullptr;
  const auto* n = a ? a->as<form::Named>() : nullptr;
  return n && n->name == "⍺⍺";
}

const form::Named* function_name(const Verb& v) {
  const auto* n = v.as<form::Named>();
  return n && !n->niladic ? n : nullptr;
}

const Deferred* late_record(const Verb& v) {
  const auto* d = v.as<form::Deferred>();
  return d && d->rec && d->rec->late ? d->rec.get() : nullptr;
}

// A verb derived by an operator read by name, which the program may define again: it stays read
// by name, and derives from its operands taken now.
Result<Verb> late_operator_taken(const Verb& v, const Deferred& rec, const AtVerb& at) {
  auto tmpl = remade(rec.tmpl, at);
  if (!tmpl) return std::unexpected(std::move(tmpl.error()));
  if (!*tmpl) return v;
  const auto* u = (*tmpl)->as<form::UserDerived>();
  if (!u) return v;
  return late_with_operands(rec, *u);
}

}  // namespace

Verb built_from_name(const form::Named& f, std::string spelling, FromHeld build) {
  Deferred rec;
  rec.tmpl = Verb(f);
  rec.spelling = std::move(spelling);
  rec.late = [f, build = std::move(build)](Ctx& ctx, Span at) -> Result<Verb> {
    const Verb held = through_names(Verb(f), ctx.env);  // a copy: the name may be defined again
    if (const auto* n = held.as<form::Named>()) {
      auto v = named_verb(ctx.env, n->name, at);
      if (!v) return std::unexpected(std::move(v.error()));
      return std::unexpected(Error::not_yet("a verb built on names that hold only one another", at));
    }
    return build(held, at);
  };
  return Verb(form::Deferred{std::make_shared<const Deferred>(std::move(rec))});
}

Verb late_with_operands(const Deferred& rec, const form::UserDerived& u) {
  Deferred given = rec;
  given.late = [late = rec.late, alpha = u.alpha, omega = u.omega](Ctx& ctx, Span span) -> Result<Verb> {
    auto w = late(ctx, span);
    if (!w) return w;
    const auto* d = w->as<form::UserDerived>();
    if (!d) return w;
    return Verb(form::UserDerived{d->def, alpha, omega});
  };
  given.tmpl = Verb(u);
  return Verb(form::Deferred{std::make_shared<const Deferred>(std::move(given))});
}

bool reads_names(const Verb& v) {
  if (unapplied_operator(v)) return false;
  if (function_name(v) || late_record(v)) return true;
  bool found = false;
  std::visit([&](const auto& c) { each_ref(c, [&](const VerbRef& r) { found = found || reads_names(*r); }); }, v.c);
  return found;
}

Result<Verb> fixed_names(const Verb& v, Ctx& ctx, Span span) {
  // Bounded: the verbs names hold may name one another round in a ring.
  constexpr int LEVELS = 64;
  std::function<Result<Verb>(const Verb&, int)> fix = [&](const Verb& w, int level) -> Result<Verb> {
    if (level > LEVELS) return fail(ErrorKind::Limit, "f. meets names that hold one another too deeply", span);
    const AtVerb at = [&](const Verb& rv) -> std::optional<Result<Verb>> {
      if (const auto* n = function_name(rv)) {
        auto held = named_verb(ctx.env, n->name, span);
        if (!held) return Result<Verb>(std::unexpected(std::move(held.error())));
        const Verb h = **held;  // a copy: making what it holds may define the name again
        return fix(h, level + 1);
      }
      if (const Deferred* rec = late_record(rv)) {
        auto now = rec->late(ctx, span);
        if (!now) return now;
        return fix(*now, level + 1);
      }
      if (const Deferred* rec = made_record(rv)) return make_record(rv, *rec, ctx, span);
      return std::nullopt;
    };
    auto r = remade(w, at);
    if (!r) return std::unexpected(std::move(r.error()));
    return *r ? std::move(**r) : w;
  };
  return fix(v, 0);
}

Result<Verb> take_operands(const Verb& v, Ctx& ctx, Span span) {
  std::function<std::optional<Result<Verb>>(const Verb&)> at = [&](const Verb& rv) -> std::optional<Result<Verb>> {
    if (unapplied_operator(rv)) return Result<Verb>(rv);
    if (const auto* n = function_name(rv)) {
      // A name nothing holds yet (a program written before its functions) stays a name.
      const auto it = ctx.env.verbs.find(n->name);
      if (it == ctx.env.verbs.end() || ctx.env.has_value(n->name)) return Result<Verb>(rv);
      return Result<Verb>(it->second);
    }
    if (const Deferred* rec = late_record(rv)) {
      if (rec->tmpl.as<form::UserDerived>()) return late_operator_taken(rv, *rec, at);
      // A function read by name (f[k]) derives it from what the name holds now; one that fails
      // keeps it read by name, to fail where it is applied.
      auto w = rec->late(ctx, span);
      if (!w) return Result<Verb>(rv);
      auto inner = remade(*w, at);
      if (!inner) return std::unexpected(std::move(inner.error()));
      return Result<Verb>(*inner ? std::move(**inner) : std::move(*w));
    }
    if (const Deferred* rec = made_record(rv)) return make_record(rv, *rec, ctx, span, true);
    return std::nullopt;
  };
  auto w = remade(v, at);
  if (!w) return std::unexpected(std::move(w.error()));
  return *w ? std::move(**w) : v;
}

}  // namespace vorn::verb
