#pragma once
// Text primitives: unicode conversions, symbols, words and execute.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/core.hpp"
#include "rules/rules.hpp"
#include "verb/core/codes.hpp"

namespace vorn::verb {

struct Ctx;

// J u: (pass_ch set: characters pass, numbers wrap modulo 65536) and APL ⎕UCS (characters to
// code points, code points to characters).
Result<Array> unicode(const Array& y, bool pass_ch, const array::NearInt& near, Span span);
// J x u: y, the numbered conversion forms 1 to 10.
Result<Array> unicode_form(const Array& x, const Array& y, const array::NearInt& near, Span span);
// A character array's code points as integers, same shape; any other array unchanged.
Array chars_to_codes(const Array& y);
// Whole numbers to characters, each a Unicode scalar value.
Result<Array> codes_to_chars(const Array& y, const array::NearInt& near, Span span);
// Whole numbers to characters modulo 2^width (16 or 32).
Result<Array> codes_to_chars_width(const Array& y, int width, const array::NearInt& near, Span span);
// The characters of a character array in row-major order; none for any other kind.
std::optional<std::vector<char32_t>> chars_of(const Array& y);
// The UTF-8 bytes of the characters as byte text: in `shape` when there are `expected` of them,
// else a list.
Result<Array> utf8_bytes(const std::vector<char32_t>& chars, const Shape& shape, std::int64_t expected, Span span);
// `shape` when it holds `count` atoms, else the list shape of `count`.
Shape recoded_shape(const Shape& shape, std::uint64_t count);
// J s: y: symbols from names. Under byte mode a name of characters below 256 is interned as those
// bytes, so names read back and display as the bytes they were made from.
Result<Array> to_symbols(const Array& y, bool byte_mode, Span span);
// J x s: y, the symbol forms; names read back as byte text under byte mode.
Result<Array> symbol_form(const Array& x, const Array& y, bool byte_mode, Span span);
// J `;:`: the words of J's word formation, each a character list, as a boxed list.
Result<Array> words(const Array& y, Span span);
// J dyadic `;:`: runs the machine f ; s ; m ; ijrd of `x` over `y` and cuts it into words.
Result<Array> sequential_machine(const Array& x, const Array& y, Span span);
// J dyadic `".`: the numbers written in one character list, `dflt` standing in for unreadable words.
Result<Array> parse_numbers(const Array& dflt, const Array& y, Span span);
// J `".` and APL `⍎` on one cell: the character list run as program text in the caller's context.
Result<Array> execute(const Array& y, bool apl, Ctx& ctx, Span span);
// Compiles the text under the caller's rules and runs it in the same context and environment;
// the value of its last statement or its error, nested behind the caller's span.
Result<Array> execute_source(std::string_view source, rules::Lang lang, Ctx& ctx, Span span);
// A failure inside executed text, placed at the caller's span with the inner error rendered as its note.
Error nested_error(const Error& inner, std::string_view text, Span span);

}  // namespace vorn::verb
