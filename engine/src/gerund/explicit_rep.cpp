#include "gerund/explicit_rep.hpp"

#include <algorithm>

#include "verb/text/utf8.hpp"

namespace vorn::gerund {

namespace {

std::string joined(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  return out;
}

}  // namespace

std::string ExplicitRep::header_form() const {
  const std::string v = std::to_string(unsigned(valence));
  if (lines.empty()) return v + " : ''";
  if (lines.size() == 1) {
    std::string out = v + " : '";
    for (char c : lines[0]) {
      if (c == '\'') out += '\'';
      out += c;
    }
    return out + "'";
  }
  return v + " : 0\n" + joined(lines) + "\n)";
}

std::string ExplicitRep::display() const {
  if (direct) return "{{ " + joined(lines) + "}}";
  return header_form();
}

Array ExplicitRep::body() const {
  if (lines.empty()) return Array({0, 1}, Data::empty(DataKind::Char));
  if (lines.size() == 1) return Array::from_chars(verb::from_utf8(lines[0]));
  return verb::line_matrix(lines);
}

}  // namespace vorn::gerund
