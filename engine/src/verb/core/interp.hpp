#pragma once
// The verb core's one door into the interpreter: what verbs need of compiling and running text.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"

namespace vorn::verb {

struct Ctx;
class Verb;

// What running a text gave: its last value (none when no statement left one), or the text's own
// failure, whose spans lie inside the text.
struct TextOutcome {
  std::optional<Array> value;
  std::optional<Error> inner;
};

// Compiles `text` as `lang` under the caller's rules (every dialect switch kept, through the
// whole front end with its sandbox refusals) and runs it in `ctx`, so its names and assignments
// are the caller's. An error here is the caller's own, at `span`.
Result<TextOutcome> run_text(std::string_view text, rules::Lang lang, Ctx& ctx, Span span);

// Every blank-separated word of `text` read as a J number, a word that is none giving `dflt`'s
// first atom; nothing when `dflt` is empty or not numeric.
std::optional<Array> read_numbers(std::u32string_view text, const Array& dflt);
// The lines an explicit definition was written as (a ∇ or ⎕FX definition); empty for any other verb.
std::vector<std::string> definition_lines(const Verb& v);
// The Unicode Alphabetic property and general category N (Nd, Nl, No).
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

}  // namespace vorn::verb
