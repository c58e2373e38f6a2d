#pragma once
// The right folds of every prefix of a list, sharing their ends. Where k items are still to fold
// in, what is left of a fold depends only on k and the value folded so far: a walk that reaches
// the value an earlier walk had at the same k ends as that one did, and stops there.
#include <bit>
#include <cstdint>
#include <optional>
#include <vector>

#include "limits/interrupt.hpp"

namespace vorn::verb {

class Walks {
 public:
  explicit Walks(std::uint64_t n) : at_(n), end_(n), seen_(n, 0) {}

  // The fold from value v with x[0 .. k - 1] still to fold in (k < n); step(v, k) folds in at
  // least one more item, lowering k, and answers false where the fold fails.
  template <class Step>
  std::optional<double> finish(double v, std::uint64_t k, Step&& step) {
    path_.clear();
    std::optional<double> end;
    while (k > 0) {
      limits::poll_work(1);
      if (!step(v, k)) {
        for (std::uint64_t p : path_) seen_[p] = 0;  // no end to give them
        return std::nullopt;
      }
      // Bits, not values: a NaN meets its own kind and 0 is not -0.
      if (k < seen_.size() && seen_[k] && std::bit_cast<std::uint64_t>(at_[k]) == std::bit_cast<std::uint64_t>(v)) {
        end = end_[k];
        break;
      }
      if (k < seen_.size()) {
        at_[k] = v, seen_[k] = 1;
        path_.push_back(k);
      }
    }
    const double e = end ? *end : v;
    for (std::uint64_t p : path_) end_[p] = e;
    return e;
  }

 private:
  std::vector<double> at_, end_;
  std::vector<std::uint8_t> seen_;
  std::vector<std::uint64_t> path_;
};

}  // namespace vorn::verb
