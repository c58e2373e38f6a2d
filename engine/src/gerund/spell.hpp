#pragma once
// Atomic representations written back out as one line of J: the linear form (`5!:5`), with as
// few parentheses as J's grammar needs, and the parenthesised form (`5!:6`).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gerund/ar.hpp"

namespace vorn::gerund {

// Where a linear spelling needs parentheses.
enum class SpellKind : std::uint8_t { Word, Modified, Train };

struct Spelled {
  std::string text;
  SpellKind kind = SpellKind::Word;
};

struct Bracketed {
  std::string text;
  bool atomic = false;
};

std::optional<Spelled> spell(const Ar& a);
std::optional<Bracketed> paren_spell(const Ar& a);
// `spell`, with a train in parentheses.
std::optional<std::string> left(const Ar& a);
// `paren_spell`, in parentheses unless atomic.
std::optional<std::string> bracketed(const Ar& a);
// A lone brace gets a trailing blank, so that two braces never meet.
std::string word(std::string_view text);
// `a` then `b`, with a blank where the two would otherwise read as one word.
std::string join(std::string_view a, std::string_view b);
// The tines of a train as the linear form lists them: a trailing fork is spliced in.
std::vector<Ar> tines(const Ar& train);
std::optional<std::string> noun_text(const Array& n);
// A numeric scalar as a constant verb word: "_:", "__:", or a digit with ":".
std::optional<std::string> constant_word(const Array& n);
// The header form of an explicit definition `m : body`.
std::optional<std::string> definition_text(const Ar& a);

}  // namespace vorn::gerund
