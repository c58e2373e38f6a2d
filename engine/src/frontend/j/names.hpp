#pragma once
// The J parse-time name table: what earlier sentences of a program defined, and the sentence
// entry that parses one sentence with it.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "frontend/j/late.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::verb {
struct Env;
}

namespace vorn::frontend::j {

// Unknown names one sentence may take for verbs read when applied.
inline constexpr std::size_t UNKNOWN_VERBS = 64;

struct Names {
  std::string locale = "base";
  // Names assigned locally in the explicit body being parsed; each is its own key.
  std::unordered_set<std::string> locals;
  std::unordered_map<std::string, verb::Verb> verbs;
  // Modifiers by key, with true for a conjunction.
  std::unordered_map<std::string, std::pair<bool, Modifier>> modifiers;
  std::unordered_set<std::string> nouns;
  // Nouns a later line defines that no line parsed so far has assigned.
  std::unordered_set<std::string> nouns_ahead;
  std::unordered_map<std::string, Array> constants;
  // The program text, from which definitions cut their source.
  std::shared_ptr<const std::string> source = std::make_shared<const std::string>();
  bool in_definition = false;
  // The id of the explicit definition whose body is being parsed, which a `$:` written there
  // calls; SelfRef::OUTSIDE at the top level.
  std::uint64_t self_def = verb::form::SelfRef::OUTSIDE;
  // The program executes text, which may define a name again: later sentences then look each
  // verb the program defines up by name when applied.
  bool dynamic = false;
  // While a dynamic program is compiled: the verbs it defines, as defined, so that the ranks of
  // a name read by name are those of its verb (the compile makes this the running environment).
  verb::Env* shadow = nullptr;
  // Which names the program may give another meaning while it runs; shared with its bodies.
  std::shared_ptr<const NameUse> use;
  // The definition's own names read where a sentence runs (late_local_names), and those of them
  // its sentences so far have given a verb or modifier.
  std::unordered_set<std::string> late_locals;
  std::unordered_set<std::string> late_defined;
  // A J quoted literal is the list of its UTF-8 bytes.
  bool byte_literals = false;
  // The program's own evaluation configuration: constant phrases fold and noun operands are
  // checked under it, never under the defaults.
  verb::EvalCfg cfg = verb::EvalCfg::of(rules::Rules::defaults(), fmt::DisplayOptions::j());

  // A fresh table: locale "base", only `cocurrent` and `coclass` bound (in locale "z").
  static Names defaults();
  // Records what the run's environment binds by each name that `text` mentions: text compiled
  // while a program runs sees the verbs, modifiers and nouns defined before it.
  void learn(const verb::Env& env, std::string_view text);

  // The key under which a definition of `name` is recorded.
  std::string key(std::string_view name) const;
  // The keys under which `name` is looked up, most specific first.
  std::vector<std::string> lookup_keys(std::string_view name) const;
  const verb::Verb* verb_named(std::string_view name) const;
  bool is_noun(std::string_view name) const;
  // A noun only from a later line: nothing has assigned it where the sentence stands.
  bool is_noun_ahead(std::string_view name) const;
  std::optional<Array> const_named(std::string_view name) const;
  // Whether the program may give `name` another meaning while it runs (executed text aside).
  bool is_late(std::string_view name) const;
  // A verb that reads what `name` holds each time it is applied.
  verb::Verb late_verb(std::string_view name) const;
  // Whether a modifier assigned to `name` is read by name when what it derives is applied.
  bool late_modifier_name(std::string_view name) const;
  // Whether `name` is one of late_locals.
  bool is_late_local(std::string_view name) const;
  // A verb read where applied from what the definition's own name `name` holds then; one that
  // holds a noun there was read otherwise where the sentence was parsed.
  verb::Verb late_local_verb(std::string_view name) const;
  // Drops every definition recorded under the key of `name`; `locals` stays.
  void forget(std::string_view name);

  // Parses one sentence's words into its statement and records what it defines.
  Result<ir::Expr> parse_sentence(std::vector<Frag> words);
  // The same, with names nothing defines read as nouns, or as verbs where only a verb fits;
  // nesting too deep escapes as limits::TooDeep.
  Result<ir::Expr> parse_taking_unknown_verbs(std::vector<Frag> words);
  // Whether nothing defines `name`, here or anywhere in the program, nor may (by executed text).
  bool never_defined(std::string_view name) const;
  // The sentence with every name that is never defined read as a verb that fails at the name
  // when run (`h =: f g` is a hook); nothing where it does not parse so (`1 + g`) or is one name.
  std::optional<ir::Expr> parse_unassigned_as_verbs(const std::vector<Frag>& words);
  // The sentence with the definition's late names read as verbs where they are a noun here and
  // a verb where an earlier sentence assigned them (a noun on one path, a verb on another), or
  // where no sentence has assigned them yet; nothing where it does not parse so.
  std::optional<ir::Expr> parse_late_locals_as_verbs(const std::vector<Frag>& words);
  // The same, once, without taking unknown names for verbs.
  Result<ir::Expr> parse_words(std::vector<Frag> words);
};

// Whether `expr` assigns `name` along its spine with a scope other than global.
bool assigns_locally(const ir::Expr& expr, std::string_view name);
// Whether `expr` reads `x` or `y` along its spine.
bool reads_args(const ir::Expr& expr);
// A trailing underscore only as the locative `name_locale_` or `name__`.
bool is_well_formed_name(std::string_view text);

// Rewrites the names of a sentence that the table binds to verbs or modifiers, and qualifies
// the other plain names outside the locale "base". Assignment targets stay as written.
void substitute_names(std::vector<Frag>& words, const Names& names);
// `left m right` (no `right` for an adverb), m a modifier read by name: a verb that derives with
// m's value in the running program each time it is applied, where the value `m` has now derives
// a verb; else what that value derives.
Result<Frag> apply_late_modifier(const Modifier::Late& m, Frag left, std::optional<Frag> right, const Names& names,
                                 Span span);

// The names `expr` assigns along its spine, outermost first.
std::vector<std::string> assigned_names(const ir::Expr& expr);

}  // namespace vorn::frontend::j
