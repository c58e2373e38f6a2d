// The axis family's form: APL's f[k], a function applied along an axis.
#include "verb/axis/axis.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"

namespace vorn::verb {

void register_axis(Vocabulary& v) {
  v.form_monad<form::AlongAxis>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::AlongAxis>();
    return along_axis(*c.u, nullptr, y, c.axis, ctx, span);
  });
  v.form_dyad<form::AlongAxis>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::AlongAxis>();
    return along_axis(*c.u, &x, y, c.axis, ctx, span);
  });
}

}  // namespace vorn::verb
