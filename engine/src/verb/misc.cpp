#include "verb/misc.hpp"

// Interim: every operation here answers "not supported yet" until its own work lands.

namespace vorn::verb {

namespace {
std::unexpected<Error> nyi(std::string what, Span span) { return std::unexpected(Error::not_yet(std::move(what), span)); }
}  // namespace

bool is_mixed_simple(const Array&) { return false; }
Result<Array> memoised(const Verb& u, MemoCache&, const Array*, const Array&, Ctx&, Span span) {
  return nyi("the memo " + u.name() + " M.", span);
}
Result<Array> at_level(const Verb&, const Ranks&, bool, const Array&, Ctx&, Span span) {
  return nyi("the level operators", span);
}
Result<Array> at_level_dyad(const Verb&, const Ranks&, bool, const Array&, const Array&, Ctx&, Span span) {
  return nyi("the level operators", span);
}
Result<Array> characteristics(const Verb&, const Array&, Span span) { return nyi("u b. y", span); }
Result<Array> with_operands(const Operand&, const std::optional<Operand>&, Ctx& ctx,
                            const std::function<Result<Array>(Ctx&)>& call) {
  return call(ctx);
}
Result<Verb> agenda_pick(const Gerund&, const Verb&, const Array*, const Array&, Ctx&, Span span) {
  return nyi("agenda (@.)", span);
}
Result<Array> hypergeometric(const std::vector<Cx>&, const std::vector<Cx>&, const Array&, Span span) {
  return nyi("the hypergeometric series", span);
}
Result<Array> stencil(const Verb&, const std::vector<std::int64_t>&, const Array&, Ctx&, Span span) {
  return nyi("the stencil operator", span);
}
Result<Array> evoke(const Gerund&, std::int64_t, const Array*, const Array&, Ctx&, Span span) {
  return nyi("evoke (`:)", span);
}

}  // namespace vorn::verb
