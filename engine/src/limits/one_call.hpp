#pragma once
// Single calls of the exact-number library that no stop can end part-way: one multiplication,
// one conversion to decimal digits. A stop waits at most about a second, so a call that would
// take longer is refused before it starts, with a limit error that says why.
#include <cstdint>
#include <new>
#include <string>
#include <utility>

#include "error/error.hpp"

namespace vorn::limits {

// Thrown from inside arithmetic that its callers take as never failing. A bad_alloc, so whatever
// reports running out of memory stops it too; the host reports `msg` as the limit error.
struct PastOneCall : std::bad_alloc {
  explicit PastOneCall(std::string m) : msg(std::move(m)) {}
  const char* what() const noexcept override { return msg.c_str(); }
  std::string msg;
};

// The most bytes of digits of one number written in decimal: converting a number this large
// takes a few tenths of a second, ten times as long as a product of the same size.
inline constexpr std::uint64_t TEXT_BYTES = std::uint64_t{1} << 20;

// The limit error of one number of `bytes` bytes of digits, past TEXT_BYTES, to be written in
// decimal.
Error past_one_conversion(std::uint64_t bytes, Span span);

}  // namespace vorn::limits
