#pragma once
// The random generators: a process-wide Mersenne Twister, and a per-thread random link that a
// program installs by assigning the random link and that every run drops at its end.
#include <cstdint>
#include <optional>
#include <random>

namespace vorn::rng {

// std::mt19937 is the reference MT19937: seed 5489 gives 3499211612 first.
using Mt19937 = std::mt19937;

// The calling thread's random link, when a program installed one.
inline thread_local std::optional<Mt19937> LINK;

// Installs a generator seeded with `seed` as the calling thread's link.
void install_link(std::uint32_t seed);

// Empties the calling thread's link when dropped.
struct LinkGuard {
  LinkGuard() = default;
  LinkGuard(const LinkGuard&) = delete;
  LinkGuard& operator=(const LinkGuard&) = delete;
  ~LinkGuard() { LINK.reset(); }
};

// A seed from the clock mixed with a heap address.
std::uint32_t os_seed();

// Runs `action` on the generator that serves a draw: a fresh fixed-seed one, the link, or the
// shared one under its lock.
template <class F>
decltype(auto) with(bool fixed, F&& action);

}  // namespace vorn::rng

#include "rng/rng_impl.hpp"
