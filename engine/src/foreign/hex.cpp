// The hexadecimal view of a binary representation, and CRC-32 of a byte string.
#include <array>

#include "foreign/foreign.hpp"
#include "limits/limits.hpp"

namespace vorn::foreign {

Result<Array> hex_rep(const Array& a, Span span) {
  Bytes bytes;
  if (auto ok = write_block(a, bytes, span); !ok) return std::unexpected(std::move(ok.error()));
  if (auto ok = limits::count(2 * static_cast<unsigned __int128>(bytes.size()), span); !ok)
    return std::unexpected(std::move(ok.error()));
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::vector<char32_t> out;
  out.reserve(2 * bytes.size());
  limits::in_blocks(bytes.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      out.push_back(static_cast<char32_t>(DIGITS[bytes[i] >> 4]));
      out.push_back(static_cast<char32_t>(DIGITS[bytes[i] & 15]));
    }
  });
  return Array(Shape{bytes.size() / 8, 16}, Data(std::move(out)));
}

namespace {

constexpr std::array<std::uint32_t, 256> CRC_TABLE = [] {
  std::array<std::uint32_t, 256> t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[i] = c;
  }
  return t;
}();

}  // namespace

Result<Array> crc32(const Array& a, Span span) {
  auto bytes = byte_string(a, "128!:3", span);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::uint8_t b : *bytes) c = CRC_TABLE[(c ^ b) & 0xFF] ^ (c >> 8);
  return Array::scalar_i64(static_cast<std::int32_t>(~c));
}

}  // namespace vorn::foreign
