#pragma once
// Partitions, key, oblique and cuts.
#include <cstdint>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "verb/partition/cut.hpp"
#include "verb/partition/key.hpp"

namespace vorn::verb {

struct Ctx;

// APL x ⊆ y (and x ⊂ y under the "flags" partition rule): the last axis of y cut into runs
// that begin where x rises; items under a 0 are left out. Each run is boxed.
Result<Array> partition_enclose(const Array& x, const Array& y, const array::NearInt& near, Span span);
// APL x ⊂ y under the "counts" partition rule: x[k] runs begin at item k.
Result<Array> partition_counts(const Array& x, const Array& y, const array::NearInt& near, Span span);


}  // namespace vorn::verb
