/*
 * Answers what a name stands for and gives back the text of a defined verb. Both entry points,
 * name_class and char_rep, first pass their argument through names_asked_for, which splits
 * characters into names and tells "names nothing" apart from an error. name_class then sorts each
 * name by its spelling and, for ordinary names, by what the environment holds. char_rep takes a
 * single name and looks only among the verbs. Neither changes the environment.
 */
#include "verb/system/names.hpp"

#include "fmt/text.hpp"
#include "sysvar/sysvar.hpp"
#include "verb/core/env.hpp"
#include "verb/core/interp.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::verb {

namespace {

bool name_start(char32_t c) {
  if (c < 0x80) return (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
  return c == U'∆' || c == U'⍙' || is_alphabetic(c);
}

// Adds digits and the underscore to what may start a name, so a1_b is well formed while 1a and _a
// are not.
bool name_part(char32_t c) {
  if (c < 0x80) return name_start(c) || (c >= U'0' && c <= U'9') || c == U'_';
  return c == U'∆' || c == U'⍙' || is_alphabetic(c) || is_numeric(c);
}

}  // namespace

Result<std::optional<std::vector<std::u32string>>> names_asked_for(const Array& y0, std::string_view function,
                                                                   Span span) {
  using Names = std::optional<std::vector<std::u32string>>;
  // Tested before the kind, so an empty numeric list names nothing and is not an error.
  if (y0.rank() > 0 && y0.count() == 0) return Names{};
  if (y0.kind() != DataKind::Char)
    return fail(ErrorKind::Domain, std::string(function) + " takes the characters of a name", span);
  if (y0.rank() > 2)
    return fail(ErrorKind::Rank, std::string(function) + " takes a name or a matrix of them, not a rank-" +
                                     std::to_string(y0.rank()) + " array",
                span);
  // Held in a local because `t` views its storage.
  const Array y = y0.densified().to_row_major();
  const std::span<const char32_t> t = y.data.view<char32_t>();
  // A scalar or vector is one row as wide as all its characters.
  const std::size_t width = y.rank() == 2 ? std::size_t(y.shape[1]) : t.size();
  if (width == 0) return Names{};
  std::vector<std::u32string> out;
  for (std::size_t at = 0; at < t.size(); at += width) {
    // Only trailing white space goes: the rows "ab " and "xyz" give ab and xyz. A blank row stays
    // as an empty name, which keeps one name per row.
    std::size_t end = at + width;
    while (end > at && fmt::is_white_space(t[end - 1])) --end;
    out.emplace_back(t.begin() + std::ptrdiff_t(at), t.begin() + std::ptrdiff_t(end));
  }
  return Names{std::move(out)};
}

std::int64_t name_class_of(std::u32string_view name, const Env& env) {
  // Also protects the calls to front() below, which need at least one character.
  if (name.empty()) return -1;
  if (name == U"⍺" || name == U"⍵") return 6;
  if (name.front() == U'⎕') {
    if (name.size() == 1) return 5;
    std::string rest;
    for (char32_t c : name.substr(1)) {
      if (c >= 0x80) return -1;
      // System names match in either case: ⎕io is looked up as IO.
      rest.push_back(char(c >= U'a' && c <= U'z' ? c - 32 : c));
    }
    return sysvar::is_system_variable(rest) ? 5 : -1;
  }
  if (!name_start(name.front())) return -1;
  for (char32_t c : name.substr(1))
    if (!name_part(c)) return -1;
  const std::string text = to_utf8(std::span<const char32_t>(name.data(), name.size()));
  // Verbs are asked first, so a name found in both places is class 3.
  if (env.verbs.contains(text)) return 3;
  return env.has_value(text) ? 2 : 0;
}

Result<Array> name_class(const Array& y, const Env& env, Span span) {
  auto names = names_asked_for(y, "⎕NC", span);
  if (!names) return std::unexpected(std::move(names.error()));
  if (!*names) return Array::scalar_i64(-1);
  std::vector<std::int64_t> out;
  for (const std::u32string& n : **names) out.push_back(name_class_of(n, env));
  // A scalar or vector gives a scalar, a matrix gives a list even for one row. out[0] exists
  // because a set optional holds at least one name here.
  if (y.rank() < 2) return Array::scalar_i64(out[0]);
  return Array::from_i64(std::move(out));
}

Result<Array> char_rep(const Array& y, const Env& env, Span span) {
  // Needed before names_asked_for, which would accept a matrix.
  if (y.rank() >= 2) return fail(ErrorKind::Rank, "⎕CR takes one name", span);
  auto names = names_asked_for(y, "⎕CR", span);
  if (!names) return std::unexpected(std::move(names.error()));
  const Array none(Shape{0, 0}, Data::empty(DataKind::Char));
  if (!*names) return none;
  const std::u32string& name = (**names)[0];
  const std::string text = to_utf8(std::span<const char32_t>(name.data(), name.size()));
  const auto found = env.verbs.find(text);
  // A noun, an unused name and an ill-formed name all answer the same 0 by 0 character matrix.
  if (found == env.verbs.end()) return none;
  const std::vector<std::string> lines = definition_lines(found->second);
  if (lines.empty())
    return std::unexpected(
        Error::not_yet("⎕CR of " + text + ": only a ∇ or ⎕FX definition was written as lines of text", span));
  return line_matrix(lines);
}

}  // namespace vorn::verb
