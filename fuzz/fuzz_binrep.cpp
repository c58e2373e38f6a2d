// The 3!:2 reader on raw bytes: any input ends in an array or an error, never a crash, a hang
// or a large allocation. What reads back is written again, and that writing must read back to
// the same bytes (compared as bytes, so NaN payloads count too).
#include <cstddef>
#include <cstdint>
#include <new>

#include "ceiling.hpp"
#include "foreign/foreign.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vorn;
  const foreign::Bytes bytes(data, data + size);
  try {
    auto a = foreign::read_block(bytes, 0, Span{});
    if (!a) return 0;
    foreign::Bytes again;
    if (!foreign::write_block(*a, again, Span{})) return 0;
    auto b = foreign::read_block(again, 0, Span{});
    if (!b) __builtin_trap();
    foreign::Bytes third;
    if (!foreign::write_block(*b, third, Span{}) || third != again) __builtin_trap();
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
