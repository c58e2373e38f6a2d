/*
 * Turns J arrays and lexed fragments into compact one-line strings that a test can compare with an
 * expected literal. The functions nest: words_text joins the texts of frag_text, which uses
 * array_text for constant nouns and span_text for the source range it appends to each fragment.
 * array_text calls itself for arrays held inside arrays. No state is kept between calls, so equal
 * inputs give equal texts.
 */
#pragma once
// Short texts of J fragments and arrays, so that tests compare whole word lists at once.
#include <sstream>
#include <string>
#include <vector>

#include "frontend/j/chars.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j::testing {
using namespace vorn::rules;

// The text is a kind letter and then the atoms, in parentheses for a scalar and in brackets for
// any other rank. Atoms run flat in storage order, so a 2 by 3 numeric matrix reads the same as a
// list of its six atoms; a test that cares about the axes must check the shape separately.
inline std::string array_text(const Array& a) {
  std::ostringstream os;
  const char* kinds = "BIXRFZCSO";
  // The letter is picked by the numeric value of the kind, so this string must stay in the order
  // of the DataKind enumerators.
  os << kinds[static_cast<int>(a.kind())];
  if (a.kind() == DataKind::Char) {
    std::u32string s;
    for (char32_t c : a.data.view<char32_t>()) s.push_back(c);
    os << (a.shape.empty() ? "(" : "[") << '\'' << to_utf8(s) << '\'' << (a.shape.empty() ? ")" : "]");
    // The length is added for character lists only: a scalar a ends in ('a'), while a list of one
    // a ends in ['a']#1. Character arrays of higher rank get no length.
    if (a.rank() == 1) os << "#" << a.shape[0];
    return os.str();
  }
  os << (a.shape.empty() ? "(" : "[");
  const auto n = a.data.len();
  a.data.visit([&](const auto& buf) {
    using T = std::decay_t<decltype(buf.as_slice()[0])>;
    for (std::uint64_t i = 0; i < n; ++i) {
      // The separator goes before each atom but the first, so an empty array leaves nothing
      // between its brackets.
      if (i) os << ' ';
      const T& x = buf.as_slice()[i];
      // Without the cast a stream prints a uint8_t as a character, not as 0 or 1. The floats below
      // use the stream's default six significant digits: 1.0 prints as 1, told from an integer by
      // the kind letter alone, and 0.1234567 prints as 0.123457.
      if constexpr (std::is_same_v<T, std::uint8_t>) os << int(x);
      else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, double>) os << x;
      else if constexpr (std::is_same_v<T, mpz_class>) os << x.get_str();
      else if constexpr (std::is_same_v<T, exact::Rat>) os << exact::to_string(x);
      else if constexpr (std::is_same_v<T, std::complex<double>>) os << x.real() << 'j' << x.imag();
      else if constexpr (std::is_same_v<T, Array>) os << array_text(x);
      else os << '?';
    }
  });
  os << (a.shape.empty() ? ")" : "]");
  return os.str();
}

// A span from 3 to 7 reads @3-7.
inline std::string span_text(Span s) { return std::string("@") + std::to_string(s.start) + "-" + std::to_string(s.end); }

// The visitor picks a text by the node's type, and the span is appended once at the end, whichever
// branch answered.
inline std::string frag_text(const Frag& f) {
  std::string t = std::visit(
      [](const auto& n) -> std::string {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, frag::Mark>) return "Mark";
        else if constexpr (std::is_same_v<T, frag::Noun>) {
          // A constant shows its value and a parameter its index; any other noun expression
          // collapses to Noun, so two different ones differ only in their spans.
          if (const auto* c = n.expr.template as<ir::ex::Const>()) return array_text(c->value);
          if (const auto* p = n.expr.template as<ir::ex::Param>()) return std::string("Param") + std::to_string(p->index);
          return "Noun";
        } else if constexpr (std::is_same_v<T, frag::Name>) return std::string("Name(") + n.name + ")";
        else if constexpr (std::is_same_v<T, frag::Verb>) {
          // The cap is answered before verb() is followed, and the cases after it rely on having a
          // real verb. Derived verbs other than the two forms named below all read V(?).
          if (n.verb.is_cap()) return "Cap";
          if (const verb::Prim* p = n.verb.verb()->prim()) return std::string("V(") + std::string(p->name) + ")";
          if (n.verb.verb()->template as<verb::form::SelfRef>()) return "V($:)";
          if (const auto* nf = n.verb.verb()->template as<verb::form::NounFork>()) return std::string("V(const ") + array_text(nf->n) + ")";
          return "V(?)";
        } else if constexpr (std::is_same_v<T, frag::Adverb>) return std::string("A(") + std::string(n.mod.prim_spelling().value_or("explicit")) + ")";
        else if constexpr (std::is_same_v<T, frag::Conj>) return std::string("C(") + std::string(n.mod.prim_spelling().value_or("explicit")) + ")";
        else if constexpr (std::is_same_v<T, frag::LParen>) return "(";
        else if constexpr (std::is_same_v<T, frag::RParen>) return ")";
        else if constexpr (std::is_same_v<T, frag::AssignLocal>) return "=.";
        else if constexpr (std::is_same_v<T, frag::AssignGlobal>) return "=:";
        else if constexpr (std::is_same_v<T, frag::Control>)
          return std::string("Ctl(") + std::string(n.word) + (n.name ? std::string(",") + *n.name : std::string()) + ")";
        else if constexpr (std::is_same_v<T, frag::DdOpen>) return n.kind ? std::string("{{)") + *n.kind : "{{";
        else if constexpr (std::is_same_v<T, frag::DdClose>) return "}}";
        else return "?";
      },
      f.node);
  return t + span_text(f.span());
}

// The separator depends on the output so far, so an empty word list gives an empty string and
// there is no trailing space.
inline std::string words_text(const std::vector<Frag>& ws) {
  std::string out;
  for (const Frag& f : ws) {
    if (!out.empty()) out.push_back(' ');
    out += frag_text(f);
  }
  return out;
}

}  // namespace vorn::frontend::j::testing
