#pragma once
// The argument readers of the system verbs: each checks one argument and turns it into plain
// values, or builds the error whose message starts with the verb's spelling ("what").
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// Nothing when y names the expected standard stream; a file, or another stream, is closed by
// the sandbox; anything else is the domain error.
Result<void> stream_number(const Array& y, std::int64_t expected, std::string_view what, Span span);
// Characters, or one box of characters, as a name.
Result<std::string> locale_name_of(const Array& y, std::string_view what, Span span);
// One locale name; several boxes are the rank error `what`.
Result<std::string> one_locale_name(const Array& y, std::string_view what, Span span);
// The names of a boxed argument, one per box.
Result<std::vector<std::string>> locale_names_arg(const Array& y, std::string_view what, Span span);
// The names of a boxed argument, each a character list; an empty argument has none.
Result<std::vector<std::string>> boxed_name_arg(const Array& y, std::string_view what, Span span);
// Nothing for J's '' (rank 1 or more, no atoms); else the rank error.
Result<void> empty_argument(const Shape& shape, std::string_view what, Span span);
// One whole number for 9!:11.
Result<std::int64_t> whole_setting(const Array& y, Span span);
// The left argument of 3!:4 and 3!:5 (`name`): exactly one whole number.
Result<std::int64_t> byte_conversion_kind(const Array& x, std::string_view name, Span span);
// One box of characters per name.
Array boxed_names(const std::vector<std::string>& names);
// The J type code of 3!:0.
std::int64_t type_code(DataKind kind, bool sparse);

}  // namespace vorn::verb
