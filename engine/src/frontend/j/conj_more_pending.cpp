// A stand-in for the conjunctions of power, agenda, tie and evoke, and of cut, fit, level,
// series and fold, until their arms are built: each is refused as not supported yet, except the
// thread conjunctions, which are refused for good. The work on those conjunctions replaces this
// file.
#include "frontend/j/conj_more.hpp"

namespace vorn::frontend::j {

bool is_more_conj(std::string_view s) {
  for (std::string_view t : {"^:", "@.", "`", "`:", ";.", "!.", "L:", "S:", "H.", "F..", "F.:", "F:.", "F::", "T.",
                             "t.", "t:"})
    if (s == t) return true;
  return false;
}

Result<Frag> apply_more_conj(std::string_view s, Frag, Frag, const Names&, Span span) {
  if (s == "T.") return fail(ErrorKind::Sandbox, "T. starts J's own threads, which ririvud does not open", span);
  if (s == "t.")
    return fail(ErrorKind::Sandbox, "t. runs a verb in one of J's thread pools, which ririvud does not open", span);
  if (s == "t:") return fail(ErrorKind::Language, "t: is not a J inflection; the reference rejects the spelling", span);
  return std::unexpected(Error::not_yet("the conjunction " + std::string(s), span));
}

}  // namespace vorn::frontend::j
