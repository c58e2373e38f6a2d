#pragma once
// Definitions and control structures being built on this thread, one inside the next, in
// either language. Building, walking and running them recurse, so their nesting is bounded.
#include <cstddef>

#include "error/error.hpp"

namespace vorn::frontend {

inline constexpr std::size_t BODY_NESTING_LIMIT = 400;

class NestGuard {
 public:
  NestGuard() = default;
  NestGuard(const NestGuard&) = delete;
  NestGuard& operator=(const NestGuard&) = delete;
  ~NestGuard();
  // One level more, or the limit error at the span.
  Result<void> enter(Span span);

 private:
  bool held_ = false;
};

}  // namespace vorn::frontend
