// A stand-in until explicit definitions are built: deriving an explicit modifier and `m : n`
// definitions are refused as not supported yet. The explicit-definition work replaces this file.
#include "frontend/j/derive.hpp"

namespace vorn::frontend::j {

Result<Frag> derive_explicit(const std::shared_ptr<const ModSource>&, Frag, std::optional<Frag>, const Names&,
                             Span span) {
  return std::unexpected(Error::not_yet("an explicit modifier", span));
}

Result<Frag> boxed_body_definition(Frag, Frag, const Names&, Span span) {
  return std::unexpected(Error::not_yet("an explicit definition", span));
}

}  // namespace vorn::frontend::j
