#include "verb/text/text.hpp"

#include <algorithm>
#include <utility>

namespace vorn::verb {

namespace {

bool letter(char32_t c) { return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z'); }
bool digit(char32_t c) { return c >= U'0' && c <= U'9'; }
bool inflection(char32_t c) { return c == U'.' || c == U':'; }

// The end of the word that starts at `i`, which is no blank; nothing when a string runs off the end.
std::optional<std::size_t> word_end(std::span<const char32_t> t, std::size_t i) {
  const std::size_t n = t.size();
  const char32_t c = t[i];
  if (c == U'\'') {
    for (std::size_t k = i + 1; k < n; ++k) {
      if (t[k] != U'\'') continue;
      if (k + 1 < n && t[k + 1] == U'\'') {
        ++k;
        continue;
      }
      return k + 1;
    }
    return std::nullopt;
  }
  if (letter(c)) {
    std::size_t k = i + 1;
    while (k < n && (letter(t[k]) || digit(t[k]) || t[k] == U'_')) ++k;
    if (k < n && inflection(t[k])) ++k;
    if (k - i == 3 && t[i] == U'N' && t[i + 1] == U'B' && t[i + 2] == U'.')
      while (k < n && t[k] != U'\n') ++k;
    return k;
  }
  if (digit(c) || c == U'_') {
    std::size_t k = i + 1;
    for (;;) {
      while (k < n && (digit(t[k]) || letter(t[k]) || t[k] == U'.' || t[k] == U'_')) ++k;
      std::size_t s = k;
      while (s < n && t[s] == U' ') ++s;
      // Numbers split by spaces only are one list.
      if (s == k || s == n || !(digit(t[s]) || t[s] == U'_')) return k;
      k = s;
    }
  }
  std::size_t k = i + 1;
  while (k < n && inflection(t[k])) ++k;
  return k;
}

}  // namespace

Result<Array> words(const Array& y0, Span span) {
  if (y0.rank() > 0 && y0.count() == 0) return Array(Shape{0}, Data(std::vector<Array>{}));
  if (y0.kind() != DataKind::Char) return fail(ErrorKind::Domain, "words reads a character list", span);
  const Array y = y0.densified().to_row_major();
  const std::span<const char32_t> t = y.data.view<char32_t>();
  std::vector<std::pair<std::size_t, std::size_t>> runs;
  std::uint64_t longest = 0;
  for (std::size_t i = 0; i < t.size();) {
    if (t[i] == U' ' || t[i] == U'\t') {
      ++i;
      continue;
    }
    const auto end = word_end(t, i);
    if (!end) return fail(ErrorKind::Parse, "a word list ends inside a string", span);
    longest = std::max<std::uint64_t>(longest, *end - i);
    runs.emplace_back(i, *end);
    i = *end;
  }
  const std::uint64_t count = runs.size();
  // Many words are held as their places in the text: no list made per word.
  if (count >= array::ATOMS_MIN && array::words_fit(t.size(), longest)) {
    std::vector<std::int64_t> places(count);
    for (std::uint64_t k = 0; k < count; ++k) places[k] = array::word_place(runs[k].first, runs[k].second - runs[k].first);
    return Array(Shape{count}, Data::boxed_words(y.data, Data(std::move(places))));
  }
  std::vector<Array> out;
  out.reserve(count);
  for (const auto& [i, end] : runs)
    out.push_back(Array::from_chars(std::vector<char32_t>(t.begin() + std::ptrdiff_t(i), t.begin() + std::ptrdiff_t(end))));
  return Array(Shape{count}, Data(std::move(out)));
}

}  // namespace vorn::verb
