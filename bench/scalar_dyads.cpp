// Times x + y, x * y and x < y on 10^7 float64 and int64 elements through the scalar-dyad
// entry, on one thread and on the pool, against a plain loop into freshly allocated memory.
// Build with -DVORN_BUILD_BENCH=ON; prints medians in milliseconds and the ratios.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "array/array.hpp"
#include "par/pool.hpp"
#include "simd/level.hpp"
#include "verb/scalar.hpp"

using namespace vorn;
using verb::ScalarDyad;

namespace {

// Each float64 or int64 operand takes 80 MB, as does each sum or product; a comparison result
// takes 10 MB, one byte per element.
constexpr std::uint64_t N = 10'000'000;
// Odd, so the sorted times have a true middle: t[15 / 2] is t[7], with seven runs on either side.
constexpr int RUNS = 15;

// Times the whole call of f, so whatever f allocates and frees inside itself counts too. No
// warm-up run is dropped; the median keeps a slow first run from moving the figure.
template <class F>
double median_ms(F&& f) {
  std::vector<double> t;
  for (int r = 0; r < RUNS; ++r) {
    const auto a = std::chrono::steady_clock::now();
    f();
    const auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

// The plain loop, into memory that is new each time as an array library's result would be.
template <class T, class R, class Op>
double plain(const std::vector<T>& x, const std::vector<T>& y, Op op) {
  return median_ms([&] {
    // new R[N] leaves plain elements unset, where make_unique would zero them first and add a
    // second pass over the memory to the loop's time.
    std::unique_ptr<R[]> out(new R[N]);
    for (std::uint64_t i = 0; i < N; ++i) out[i] = op(x[i], y[i]);
    // Puts one result element in a volatile, so the compiler cannot discard the loop as unused
    // work.
    volatile R sink = out[N / 2];
    (void)sink;
  });
}

double engine(ScalarDyad op, const Array& x, const Array& y) {
  const verb::DyadRules rules = verb::DyadRules::for_j();
  return median_ms([&] {
    auto r = verb::scalar_dyad(op, x, y, rules, Span{});
    // A failed call ends the program, so no row shows the time of an error return.
    if (!r) std::abort();
  });
}

}  // namespace

int main() {
  std::mt19937_64 gen(1);
  std::vector<double> fx(N), fy(N);
  std::vector<std::int64_t> ix(N), iy(N);
  std::uniform_real_distribution<double> d(-1e6, 1e6);
  for (std::uint64_t i = 0; i < N; ++i) {
    fx[i] = d(gen);
    fy[i] = d(gen);
    // The remainder is 0 to 2000000000, so values run from -10^9 to 10^9. A product is at most
    // 10^18 in size, below the int64 limit of about 9.2 * 10^18, so the plain loop's signed
    // arithmetic cannot overflow.
    ix[i] = static_cast<std::int64_t>(gen() % 2000000001) - 1000000000;
    iy[i] = static_cast<std::int64_t>(gen() % 2000000001) - 1000000000;
  }
  // Copied, not moved: the plain loop still reads the vectors.
  const Array af = Array::from_f64(fx), bf = Array::from_f64(fy);
  const Array ai = Array::from_i64(ix), bi = Array::from_i64(iy);
  std::printf("level %d, pool of %llu threads\n", int(simd::level()),
              static_cast<unsigned long long>(par::configured_threads()));
  std::printf("%-14s %10s %10s %10s %8s %8s\n", "", "loop ms", "1 thr ms", "pool ms", "loop/1", "loop/pool");
  struct Row {
    const char* name;
    ScalarDyad op;
    bool ints;
  };
  const Row rows[] = {{"float64 +", ScalarDyad::Add, false}, {"float64 *", ScalarDyad::Mul, false},
                      {"float64 <", ScalarDyad::Lt, false},  {"int64 +", ScalarDyad::Add, true},
                      {"int64 *", ScalarDyad::Mul, true},    {"int64 <", ScalarDyad::Lt, true}};
  for (const Row& r : rows) {
    double loop;
    if (!r.ints) {
      if (r.op == ScalarDyad::Add) loop = plain<double, double>(fx, fy, [](double a, double b) { return a + b; });
      else if (r.op == ScalarDyad::Mul) loop = plain<double, double>(fx, fy, [](double a, double b) { return a * b; });
      else loop = plain<double, std::uint8_t>(fx, fy, [](double a, double b) { return std::uint8_t(a < b); });
    } else {
      using I = std::int64_t;
      if (r.op == ScalarDyad::Add) loop = plain<I, I>(ix, iy, [](I a, I b) { return a + b; });
      else if (r.op == ScalarDyad::Mul) loop = plain<I, I>(ix, iy, [](I a, I b) { return a * b; });
      else loop = plain<I, std::uint8_t>(ix, iy, [](I a, I b) { return std::uint8_t(a < b); });
    }
    const Array& x = r.ints ? ai : af;
    const Array& y = r.ints ? bi : bf;
    double one = 0;
    {
      // The inner block destroys the one-thread pool before the next timing starts.
      par::Pool single(1);
      single.run([&] { one = engine(r.op, x, y); });
    }
    const double pool = engine(r.op, x, y);
    // A ratio above 1 means the engine beat the loop: 12 ms against 8 ms prints 1.50.
    std::printf("%-14s %10.2f %10.2f %10.2f %8.2f %8.2f\n", r.name, loop, one, pool, loop / one, loop / pool);
  }
}
