#include "par/pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <deque>
#include <exception>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>

#include "error/error.hpp"
#include "limits/interrupt.hpp"
#include "par/env.hpp"

namespace vorn::par {

// ---- thread count ----

std::optional<std::uint64_t> requested_threads(std::string_view raw) {
  std::optional<std::string_view> text = trim_setting(raw);
  if (!text) return std::nullopt;
  std::string_view s = *text;
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10u, &v) || __builtin_add_overflow(v, static_cast<unsigned>(c - '0'), &v))
      return std::nullopt;
  }
  if (v == 0) return std::nullopt;
  return v;
}

namespace {

std::optional<std::uint64_t> affinity_count() {
  // The mask may be wider than cpu_set_t on very large machines; grow it until it fits.
  for (std::size_t cpus = 1024; cpus <= (std::size_t{1} << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) break;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    const int rc = sched_getaffinity(0, size, set);
    const int err = errno;
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) {
      if (count > 0) return static_cast<std::uint64_t>(count);
      break;
    }
    if (err != EINVAL) break;
  }
  const long online = sysconf(_SC_NPROCESSORS_ONLN);
  if (online > 0) return static_cast<std::uint64_t>(online);
  return std::nullopt;
}

std::optional<std::string> read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  return line;
}

std::optional<std::int64_t> to_int(std::string_view s) {
  if (s.empty()) return std::nullopt;
  bool neg = s.front() == '-';
  if (neg) s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    if (__builtin_mul_overflow(v, 10, &v) || __builtin_add_overflow(v, c - '0', &v)) return std::nullopt;
  }
  return neg ? -v : v;
}

// Whole processors allowed by one control group directory, none when it sets no quota.
std::optional<std::uint64_t> quota_in(const std::string& dir, bool v2) {
  std::int64_t quota = -1, period = 0;
  if (v2) {
    std::optional<std::string> line = read_line(dir + "/cpu.max");
    if (!line) return std::nullopt;
    std::istringstream in(*line);
    std::string q, p;
    in >> q >> p;
    if (q == "max") return std::nullopt;
    quota = to_int(q).value_or(-1);
    period = to_int(p).value_or(0);
  } else {
    std::optional<std::string> q = read_line(dir + "/cpu.cfs_quota_us");
    std::optional<std::string> p = read_line(dir + "/cpu.cfs_period_us");
    if (!q || !p) return std::nullopt;
    quota = to_int(*q).value_or(-1);
    period = to_int(*p).value_or(0);
  }
  if (quota <= 0 || period <= 0) return std::nullopt;
  return std::max<std::uint64_t>(static_cast<std::uint64_t>(quota / period), 1);
}

// The smallest quota from the process's own control group up to the hierarchy's root.
std::optional<std::uint64_t> cgroup_quota() {
  std::string v2_path, v1_path;
  bool have_v2 = false, have_v1 = false;
  {
    std::ifstream in("/proc/self/cgroup");
    std::string line;
    while (std::getline(in, line)) {
      const std::size_t a = line.find(':'), b = a == std::string::npos ? a : line.find(':', a + 1);
      if (b == std::string::npos) continue;
      const std::string id = line.substr(0, a), controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
      if (id == "0" && controllers.empty()) {
        v2_path = path, have_v2 = true;
      } else {
        std::istringstream list(controllers);
        std::string c;
        while (std::getline(list, c, ','))
          if (c == "cpu") v1_path = path, have_v1 = true;
      }
    }
  }
  if (!have_v2 && !have_v1) return std::nullopt;

  std::optional<std::uint64_t> best;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root mount-point options [optional fields] - type source super-options
    std::istringstream fields(line);
    std::string skip, root, mount, word, type, source, super;
    fields >> skip >> skip >> skip >> root >> mount;
    while (fields >> word && word != "-") {
    }
    fields >> type >> source >> super;
    bool v2 = false;
    std::string path;
    if (type == "cgroup2" && have_v2) {
      v2 = true, path = v2_path;
    } else if (type == "cgroup" && have_v1) {
      bool cpu = false;
      std::istringstream opts(super);
      std::string o;
      while (std::getline(opts, o, ',')) cpu = cpu || o == "cpu";
      if (!cpu) continue;
      path = v1_path;
    } else {
      continue;
    }
    std::string rel;
    if (root == "/")
      rel = path;
    else if (path.compare(0, root.size(), root) == 0)
      rel = path.substr(root.size());
    std::string dir = mount + rel;
    while (dir.size() > mount.size() && dir.back() == '/') dir.pop_back();
    for (;;) {
      if (std::optional<std::uint64_t> q = quota_in(dir, v2)) best = best ? std::min(*best, *q) : *q;
      if (dir.size() <= mount.size()) break;
      const std::size_t slash = dir.rfind('/');
      if (slash == std::string::npos || slash < mount.size()) break;
      dir.resize(slash);
    }
  }
  return best;
}

}  // namespace

