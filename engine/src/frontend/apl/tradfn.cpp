#include "frontend/apl/lines.hpp"

namespace vorn::frontend::apl {

Result<Header> parse_header(const Tokens& header, const Rules&) {
  const Span span = header.empty() ? Span{} : join(header.front().span, header.back().span);
  return std::unexpected(Error::not_yet("a ∇ definition", span));
}

Result<ir::Expr> build_tradfn(const Tokens&, const Lines&, Span span, const Rules&, Names&, std::vector<std::string>) {
  return std::unexpected(Error::not_yet("a ∇ definition", span));
}

}  // namespace vorn::frontend::apl
