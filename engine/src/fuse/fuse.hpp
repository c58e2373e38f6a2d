#pragma once
// The fusion pass over the program tree, and the way back from a fused node whose kernel
// declines; running a kernel is fuse/run.hpp.
#include <string>
#include <vector>

#include "array/array.hpp"
#include "fuse/kernel.hpp"
#include "fuse/run.hpp"
#include "ir/program.hpp"
#include "rules/tol.hpp"

namespace vorn::fuse {

// Rewrites chains of scalar primitives into fused nodes; never fails.
void pass(std::vector<ir::Expr>& statements, const rules::Tol& tol);

// A plain tree computing what the node computes, the evaluated inputs in place of its leaves;
// every fused node the pass builds carries it as its way back.
ir::Expr fallback_tree(const FusedKernel& kernel, const ir::Expr& orig, const std::vector<Array>& inputs);
ir::Expr substitute(const FusedKernel& kernel, const ir::Expr& e, const std::vector<Array>& inputs);

// The names the pass inlined into kernels.
std::vector<std::string> inlined_names(const std::vector<ir::Expr>& statements);
std::vector<std::string> inlined_names(const ir::Program& program);

}  // namespace vorn::fuse
