#pragma once
// The noun and verb operands of the J conjunctions, read and checked while compiling.
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "rules/rules.hpp"
#include "verb/core/core.hpp"

namespace vorn::verb {
struct EvalCfg;
}

namespace vorn::frontend::j {

struct Names;

// The indices of `@.n`, and whether n was a list.
struct AgendaIndex {
  std::vector<std::int64_t> indices;
  bool list = false;
};

// The array of a constant noun fragment, or null.
const Array* const_of(const Frag& f);
// A noun or a name.
bool is_noun_frag(const Frag& f);
// The verb of a verb fragment that is not the cap, or null.
const verb::Verb* verb_of(const Frag& f);

// The value of a noun operand known while compiling: a name bound to a constant, a constant, or
// a closed phrase folded under the program's configuration.
std::optional<Array> noun_in_scope(const Frag& f, const Names& names);

Result<AgendaIndex> agenda_index(const Frag& f, Span span);
Result<verb::Ranks> level_spec(const Frag& f, Span span);
Result<verb::Power> power_spec(const Array& a, Span span);
// The builder of a deferred `u^:n`.
Result<verb::Verb> built_power(const verb::Verb& u, const Array& value, Span span, const rules::Rules& rules);
Result<std::vector<verb::Cx>> series_parameters(const Frag& f, Span span, const verb::EvalCfg& cfg);
// The one number of a constant operand; `what` names the operand in messages.
Result<double> one_atom(const Frag& f, std::string_view what, Span span);
Result<Array> bond_noun(const Frag& f, Span span);
// The run-time expression of a noun or name fragment.
std::optional<ir::Expr> noun_expr(const Frag& f);
Result<verb::Verb> verb_operand(Frag f, Span span);
// The primitive `>` (open), respectively `,` (ravel).
bool is_open(const Frag& f);
bool is_ravel(const Frag& f);
// A primitive that takes a fill rather than a tolerance under `!.`.
bool fill_taking(const verb::Verb& v);
Result<verb::Verb> obverse_of(const verb::Verb& v, Span span);

// The near-integer rule of agenda indices and power counts: a whole value, or nothing.
std::optional<double> near_whole(double x);

}  // namespace vorn::frontend::j