std::optional<std::uint64_t> available_threads() {
  std::optional<std::uint64_t> n = affinity_count();
  if (!n) return std::nullopt;
  if (std::optional<std::uint64_t> q = cgroup_quota()) n = std::min(*n, *q);
  return n;
}

std::uint64_t configured_threads() {
  static const std::uint64_t N = [] {
    std::optional<std::uint64_t> n;
    if (std::optional<std::string> raw = env_value("REVERAR_ODURIZA")) n = requested_threads(*raw);
    if (n && *n > THREADS_ASKED_MAX) n.reset();
    if (!n) n = available_threads();
    return std::min(n.value_or(1), THREADS_MAX);
  }();
  return N;
}

// ---- the pool ----

namespace {

// A task waiting in a queue. Whoever runs it catches what it throws into `error`,
// then calls `complete`, after which the task may be gone.
struct Task {
  std::exception_ptr error;
  virtual void execute(bool stolen) = 0;
  virtual void complete(Pool::State& s) = 0;

 protected:
  ~Task() = default;
};

struct Queue {
  std::mutex m;
  std::deque<Task*> q;
  std::atomic<std::uint32_t> n{0};  // q.size(), readable without the lock
};

}  // namespace

struct Pool::State {
  Pool* pool = nullptr;
  std::vector<std::unique_ptr<Queue>> queues;  // one per worker: forks at the back, steals at the front
  Queue outside;                               // jobs handed over by threads outside the pool
  std::vector<std::thread> workers;
  // Bumped whenever work appears or a forked task finishes; idle workers sleep on it.
  std::atomic<std::uint32_t> epoch{0};
  std::atomic<std::uint32_t> sleepers{0};
  std::atomic<bool> stop{false};
};

