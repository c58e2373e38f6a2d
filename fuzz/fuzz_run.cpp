// Short programs compiled and run: the first byte picks the language, the rest is the text.
#include "common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 256) return 0;
  const bool apl = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  vorn::fuzz::compile_and_maybe_run(*vorn::rules::Lang::from_name(apl ? "apl" : "j"), text, true);
  return 0;
}
