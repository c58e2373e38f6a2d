// Execute (`".`, `⍎`): the bytes are run as text by a program that has defined verbs,
// modifiers and nouns first, at the top level and inside a definition with locals, twice over
// so that what the text defines meets the text again.
#include "common.hpp"

namespace {

constexpr const char* J_PRELUDE =
    "g =: +/\nav =: /\nea =: 1 : 'u/'\ncc =: 2 : 'u@v'\nt =: +/ % #\nn =: 3\nk =: 3 : 'y + n'\n"
    "f =: 3 : 0\nz =. 2\nh =. *:\ntry. \". y catch. 0 end.\n\". y\n)\n";
constexpr const char* APL_PRELUDE = "f←{⍵+1}\nop←{⍺⍺ ⍵}\nt←+/÷≢\nn←3\n";

const std::vector<vorn::ir::Program>& programs() {
  static const std::vector<vorn::ir::Program> made = [] {
    using vorn::rules::Lang;
    using vorn::fuzz::with_hole;
    const std::string j = J_PRELUDE, apl = APL_PRELUDE;
    return std::vector<vorn::ir::Program>{
        with_hole(Lang::J, j + "\". ", ""),
        with_hole(Lang::J, j + "f ", ""),
        with_hole(Lang::Apl, apl + "x←", "\n⍎x\n⍎x"),
        with_hole(Lang::Apl, apl + "{a←⍵ ⋄ g←{⍵×2} ⋄ ⍎a} ", ""),
    };
  }();
  return made;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0 || size > 512) return 0;
  const auto& progs = programs();
  const std::size_t which = data[0] % progs.size();
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const vorn::Array y = vorn::fuzz::chars_of(text, which >= 2);
  vorn::fuzz::budgeted([&] { vorn::fuzz::run_compiled(progs[which], {y}, text); });
  return 0;
}
