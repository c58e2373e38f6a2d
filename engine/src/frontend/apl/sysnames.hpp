#pragma once
// System names (⎕ followed by letters), settled while the program is compiled.
#include <cstdint>
#include <string>

#include "error/error.hpp"
#include "frontend/apl/token.hpp"

namespace vorn::frontend::apl {

// The token a system name stands for. `name` is upper-cased, without the ⎕; `span` runs from
// the ⎕ to the end of the name.
Result<Token> quad_name(const std::string& name, std::int64_t index_origin, double tolerance, Span span);

}  // namespace vorn::frontend::apl
