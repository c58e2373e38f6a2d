#include "rng/rng.hpp"

#include <bit>
#include <chrono>
#include <memory>

namespace vorn::rng {


void install_link(std::uint32_t seed) { LINK.emplace(seed); }

std::uint32_t os_seed() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  const std::uint64_t t = ns > 0 ? std::uint64_t(ns) : 0;
  std::uint64_t p = 0;
  {
    auto probe = std::make_unique<unsigned char>(0);
    p = reinterpret_cast<std::uintptr_t>(probe.get());
  }
  const std::uint64_t x = t ^ (t >> 32) ^ std::rotl(p, 21);
  return std::uint32_t(x >> 32) ^ std::uint32_t(x);
}

std::mutex& shared_lock() {
  static std::mutex m;
  return m;
}

Mt19937& shared_generator() {
  static Mt19937 g(os_seed());
  return g;
}

}  // namespace vorn::rng
