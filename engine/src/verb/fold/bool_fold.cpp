// Inserts of or, and, not-equal, equal and less over boolean data (times and minimum being and,
// maximum or), a machine word at a time where the op allows, stopping where the result is
// decided. Booleans are bytes of 0 or 1.
#include <algorithm>
#include <cstring>

#include "limits/interrupt.hpp"
#include "verb/fold/reduce.hpp"

namespace vorn::verb {

namespace {

using U8 = std::uint8_t;

// Whether byte b stands anywhere in the n bytes, asking for a stop between blocks.
bool any_byte(const U8* x, std::uint64_t n, U8 b) {
  bool found = false;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    if (!found) found = std::memchr(x + lo, b, hi - lo) != nullptr;
  });
  return found;
}

// The parity of the number of ones: the bytes xored a word at a time.
U8 parity(const U8* x, std::uint64_t n) {
  std::uint64_t w = 0;
  limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
    std::uint64_t i = lo;
    for (; i + 8 <= hi; i += 8) {
      std::uint64_t v;
      std::memcpy(&v, x + i, 8);
      w ^= v;
    }
    for (; i < hi; ++i) w ^= x[i];
  });
  return static_cast<U8>(__builtin_popcountll(w) & 1);
}

// The insert of one run of n >= 1 booleans. From the right, less gives 1 only for a last 1
// with no 1 before it; equal is the parity with one flip for each of the n - 1 steps.
U8 fold_one(ScalarDyad op, const U8* x, std::uint64_t n) {
  switch (op) {
    case ScalarDyad::Gcd: return any_byte(x, n, 1);
    case ScalarDyad::Lcm: return !any_byte(x, n, 0);
    case ScalarDyad::Ne: return parity(x, n);
    case ScalarDyad::Eq: return parity(x, n) ^ static_cast<U8>((n - 1) & 1);
    case ScalarDyad::Lt: return x[n - 1] & static_cast<U8>(!any_byte(x, n - 1, 1));
    default: return 0;
  }
}

// Over booleans, times and minimum are and, maximum is or.
ScalarDyad as_logic(ScalarDyad op) {
  switch (op) {
    case ScalarDyad::Mul: case ScalarDyad::Min: return ScalarDyad::Lcm;
    case ScalarDyad::Max: return ScalarDyad::Gcd;
    default: return op;
  }
}

bool logic_op(ScalarDyad op) {
  return op == ScalarDyad::Gcd || op == ScalarDyad::Lcm || op == ScalarDyad::Ne || op == ScalarDyad::Eq ||
         op == ScalarDyad::Lt;
}

}  // namespace

std::optional<Data> bool_logic_fold(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t items,
                                    std::uint64_t atoms) {
  op = as_logic(op);
  if (!logic_op(op) || items == 0 || atoms == 0 || items * atoms > x.size()) return std::nullopt;
  if (atoms == 1) return Data(std::vector<U8>{fold_one(op, x.data(), items)});
  // Down the columns, row by row: or, and and xor row-wise; less is the last row and no 1 above.
  const bool lt = op == ScalarDyad::Lt;
  const std::uint64_t rows = lt ? items - 1 : items;
  std::vector<U8> acc(atoms, op == ScalarDyad::Lcm ? 1 : 0);
  U8* a = acc.data();
  const std::uint64_t per = std::max<std::uint64_t>(1, limits::POLL_BLOCK / atoms);
  for (std::uint64_t i = 0; i < rows; ++i) {
    if (i != 0 && i % per == 0) limits::poll_now();
    const U8* r = x.data() + i * atoms;
    switch (op) {
      case ScalarDyad::Lcm:
        for (std::uint64_t j = 0; j < atoms; ++j) a[j] &= r[j];
        break;
      case ScalarDyad::Ne: case ScalarDyad::Eq:
        for (std::uint64_t j = 0; j < atoms; ++j) a[j] ^= r[j];
        break;
      default:
        for (std::uint64_t j = 0; j < atoms; ++j) a[j] |= r[j];
        break;
    }
  }
  if (op == ScalarDyad::Eq)
    for (std::uint64_t j = 0; j < atoms; ++j) a[j] ^= static_cast<U8>((items - 1) & 1);
  if (lt) {
    const U8* last = x.data() + (items - 1) * atoms;
    for (std::uint64_t j = 0; j < atoms; ++j) a[j] = last[j] & (a[j] ^ 1);
  }
  return Data(std::move(acc));
}

std::optional<Data> bool_logic_runs(ScalarDyad op, std::span<const std::uint8_t> x, std::uint64_t runs,
                                    std::uint64_t m) {
  op = as_logic(op);
  if (!logic_op(op) || m == 0 || runs * m > x.size()) return std::nullopt;
  std::vector<U8> out(runs);
  const std::uint64_t per = std::max<std::uint64_t>(1, limits::POLL_BLOCK / m);
  for (std::uint64_t k = 0; k < runs; ++k) {
    if (k != 0 && k % per == 0) limits::poll_now();
    out[k] = fold_one(op, x.data() + k * m, m);
  }
  return Data(std::move(out));
}

}  // namespace vorn::verb
