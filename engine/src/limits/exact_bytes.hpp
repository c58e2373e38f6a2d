#pragma once
// The bytes that the digits of exact numbers (extended integers, rationals) hold, in the whole
// process. The element ceiling counts numbers, yet one number may own megabytes: a few thousand
// copies of one large integer would take all memory in a result the ceiling lets through. Past
// the budget an allocation of digits fails like any other, which the boundary reports as the
// limit error "the result is too large to allocate".
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>

#include "error/error.hpp"
#include "limits/exact_over.hpp"

namespace vorn::limits {

// The budget in force: EXACT_BYTES, unless a host lowered it for the whole process (the fuzz
// targets do, as they lower the element ceiling).
std::uint64_t exact_budget();
// Lowers the budget to n bytes (never raises it past EXACT_BYTES).
void lower_exact_budget(std::uint64_t n);

// Counts n more bytes of digits. Never fails: an operation of GMP cannot be unwound from inside
// (it loses its scratch blocks and may leave a number's size and block out of step), so a block
// that passes the budget is still counted and made, and the budget is enforced between
// operations by `check_exact_budget`. Numbers that alone would pass the budget are refused from
// their sizes before they are made (`past_exact_budget`).
void take_exact_bytes(std::size_t n) noexcept;
// Counts n bytes of digits given back.
void give_exact_bytes(std::size_t n) noexcept;

// The limit error of a result whose numbers would hold more digits than the budget: known
// before they are made, such a result is refused at once.
Error too_large_to_allocate(Span span);

// The limit error of one exact number (`what`) whose digits alone, `bytes` of them, would pass
// the budget: refused before it is built.
Error past_exact_budget(const std::string& what, std::uint64_t bytes, Span span);

// The most bytes of digits of one number made by multiplication: the library multiplies in one
// call that no stop can end part-way, and the last multiplication of a number this large takes
// a few tenths of a second. A larger product, power or factorial would keep a stop waiting for
// seconds or minutes, so it is refused before it starts.
inline constexpr std::uint64_t PRODUCT_BYTES = std::uint64_t{1} << 23;

// The limit error of one exact number (`what`) of `bytes` bytes of digits, past PRODUCT_BYTES.
Error past_one_product(const std::string& what, std::uint64_t bytes, Span span);

// Bytes of digits held now, to within a few megabytes per thread (each keeps some budget at hand).
std::int64_t exact_bytes_held();

}  // namespace vorn::limits
