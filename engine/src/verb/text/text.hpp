#pragma once
// Text primitives: code points and execute.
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

// APL ⎕UCS: characters to their code points and code points to characters.
Result<Array> code_points(const Prim& p, const Array& y, Span span);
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
