#include "data/keep.hpp"

#include <atomic>
#include <mutex>
#include <pthread.h>
#include <utility>
#include <vector>

namespace vorn::py::data {

namespace {

// What a borrowed buffer holds on to. Given back under the interpreter lock.
struct Held {
  PyObject* obj;
  std::shared_ptr<Adopted> arrow;
};

// What was released away from the interpreter lock, waiting for it. Made once and never
// destroyed: whatever still waits when the process ends is left to it, since the producer's
// release would then run after Python has gone.
struct Pending {
  std::mutex mutex;
  std::vector<Held> held;
  bool ending = false;  // Python's exit hooks have run: no pending call is asked for any more
};

Pending& pending() {
  static Pending* const p = new Pending;
  return *p;
}

std::atomic<bool> ANY_PENDING{false};
std::atomic<bool> SCHEDULED{false};

void give_back(Held& h) {
  // A reference that is not the last runs no code when dropped: nothing to set aside.
  if (!h.arrow && h.obj && Py_REFCNT(h.obj) > 1) {
    Py_DECREF(std::exchange(h.obj, nullptr));
    return;
  }
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  h.arrow.reset();  // the producer's release runs here, under the lock
  Py_XDECREF(std::exchange(h.obj, nullptr));
  PyErr_Restore(type, value, tb);
}

int drain_pending(void*) {
  SCHEDULED.store(false);
  drain_released();
  return 0;
}

// Once the interpreter is finalising no thread calls Python at all, not even for a release that
// looks harmless: what is released then is set aside and left to the process's end, a
// deliberate leak rather than a call into an interpreter being torn down.
bool lock_held() { return Py_IsInitialized() && PyGILState_Check(); }

// Away from the interpreter lock: queued until a thread holding it drains the queue.
void set_aside(Held* held, std::size_t n) {
  Pending& p = pending();
  std::lock_guard<std::mutex> lock(p.mutex);
  for (std::size_t i = 0; i < n; ++i) p.held.push_back(std::move(held[i]));
  ANY_PENDING.store(true);
  // Needs no thread state, but a live interpreter: none is asked for once the exit hooks have
  // run (under this lock, so none can be on its way). When the queue is full the next import or
  // export drains instead.
  if (!p.ending && Py_IsInitialized() && !SCHEDULED.exchange(true) && Py_AddPendingCall(drain_pending, nullptr) != 0)
    SCHEDULED.store(false);
}

// Gives back now where this thread may call Python, else sets aside.
void release(Held* held, std::size_t n) {
  if (n == 0) return;
  if (lock_held()) {
    for (std::size_t i = 0; i < n; ++i) give_back(held[i]);
  } else {
    set_aside(held, n);
  }
}

// The owner made with its control block in one allocation: every borrowed argument makes one.
struct Keep {
  Held held;
  explicit Keep(Held h) : held(std::move(h)) {}
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  ~Keep() { release(&held, 1); }
};

}  // namespace

struct Owners {
  std::vector<Held> held;
  Owners() = default;
  Owners(const Owners&) = delete;
  Owners& operator=(const Owners&) = delete;
  // Lock held. A release may run Python code, which may start a run with a block of its own.
  void give_back_all() {
    while (!held.empty()) {
      Held h = held.back();
      held.pop_back();
      release(&h, 1);
    }
  }
  ~Owners() { release(held.data(), held.size()); }
};

struct RunOwners::Slot {
  std::shared_ptr<Owners> block;
  bool busy = false;
};

namespace {
thread_local RunOwners::Slot OWNERS;
}  // namespace

RunOwners::RunOwners() : slot_(&OWNERS) {  // the thread's slot found once: each reach costs a call
  if (slot_->busy) slot_ = nullptr;
  else slot_->busy = true;
}

std::shared_ptr<Owners>& RunOwners::block() { return slot_ ? slot_->block : own_; }

std::shared_ptr<const void> RunOwners::hold(PyObject* obj) {
  std::shared_ptr<Owners>& b = block();
  if (!b) b = std::make_shared<Owners>();
  b->held.push_back(Held{obj, nullptr});  // before the reference is taken: it may fail
  Py_INCREF(obj);
  return b;
}

RunOwners::~RunOwners() {
  std::shared_ptr<Owners>& b = block();
  if (b) {
    if (b.use_count() == 1) {
      // Every other holder has let go, on whatever thread: its reads of the memory came first.
      std::atomic_thread_fence(std::memory_order_acquire);
      b->give_back_all();
    } else {
      b.reset();  // a value of the run still holds it and gives it back when it goes
    }
  }
  if (slot_) slot_->busy = false;
}

std::shared_ptr<const void> keep_alive(PyObject* obj, std::shared_ptr<Adopted> arrow) {
  Py_XINCREF(obj);
  return std::make_shared<const Keep>(Held{obj, std::move(arrow)});
}

void drain_released() {
  if (!ANY_PENDING.load() || !Py_IsInitialized()) return;
  std::vector<Held> batch;
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> lock(p.mutex);
    batch.swap(p.held);
    ANY_PENDING.store(false);
  }
  for (Held& h : batch) give_back(h);
}

namespace {

// Python's exit hook: the interpreter is still whole, so what waits is given back; from here on
// nothing asks for a pending call, which could land in an interpreter being torn down.
PyObject* before_exit(PyObject*, PyObject*) {
  {
    Pending& p = pending();
    std::lock_guard<std::mutex> lock(p.mutex);
    p.ending = true;
  }
  drain_released();
  Py_RETURN_NONE;
}

// A child made by fork has only the thread that forked: the queue's lock is held across the
// fork, so the child never inherits it taken by a thread it does not have.
void before_fork() { pending().mutex.lock(); }
void after_fork() { pending().mutex.unlock(); }

}  // namespace

bool watch_interpreter_exit() {
  static bool done = false;  // the interpreter lock guards it
  if (done) return true;
  static PyMethodDef DEF = {"_give_back_borrowed", before_exit, METH_NOARGS, nullptr};
  Ref hook(PyCFunction_New(&DEF, nullptr));
  Ref atexit(hook ? PyImport_ImportModule("atexit") : nullptr);
  Ref r(atexit ? PyObject_CallMethod(atexit.get(), "register", "O", hook.get()) : nullptr);
  if (!r) return false;
  if (pthread_atfork(before_fork, after_fork, after_fork) != 0) {
    PyErr_SetString(PyExc_RuntimeError, "cannot register the fork handlers");
    return false;
  }
  done = true;
  return true;
}

}  // namespace vorn::py::data
