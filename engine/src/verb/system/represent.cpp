/*
 * Turns a boxed name into a representation of what the name holds: atomic, boxed, linear or
 * parenthesised. Both entry points take the same path: an empty argument is answered at once,
 * boxed_name extracts the text, and named_ar looks it up and builds an intermediate gerund::Ar.
 * atomic_rep boxes that as an array, while representation turns it into boxes or into text. A
 * verb, modifier or text form that cannot be represented gives a not-yet error that names the
 * subject.
 */
#include "verb/system/represent.hpp"

#include "gerund/rep.hpp"
#include "gerund/spell.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::verb {

namespace {

const char* foreign_of(MonadOp::Code code) {
  switch (code) {
    case MonadOp::BoxedRep: return "5!:2";
    case MonadOp::LinearRep: return "5!:5";
    case MonadOp::ParenRep: return "5!:6";
    // Covers AtomicRep, the one other code that boxed_name is called with.
    default: return "5!:1";
  }
}

// The name in a boxed name: one box holding a character list or scalar.
Result<std::string> boxed_name(const Array& y, MonadOp::Code code, Span span) {
  // Stays unset for a wrong kind, count or rank and for a box without text, so one refusal covers
  // them all.
  std::optional<std::string> name;
  if (y.kind() == DataKind::Box && y.count() == 1 && y.rank() <= 1)
    name = gerund::text_of(y.densified().to_row_major().data.view<Array>()[0]);
  if (!name) return fail(ErrorKind::Domain, std::string(foreign_of(code)) + " takes a boxed name", span);
  return std::move(*name);
}

// What the name holds, as a representation; `what` words the refusal of a verb without one.
Result<gerund::Ar> named_ar(const std::string& name, const std::string& what, Ctx& ctx, Span span) {
  // The order decides which meaning wins: verbs, then modifiers, then nouns, and last the bare
  // spelling of an unbound name.
  if (auto it = ctx.env.verbs.find(name); it != ctx.env.verbs.end()) {
    auto a = gerund::verb_ar(it->second);
    if (!a) return std::unexpected(Error::not_yet(what + it->second.name(), span));
    return std::move(*a);
  }
  // mod_kinds tells that the name is a modifier; a representation may still be absent from
  // mod_reps, and then the request is refused.
  if (ctx.env.mod_kinds.contains(name)) {
    if (auto it = ctx.env.mod_reps.find(name); it != ctx.env.mod_reps.end()) return it->second;
    return std::unexpected(Error::not_yet(what + name, span));
  }
  if (auto v = ctx.env.get(name)) return gerund::noun(std::move(*v));
  // A well-formed name bound to nothing is represented by itself.
  if (!is_name(name)) return fail(ErrorKind::Domain, "ill-formed name: " + name, span);
  return gerund::spelling(name);
}

// An argument with axes and no atoms names nothing: the answer is an empty boolean list.
bool names_nothing(const Array& y) { return y.rank() >= 1 && y.count() == 0; }

}  // namespace

Result<Array> atomic_rep(const Array& y, Ctx& ctx, Span span) {
  // Must come before boxed_name, which insists on exactly one box.
  if (names_nothing(y)) return Array(Shape{0}, Data::empty(DataKind::Bool));
  auto name = boxed_name(y, MonadOp::AtomicRep, span);
  if (!name) return std::unexpected(std::move(name.error()));
  auto a = named_ar(*name, "the atomic representation of ", ctx, span);
  if (!a) return std::unexpected(std::move(a.error()));
  return Array::boxed(a->to_array());
}

Result<Array> representation(MonadOp::Code code, const Array& y, Ctx& ctx, Span span) {
  if (names_nothing(y)) return Array(Shape{0}, Data::empty(DataKind::Bool));
  auto name = boxed_name(y, code, span);
  if (!name) return std::unexpected(std::move(name.error()));
  auto a = named_ar(*name, "the representation of ", ctx, span);
  if (!a) return std::unexpected(std::move(a.error()));
  // The boxed form is built directly from the representation; the two text forms below can fail to
  // find a spelling.
  if (code == MonadOp::BoxedRep) return gerund::boxed_rep(*a);
  const auto it = ctx.env.verbs.find(*name);
  // Used only in the messages: a verb is reported by its own name, as in named_ar, and anything
  // else by the name asked for.
  const std::string subject = it != ctx.env.verbs.end() ? it->second.name() : *name;
  if (code == MonadOp::LinearRep) {
    auto s = gerund::spell(*a);
    if (!s) return std::unexpected(Error::not_yet("the linear representation of " + subject, span));
    return gerund::chars_of(s->text);
  }
  // Every code other than BoxedRep and LinearRep ends here; register_system passes only ParenRep
  // besides those two.
  auto s = gerund::paren_spell(*a);
  if (!s) return std::unexpected(Error::not_yet("the parenthesised representation of " + subject, span));
  return gerund::chars_of(s->text);
}

}  // namespace vorn::verb
