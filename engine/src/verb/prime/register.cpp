// The prime and permutation family's rows: primes and their count, factors and exponents,
// anagram indices and cycle forms.
#include <cmath>

#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/numbase/numbase.hpp"
#include "verb/prime/permute.hpp"
#include "verb/prime/prime.hpp"

namespace vorn::verb {

// Each row pairs an operation code with a small lambda that fits the shared handler signature and
// passes on just the settings its function takes: most want the near-integer rule, anagram_index
// wants the rules and tolerance themselves, and prime_count wants neither.
void register_prime(Vocabulary& v) {
  using M = MonadOp;
  using D = DyadOp;
  const char* f = "prime";
  v.monad(M::NthPrime, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return nth_primes(y, ctx.cfg.near_rule(), span);
  });
  v.monad(M::PrimeCount, f, [](const Prim&, const Array& y, Ctx&, Span span) -> Result<Array> {
    // Read y as complex first, so that an imaginary part gets a message of its own. The empty test
    // has to come before the look at element 0; an empty y goes straight on to prime_count.
    auto c = complex_digits_of(y, span);
    if (!c) return std::unexpected(std::move(c.error()));
    if (!c->empty() && ((*c)[0].imag() != 0 || std::isnan((*c)[0].imag())))
      return fail(ErrorKind::Domain, "the prime count has no answer for a complex number", span);
    return prime_count(y, span);
  });
  v.monad(M::PrimeFactors, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return prime_factor_rows(y, ctx.cfg.near_rule(), span);
  });
  v.monad(M::AnagramIndex, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return anagram_index(y, ctx.cfg.rules, ctx.cfg.tol, span);
  });
  v.monad(M::CycleForm, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return cycle_form(y, ctx.cfg.near_rule(), span);
  });
  // One handler serves both rows and tells them apart by p.dyad.code, so a further code bound to
  // it would run prime_exponents.
  const DyadFn meta = [](const Prim& p, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const array::NearInt near = ctx.cfg.near_rule();
    auto r = p.dyad.code == DyadOp::PrimeMeta ? prime_meta(x, y, near, span) : prime_exponents(x, y, near, span);
    if (!r) return r;
    // Applied once for x's kind and once for y's, so that both arguments' kinds are taken into
    // account.
    return carry_exact(carry_exact(std::move(*r), x.kind()), y.kind());
  };
  v.dyad(D::PrimeMeta, f, meta);
  v.dyad(D::PrimeExponents, f, meta);
  v.dyad(D::AnagramFrom, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return anagram_from(x, y, ctx.cfg.near_rule(), span);
  });
  v.dyad(D::Permute, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return permute(x, y, ctx.cfg.near_rule(), span);
  });
}

}  // namespace vorn::verb
