#pragma once
// The room in which the row blocks of one whole-matrix product share the strips of its right
// argument (simd::Strips).
#include <cstdint>
#include <optional>
#include <vector>

#include "array/fresh.hpp"
#include "par/fill.hpp"
#include "simd/kernels.hpp"

namespace vorn::verb {

// A thread's room for the strips of its products, kept for its next product: fresh memory
// would fault its pages in every time, which costs more than the copies it saves. A product
// started on the thread while another's holds the room (a product within a product's cells on
// the pool) takes fresh memory.
struct KeptStrips {
  std::vector<std::uint64_t> words;
  bool busy = false;
};
inline thread_local KeptStrips KEPT_STRIPS;
inline constexpr std::uint64_t KEEP_STRIPS_MAX = std::uint64_t{1} << 21;  // words, 16 MiB

// The strips of b that the row blocks of one product share (simd::Strips), when the product
// is cut into blocks enough: with fewer than two a thread, or four in all, the copies that
// blocks read from other cores or from beyond their own cache cost about what they save.
// Elements of 8 bytes, as both products have; `cut` is how the product's row fill cuts it.
class SharedStrips {
 public:
  SharedStrips(std::uint64_t R, std::uint64_t k, std::uint64_t C, par::RowCalls cut) {
    if (k == 0 || cut.calls < 4 || cut.calls < 2 * cut.threads) return;
    // As large as b, and a cache line more: loads across two lines would cost more than the
    // copying saves.
    const std::uint64_t n = k * C + LINE / 8;
    std::uint64_t* at;
    if (KeptStrips& kept = KEPT_STRIPS; !kept.busy && n <= KEEP_STRIPS_MAX) {
      if (kept.words.size() < n) kept.words = std::vector<std::uint64_t>(n);
      kept.busy = true;
      held_ = &kept;
      at = kept.words.data();
    } else {
      fresh_.emplace(n);
      at = fresh_->span().data();
    }
    state_.assign(simd::strip_states(k, C), 0);
    const auto line = (reinterpret_cast<std::uintptr_t>(at) + LINE - 1) & ~std::uintptr_t{LINE - 1};
    strips_ = {reinterpret_cast<void*>(line), state_.data(), R};
  }
  SharedStrips(const SharedStrips&) = delete;
  SharedStrips& operator=(const SharedStrips&) = delete;
  ~SharedStrips() {
    if (held_ != nullptr) held_->busy = false;
  }
  simd::Strips get() const { return strips_; }

 private:
  static constexpr std::uintptr_t LINE = 64;
  KeptStrips* held_ = nullptr;
  std::optional<array::Fresh<std::uint64_t>> fresh_;
  std::vector<std::uint8_t> state_;
  simd::Strips strips_{nullptr, nullptr, 0};
};

}  // namespace vorn::verb
