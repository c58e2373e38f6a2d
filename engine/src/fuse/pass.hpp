#pragma once
// The pieces of the fusion pass, exposed for tests.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fuse/recognise.hpp"

namespace vorn::fuse {

void free_names(const ir::Expr& e, std::vector<std::string>& out);
bool assigns_any(const ir::Expr& e, const std::vector<std::string>& names);
// How many uses of `name` in the statement a kernel would absorb, or none when one would not.
std::optional<std::uint64_t> uses_land(const ir::Expr& s, const std::string& name, const ir::Expr& value,
                                       const rules::Tol& tol);
ir::Expr replace_name(const ir::Expr& s, const std::string& name, const ir::Expr& repl);
ir::Expr with_leaves(const ir::Expr& e, const Leaves& leaves, const std::vector<std::optional<std::string>>& names,
                     const Plan& plan, bool in_window);
ir::Expr fuse_expr(const ir::Expr& e, const rules::Tol& tol);
std::vector<std::string> inlined_names(const std::vector<ir::Expr>& statements);

}  // namespace vorn::fuse
