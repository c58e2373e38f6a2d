#pragma once
// Owners of memory borrowed from Python. The last holder of a borrowed buffer may go on a pool
// thread, where no Python object may be touched: the reference (and the producer's release that
// goes with it) then waits until a thread holding the interpreter lock gives it back. Once the
// interpreter is finalising, nothing is given back at all: the process's end takes it.
#include <memory>

#include "py.hpp"
#include "data/arrow.hpp"

namespace vorn::py::data {

// A shared owner holding a strong reference to `obj` and, when given, an adopted Arrow array.
// Called with the interpreter lock held.
std::shared_ptr<const void> keep_alive(PyObject* obj, std::shared_ptr<Adopted> arrow = nullptr);

// Gives back what was released away from the interpreter lock. Called with the lock held.
void drain_released();

// Hooks the interpreter's exit (what waits is given back while Python is whole; later releases
// are left to the process's end) and fork. Once per process, at module execution; false with an
// exception set.
bool watch_interpreter_exit();

struct Owners;

// The owners of the arrays that one run borrows, held in one block for them all. The block is
// the thread's: when the run ends and none of its values holds the block any more, the
// references are given back and the block serves the next run, so a call allocates nothing
// for its arguments; a block still held stays with what holds it. A run nested in another on
// the same thread makes a block of its own. Made and ended with the interpreter lock held.
class RunOwners {
 public:
  RunOwners();
  RunOwners(const RunOwners&) = delete;
  RunOwners& operator=(const RunOwners&) = delete;
  ~RunOwners();
  // A strong reference to `obj` kept with the block, and the block as the memory's owner.
  std::shared_ptr<const void> hold(PyObject* obj);

  struct Slot;  // the thread's block

 private:
  std::shared_ptr<Owners>& block();
  Slot* slot_;
  std::shared_ptr<Owners> own_;
};

}  // namespace vorn::py::data
