#pragma once
// Python's own large allocations and the engine's kept blocks.

namespace vorn::py {

// Wraps Python's raw allocator, through which its large objects come, so that one that fails
// gives the engine's kept blocks back and tries once more: kept memory never turns an
// allocation of Python's into a MemoryError. Installed once per process; the wrapper only
// passes through otherwise.
void give_way_to_python();

}  // namespace vorn::py
