#pragma once
#include <cstdint>

namespace vorn::ir {

// Which assignment form the source used; the environment decides where each binds.
enum class Scope : std::uint8_t { Local, Global, LocalDefault };

const char* scope_name(Scope s);

}  // namespace vorn::ir
