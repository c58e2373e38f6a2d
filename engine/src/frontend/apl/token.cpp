#include "frontend/apl/token.hpp"

#include "frontend/j/chars.hpp"

namespace vorn::frontend::apl {

namespace {

const char* kind_name(Kind k) {
  static constexpr const char* NAMES[] = {
      "Text", "Num", "Hole", "Name", "Fn", "Op", "←", "Quad", "(", ")", "[", "]", ";", "{", "}",
      "Break", ":", "→", "→→", "←→", "←←", "Niladic", "DfnOp", "∇", "Ctl", "⎕FX",
  };
  return NAMES[static_cast<std::size_t>(k)];
}

}  // namespace

std::string debug(const Token& t) {
  std::string s = kind_name(t.kind);
  switch (t.kind) {
    case Kind::Text: case Kind::Number: {
      s += "(" + t.array().data.debug();
      for (std::size_t k = 0; k < t.array().rank(); ++k) s += (k ? "," : " #") + std::to_string(t.array().shape[k]);
      s += ")";
      break;
    }
    case Kind::Hole: s += "(" + std::to_string(t.hole_index()) + ")"; break;
    case Kind::Name: case Kind::Control: s += "(" + t.text_value() + ")"; break;
    case Kind::Function: case Kind::Niladic: s += "(" + t.verb().name() + ")"; break;
    case Kind::Operator: {
      std::string g;
      j::append_utf8(g, glyph(t.op_glyph()));
      if (t.op_glyph() == OpGlyph::OuterProduct) g += ".";
      s += "(" + g + ")";
      break;
    }
    case Kind::Quad: s += t.byte ? "(⍞)" : "(⎕)"; break;
    default: break;
  }
  return s + "@" + std::to_string(t.span.start) + "-" + std::to_string(t.span.end);
}

std::string debug(const Tokens& ts) {
  std::string s;
  for (const Token& t : ts) s += (s.empty() ? "" : " ") + debug(t);
  return s;
}

}  // namespace vorn::frontend::apl
