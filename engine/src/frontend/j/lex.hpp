#pragma once
// J word formation: one physical line into fragments.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

// Appends the words of one line to `out`; spans are offsets in the line plus `base`. With `bytes`
// a quoted literal is the list of its UTF-8 bytes. On an error the words already appended stay.
Result<void> lex_line(std::string_view line, std::uint64_t base, bool bytes, std::vector<Frag>& out);

// The noun a text spells when it is one word of letters, digits, `_` and `.` between blanks
// that forms a single noun (a number, most often): what running the text would give, read by the
// word former alone. None for any other text, and for a word that forms no noun or fails to.
std::optional<Array> lone_noun_word(std::u32string_view text);

// The character list of a text under the byte rule; a list even for one character.
Array literal_text(std::string_view text, bool bytes);
// Each character replaced by the bytes of its UTF-8 encoding, one character per byte.
std::vector<char32_t> literal_bytes(std::u32string_view chars);

// A numeric scalar equal to zero (0, 0.0, -0.0; not NaN).
bool is_zero_scalar(const Array& a);
// The words end in `0 : 0`: a zero scalar constant, the primitive `:`, a zero scalar constant.
bool noun_definition_ends(const std::vector<Frag>& words);

}  // namespace vorn::frontend::j
