#pragma once
// The APL lexer: source segments into lines of tokens, every glyph resolved as it is read.
#include <cstdint>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "frontend/mod/source.hpp"

namespace vorn::frontend::apl {

// What carries over from one piece to the next within one call of `lex`.
struct LexState {
  Lines lines;
  Tokens current;
  bool in_comment = false;
  std::uint64_t depth = 0;  // brace depth
};

// The lines of a program; a line is never empty. Spans are offsets in the whole text.
Result<Lines> lex(const std::vector<Segment>& segments, const rules::Rules& rules);
// Lexes one text piece that starts at `offset` of the whole text.
Result<void> lex_text(std::string_view text, std::uint64_t offset, const rules::Rules& rules, LexState& state);

// The 21 control words, canonical spelling; the match ignores ASCII case.
std::optional<std::string_view> control_word(std::string_view letters);

}  // namespace vorn::frontend::apl
