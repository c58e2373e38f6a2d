#pragma once
// Unicode character classes that the front ends' word rules name.

namespace vorn::frontend {

// The Unicode Alphabetic property.
bool is_alphabetic(char32_t c);
// General category N (Nd, Nl, No).
bool is_numeric(char32_t c);

}  // namespace vorn::frontend
