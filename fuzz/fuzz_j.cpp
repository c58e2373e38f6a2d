// The J front end: any text compiles to a program or to an error, never further.
#include "common.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  vorn::fuzz::compile_and_maybe_run(*vorn::rules::Lang::from_name("j"), text, false);
  return 0;
}
