#pragma once
// A variant's alternative chosen by a switch the compiler inlines: the variant's own moves,
// copies and destructors go through a table of functions, a call for every array made or dropped.
#include <cstddef>
#include <type_traits>
#include <variant>

namespace vorn::array {

// f(std::integral_constant<std::size_t, I>{}) for the alternative I that v holds; v must hold one.
template <class V, class F>
[[gnu::always_inline]] inline decltype(auto) by_index(V& v, F&& f) {
  constexpr std::size_t N = std::variant_size_v<std::remove_const_t<V>>;
  static_assert(N >= 1 && N <= 9, "written out for at most nine alternatives");
  using I = std::size_t;
  switch (v.index()) {
#define VORN_BY_INDEX_CASE(K) \
  case K:                     \
    if constexpr (K < N) return f(std::integral_constant<I, K>{});
    VORN_BY_INDEX_CASE(1) [[fallthrough]];
    VORN_BY_INDEX_CASE(2) [[fallthrough]];
    VORN_BY_INDEX_CASE(3) [[fallthrough]];
    VORN_BY_INDEX_CASE(4) [[fallthrough]];
    VORN_BY_INDEX_CASE(5) [[fallthrough]];
    VORN_BY_INDEX_CASE(6) [[fallthrough]];
    VORN_BY_INDEX_CASE(7) [[fallthrough]];
    VORN_BY_INDEX_CASE(8) [[fallthrough]];
#undef VORN_BY_INDEX_CASE
    default:
      return f(std::integral_constant<I, 0>{});
  }
}

}  // namespace vorn::array
