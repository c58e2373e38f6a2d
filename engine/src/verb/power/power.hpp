#pragma once
// The power conjunction: u^:n, u^:v, APL f⍣n and f⍣g.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {

struct Ctx;

// Applications a search for a fixed point (or an APL ⍣ test) makes before giving up.
inline constexpr std::uint64_t ITERATION_LIMIT = 1048576;

inline Error not_converged(Span span) { return make_error(ErrorKind::Domain, "the iteration did not converge", span); }

Result<Array> power(const Verb& u, const Power& n, const Array* x, const Array& y, Ctx& ctx, Span span);
Result<Array> power_v(const Verb& u, const Verb& v, const Array* x, const Array& y, Ctx& ctx, Span span);
// The same on plain atoms (see verb/core/atom.hpp): u^:n for a count or ^:_, u^:v; false where
// a step declines or the count is one the general application handles (negative, past the
// iteration limit, a fixed point not met within it).
bool power_atom(const Verb& u, const Power& n, const Atom* x, const Atom& y, Atom& out, Ctx& ctx,
                limits::Here& here);
bool power_v_atom(const Verb& u, const Verb& v, const Atom* x, const Atom& y, Atom& out, Ctx& ctx,
                  limits::Here& here);
// APL f⍣g (monadic only): f applied until (f y) g y answers true.
Result<Array> power_until(const Verb& u, const Verb& v, const Array& y, Ctx& ctx, Span span);

}  // namespace vorn::verb
