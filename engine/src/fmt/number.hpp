#pragma once
// The text of single elements: numbers in the program's spelling, characters, symbols.
#include <gmpxx.h>

#include <complex>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "array/data.hpp"
#include "exact/rat.hpp"
#include "fmt/display.hpp"

namespace vorn::fmt {

// The print precision in force: `precision` capped at 17, 0 read as 1.
int print_precision(const DisplayOptions& opts);

// The sign character (UTF-8) followed by the digits.
std::string with_sign(std::string_view digits, char32_t sign);
// Drops trailing zeros of a fraction, then a bare point; a text without a point is unchanged.
std::string trim_fraction(std::string text);

std::string format_i64(std::int64_t v, const DisplayOptions& opts);
std::string format_f64(const DisplayOptions& opts, double v);
std::string format_ext(const mpz_class& v, const DisplayOptions& opts);
std::string format_rat(const exact::Rat& v, const DisplayOptions& opts);
std::string format_complex(std::complex<double> v, const DisplayOptions& opts);

// The text of element `index` of `data`; a boxed element has the empty text.
std::string format_atom(const array::Data& data, std::uint64_t index, const DisplayOptions& opts);
// The texts of the first `n` elements of `data`, in storage order.
std::vector<std::string> format_atoms(const array::Data& data, std::uint64_t n, const DisplayOptions& opts);

}  // namespace vorn::fmt
