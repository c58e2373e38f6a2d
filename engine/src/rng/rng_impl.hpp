#pragma once
#include <mutex>

namespace vorn::rng {

std::mutex& shared_lock();
Mt19937& shared_generator();  // call with shared_lock() held

template <class F>
decltype(auto) with(bool fixed, F&& action) {
  if (fixed) {
    Mt19937 g(5489u);
    return action(g);
  }
  if (LINK) return action(*LINK);
  std::lock_guard<std::mutex> hold(shared_lock());
  return action(shared_generator());
}

}  // namespace vorn::rng
