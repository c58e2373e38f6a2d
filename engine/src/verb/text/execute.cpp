#include "fmt/format.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/interp.hpp"
#include "verb/text/text.hpp"

namespace vorn::verb {

namespace {

std::string_view trimmed(std::string_view s) {
  constexpr std::string_view WHITE = " \t\r\n\v\f";
  const auto a = s.find_first_not_of(WHITE);
  if (a == std::string_view::npos) return {};
  return s.substr(a, s.find_last_not_of(WHITE) - a + 1);
}

}  // namespace

Error nested_error(const Error& inner, std::string_view text, Span span) {
  std::string shown = inner.render(text);
  while (!shown.empty() && std::isspace(static_cast<unsigned char>(shown.back()))) shown.pop_back();
  return make_error(inner.kind, "in the executed string: " + inner.msg, span).note(std::move(shown));
}

Result<Array> execute_source(std::string_view source, rules::Lang lang, Ctx& ctx, Span span) {
  auto run = run_text(source, lang, ctx, span);
  if (!run) return std::unexpected(std::move(run.error()));
  if (run->inner) {
    const Error& e = *run->inner;
    // J reads a text that is only an undefined name as nothing at all.
    if (lang == rules::Lang::J && e.kind == ErrorKind::Value && e.msg == "undefined name: " + std::string(trimmed(source)))
      return Array(Shape{0}, Data::empty(DataKind::Bool));
    return std::unexpected(nested_error(e, source, span));
  }
  if (!run->value) return fail(ErrorKind::Value, "the executed string yielded no value", span);
  return std::move(*run->value);
}

Result<Array> execute(const Array& y0, bool apl, Ctx& ctx, Span span) {
  const rules::Lang lang = apl ? rules::Lang::Apl : rules::Lang::J;
  if (y0.rank() > 0 && y0.count() == 0) {
    if (!apl) return Array(y0.shape, Data::empty(DataKind::Bool));
    return execute_source("", lang, ctx, span);
  }
  if (y0.kind() != DataKind::Char) return fail(ErrorKind::Domain, "execute reads a character list", span);
  // A dense row-major text is read where it lies.
  std::optional<Array> turned;
  if (y0.sparse || y0.layout != Layout::RowMajor) turned = y0.densified().to_row_major();
  const std::span<const char32_t> chars = (turned ? *turned : y0).data.view<char32_t>();
  // One number, the usual text executed item by item: the word former alone reads it, with no
  // sentence compiled and run around it.
  if (!apl)
    if (auto noun = read_lone_noun(std::u32string_view(chars.data(), chars.size()))) return std::move(*noun);
  return execute_source(fmt::text_of(chars, ctx.cfg.style.byte_mode), lang, ctx, span);
}

}  // namespace vorn::verb
