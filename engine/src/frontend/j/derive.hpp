#pragma once
// Explicit adverbs and conjunctions, kept as source and derived at compile time whenever the
// sentence parser applies one to its operands; and `m : n` with operands that are not two
// literal words, which the parser hands back here.
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/explicit.hpp"
#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct Names;

// At most this many derivations of explicit modifiers nest on one thread.
inline constexpr std::size_t DERIVATION_LIMIT = 16;

// The source of an explicit modifier; its representation is the caller's to fill.
ModSource mod_source(std::string name, bool conjunction, std::vector<std::vector<Frag>> body,
                     std::optional<std::string> self_name);

// The entity `left source right` stands for (`right` absent for an adverb): a verb, a noun or
// a name, spanning `span`. `names` is not changed.
Result<Frag> derive_explicit(const std::shared_ptr<const ModSource>& source, Frag left, std::optional<Frag> right,
                             const Names& names, Span span);

// `m : n` with operands that are not two literal words: a verb whose body is boxed lines known
// at compile time, else the reason there is none. `span` is the application's.
Result<Frag> boxed_body_definition(Frag m, Frag n, const Names& names, Span span);

// One modifier on this thread's derivation stack for the guard's life, or the reason it cannot
// be pushed.
class DerivationGuard {
 public:
  static Result<DerivationGuard> push(const ModSource* source, Span span);
  DerivationGuard(DerivationGuard&& o) noexcept : held_(std::exchange(o.held_, false)) {}
  DerivationGuard(const DerivationGuard&) = delete;
  DerivationGuard& operator=(const DerivationGuard&) = delete;
  DerivationGuard& operator=(DerivationGuard&&) = delete;
  ~DerivationGuard();

 private:
  DerivationGuard() : held_(true) {}
  bool held_;
};

// Writes an operand into a body: the names `verb_name` always, `noun_name` unless the operand
// is a verb; assignment targets stay.
void bind_operand(std::vector<std::vector<Frag>>& lines, std::string_view verb_name, std::string_view noun_name,
                  const Frag& operand);
// Runs a body at derivation time, settling its `if.` structures, and appends the sentences kept.
Result<void> derivation_block(const std::vector<Item>& items, const Names& names,
                              std::vector<std::vector<Frag>>& sentences);
// The truth of an `if.` or `elseif.` condition at derivation time.
Result<bool> derivation_condition(const std::vector<Item>& items, const Names& names, Span span);

}  // namespace vorn::frontend::j
