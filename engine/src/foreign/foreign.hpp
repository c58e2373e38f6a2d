#pragma once
// The J foreign conversions: bytes, the binary representation, its hexadecimal view and CRC-32.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gmpxx.h>

#include "array/array.hpp"
#include "fmt/text.hpp"
#include "error/error.hpp"

namespace vorn::foreign {

using Bytes = std::vector<std::uint8_t>;

// Boxes nest at most this deep in a binary representation, written or read.
inline constexpr std::uint64_t NEST_LIMIT = 1000;

using fmt::char_literal;

// The bytes of a character list; `name` is the foreign that reads them.
Result<Bytes> byte_string(const Array& a, std::string_view name, Span span);
// x 3!:4 y and x 3!:5 y.
Result<Array> int_bytes(std::int64_t x, const Array& y, Span span);
Result<Array> float_bytes(std::int64_t x, const Array& y, Span span);

// 3!:1 and 3!:2.
Result<Array> binary_rep(const Array& a, Span span);
Result<Array> from_binary_rep(const Array& a, Span span);
Result<void> write_block(const Array& a, Bytes& bytes, Span span);
Result<Array> read_block(const Bytes& bytes, std::uint64_t position, Span span);
void write_magnitude(const mpz_class& v, Bytes& bytes);
Result<mpz_class> read_magnitude(const Bytes& bytes, std::uint64_t position, Span span);
Result<std::int64_t> read_word(const Bytes& bytes, std::uint64_t position, Span span);

// 3!:3 and 128!:3.
Result<Array> hex_rep(const Array& a, Span span);
Result<Array> crc32(const Array& a, Span span);

}  // namespace vorn::foreign
