#include "verb/text/utf8.hpp"

#include <algorithm>

#include "fmt/format.hpp"
#include "fmt/text.hpp"
#include "limits/interrupt.hpp"

namespace vorn::verb {

void append_utf8(std::string& out, char32_t c) { fmt::append_utf8(out, c); }

std::string to_utf8(std::span<const char32_t> chars) { return fmt::text_of(chars, false); }

std::vector<char32_t> from_utf8(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (i != 0) limits::poll_now();  // a long text answers a stop between blocks of bytes
    const std::size_t end = std::min(s.size(), i + limits::POLL_BLOCK);
    while (i < end) {
      const auto b = static_cast<unsigned char>(s[i]);
      if (b < 0x80) {  // ASCII, the usual text, is one byte a character
        out.push_back(b);
        ++i;
      } else {
        out.push_back(fmt::next_char(s, i));
      }
    }
  }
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

std::optional<std::string> text_of(const Array& a) {
  if (a.kind() != DataKind::Char || a.rank() > 1) return std::nullopt;
  const Array r = a.densified().to_row_major();
  const auto view = r.data.view<char32_t>();
  return to_utf8(std::span<const char32_t>(view.data(), view.size()));
}

}  // namespace vorn::verb
