#include "verb/select/index.hpp"
#include "verb/system/names.hpp"

namespace vorn::verb {

namespace {

using Chars = std::vector<char32_t>;

void range(Chars& out, char32_t from, char32_t to) {
  for (char32_t c = from; c <= to; ++c) out.push_back(c);
}

constexpr std::u32string_view SUPERSCRIPTS = U"²³¹ʲᵏᵐᵗ⁰ⁱ⁴⁵⁶⁷⁸⁹⁺⁻⁼⁽⁾ⁿ";
constexpr std::u32string_view SUBSCRIPTS = U"ᵢ₀₁₂₃₄₅₆₇₈₉₊₋₌₍₎ₖₘₙⱼ";
constexpr std::u32string_view BOXES = U"┌─┬─┐╒═╤═╕├─┼─┤╞═╪═╡└─┴─┘╘═╧═╛╓─╥─╖╔═╦═╗╟─╫─╢╠═╬═╣╙─╨─╜╚═╩═╝";
constexpr std::u32string_view BRACKETS = U"⎲⎛⎞⎡⎤⎧⎫⎳⎜⎟⎢⎥⎨⎬↔⎝⎠⎣⎦⎮⎮ℕℤℚℝℂ⎩⎭";

Array table(std::u32string_view t, std::uint64_t rows) {
  return Array(Shape{rows, t.size() / rows}, Data(Chars(t.begin(), t.end())));
}

}  // namespace

Result<Array> char_class_one(std::int64_t k, Span span) {
  Chars c;
  switch (k) {
    case 1: case 10: range(c, U'0', U'9'); break;
    case 2: case 26: range(c, U'A', U'Z'); break;
    case 3: case -26: range(c, U'a', U'z'); break;
    case 4: case 128: range(c, 0, 127); break;
    case 5: c.assign(SUPERSCRIPTS.begin(), SUPERSCRIPTS.end()); break;
    case 6: c.assign(SUBSCRIPTS.begin(), SUBSCRIPTS.end()); break;
    case 7: return table(BOXES, 6);
    case 8: range(c, U'0', U'7'); break;
    case 9: return table(BRACKETS, 4);
    case 16: range(c, U'0', U'9'), range(c, U'A', U'F'); break;
    case -16: range(c, U'0', U'9'), range(c, U'a', U'f'); break;
    case 17: range(c, U'0', U'9'), range(c, U'A', U'F'), range(c, U'a', U'f'); break;
    case 33: range(c, U'A', U'Z'), range(c, U'2', U'7'), c.push_back(U'='); break;
    case 48:
      range(c, 0x391, 0x3A9), range(c, 0x3B1, 0x3C9);
      std::erase_if(c, [](char32_t g) { return g == 0x3A2 || g == 0x3C2; });
      break;
    case 52: range(c, U'A', U'Z'), range(c, U'a', U'z'); break;
    case 65: range(c, U'A', U'Z'), range(c, U'a', U'z'), range(c, U'0', U'9'), c.insert(c.end(), {U'+', U'/', U'='}); break;
    case 95: range(c, 32, 126); break;
    default: return fail(ErrorKind::Domain, std::to_string(k) + " names no ⎕CC character class", span);
  }
  return Array::from_chars(std::move(c));
}

Result<Array> char_class(const Array& y, const array::NearInt& near, Span span) {
  const auto v = array::is_numeric(y.kind()) || y.count() == 0 ? index_ints(y, near) : std::nullopt;
  if (!v) return fail(ErrorKind::Domain, "⎕CC takes the whole number of a character class", span);
  if (y.rank() == 0) return char_class_one((*v)[0], span);
  std::vector<Array> boxes;
  for (std::int64_t k : *v) {
    auto one = char_class_one(k, span);
    if (!one) return one;
    boxes.push_back(std::move(*one));
  }
  return Array(y.shape, Data(std::move(boxes)));
}

}  // namespace vorn::verb
