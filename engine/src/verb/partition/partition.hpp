#pragma once
// APL's partitioning primitives: both cut the last axis of y into runs and box each run.
#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// x ⊆ y (and x ⊂ y under the "flags" partition rule): a run begins where x rises, items under
// a 0 are left out.
Result<Array> partition_enclose(const Array& x, const Array& y, const array::NearInt& near, Span span);
// x ⊂ y under the "counts" partition rule: x[k] runs begin at item k.
Result<Array> partition_counts(const Array& x, const Array& y, const array::NearInt& near, Span span);

}  // namespace vorn::verb
