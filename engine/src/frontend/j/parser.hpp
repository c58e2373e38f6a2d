#pragma once
// The J sentence parser's inner operations: the parse stack and its table, trains, adverbs,
// conjunctions, compositions and bonds, and the foreign table. The sentence entry reaches them
// through `reduce_to_fragment` (sentence.hpp); the gerund readers call back into them.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "rules/rules.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {
struct EvalCfg;
}

namespace vorn::frontend::j {

struct Names;

// The parse stack. Slot 0 is the leftmost fragment; it is kept reversed so that a word enters at
// the left in constant time.
class Stack {
 public:
  std::size_t size() const { return rev_.size(); }
  Frag& at(std::size_t slot) { return rev_[rev_.size() - 1 - slot]; }
  const Frag& at(std::size_t slot) const { return rev_[rev_.size() - 1 - slot]; }
  void push_front(Frag f) { rev_.push_back(std::move(f)); }
  // Slots [slot, slot + count) become the one fragment `f`, at `slot`.
  void replace(std::size_t slot, std::size_t count, Frag f);

 private:
  std::vector<Frag> rev_;
};

// A verb fragment.
Frag verb_frag(verb::Verb v, Span span);
// The verb an unknown name stands for: applying it reads the name, which fails there as undefined.
verb::Verb unknown_name_verb(const std::string& name, Span span);
// A verb completed at each application from the value of `operand`, by `build`.
// noun: the operand is a noun, read where the verb is made; otherwise a name read when applied.
verb::Verb deferred_verb(ir::Expr operand, verb::Verb tmpl, verb::Deferred::Build build, std::string spelling,
                         bool noun = true);
// A fragment as diagnostics show it.
std::string debug(const Frag& f);
// From the smallest start to the largest end of the fragments' spans.
Span span_over(std::initializer_list<const Frag*> parts);

// ---- the parse table ----

// Applies the first rule whose slot tests pass: true when one fired.
Result<bool> apply(Stack& stack, const Names& names);
// The expression of a noun or name fragment.
Result<ir::Expr> as_noun(Frag f);
// The monadic application of a verb fragment to a noun fragment.
Result<Frag> monad(Frag verb, Frag noun);
// The value of a noun fragment known while compiling: a constant, or a closed phrase folded
// under the program's own configuration. A name gives nothing.
std::optional<Array> noun_value(const Frag& f, const verb::EvalCfg& cfg);

// ---- trains ----

// A name not known to hold a noun becomes a verb looked up when the train is applied.
Result<Frag> as_train_part(Frag f, const Names& names);
Result<Frag> apply_fork(Frag left, Frag middle, Frag right, const Names& names);
// A hook, or the error for any other two-part phrase.
Result<Frag> apply_bident(Frag left, Frag right, const Names& names);
// The train of one or more verbs, forks grouped from the right; no parse-time names take part.
Result<Frag> train_of(std::vector<verb::Verb> verbs, Span span, const verb::EvalCfg& cfg);

// Builders stored in deferred verbs.
Result<verb::Verb> built_noun_fork(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& rules);
Result<verb::Verb> built_undefined_name(const verb::Verb& tmpl, const Array& value, Span span, const rules::Rules& rules);

// ---- modifiers ----

Result<Frag> apply_adverb(Frag operand, Frag adverb, const Names& names);
Result<Frag> apply_conj(Frag left, Frag conjunction, Frag right, const Names& names);
// `&` (infinite false) and `&:` (infinite true): compositions and bonds.
Result<Frag> compose(Frag left, Frag right, bool infinite, Span span);
// A bond whose noun is computed at each application.
Result<verb::Verb> deferred_bond(std::optional<ir::Expr> noun, verb::Verb v, bool noun_on_left, Span span);
Result<verb::Verb> built_bond_left(const verb::Verb& v, const Array& value, Span span, const rules::Rules& rules);
Result<verb::Verb> built_bond_right(const verb::Verb& v, const Array& value, Span span, const rules::Rules& rules);
Result<verb::Verb> built_amend(const verb::Verb& v, const Array& value, Span span, const rules::Rules& rules);

// ---- the foreign table ----

// What `m!:n` names: a primitive verb, the adverb 5!:0, or a refusal. This is the sandbox's
// boundary: whatever reaches outside the program is refused here.
Result<Frag> foreign(const Frag& left, const Frag& right, Span span);
// One operand of `!:`: a non-negative whole number written as a constant.
Result<std::uint64_t> foreign_number(const Frag& f, Span span);

}  // namespace vorn::frontend::j
