// J word formation `;:`: any text is cut into words or refused, and the words never cover more
// than the text.
#include "common.hpp"
#include "verb/text/text.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 4096) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const vorn::Array y = vorn::fuzz::chars_of(text, data[0] & 1);
  vorn::fuzz::budgeted([&] {
    auto w = vorn::verb::words(y, vorn::Span{});
    if (!w) return;
    if (w->kind() != vorn::DataKind::Box || w->rank() != 1) __builtin_trap();
    std::uint64_t total = 0;
    for (const vorn::Array& word : w->data.view<vorn::Array>()) {
      if (word.kind() != vorn::DataKind::Char || word.rank() != 1 || word.count() == 0) __builtin_trap();
      total += word.count();
    }
    if (total > y.count()) __builtin_trap();
  });
  return 0;
}
