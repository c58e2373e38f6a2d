#pragma once
// A guarded definition's call while lifting over atoms: each atom of its arguments is an item,
// and each guard's body runs only on the items whose test holds there and that no earlier guard
// took, as calls on the atoms one by one would run it.
#include "array/array.hpp"
#include "ir/program.hpp"
#include "ir/run.hpp"
#include "limits/here.hpp"

namespace vorn::verb {
struct Ctx;
class Frame;
}  // namespace vorn::verb

namespace vorn::ir {

// The body of `d` (marked guarded) run in the call's frame `table`, whose arguments are bound by
// slot; `dyadic`: the call has a left argument. Ends as run_definition does. Where the items could
// answer otherwise (a test that is not 0 or 1 per item, results whose kinds do not join, a value
// that is not one atom per item, any error) it fails, and lifting hands the work back to the
// calls item by item, whose answers and errors are the reference.
BodyEnd run_guarded(const ExplicitDef& d, verb::Frame& table, bool dyadic, verb::Ctx& ctx, limits::Here& here,
                    Result<Array>& out);

}  // namespace vorn::ir
