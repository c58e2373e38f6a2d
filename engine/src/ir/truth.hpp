#pragma once
// The truth of a test, written once for every runner of blocks: the general runner over arrays,
// the run of definitions on plain atoms, and a guarded definition lifted over atoms (per item).
#include <cstdint>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/atom.hpp"

namespace vorn::ir {

// What a test asks of its value. A control word's condition (if., while., :If, :While...) holds
// when its first element is nonzero, an empty one holding, and under strict control words it must
// be one element. A guard's test (and a conditional line's) must be exactly one 0 or 1.
enum class Test : std::uint8_t { Condition, Guard };

// The truth of a plain atom under the rule, read where it lies; none where the rule does not
// answer with a truth at once (a guard's float, or an integer other than 0 or 1): the array rule
// then gives the answer or the error.
// Written as a byte, 2 for none, so that a caller's test of it is one compare.
[[gnu::always_inline]] inline std::uint8_t atom_truth_byte(const verb::Atom& a, Test test) {
  if (a.kind == DataKind::Bool) return a.i != 0;
  if (test == Test::Condition) return a.truth();
  if (a.kind == DataKind::I64 && (a.i == 0 || a.i == 1)) return std::uint8_t(a.i);
  return 2;
}
[[gnu::always_inline]] inline std::optional<bool> atom_truth(const verb::Atom& a, Test test) {
  const std::uint8_t t = atom_truth_byte(a, test);
  if (t == 2) return std::nullopt;
  return t != 0;
}

// The truth of a value under the rule, or its error. `strict`: control words are strict
// (rules::ControlStrictness::Strict), a condition then of one element only.
Result<bool> truth(const Array& value, Test test, Span span, bool strict = false);

// The same of a plain atom.
[[gnu::always_inline]] inline Result<bool> truth(const verb::Atom& a, Test test, Span span) {
  if (const auto t = atom_truth(a, test)) return *t;
  return truth(a.array(), test, span);
}

// The truth of a control condition (not strict), and of a guard's test.
inline Result<bool> is_true(const Array& value, Span span) { return truth(value, Test::Condition, span); }
inline Result<bool> guard_holds(const Array& value, Span span) { return truth(value, Test::Guard, span); }

}  // namespace vorn::ir
