#pragma once
// The settings a program fixes for its evaluation, and the context of one evaluation.
#include <cstdint>
#include <optional>
#include <string>

#include "array/array.hpp"
#include "error/error.hpp"
#include "fmt/display.hpp"
#include "rules/rules.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/core.hpp"
#include "verb/core/fill.hpp"
#include "rules/tol.hpp"

namespace vorn::device {
struct Device;
}  // namespace vorn::device

namespace vorn::verb {

struct Env;

struct EvalCfg {
  rules::Tol tol{};
  rules::Rules rules{};
  std::optional<FillAtom> fill;  // only inside u !. f
  fmt::DisplayOptions style{};
  bool apl_agreement = false;

  // The configuration of a program with these rules and display options: the one its runs use,
  // and the one its constant phrases must be folded under.
  static EvalCfg of(const rules::Rules& rules, const fmt::DisplayOptions& style);
  // The value of an expression in a fresh environment with no arguments, input or output; none
  // when the evaluation fails.
  static std::optional<Array> pure(const EvalCfg& cfg, const ir::Expr& e);

  // How floats count as whole numbers where a primitive reads a count or an index.
  array::NearInt near_rule() const;
  bool is_j() const { return rules.is_j(); }
};

struct Ctx {
  std::optional<Array> axis;  // the axis bound to the verb being applied (APL f[k])
  EvalCfg cfg;
  const OutSink* out;  // never null
  Env& env;
  const InSource* input = nullptr;
  const device::Device* device = nullptr;
  bool empty_branch = false;
  std::uint8_t quiet = 0;  // the value just produced is not to be displayed
  // While a verb runs once over whole arrays for all their cells (verb/core/lift.hpp): its
  // applications check what they make, and its inserts keep the first `lift_frame` axes.
  bool lifting = false;
  // Lifting over cells that are atoms: a definition whose guards split its items may then take
  // each atom of its arguments as an item (ir/guarded.hpp).
  bool lift_atoms = false;
  std::size_t lift_frame = 0;
  // An argument of the scalar primitive about to be applied that nothing else holds and that its
  // caller drops once the application returns (a temporary of the sentence): the primitive may
  // write its result over it. Taken (set back to null) by the primitive as it starts.
  Array* spare = nullptr;

  Ctx(EvalCfg c, const OutSink& sink, Env& e, const InSource* in = nullptr,
      const device::Device* dev = nullptr)
      : cfg(std::move(c)), out(&sink), env(e), input(in), device(dev) {}

  // A sink that drops every text.
  static const OutSink& discard();

  void write(std::string_view text) const { (*out)(text); }
  // The next line of the run's input, without its line end.
  Result<std::string> read_line(Span span) const;
  // One application under a copy of this context whose tolerance record is `tol`.
  Result<Array> with_tol(const rules::Tol& tol, const Verb& v, const Array& y, Span span);
  Result<Array> with_tol(const rules::Tol& tol, const Verb& v, const Array& x, const Array& y, Span span);
};

}  // namespace vorn::verb
