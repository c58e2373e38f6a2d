#pragma once
// The prefix and suffix scan driver.
#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

// u\ y over prefixes, or u\. y over suffixes.
Result<Array> runs(const Verb& u, const Array& y, bool suffixes, Ctx& ctx, Span span);

}  // namespace vorn::verb
