// A stand-in for the conjunctions of power, agenda, tie and evoke, and of cut, fit, level,
// series and fold, until their arms are built: each is refused as not supported yet, T. and t.
// included (they stay closed either way). The work on those conjunctions replaces this file.
#include "frontend/j/conj_more.hpp"

namespace vorn::frontend::j {

bool is_more_conj(std::string_view s) {
  for (std::string_view t : {"^:", "@.", "`", "`:", ";.", "!.", "L:", "S:", "H.", "F..", "F.:", "F:.", "F::", "T.",
                             "t.", "t:"})
    if (s == t) return true;
  return false;
}

Result<Frag> apply_more_conj(std::string_view s, Frag, Frag, const Names&, Span span) {
  return std::unexpected(Error::not_yet("the conjunction " + std::string(s), span));
}

}  // namespace vorn::frontend::j
