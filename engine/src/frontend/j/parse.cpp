#include "frontend/j/collect.hpp"
#include "frontend/j/late.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/reader.hpp"
#include "verb/core/env.hpp"

namespace vorn::frontend::j {

namespace {

using Lines = std::vector<std::vector<Frag>>;

// Rounds of the forward pass: each may class names whose definitions read names classed by the
// one before.
constexpr int FORWARD_ROUNDS = 8;

// The table after every top-level sentence of `lines` that parses under `start`; a sentence
// that fails is passed over.
Names tolerant_pass(Lines lines, const Names& start) {
  Names names = start;
  names.shadow = nullptr;
  std::size_t cursor = 0;
  while (cursor < lines.size()) {
    const std::size_t before = cursor;
    auto words = collect_definitions(lines, cursor, names, true);
    if (!words) {
      cursor = std::max(cursor, before + 1);
      continue;
    }
    if (!words->empty()) (void)names.parse_sentence(std::move(*words));
  }
  return names;
}

// Names the program defines on a later line than one that reads them: a verb among them is read
// when applied, a modifier is the one defined, a noun is a noun, from the start.
void learn_forward(Names& names, const Lines& lines) {
  Names seeded = names;
  for (int round = 0; round < FORWARD_ROUNDS; ++round) {
    const Names found = tolerant_pass(lines, seeded);
    bool grew = false;
    for (const auto& [k, v] : found.verbs) {
      if (seeded.verbs.contains(k) || seeded.modifiers.contains(k) || seeded.nouns.contains(k)) continue;
      // Only names the program defines: a name taken for a verb because nothing defines it
      // stays an unknown name.
      if (!seeded.use || !seeded.use->assigned.contains(bare_name(k))) continue;
      seeded.verbs.insert_or_assign(k, verb::Verb(verb::form::Named{k}));
      grew = true;
    }
    for (const auto& [k, m] : found.modifiers) {
      if (seeded.verbs.contains(k) || seeded.modifiers.contains(k) || seeded.nouns.contains(k)) continue;
      seeded.modifiers.insert_or_assign(k, m);
      grew = true;
    }
    // A name is taken for a noun only once the verbs and modifiers are all found: `k =: f g`
    // is a noun only while f and g, defined later, are not yet known as verbs.
    if (grew) continue;
    for (const std::string& k : found.nouns) {
      if (seeded.verbs.contains(k) || seeded.modifiers.contains(k) || seeded.nouns.contains(k)) continue;
      seeded.nouns.insert(k);
      seeded.nouns_ahead.insert(k);
      grew = true;
    }
    if (!grew) break;
  }
  names.verbs = std::move(seeded.verbs);
  names.modifiers = std::move(seeded.modifiers);
  names.nouns = std::move(seeded.nouns);
  names.nouns_ahead = std::move(seeded.nouns_ahead);
}

}  // namespace

Result<std::vector<ir::Expr>> parse(const SourceParts& parts, const rules::Rules& rules, const verb::Env* known) {
  Names names = Names::defaults();
  names.source = std::make_shared<const std::string>(parts.text);
  names.byte_literals = !rules.extensions.j_unicode_strings();
  names.cfg = verb::EvalCfg::of(rules, fmt::DisplayOptions::j(rules.extensions.j_unicode_strings()));
  if (known) names.learn(*known, parts.text);
  names.dynamic = parts.text.find("\".") != std::string::npos;
  auto lines = read_lines(parts, names.byte_literals);
  if (!lines) return std::unexpected(std::move(lines.error()));
  auto use = std::make_shared<NameUse>(scan_names(*lines, names.byte_literals, parts.text));
  const bool forward = use->forward, late = !use->late.empty();
  names.use = std::move(use);
  std::optional<verb::Env> shadow;
  std::optional<verb::RunningEnv> reading;
  if (names.dynamic || late || forward) {
    shadow.emplace();
    if (verb::RUNNING_ENV) shadow->verbs = verb::RUNNING_ENV->verbs;
    reading.emplace(*shadow);
    names.shadow = &*shadow;
  }
  if (forward) learn_forward(names, *lines);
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