namespace {

// An idle worker looks for work SPINS times before it sleeps: the first PAUSES times with a
// pause, then giving its processor up each time, so that a caller waking from its own sleep
// is not kept off the processors by spinning workers.
constexpr unsigned PAUSES = 64, SPINS = 512;

struct Here {
  Pool* pool = nullptr;
  Pool::State* state = nullptr;
  std::uint64_t index = 0;
  std::uint64_t seed = 0;
};
thread_local Here HERE;

void wake(Pool::State& s) {
  s.epoch.fetch_add(1);
  if (s.sleepers.load() != 0) s.epoch.notify_all();
}

void sleep(Pool::State& s, std::uint32_t seen) {
  s.sleepers.fetch_add(1);
  if (s.epoch.load() == seen && !s.stop.load()) s.epoch.wait(seen);
  s.sleepers.fetch_sub(1);
}

void push(Queue& q, Task* t) {
  std::lock_guard lk(q.m);
  q.q.push_back(t);
  q.n.store(static_cast<std::uint32_t>(q.q.size()));
}

Task* take(Queue& q, bool back) {
  if (q.n.load() == 0) return nullptr;
  std::lock_guard lk(q.m);
  if (q.q.empty()) return nullptr;
  Task* t;
  if (back) {
    t = q.q.back();
    q.q.pop_back();
  } else {
    t = q.q.front();
    q.q.pop_front();
  }
  q.n.store(static_cast<std::uint32_t>(q.q.size()));
  return t;
}

bool take_if_back(Queue& q, Task* t) {
  std::lock_guard lk(q.m);
  if (q.q.empty() || q.q.back() != t) return false;
  q.q.pop_back();
  q.n.store(static_cast<std::uint32_t>(q.q.size()));
  return true;
}

std::uint64_t next_random(Here& h) {
  h.seed ^= h.seed << 13;
  h.seed ^= h.seed >> 7;
  h.seed ^= h.seed << 17;
  return h.seed;
}

// Own tasks first (newest), then other workers' (oldest), then, when allowed, outside jobs.
Task* find(Pool::State& s, Here& h, bool outside_jobs, bool& stolen) {
  if (Task* t = take(*s.queues[h.index], true)) {
    stolen = false;
    return t;
  }
  const std::uint64_t k = s.queues.size();
  const std::uint64_t start = next_random(h) % k;
  for (std::uint64_t i = 0; i < k; ++i) {
    const std::uint64_t v = (start + i) % k;
    if (v == h.index) continue;
    if (Task* t = take(*s.queues[v], false)) {
      stolen = true;
      return t;
    }
  }
  if (outside_jobs) {
    if (Task* t = take(s.outside, false)) {
      stolen = true;
      return t;
    }
  }
  return nullptr;
}

void run_task(Pool::State& s, Task* t, bool stolen) {
  t->execute(stolen);
  t->complete(s);
}

void relax(unsigned misses) {
  if (misses < PAUSES)
    __builtin_ia32_pause();
  else
    std::this_thread::yield();
}

// Runs tasks until `done` says so: spinning briefly when there is nothing to take, then
// yielding, then sleeping until new work is announced.
template <class Done>
void work_until(Pool::State& s, Here& h, bool outside_jobs, Done&& done) {
  unsigned misses = 0;
  for (;;) {
    const std::uint32_t seen = s.epoch.load();
    if (done()) return;
    bool stolen = false;
    if (Task* t = find(s, h, outside_jobs, stolen)) {
      run_task(s, t, stolen);
      misses = 0;
    } else if (++misses < SPINS) {
      relax(misses);
    } else {
      misses = 0;
      sleep(s, seen);
    }
  }
}

void work(Pool::State& s, std::uint64_t index) {
  HERE = Here{s.pool, &s, index, 0x9E3779B97F4A7C15ull * (index + 1)};
  work_until(s, HERE, true, [&] { return s.stop.load(); });
}

// The second half of a fork: it waits in its worker's queue and is run by that worker or a thief.
struct Forked final : Task {
  void (*fn)(void*, bool);
  void* ctx;
  std::atomic<std::uint32_t> done{0};

  Forked(void (*f)(void*, bool), void* c) : fn(f), ctx(c) {}
  void execute(bool stolen) override {
    try {
      fn(ctx, stolen);
    } catch (...) {
      error = std::current_exception();
    }
  }
  void complete(Pool::State& s) override {
    done.store(1, std::memory_order_release);
    wake(s);  // the forking worker may be asleep waiting for this task
  }
};

// A job from a thread outside the pool, which sleeps until `finished`.
struct Outside final : Task {
  void (*fn)(void*);
  void* ctx;
  std::mutex m;
  std::condition_variable cv;
  bool finished = false;

  Outside(void (*f)(void*), void* c) : fn(f), ctx(c) {}
  void execute(bool) override {
    try {
      fn(ctx);
    } catch (...) {
      error = std::current_exception();
    }
  }
  void complete(Pool::State&) override {
    std::lock_guard lk(m);  // notifying under the lock keeps the waiter's task alive until we let go
    finished = true;
    cv.notify_one();
  }
};

void stop_workers(Pool::State& s) {
  s.stop.store(true);
  s.epoch.fetch_add(1);
  s.epoch.notify_all();
  for (std::thread& t : s.workers)
    if (t.joinable()) t.join();
}

}  // namespace

Pool::Pool(std::uint64_t workers) : size_(std::max<std::uint64_t>(workers, 1)), state_(std::make_unique<State>()) {
  State& s = *state_;
  s.pool = this;
  for (std::uint64_t i = 0; i < size_; ++i) s.queues.push_back(std::make_unique<Queue>());
  s.workers.reserve(size_);
  try {
    for (std::uint64_t i = 0; i < size_; ++i) {
      s.workers.emplace_back([&s, i] { work(s, i); });
      const std::string name = "ririvud-" + std::to_string(i);
      pthread_setname_np(s.workers.back().native_handle(), name.c_str());
    }
  } catch (const std::system_error&) {
    if (s.workers.empty()) throw;
    // Run with the workers that did start; the queues of the others stay empty.
    size_ = s.workers.size();
  }
}

