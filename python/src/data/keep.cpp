#include "data/keep.hpp"

#include <atomic>
#include <mutex>
#include <vector>

namespace vorn::py::data {

namespace {

struct Keep {
  PyObject* obj;
  std::shared_ptr<Adopted> arrow;
};

std::mutex PENDING_MUTEX;
std::vector<Keep*> PENDING;
std::atomic<bool> ANY_PENDING{false};
std::atomic<bool> SCHEDULED{false};

void give_back(Keep* k) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  k->arrow.reset();  // the producer's release runs here, under the lock
  Py_XDECREF(k->obj);
  delete k;
  PyErr_Restore(type, value, tb);
}

int drain_pending(void*) {
  SCHEDULED.store(false);
  drain_released();
  return 0;
}

void drop(const void* p) {
  Keep* k = static_cast<Keep*>(const_cast<void*>(p));
  if (Py_IsInitialized() && PyGILState_Check()) {
    give_back(k);
    return;
  }
  {
    std::lock_guard<std::mutex> lock(PENDING_MUTEX);
    PENDING.push_back(k);
    ANY_PENDING.store(true);
  }
  // Needs no thread state; when the queue is full the next import or export drains instead.
  if (!SCHEDULED.exchange(true) && Py_AddPendingCall(drain_pending, nullptr) != 0) SCHEDULED.store(false);
}

}  // namespace

std::shared_ptr<const void> keep_alive(PyObject* obj, std::shared_ptr<Adopted> arrow) {
  Py_XINCREF(obj);
  return std::shared_ptr<const void>(new Keep{obj, std::move(arrow)}, drop);
}

void drain_released() {
  if (!ANY_PENDING.load()) return;
  std::vector<Keep*> batch;
  {
    std::lock_guard<std::mutex> lock(PENDING_MUTEX);
    batch.swap(PENDING);
    ANY_PENDING.store(false);
  }
  for (Keep* k : batch) give_back(k);
}

}  // namespace vorn::py::data
