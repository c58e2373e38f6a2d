#include "simd/kernels/build.hpp"
#include "simd/kernels/steps.hpp"

// Running scans along the leading axis. A row of the result is the running value of every
// atom position after one item; the previous row serves as the running buffer. Positions are
// independent, so a row is an element-wise loop the levels widen as far as they can; items
// are always taken one after another, so every level gives the same bits. A carry row, when
// given, stands for the row before the first one in scan order: a scan cut into blocks of items
// then makes exactly the steps of one call.

namespace vorn::simd::VORN_SIMD_NS {
namespace {

using steps::Pair;

using steps::CxStep;
using steps::FloatStep;
using steps::IntStep;
using steps::with_step;

// The left operand comes from the lower item position: the running value of a prefix scan,
// the item of a suffix scan.
template <bool Suffix, class A, class E, class Step>
static inline void row(const A* __restrict acc, const E* __restrict item, A* __restrict dst, std::uint64_t n,
                       std::uint64_t& bad, Step step) {
  std::uint64_t b = 0;
  for (std::uint64_t j = 0; j < n; ++j)
    dst[j] = Suffix ? step(static_cast<A>(item[j]), acc[j], b) : step(acc[j], static_cast<A>(item[j]), b);
  bad |= b;
}

template <class A, class E, class Step>
bool run(const E* x, std::uint64_t items, std::uint64_t atoms, bool suffix, const A* carry, A* out, Step step) {
  std::uint64_t bad = 0;
  if (items == 0) return true;
  if (atoms == 1) {
    // A true recurrence: one running value, two items per pass.
    if (!suffix) {
      A r = carry ? step(*carry, static_cast<A>(x[0]), bad) : static_cast<A>(x[0]);
      out[0] = r;
      std::uint64_t i = 1;
      for (; i + 1 < items; i += 2) {
        r = step(r, static_cast<A>(x[i]), bad);
        out[i] = r;
        r = step(r, static_cast<A>(x[i + 1]), bad);
        out[i + 1] = r;
      }
      if (i < items) out[i] = step(r, static_cast<A>(x[i]), bad);
    } else {
      A r = carry ? step(static_cast<A>(x[items - 1]), *carry, bad) : static_cast<A>(x[items - 1]);
      out[items - 1] = r;
      std::uint64_t i = items - 1;
      for (; i >= 2; i -= 2) {
        r = step(static_cast<A>(x[i - 1]), r, bad);
        out[i - 1] = r;
        r = step(static_cast<A>(x[i - 2]), r, bad);
        out[i - 2] = r;
      }
      if (i == 1) out[0] = step(static_cast<A>(x[0]), r, bad);
    }
    return bad == 0;
  }
  if (atoms == 0) return true;
  if (!suffix) {
    if (carry)
      row<false>(carry, x, out, atoms, bad, step);
    else
      for (std::uint64_t j = 0; j < atoms; ++j) out[j] = static_cast<A>(x[j]);
    for (std::uint64_t i = 1; i < items; ++i)
      row<false>(out + (i - 1) * atoms, x + i * atoms, out + i * atoms, atoms, bad, step);
  } else {
    const std::uint64_t last = (items - 1) * atoms;
    if (carry)
      row<true>(carry, x + last, out + last, atoms, bad, step);
    else
      for (std::uint64_t j = 0; j < atoms; ++j) out[last + j] = static_cast<A>(x[last + j]);
    for (std::uint64_t i = items - 1; i-- > 0;)
      row<true>(out + (i + 1) * atoms, x + i * atoms, out + i * atoms, atoms, bad, step);
  }
  return bad == 0;
}

// Complex rows: positions as pairs of doubles, real part first.
template <bool Suffix, class Step>
static inline void cx_row(const double* __restrict acc, const double* __restrict item, double* __restrict dst,
                          std::uint64_t n, Step step) {
  std::uint64_t b = 0;
  for (std::uint64_t j = 0; j < n; ++j) {
    const Pair a{acc[2 * j], acc[2 * j + 1]}, e{item[2 * j], item[2 * j + 1]};
    const Pair r = Suffix ? step(e, a, b) : step(a, e, b);
    dst[2 * j] = r.re;
    dst[2 * j + 1] = r.im;
  }
}

template <class Step>
void cx_run(const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix, const double* carry, double* out,
            Step step) {
  if (items == 0 || atoms == 0) return;
  const std::uint64_t w = 2 * atoms;
  if (!suffix) {
    if (carry)
      cx_row<false>(carry, x, out, atoms, step);
    else
      for (std::uint64_t j = 0; j < w; ++j) out[j] = x[j];
    for (std::uint64_t i = 1; i < items; ++i) cx_row<false>(out + (i - 1) * w, x + i * w, out + i * w, atoms, step);
  } else {
    const std::uint64_t last = (items - 1) * w;
    if (carry)
      cx_row<true>(carry, x + last, out + last, atoms, step);
    else
      for (std::uint64_t j = 0; j < w; ++j) out[last + j] = x[last + j];
    for (std::uint64_t i = items - 1; i-- > 0;) cx_row<true>(out + (i + 1) * w, x + i * w, out + i * w, atoms, step);
  }
}

}  // namespace

bool scan_bool(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
               const std::int64_t* carry, std::int64_t* out) {
  return with_step<IntStep>(op, [&](auto s) { return run<std::int64_t>(x, items, atoms, suffix, carry, out, s); });
}

bool scan_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
              const std::int64_t* carry, std::int64_t* out) {
  return with_step<IntStep>(op, [&](auto s) { return run<std::int64_t>(x, items, atoms, suffix, carry, out, s); });
}

bool scan_f64(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
              const double* carry, double* out) {
  return with_step<FloatStep>(op, [&](auto s) { return run<double>(x, items, atoms, suffix, carry, out, s); });
}

bool rescan_bool(FoldOp op, const std::uint8_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                 const double* carry, double* out) {
  return with_step<FloatStep>(op, [&](auto s) { return run<double>(x, items, atoms, suffix, carry, out, s); });
}

bool rescan_i64(FoldOp op, const std::int64_t* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                const double* carry, double* out) {
  return with_step<FloatStep>(op, [&](auto s) { return run<double>(x, items, atoms, suffix, carry, out, s); });
}

bool scan_cx(FoldOp op, const double* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
             const double* carry, double* out) {
  switch (op) {
    case FoldOp::Add: cx_run(x, items, atoms, suffix, carry, out, CxStep<FoldOp::Add>{}); return true;
    case FoldOp::Sub: cx_run(x, items, atoms, suffix, carry, out, CxStep<FoldOp::Sub>{}); return true;
    case FoldOp::Mul: cx_run(x, items, atoms, suffix, carry, out, CxStep<FoldOp::Mul>{}); return true;
    default: return false;
  }
}

}  // namespace vorn::simd::VORN_SIMD_NS
