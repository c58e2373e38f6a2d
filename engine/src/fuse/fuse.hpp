#pragma once
// The fusion pass and the evaluation of fused nodes, as the interpreter and the compile driver
// call them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "device/mod/device.hpp"
#include "fuse/kernel.hpp"
#include "ir/program.hpp"
#include "rules/tol.hpp"

namespace vorn::fuse {

// Rewrites chains of scalar primitives into fused nodes; never fails.
void pass(std::vector<ir::Expr>& statements, const rules::Tol& tol);

// The kernel's result, or none when it declines, with where it ran.
std::pair<std::optional<Array>, Placement> eval_on(const device::Device* device, const ir::ex::Fused& node,
                                                   const std::vector<Array>& inputs);
std::pair<std::optional<Array>, Placement> eval_on(const device::Device* device, const FusedKernel& kernel,
                                                   const std::vector<Array>& inputs);
// Why the kernel declined: 0 to 5, or 7 for a NaN on a float chain.
std::uint8_t decline_reason(const FusedKernel& kernel, const std::vector<Array>& inputs);
std::uint8_t decline_reason(const ir::ex::Fused& node, const std::vector<Array>& inputs);
// A plain tree computing what the node computes, the evaluated inputs in place of its leaves.
ir::Expr fallback_tree(const FusedKernel& kernel, const ir::Expr& orig, const std::vector<Array>& inputs);
ir::Expr substitute(const FusedKernel& kernel, const ir::Expr& e, const std::vector<Array>& inputs);
// The node's value from the value of its fallback tree.
Array fallback_finish(const FusedKernel& kernel, Array value);

// A condensed description of a kernel, for the explanation.
struct Summary {
  std::optional<std::uint64_t> window;
  std::vector<std::string> ops;
  std::uint64_t op_count = 0;
  std::optional<std::string> reduce;
  bool tally = false;
  std::uint64_t lets = 0;
  std::uint64_t scans = 0;
  std::uint64_t block = 8192;

  std::string text() const;
};
Summary summary(const FusedKernel& kernel);
Summary summary(const ir::ex::Fused& node);
// The names the pass inlined into kernels.
std::vector<std::string> inlined_names(const std::vector<ir::Expr>& statements);
std::vector<std::string> inlined_names(const ir::Program& program);

}  // namespace vorn::fuse
