#pragma once
// The records of a fused chain of scalar primitives that the program tree holds. The fusion pass
// fills them; until it exists no fused node is ever built.
#include <string>
#include <variant>

namespace vorn::fuse {

struct FusedKernel {
  bool operator==(const FusedKernel&) const = default;
};

// Where a fused kernel ran: no device, the GPU, or the CPU because the device refused.
struct Placement {
  struct None {};
  struct Gpu {};
  struct Cpu {
    std::string reason;
  };
  std::variant<None, Gpu, Cpu> where;

  std::string text() const;
};

}  // namespace vorn::fuse
