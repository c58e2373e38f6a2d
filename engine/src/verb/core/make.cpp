#include "verb/core/make.hpp"

#include <optional>
#include <type_traits>

#include "verb/core/ctx.hpp"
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

Result<Verb> make_record(const Verb& v, const Deferred& rec, Ctx& ctx, Span span) {
  if (rec.make) return rec.make(ctx, span);
  auto value = interp::eval_operand(*rec.operand, ctx);
  if (!value) {
    // A name nothing has defined yet (a program written before its nouns) is read when the verb
    // is applied, as it was compiled to be.
    if (value.error().kind == ErrorKind::Value && interp::name_of(*rec.operand)) return v;
    return std::unexpected(std::move(value.error()));
  }
  // The template may hold operands of its own (n&+ inside m&v).
  auto tmpl = make_verb(rec.tmpl, ctx, span);
  if (!tmpl) return tmpl;
  return rec.build(*tmpl, *value, span, ctx.cfg.rules);
}

}  // namespace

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

// v rebuilt around its records, or none when it holds none: one walk, asking no question ahead.
Result<std::optional<Verb>> remade(const Verb& v, const EachMade& f) {
  if (const Deferred* rec = made_record(v)) {
    auto w = f(v, *rec);
    if (!w) return std::unexpected(std::move(w.error()));
    return std::optional<Verb>(std::move(*w));
  }
  return std::visit(
      [&](const auto& c) -> Result<std::optional<Verb>> {
        auto copy = c;  // shares its parts: a few counts
        bool changed = false;
        std::optional<Error> failed;
        each_ref(copy, [&](VerbRef& r) {
          if (failed) return;
          auto w = remade(*r, f);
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
  auto w = remade(v, f);
  if (!w) return std::unexpected(std::move(w.error()));
  return *w ? std::move(**w) : v;
}

Result<Verb> make_verb(const Verb& v, Ctx& ctx, Span span) {
  return map_made(v, [&](const Verb& rv, const Deferred& rec) { return make_record(rv, rec, ctx, span); });
}

}  // namespace vorn::verb
