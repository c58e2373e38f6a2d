#pragma once
// Calls of definitions on plain atoms: a body marked by mark_plain_body, applied to boolean,
// integer or float atoms, is run on plain values with no frame and no array between its steps, its
// blocks walked by the one block walk (ir/block.hpp) with plain atoms for values; the calls it
// makes of such bodies on atoms run the same way. Each step does
// what the general call does at that node, in the same order, with the same nesting levels, frame
// bound and stop checks: a verb's atom step where it has one, else the verb applied in general to
// the atoms (which gives the error, or the value when it is an atom). Whatever only the general
// call does (a callee that is no such definition, a value that is no plain atom, a locale to
// enter) declines the run: the valence is dropped from the running definition's mark for good
// and the outermost call is made in general, so a declining run is not retried.
#include <memory>
#include <optional>

#include "array/array.hpp"
#include "error/error.hpp"
#include "ir/program.hpp"
#include "limits/here.hpp"
#include "verb/core/atom.hpp"

namespace vorn::verb {
struct Ctx;
}

namespace vorn::ir {

// `def` applied to the plain atom y (and x, when given, to its array) on plain values, once the
// caller has made the checks and counts of the application and found def.plain to hold the
// valence: the answer or the error; none, nothing seen done, where the call is to be made in
// general. `here`: the running thread's counters.
std::optional<Result<Array>> call_plain(const ExplicitDef& def, const Array* x, const verb::Atom& y, verb::Ctx& ctx,
                                        limits::Here& here);

}  // namespace vorn::ir
