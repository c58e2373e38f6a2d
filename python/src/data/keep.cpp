#include "data/keep.hpp"

#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

namespace vorn::py::data {

namespace {

// What a borrowed buffer holds on to. Given back under the interpreter lock.
struct Held {
  PyObject* obj;
  std::shared_ptr<Adopted> arrow;
};

std::mutex PENDING_MUTEX;
std::vector<Held> PENDING;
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

bool lock_held() { return Py_IsInitialized() && PyGILState_Check(); }

// Away from the interpreter lock: queued until a thread holding it drains the queue.
void set_aside(Held* held, std::size_t n) {
  {
    std::lock_guard<std::mutex> lock(PENDING_MUTEX);
    for (std::size_t i = 0; i < n; ++i) PENDING.push_back(std::move(held[i]));
    ANY_PENDING.store(true);
  }
  // Needs no thread state; when the queue is full the next import or export drains instead.
  if (!SCHEDULED.exchange(true) && Py_AddPendingCall(drain_pending, nullptr) != 0) SCHEDULED.store(false);
}

// The owner made with its control block in one allocation: every borrowed argument makes one.
struct Keep {
  Held held;
  explicit Keep(Held h) : held(std::move(h)) {}
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  ~Keep() {
    if (lock_held()) {
      give_back(held);
      return;
    }
    set_aside(&held, 1);
  }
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
      give_back(h);
    }
  }
  ~Owners() {
    if (held.empty()) return;
    if (lock_held()) give_back_all();
    else set_aside(held.data(), held.size());
  }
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
  if (!ANY_PENDING.load()) return;
  std::vector<Held> batch;
  {
    std::lock_guard<std::mutex> lock(PENDING_MUTEX);
    batch.swap(PENDING);
    ANY_PENDING.store(false);
  }
  for (Held& h : batch) give_back(h);
}

}  // namespace vorn::py::data
