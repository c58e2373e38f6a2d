// The power family's forms: u^:n with a noun power, u^:v with a verb, APL's f⍣g.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/power/power.hpp"

namespace vorn::verb {

// Adds evaluators to the vocabulary for the power family, so that derived verbs run through the
// shared routines power, power_v, power_until and the atom versions of the first two. The
// callbacks read their operands from the form held in d and pass them on, with a null pointer in
// the place of x marking the one-argument call. PowerN and PowerV get both array and atom
// evaluators, while PowerUntil gets array evaluators only.
void register_power(Vocabulary& v) {
  v.form_monad<form::PowerN>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::PowerN>();
    return power(*c.u, c.power, nullptr, y, ctx, span);
  });
  v.form_dyad<form::PowerN>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::PowerN>();
    return power(*c.u, c.power, &x, y, ctx, span);
  });
  v.form_monad<form::PowerV>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::PowerV>();
    return power_v(*c.u, *c.v, nullptr, y, ctx, span);
  });
  v.form_dyad<form::PowerV>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::PowerV>();
    return power_v(*c.u, *c.v, &x, y, ctx, span);
  });
  // The atom callbacks hand on out for the result and take a limits::Here in place of a Span. They
  // pick their operands just as the array ones do, so a change to either form's fields touches
  // both sets.
  v.form_atom_monad<form::PowerN>([](const Verb& d, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
    const auto& c = *d.as<form::PowerN>();
    return power_atom(*c.u, c.power, nullptr, y, out, ctx, here);
  });
  v.form_atom_dyad<form::PowerN>(
      [](const Verb& d, const Atom& x, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
        const auto& c = *d.as<form::PowerN>();
        return power_atom(*c.u, c.power, &x, y, out, ctx, here);
      });
  v.form_atom_monad<form::PowerV>([](const Verb& d, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
    const auto& c = *d.as<form::PowerV>();
    return power_v_atom(*c.u, *c.v, nullptr, y, out, ctx, here);
  });
  v.form_atom_dyad<form::PowerV>(
      [](const Verb& d, const Atom& x, const Atom& y, Atom& out, Ctx& ctx, limits::Here& here) {
        const auto& c = *d.as<form::PowerV>();
        return power_v_atom(*c.u, *c.v, &x, y, out, ctx, here);
      });
  v.form_monad<form::PowerUntil>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::PowerUntil>();
    return power_until(*c.u, *c.v, y, ctx, span);
  });
  // Registered so that the two-argument use gets an error of its own at span; the operands are not
  // looked at.
  v.form_dyad<form::PowerUntil>([](const Verb&, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return std::unexpected(Error::not_yet("dyadic power with a function operand (x f\u2363g y)", span));
  });
}

}  // namespace vorn::verb
