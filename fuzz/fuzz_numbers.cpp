// Reading numbers from text (dyadic `".`): the text, as a list or cut into rows, is read with a
// stand-in chosen by the first byte, among them stand-ins that are refused.
#include "common.hpp"

namespace {

const std::vector<vorn::ir::Program>& programs() {
  static const std::vector<vorn::ir::Program> made = [] {
    std::vector<vorn::ir::Program> out;
    for (const char* d : {"_1", "0", "1.5", "2j3", "1r3", "_", "__", "12x", "'a'", "1 2", "''", "(<0)"})
      out.push_back(vorn::fuzz::with_hole(vorn::rules::Lang::J, std::string(d) + " \". ", ""));
    return out;
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2 || size > 2048) return 0;
  const auto& progs = programs();
  const vorn::ir::Program& prog = progs[data[0] % progs.size()];
  vorn::Array y = vorn::fuzz::chars_of(std::string_view(reinterpret_cast<const char*>(data + 2), size - 2), data[1] & 1);
  // A nonzero width cuts the text into rows, each read by itself.
  const std::uint64_t width = data[1] >> 4;
  if (width > 0 && y.count() % width == 0 && y.count() > 0) y = vorn::Array(vorn::Shape{y.count() / width, width}, y.data);
  vorn::fuzz::budgeted([&] { vorn::fuzz::run_compiled(prog, {y}, ""); });
  return 0;
}
