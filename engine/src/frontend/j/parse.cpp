#include "frontend/j/collect.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/reader.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

Result<std::vector<ir::Expr>> parse(const SourceParts& parts, const rules::Rules& rules, const verb::Env* known) {
  Names names = Names::defaults();
  names.source = std::make_shared<const std::string>(parts.text);
  names.byte_literals = !rules.extensions.j_unicode_strings();
  names.cfg = verb::EvalCfg::of(rules, fmt::DisplayOptions::j(rules.extensions.j_unicode_strings()));
  if (known) names.learn(*known, parts.text);
  names.dynamic = parts.text.find("\".") != std::string::npos;
  std::optional<verb::Env> shadow;
  std::optional<verb::RunningEnv> reading;
  if (names.dynamic) {
    shadow.emplace();
    if (verb::RUNNING_ENV) shadow->verbs = verb::RUNNING_ENV->verbs;
    reading.emplace(*shadow);
    names.shadow = &*shadow;
  }
  auto lines = read_lines(parts, names.byte_literals);
  if (!lines) return std::unexpected(std::move(lines.error()));
  std::vector<ir::Expr> statements;
  std::size_t cursor = 0;
  while (cursor < lines->size()) {
    auto words = collect_definitions(*lines, cursor, names, true);
    if (!words) return std::unexpected(std::move(words.error()));
    if (words->empty()) continue;
    auto expr = names.parse_sentence(std::move(*words));
    if (!expr) return std::unexpected(std::move(expr.error()));
    statements.push_back(std::move(*expr));
  }
  return statements;
}

}  // namespace vorn::frontend::j
