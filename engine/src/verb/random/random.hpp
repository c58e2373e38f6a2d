#pragma once
// Roll and deal: J ? ?. and APL ?, monad and dyad.
#include <cstdint>
#include <string_view>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// One whole number from an argument of one element; `name` stands for the argument in messages.
Result<std::int64_t> one_whole(const Array& a, std::string_view name, const array::NearInt& near, Span span);

// A random integer below each element of y (a float in [0, 1) for 0 when `float_at_zero`), plus
// origin; `fixed` draws from a fresh generator with the fixed seed.
Result<Array> roll(const Array& y, std::int64_t origin, bool fixed, bool float_at_zero, const array::NearInt& near,
                   Span span);

// x distinct integers below y, plus origin, in the order drawn.
Result<Array> deal(const Array& x, const Array& y, std::int64_t origin, bool fixed, const array::NearInt& near,
                   Span span);

}  // namespace vorn::verb
