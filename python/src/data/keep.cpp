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

// The owner made with its control block in one allocation: every borrowed argument makes one.
struct Keep {
  Held held;
  explicit Keep(Held h) : held(std::move(h)) {}
  Keep(const Keep&) = delete;
  Keep& operator=(const Keep&) = delete;
  ~Keep() {
    if (Py_IsInitialized() && PyGILState_Check()) {
      give_back(held);
      return;
    }
    {
      std::lock_guard<std::mutex> lock(PENDING_MUTEX);
      PENDING.push_back(std::move(held));
      ANY_PENDING.store(true);
    }
    // Needs no thread state; when the queue is full the next import or export drains instead.
    if (!SCHEDULED.exchange(true) && Py_AddPendingCall(drain_pending, nullptr) != 0) SCHEDULED.store(false);
  }
};

}  // namespace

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
