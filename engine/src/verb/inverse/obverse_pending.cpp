// A stand-in until the rules that find a verb's inverse are built: no inverse is known. The
// obverse work replaces this file.
#include "verb/inverse/obverse.hpp"

namespace vorn::verb {

std::optional<Verb> obverse(const Verb&) { return std::nullopt; }

}  // namespace vorn::verb
