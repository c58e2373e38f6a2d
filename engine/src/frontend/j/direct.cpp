#include "frontend/j/direct.hpp"

#include "fmt/format.hpp"
#include "frontend/j/collect.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/explicit.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "ir/eval.hpp"

namespace vorn::frontend::j {

namespace {

// The value of a noun operand known at compile time: a constant, or a closed phrase folded.
std::optional<Array> folded_noun(const Frag& f, const verb::EvalCfg& cfg) {
  const auto* n = f.as<frag::Noun>();
  if (!n) return std::nullopt;
  if (const auto* c = n->expr.as<ir::ex::Const>()) return c->value;
  return ir::fold_const(n->expr, cfg);
}

}  // namespace

std::optional<std::vector<std::string>> direct_body_text(std::string_view text, std::uint64_t start,
                                                         std::uint64_t end) {
  if (end > text.size() || end < start) return std::nullopt;
  std::string_view rest = text.substr(start, end - start);
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
  if (rest.starts_with('\n')) rest.remove_prefix(1);
  if (!rest.empty() && rest.ends_with('\n')) rest.remove_suffix(1);
  std::vector<std::string> lines;
  for (;;) {
    const std::size_t lf = rest.find('\n');
    lines.emplace_back(rest.substr(0, lf));
    if (lf == std::string_view::npos) return lines;
    rest.remove_prefix(lf + 1);
  }
}

Result<Frag> boxed_body_definition(Frag m, Frag n, const Names& names, Span span) {
  std::optional<Array> mv;
  if (const auto* noun = m.as<frag::Noun>()) {
    if (const auto* c = noun->expr.as<ir::ex::Const>()) mv = c->value;
    else if (ir::fold_closed(noun->expr)) mv = verb::EvalCfg::pure(names.cfg, noun->expr);
  }
  std::optional<std::vector<double>> nums;
  if (mv && mv->rank() == 0 && mv->kind() != DataKind::Char && mv->kind() != DataKind::Symbol &&
      mv->kind() != DataKind::Box)
    nums = mv->to_f64_vec();
  if (!nums || nums->empty()) return fail(ErrorKind::Parse, "an explicit definition starts with a number", span);
  const double k = nums->front();
  if (k == 1 || k == 2)
    return std::unexpected(Error::not_yet("an explicit modifier whose body is a boxed list of lines", span));
  if (k == 13) return std::unexpected(Error::not_yet("tacit definitions (13 : '...')", span));
  if (k != 3 && k != 4) return fail(ErrorKind::Domain, definition_number(k) + " is not an explicit definition", span);

  const std::optional<Array> body = folded_noun(n, names.cfg);
  if (!body)
    return std::unexpected(Error::not_yet("an explicit definition whose body is not known until the sentence runs", span));
  if (body->kind() != DataKind::Box)
    return fail(ErrorKind::Parse, "an explicit definition takes 0, a string, or a boxed list of lines", span);
  std::vector<std::vector<Frag>> lines;
  // The lines are the definition's source, as a gerund or a representation gives them back.
  ir::ExplicitRep rep{std::uint8_t(k), {}, false};
  const Array boxes = body->to_row_major();
  for (const Array& content : boxes.data.view<Array>()) {
    if (content.kind() != DataKind::Char) return fail(ErrorKind::Parse, "every box of an explicit body holds one line", span);
    const Array chars = content.to_row_major();
    const auto view = chars.data.view<char32_t>();
    const std::string text = fmt::text_of(std::span<const char32_t>(view.data(), view.size()), names.byte_literals);
    std::vector<Frag> words;
    if (auto r = lex_line(text, span.start, names.byte_literals, words); !r) return std::unexpected(std::move(r.error()));
    lines.push_back(std::move(words));
    rep.lines.push_back(text);
  }
  auto v = build_definition(std::move(lines), k == 4, k == 4 ? "4 : '...'" : "3 : '...'", std::move(rep), names,
                            std::nullopt);
  if (!v) return std::unexpected(std::move(v.error()));
  return Frag(frag::Verb{VerbFrag{std::move(*v)}, span});
}

}  // namespace vorn::frontend::j
