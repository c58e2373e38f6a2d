#include "fuse/fuse.hpp"

namespace vorn::fuse {

// Until the fusion pass lands the program is left as it is, so no fused node exists and the
// evaluation entries below only keep the interpreter's contract.

std::string Placement::text() const {
  struct V {
    std::string operator()(const None&) const { return ""; }
    std::string operator()(const Gpu&) const { return "device: gpu"; }
    std::string operator()(const Cpu& c) const { return "device: cpu (" + c.reason + ")"; }
  };
  return std::visit(V{}, where);
}

void pass(std::vector<ir::Expr>&, const verb::Tol&) {}

std::pair<std::optional<Array>, Placement> eval_on(const device::Device*, const ir::ex::Fused&,
                                                   const std::vector<Array>&) {
  return {std::nullopt, Placement{}};
}

std::uint8_t decline_reason(const ir::ex::Fused&, const std::vector<Array>&) { return 1; }

// The replaced tree reads only leaves (constants, names, parameters), so evaluating it again
// gives what the inputs gave.
ir::Expr fallback_tree(const FusedKernel&, const ir::Expr& orig, const std::vector<Array>&) { return orig; }

Array fallback_finish(const FusedKernel&, Array value) { return value; }

Summary summary(const ir::ex::Fused&) { return {"a chain of scalar primitives"}; }

std::vector<std::string> inlined_names(const ir::Program&) { return {}; }

}  // namespace vorn::fuse
