#pragma once
// The APL system variables that have an effect here: the print precision and the random link.
#include <cstdint>
#include <string_view>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {
struct Env;
struct Ctx;
}  // namespace vorn::verb

namespace vorn::sysvar {

// Whether the name after the quad sign is a system variable (exact, upper case).
bool is_system_variable(std::string_view name);
// Binds ⎕PP = 6 and ⎕RL = 16807 as globals.
void seed(verb::Env& env);
// Gives an assignment of ⎕PP or ⎕RL its effect; every other name passes.
Result<void> apply(std::string_view name, const Array& value, verb::Ctx& ctx, Span span);
// The one whole number an assignment to `name` takes.
Result<std::int64_t> one_whole(const Array& value, std::string_view name, Span span);

}  // namespace vorn::sysvar
