#include "frontend/j/prims.hpp"

#include <array>
#include <limits>

#include "verb/core/vocabulary.hpp"

namespace vorn::frontend::j {

namespace {

using verb::Prim;

constexpr std::array<std::string_view, 9> ADVERBS = {"/", "\\", "/.", "\\.", "~", "}", "f.", "M.", "b."};
constexpr std::array<std::string_view, 28> CONJUNCTIONS = {
    "\"", "@",  "@.", "@:", "&",  "&.", "&.:", "&:", "^:", ";.", "!.", "!:", "`",   "`:",
    ".",  ":",  ":.", "::", "L:", "S:", "H.",  "T.", "t.", "t:", "F..", "F.:", "F:.", "F::",
};

template <std::size_t N>
std::optional<std::string_view> find(const std::array<std::string_view, N>& table, std::string_view s) {
  for (std::string_view t : table)
    if (t == s) return t;
  return std::nullopt;
}

}  // namespace

std::optional<Prim> prim_for(std::string_view spelling) { return verb::j_primitive(spelling); }

std::optional<verb::Verb> verb_for(std::string_view spelling) {
  if (auto p = prim_for(spelling)) return verb::Verb(*p);
  return std::nullopt;
}

verb::Verb constant_verb(Array noun) {
  return verb::Verb(verb::form::NounFork{std::move(noun), verb::box(*verb_for("[")), verb::box(*verb_for("]"))});
}

std::optional<std::string_view> adverb(std::string_view spelling) { return find(ADVERBS, spelling); }
std::optional<std::string_view> conjunction(std::string_view spelling) { return find(CONJUNCTIONS, spelling); }

std::optional<std::pair<std::size_t, Array>> constant_verb_word(std::u32string_view cs, std::size_t i) {
  const auto at = [&](std::size_t k) -> char32_t { return i + k < cs.size() ? cs[i + k] : 0; };
  const auto digit = [](char32_t c) { return c >= '0' && c <= '9'; };
  const double inf = std::numeric_limits<double>::infinity();
  if (at(0) == '_' && at(1) == '_' && at(2) == ':' && at(3) != ':')
    return std::pair{std::size_t{3}, Array::scalar_f64(-inf)};
  if (digit(at(0)) && at(1) == ':' && at(2) != ':')
    return std::pair{std::size_t{2}, Array::scalar_i64(at(0) - '0')};
  if (at(0) == '_' && digit(at(1)) && at(2) == ':' && at(3) != ':')
    return std::pair{std::size_t{3}, Array::scalar_i64(-static_cast<std::int64_t>(at(1) - '0'))};
  if (at(0) == '_' && at(1) == ':' && at(2) != ':') return std::pair{std::size_t{2}, Array::scalar_f64(inf)};
  return std::nullopt;
}

}  // namespace vorn::frontend::j