Pool::~Pool() { stop_workers(*state_); }

std::vector<std::string> Pool::thread_names() const {
  std::vector<std::string> names;
  for (std::thread& t : state_->workers) {
    char buf[32] = {};
    pthread_getname_np(t.native_handle(), buf, sizeof buf);
    names.emplace_back(buf);
  }
  return names;
}

Pool* Pool::current() { return HERE.pool; }

void Pool::run_erased(void (*fn)(void*), void* ctx) {
  if (HERE.pool == this) {
    fn(ctx);
    return;
  }
  State& s = *state_;
  Outside job(fn, ctx);
  push(s.outside, &job);
  wake(s);
  // The caller's stop check is asked while it waits; when it says stop, the workers end the
  // job at their next check and the caller unwinds once the job is done with its data.
  bool stopped = false;
  {
    std::unique_lock lk(job.m);
    while (!job.cv.wait_for(lk, std::chrono::milliseconds(50), [&] { return job.finished; })) {
      if (stopped || !limits::has_stop_check()) continue;
      lk.unlock();
      try {
        limits::poll_now();
      } catch (const limits::Interrupted&) {
        stopped = true;
        limits::STOPPING.store(true);
      }
      lk.lock();
    }
  }
  if (stopped) {
    limits::STOPPING.store(false);
    throw limits::Interrupted();
  }
  if (job.error) std::rethrow_exception(job.error);
}

void detail::join_erased(void (*a)(void*), void* actx, void (*b)(void*, bool), void* bctx) {
  Here& h = HERE;
  if (h.state == nullptr) {
    a(actx);
    b(bctx, false);
    return;
  }
  Pool::State& s = *h.state;
  Queue& mine = *s.queues[h.index];
  Forked right(b, bctx);
  push(mine, &right);
  wake(s);

  std::exception_ptr left_error;
  try {
    a(actx);
  } catch (...) {
    left_error = std::current_exception();
  }

  if (take_if_back(mine, &right)) {
    right.execute(false);
  } else {
    // Stolen: take other tasks (never outside jobs) until it is done.
    work_until(s, h, false, [&] { return right.done.load(std::memory_order_acquire) != 0; });
  }
  if (left_error) std::rethrow_exception(left_error);
  if (right.error) std::rethrow_exception(right.error);
}

// ---- the process pool ----

namespace {
std::atomic<Pool*> POOL{nullptr};
std::mutex POOL_BUILD;

// A child made by fork has only the thread that forked: the parent's workers are gone, and a
// job handed to their queues would wait for ever. The child forgets that pool (its memory is
// left as it is, as its workers cannot be joined) and builds its own on its first parallel
// operation. The build lock is held across the fork so the child never inherits it taken.
void before_fork() { POOL_BUILD.lock(); }
void after_fork_parent() { POOL_BUILD.unlock(); }
void after_fork_child() {
  POOL.store(nullptr, std::memory_order_relaxed);
  POOL_BUILD.unlock();
}
}  // namespace

Pool& pool() {
  if (Pool* p = POOL.load(std::memory_order_acquire)) return *p;
  std::lock_guard lk(POOL_BUILD);
  if (Pool* p = POOL.load(std::memory_order_relaxed)) return *p;
  static bool fork_handled = false;  // guarded by POOL_BUILD
  if (!fork_handled) {
    if (pthread_atfork(before_fork, after_fork_parent, after_fork_child) != 0)
      invariant("building the ririvud thread pool: cannot register the fork handlers");
    fork_handled = true;
  }
  try {
    Pool* p = new Pool(configured_threads());  // never freed: the workers live until the process ends
    POOL.store(p, std::memory_order_release);
    return *p;
  } catch (const std::system_error& e) {
    invariant(("building the ririvud thread pool: " + std::string(e.what())).c_str());
  }
}

std::uint64_t threads() {
  if (Pool* p = HERE.pool) return p->size();
  return configured_threads();
}

}  // namespace vorn::par
