// The way back after a kernel declines: the plain chain over the inputs already evaluated.
#include "fuse/fuse.hpp"
#include "fuse/recognise.hpp"

namespace vorn::fuse {
namespace ex = ir::ex;
using ir::Expr;

namespace {

struct Walk {
  const FusedKernel& kernel;
  const std::vector<Array>& inputs;
  std::uint64_t next = 0;

  // A leaf occurrence: the input recognition gave it, as a constant with the leaf's span.
  Expr leaf(const Expr& e) {
    const std::uint64_t k = next < kernel.leaves.size() ? kernel.leaves[next] : kernel.leaves.size();
    ++next;
    if (k >= inputs.size()) invariant("a fused node's leaves and inputs disagree");
    return Expr(ex::Const{inputs[k], e.span()});
  }

  Expr go(const Expr& e, bool in_window) {
    if (const auto* m = e.as<ex::Monad>()) {
      if (fusable_monad(m->verb) || (kernel.plan.scan && scan_form(m->verb)))
        return Expr(ex::Monad{m->verb, go(*m->y, in_window), m->span});
    } else if (const auto* d = e.as<ex::Dyad>()) {
      if (fusable_dyad(d->verb)) {
        Expr y = go(*d->y, in_window);  // recognition met the right argument first
        Expr x = go(*d->x, in_window);
        return Expr(ex::Dyad{d->verb, std::move(x), std::move(y), d->span});
      }
      if (!in_window) {
        if (auto w = absorbable_window(e); w && kernel.plan.window == w->second)
          return Expr(ex::Dyad{d->verb, *d->x, go(*d->y, true), d->span});
      }
    }
    return leaf(e);
  }
};

}  // namespace

Expr substitute(const FusedKernel& kernel, const Expr& e, const std::vector<Array>& inputs) {
  Walk w{kernel, inputs};
  return w.go(e, false);
}

Expr fallback_tree(const FusedKernel& kernel, const Expr& orig, const std::vector<Array>& inputs) {
  if (const auto* m = orig.as<ex::Monad>()) {
    if (kernel.yields.kind == Yield::Reduce)
      return Expr(ex::Monad{m->verb, substitute(kernel, *m->y, inputs), m->span});
    if (kernel.yields.kind == Yield::Tally && is_tally(m->verb)) return substitute(kernel, *m->y, inputs);
  }
  return substitute(kernel, orig, inputs);
}

}  // namespace vorn::fuse
