// The window family's rows: the dyad of x u\ y and x u\. y on one pair of cells.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/window/windows.hpp"

namespace vorn::verb {

void register_window(Vocabulary& v) {
  v.cell_dyad<form::Windowed>(
      [](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
        const auto* w = d.as<form::Windowed>();
        if (w->kind == WindowKind::Prefix) return infix(*w->u, w->plan, x, y, ctx, span);
        if (w->kind == WindowKind::Suffix) return outfix(*w->u, x, y, ctx, span);
        return std::unexpected(Error::not_yet("the dyad " + d.name(), span));
      });

  v.form_dyad<form::NWise>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return nwise(*d.as<form::NWise>()->u, x, y, ctx, span);
  });
  v.form_monad<form::Stencil>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Stencil>();
    return stencil(*c.u, c.sizes, y, ctx, span);
  });
  v.form_dyad<form::Stencil>([](const Verb&, const Array&, const Array&, Ctx&, Span span) -> Result<Array> {
    return fail(ErrorKind::Domain, "f\u233Aw has no dyadic meaning", span);
  });
}

}  // namespace vorn::verb
