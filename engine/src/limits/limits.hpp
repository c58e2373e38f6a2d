#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "error/error.hpp"

namespace vorn::limits {

// The most elements one result may hold.
constexpr std::uint64_t CEILING = 4294967296;

// Element count of an array of this shape, or the limit error.
Result<std::uint64_t> elements(std::span<const std::uint64_t> shape, Span span);
// n itself when it is within the ceiling, else the limit error without a note.
Result<std::uint64_t> count(unsigned __int128 n, Span span);
// The limit error for a count n; a given shape is listed in a note.
Error too_many(unsigned __int128 n, std::optional<std::span<const std::uint64_t>> shape, Span span);

// Exact decimal text of an unsigned 128-bit number.
std::string decimal(unsigned __int128 n);

}  // namespace vorn::limits
