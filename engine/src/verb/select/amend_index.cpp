// The index of J x m} y, x n} y over a computed noun and x u} y, worked out apart from the
// amendment itself, so that a caller owning y can hand it over to be written in place.
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"
#include "verb/select/select.hpp"

namespace vorn::verb {

bool amends_by_index(const Verb& v) {
  if (v.as<form::Amend>() || v.as<form::AmendVerb>()) return true;
  const auto* d = v.as<form::Deferred>();
  return d && d->rec && d->rec->tmpl.as<form::Amend>() && d->rec->choices.empty() && d->rec->build &&
         d->rec->operand;
}

Result<Array> amend_index_of(const Verb& v, const Array& x, const Array& y, Ctx& ctx, Span span) {
  if (const auto* a = v.as<form::Amend>()) return a->m;
  if (const auto* a = v.as<form::AmendVerb>()) return a->u->dyad(x, y, ctx, span);
  if (!amends_by_index(v)) return fail(ErrorKind::Internal, "an amend index asked of another verb");
  const auto* d = v.as<form::Deferred>();
  auto value = interp::eval_operand(*d->rec->operand, ctx);
  if (!value) return value;
  auto built = d->rec->build(d->rec->tmpl, *value, span, ctx.cfg.rules);
  if (!built) return std::unexpected(std::move(built.error()));
  if (const auto* a = built->as<form::Amend>()) return a->m;
  return fail(ErrorKind::Internal, "a computed amend index built some other verb");
}

}  // namespace vorn::verb
