#pragma once
// The front end that run-time text goes through: the driver above the interpreter registers it.
#include <optional>
#include <string_view>

#include "error/error.hpp"
#include "ir/program.hpp"
#include "rules/rules.hpp"

namespace vorn::verb {
struct Env;
}

namespace vorn::ir {

// What verbs need of the front end at run time; the driver registers it once.
struct FrontEnd {
  // Compiles `text` as `lang` under the settled rules of the running program, knowing the verbs,
  // modifiers and nouns that the run has bound by name.
  Result<Program> (*compile)(rules::Lang lang, std::string_view text, const rules::Rules& caller,
                             const verb::Env& env) = nullptr;
  // Every blank-separated word read as a J number, a word that is none giving `dflt`'s first
  // atom; nothing when `dflt` is empty or not numeric.
  std::optional<Array> (*numbers)(std::u32string_view text, const Array& dflt) = nullptr;
  // The noun a J text spells as one word, which running it would give; none for other texts.
  std::optional<Array> (*lone_noun)(std::u32string_view text) = nullptr;
  // The Unicode Alphabetic property and general category N, as the name rules read them.
  bool (*alphabetic)(char32_t c) = nullptr;
  bool (*numeric)(char32_t c) = nullptr;
};

void set_front_end(FrontEnd f);

}  // namespace vorn::ir
