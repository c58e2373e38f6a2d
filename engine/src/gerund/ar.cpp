#include "gerund/ar.hpp"

namespace vorn::gerund {

namespace {
std::string list(const std::vector<Ar>& parts) {
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + debug(parts[i]);
  return out + "]";
}
}  // namespace

std::string debug(const Ar& ar) {
  struct V {
    std::string operator()(const Ar::Prim& p) const { return "Prim(\"" + p.spelling + "\")"; }
    std::string operator()(const Ar::Noun& n) const { return "Noun(" + n.value.debug() + ")"; }
    std::string operator()(const Ar::Derived& d) const {
      return "Derived(\"" + d.spelling + "\", " + list(d.parts) + ")";
    }
    std::string operator()(const Ar::Train& t) const { return "Train(" + list(t.parts) + ")"; }
  };
  return std::visit(V{}, ar.v);
}

}  // namespace vorn::gerund
