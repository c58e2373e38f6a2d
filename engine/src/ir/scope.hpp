/*
 * Brings the interpreter's Scope into this namespace and declares its text form.
 */
#pragma once
#include "verb/core/interp.hpp"

namespace vorn::ir {

using verb::Scope;

const char* scope_name(Scope s);

}  // namespace vorn::ir
