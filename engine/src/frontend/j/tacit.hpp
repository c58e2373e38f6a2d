#pragma once
// The tacit form of a one-line `13 :` body written with the arguments x and y.
#include <optional>
#include <variant>

#include "array/array.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"

namespace vorn::frontend::j {

// The translation: a verb, a constant body, or no tacit form (the body stays explicit).
struct Tacit {
  struct Explicit {};
  std::variant<verb::Verb, Array, Explicit> v;

  static Tacit explicit_() { return Tacit{Explicit{}}; }
  const verb::Verb* verb() const { return std::get_if<verb::Verb>(&v); }
  const Array* noun() const { return std::get_if<Array>(&v); }
  bool is_explicit() const { return std::holds_alternative<Explicit>(v); }
};

// Never fails: whatever has no tacit form is `Explicit`. A body that reads no argument is
// folded under `cfg`, the program's own configuration.
Tacit translate_tacit(const ir::Expr& expr, bool dyadic, const verb::EvalCfg& cfg);
// The tacit form of `x0 u y0` whose sides translated to `left` and `right` (verbs or nouns).
std::optional<verb::Verb> join_tacit(const Tacit& left, const verb::Verb& u, const Tacit& right, bool dyadic);
// The verb with its arguments exchanged.
verb::Verb flip(const verb::Verb& u);

}  // namespace vorn::frontend::j
