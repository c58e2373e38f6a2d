// The index-origin rewriting of verbs.
#include "verb/core/monads.hpp"

namespace vorn::verb {

namespace {

bool origin_monad(MonadOp::Code c) {
  return c == MonadOp::GradeUp || c == MonadOp::GradeDown || c == MonadOp::IotaApl || c == MonadOp::Indices ||
         c == MonadOp::Roll;
}

bool origin_dyad(DyadOp::Code c) {
  return c == DyadOp::IndexOf || c == DyadOp::CollateGrade || c == DyadOp::IndexOfLast || c == DyadOp::Squad ||
         c == DyadOp::SelectAxis || c == DyadOp::Deal || c == DyadOp::Pick;
}

}  // namespace

std::optional<Verb> with_origin(const Verb& v, std::int64_t origin) {
  using namespace form;
  if (const Prim* p = v.prim()) {
    const bool m = origin_monad(p->monad.code), d = origin_dyad(p->dyad.code);
    if (!m && !d) return std::nullopt;
    Prim copy = *p;
    if (m) copy.monad.origin = origin;
    if (d) copy.dyad.origin = origin;
    return Verb(copy);
  }
  return std::visit(
      [&](const auto& c) -> std::optional<Verb> {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, Rank> || std::is_same_v<T, Reduce> || std::is_same_v<T, NWise> ||
                      std::is_same_v<T, Windowed> || std::is_same_v<T, Commute> || std::is_same_v<T, Each> ||
                      std::is_same_v<T, Fit> || std::is_same_v<T, Fill> || std::is_same_v<T, AlongAxis>) {
          auto u = with_origin(*c.u, origin);
          if (!u) return std::nullopt;
          T copy = c;
          copy.u = box(std::move(*u));
          return Verb(std::move(copy));
        } else {
          return std::nullopt;
        }
      },
      v.c);
}

}  // namespace vorn::verb
