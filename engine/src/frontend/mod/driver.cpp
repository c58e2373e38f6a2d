/*
 * Takes program text through one pipeline: settle the dialect's rules, parse as J or APL, refuse
 * statements nested too deep, fuse, and fill in the ir::Program. compile and compile_parts differ
 * only in how they obtain the SourceParts, and both end in compile_source_parts. Text executed by
 * a running program comes in through compile_text, which a static initializer hands to the ir
 * layer and which reuses the caller's rules and environment.
 */
#include "frontend/mod/driver.hpp"

#include "fmt/display.hpp"
#include "frontend/apl/parse.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/number.hpp"
#include "frontend/j/reader.hpp"
#include "frontend/mod/unicode.hpp"
#include "fuse/fuse.hpp"
#include "ir/interp.hpp"

namespace vorn::frontend {

// Uses its own work list in place of recursion, so a very deep statement cannot exhaust the stack
// while it is being measured. Each entry carries the number of applications above it. The result
// is the longest path, not the total: `(a+b)*(c+d)` holds three applications but has depth 2.
std::uint64_t application_depth(const ir::Expr& statement) {
  std::vector<std::pair<const ir::Expr*, std::uint64_t>> work{{&statement, 0}};
  std::uint64_t most = 0;
  while (!work.empty()) {
    auto [e, above] = work.back();
    work.pop_back();
    const bool applies = e->as<ir::ex::Monad>() || e->as<ir::ex::Dyad>();
    const std::uint64_t d = above + (applies ? 1 : 0);
    most = std::max(most, d);
    const auto push = [&](const ir::Box<ir::Expr>& b) {
      if (b) work.emplace_back(b.get(), d);
    };
    std::visit(
        [&](const auto& n) {
          using T = std::decay_t<decltype(n)>;
          if constexpr (std::is_same_v<T, ir::ex::Assign> || std::is_same_v<T, ir::ex::AssignMany> ||
                        std::is_same_v<T, ir::ex::PrintPass>) {
            push(n.value);
          } else if constexpr (std::is_same_v<T, ir::ex::AmendIndex>) {
            for (const auto& s : n.slots) push(s);
            push(n.value);
          } else if constexpr (std::is_same_v<T, ir::ex::Monad>) {
            push(n.y);
          } else if constexpr (std::is_same_v<T, ir::ex::Dyad>) {
            push(n.x), push(n.y);
          } else if constexpr (std::is_same_v<T, ir::ex::Fused>) {
            // A Fused node adds no level itself, but the expression kept in orig is walked as
            // well, so the applications in it still count.
            for (const ir::Expr& i : n.inputs) work.emplace_back(&i, d);
            push(n.orig);
          } else if constexpr (std::is_same_v<T, ir::ex::Elided>) {
            for (const ir::Expr& i : n.orig) work.emplace_back(&i, d);
          }
        },
        e->node);
  }
  return most;
}

Result<ir::Program> compile(rules::Lang lang, std::string_view source, const rules::Dialect& dialect) {
  return compile_source_parts(lang, SourceParts::from_source(source, lang), dialect);
}

std::expected<Result<ir::Program>, PartsMismatch> compile_parts(rules::Lang lang, const std::vector<std::string>& parts,
                                                                const std::vector<std::string>& names,
                                                                const rules::Dialect& dialect) {
  auto sp = SourceParts::from_parts(parts, names);
  if (!sp) return std::unexpected(sp.error());
  return compile_source_parts(lang, std::move(*sp), dialect);
}

Result<ir::Program> compile_source_parts(rules::Lang lang, SourceParts parts, const rules::Dialect& dialect,
                                         const verb::Env* known) {
  auto rules = dialect.rules(lang);
  if (!rules) return std::unexpected(std::move(rules.error()));
  Result<std::vector<ir::Expr>> statements =
      lang == rules::Lang::J ? j::parse(parts, *rules, known) : apl::parse(parts, *rules, known);
  if (!statements) return std::unexpected(std::move(statements.error()));
  // Runs before fuse::pass, so fusion and the later steps only get statements within the limit. A
  // depth of exactly 400 is accepted and 401 is refused.
  for (const ir::Expr& s : *statements)
    if (application_depth(s) > NESTING_LIMIT)
      return fail(ErrorKind::Limit,
                  "this program nests more than " + std::to_string(NESTING_LIMIT) + " applications deep", s.span());
  fuse::pass(*statements, rules->tol());
  ir::mark_block(*statements);

  ir::Program program;
  program.statements = std::move(*statements);
  // The names are already distinct and in order of first appearance, so `{a}+{b}*{a}` gives two
  // parameters, a and then b.
  for (std::string& n : parts.names) program.params.push_back(ir::ParamSpec{std::move(n)});
  program.source = std::move(parts.text);
  program.display =
      lang == rules::Lang::J ? fmt::DisplayOptions::j(rules->extensions.j_unicode_strings()) : fmt::DisplayOptions::apl();
  program.apl = lang == rules::Lang::Apl;
  // Moved last because the display options above still read the extensions from these rules.
  program.rules = std::move(*rules);
  return program;
}

namespace {

// The options that settle to `r` again: executed text compiles exactly as the program running it.
rules::Dialect dialect_of(const rules::Rules& r) {
  rules::Dialect d;
  d.index_origin = r.index_origin;
  d.comparison_tolerance = r.comparison_tolerance;
  d.extensions = r.extensions;
// Expands to one assignment for each entry of VORN_DIALECT_SETTINGS, so a setting added to that
// list is copied here too. The trains switch is copied by hand after it.
#define VORN_COPY_SETTING(field, Enum, A, a, B, b) d.field = r.field;
  VORN_DIALECT_SETTINGS(VORN_COPY_SETTING)
#undef VORN_COPY_SETTING
  d.trains = r.trains;
  return d;
}

Result<ir::Program> compile_text(rules::Lang lang, std::string_view text, const rules::Rules& caller,
                                 const verb::Env& env) {
  return compile_source_parts(lang, SourceParts::from_source(text, lang), dialect_of(caller), &env);
}

// The constant exists for its initializer: the comma expression registers the functions during
// static initialization and then yields true.
[[maybe_unused]] const bool REGISTERED = (ir::set_front_end({&compile_text, &j::numbers_from_text, &j::lone_noun_word, &is_alphabetic, &is_numeric}), true);

}  // namespace

}  // namespace vorn::frontend
