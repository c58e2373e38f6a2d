#pragma once
// An array of one kind's fill elements, for the structural monads that fill an empty argument.
#include "verb/core/blocks.hpp"

namespace vorn::verb {

inline Array filled(Shape shape, DataKind k) {
  const std::uint64_t n = array::axes_product(shape, 0, shape.size());
  return Array(std::move(shape), blocks::with_elems(Data::empty(k), [&](auto s) -> Data {
                 using T = blocks::elem_t<decltype(s)>;
                 return Data(std::vector<T>(n, blocks::kind_fill<T>()));
               }));
}

}  // namespace vorn::verb
