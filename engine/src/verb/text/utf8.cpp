#include "verb/text/utf8.hpp"

#include <algorithm>

#include "fmt/text.hpp"

namespace vorn::verb {

void append_utf8(std::string& out, char32_t c) { fmt::append_utf8(out, c); }

std::string to_utf8(std::span<const char32_t> chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) fmt::append_utf8(out, c);
  return out;
}

std::vector<char32_t> from_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) out.push_back(fmt::next_char(s, i));
  return out;
}

Array line_matrix(const std::vector<std::string>& lines) {
  std::vector<std::vector<char32_t>> rows;
  std::size_t width = 0;
  for (const auto& l : lines) {
    rows.push_back(from_utf8(l));
    width = std::max(width, rows.back().size());
  }
  std::vector<char32_t> flat;
  flat.reserve(rows.size() * width);
  for (auto& r : rows) {
    r.resize(width, U' ');
    flat.insert(flat.end(), r.begin(), r.end());
  }
  return Array({rows.size(), width}, Data(std::move(flat)));
}

}  // namespace vorn::verb
