// The readers of u: and s: on raw bytes. The first byte picks the form; the rest is the text,
// taken as byte characters and, four bytes at a time, as code points. Any input ends in a value
// or an error, and what reads back must agree with what was read.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

#include "verb/text/text.hpp"

namespace {

using namespace vorn;

const array::NearInt NEAR{array::NearInt::Fixed{}};

void check(bool ok) {
  if (!ok) __builtin_trap();
}

std::vector<char32_t> as_chars(const Array& a) {
  auto c = verb::chars_of(a);
  check(c.has_value());
  return *c;
}

void unicode_forms(std::int64_t form, const std::vector<char32_t>& bytes, const std::vector<std::int64_t>& codes) {
  const Array text = Array::from_chars(bytes);
  const Array numbers = Array::from_i64(codes);
  const Array x = Array::scalar_i64(form);
  for (const Array& y : {text, numbers}) {
    auto r = verb::unicode_form(x, y, NEAR, Span{});
    if (!r) continue;
    if (r->kind() != DataKind::Char) continue;
    for (char32_t c : as_chars(*r)) check(c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF));
  }
  // What form 9 decodes, form 8's encoder writes back as the same bytes.
  if (auto d = verb::unicode_form(Array::scalar_i64(9), text, NEAR, Span{})) {
    auto again = verb::utf8_bytes(as_chars(*d), {}, -1, Span{});
    check(again.has_value() && as_chars(*again) == bytes);
  }
  for (bool pass : {true, false})
    if (auto r = verb::unicode(numbers, pass, NEAR, Span{})) check(r->count() == codes.size());
}

// Names cut from a list come back, joined by the separator, as the list without its first character.
void symbols(const std::vector<char32_t>& text, bool byte_mode) {
  auto s = verb::to_symbols(Array::from_chars(text), byte_mode, Span{});
  check(s.has_value());
  auto boxes = verb::symbol_form(Array::scalar_i64(5), *s, byte_mode, Span{});
  check(boxes.has_value());
  if (text.empty()) return;
  std::vector<char32_t> joined;
  bool first = true;
  for (const Array& b : boxes->data.view<Array>()) {
    if (!first) joined.push_back(text[0]);
    first = false;
    const auto c = as_chars(b);
    joined.insert(joined.end(), c.begin(), c.end());
  }
  check(joined == std::vector<char32_t>(text.begin() + 1, text.end()));
  for (std::int64_t k : {2, 3})
    check(verb::symbol_form(Array::scalar_i64(k), *s, byte_mode, Span{}).has_value());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  try {
    const std::int64_t form = static_cast<std::int8_t>(data[0]);
    const std::vector<char32_t> bytes(data + 1, data + size);
    std::vector<std::int64_t> codes;
    for (std::size_t i = 1; i + 4 <= size; i += 4) {
      std::int32_t v;
      std::memcpy(&v, data + i, 4);
      codes.push_back(v);
    }
    unicode_forms(form, bytes, codes);
    // Symbols are never freed: only short names, so a long run does not fill the table.
    if (size <= 48) {
      symbols(bytes, true);
      std::vector<char32_t> wide;
      for (auto c : codes)
        if (c >= 0 && c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF)) wide.push_back(char32_t(c));
      symbols(wide, false);
    }
  } catch (const std::bad_alloc&) {
  }
  return 0;
}
