#pragma once
// Every target runs under a low element ceiling: results of millions of elements are legitimate
// work that only slows the search down (under the sanitizers a vector of 10^8 elements takes
// seconds to build), so they end in the limit error here instead.
#include <cstdint>

#include "limits/axes.hpp"
#include "limits/exact_bytes.hpp"
#include "limits/limits.hpp"

namespace vorn::fuzz {

inline constexpr std::uint64_t FUZZ_CEILING = std::uint64_t{1} << 22;
inline const bool CEILING_LOWERED = (limits::lower_ceiling(FUZZ_CEILING), true);

// The digits of exact numbers likewise: a few thousand copies of one large integer are refused
// long before the fuzzer's own memory limit.
inline constexpr std::uint64_t FUZZ_EXACT_BYTES = std::uint64_t{1} << 28;
inline const bool EXACT_BUDGET_LOWERED = (limits::lower_exact_budget(FUZZ_EXACT_BYTES), true);

// And the shapes of arrays of many axes.
inline constexpr std::uint64_t FUZZ_AXES_BYTES = std::uint64_t{1} << 28;
inline const bool AXES_BUDGET_LOWERED = (limits::lower_axes_budget(FUZZ_AXES_BYTES), true);

}  // namespace vorn::fuzz
