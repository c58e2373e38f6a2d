// The scan family's form: the monad of u\ and u\. (prefixes and suffixes, scans).
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

void register_scan(Vocabulary& v) {
  v.form_monad<form::Windowed>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Windowed>();
    return runs(*c.u, y, c.kind == WindowKind::Suffix, ctx, span);
  });
}

}  // namespace vorn::verb
