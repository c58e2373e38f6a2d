#pragma once
// Reads a fuzz input as a stream of bytes; past its end every byte is 0.
#include <cstddef>
#include <cstdint>

namespace vorn::fuzz {

struct Reader {
  const std::uint8_t* p;
  std::size_t n;
  std::uint8_t byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  std::uint64_t word(int bytes) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= std::uint64_t(byte()) << (8 * i);
    return v;
  }
};

}  // namespace vorn::fuzz
