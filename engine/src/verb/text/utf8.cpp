#include "verb/text/utf8.hpp"

#include <algorithm>

#include "fmt/format.hpp"
#include "fmt/text.hpp"

namespace vorn::verb {

void append_utf8(std::string& out, char32_t c) { fmt::append_utf8(out, c); }

std::string to_utf8(std::span<const char32_t> chars) { return fmt::text_of(chars, false); }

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

std::optional<std::string> text_of(const Array& a) {
  if (a.kind() != DataKind::Char || a.rank() > 1) return std::nullopt;
  const Array r = a.densified().to_row_major();
  const auto view = r.data.view<char32_t>();
  return to_utf8(std::span<const char32_t>(view.data(), view.size()));
}

}  // namespace vorn::verb
