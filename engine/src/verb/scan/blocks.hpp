#pragma once
// Typed running scans run block by block, so that a long one answers a stop. Each block
// continues from the row before it through the kernels' carry, so the result has the bits of
// one kernel call over the whole argument.
#include <algorithm>
#include <cstdint>
#include <optional>

#include "array/buf.hpp"
#include "array/fresh.hpp"
#include "limits/interrupt.hpp"

namespace vorn::verb {

// Cuts a scan of `items` items of `atoms` atoms each into blocks of about `block` atoms, taken
// in scan order with a stop check between two: whole items while an item fits in a block,
// else one item at a time in slices of `block` atoms. Calls run(at, count, width, from) for
// each: `count` items (or, when count is 1, a slice of `width` atoms) from atom `at`,
// continuing from the row at atom `from` of the result, none for the scan's first row. False
// as soon as a call answers false; the blocks after it are skipped.
template <class F>
bool scan_in_blocks(std::uint64_t items, std::uint64_t atoms, bool suffix, F&& run,
                    std::uint64_t block = limits::POLL_BLOCK) {
  if (items == 0 || atoms == 0) return true;
  const std::uint64_t width = std::min(atoms, block);
  const std::uint64_t slices = atoms / width + (atoms % width != 0);
  const std::uint64_t per = slices == 1 ? std::max<std::uint64_t>(1, block / atoms) : 1;
  const std::uint64_t groups = items / per + (items % per != 0);
  bool ok = true;
  limits::in_blocks(
      groups * slices,
      [&](std::uint64_t b, std::uint64_t) {
        if (!ok) return;
        const std::uint64_t first = b / slices * per, count = std::min(per, items - first);  // in scan order
        const std::uint64_t item = suffix ? items - first - count : first;  // the block's lowest item
        const std::uint64_t col = b % slices * width, w = std::min(width, atoms - col);
        std::optional<std::uint64_t> from;
        if (first != 0) from = (suffix ? item + count : item - 1) * atoms + col;
        ok = run(item * atoms + col, count, w, from);
      },
      1);
  return ok;
}

// Calls row(k) for k = 0 .. items - 1 in turn, with a stop check between blocks of about
// POLL_BLOCK atoms (a per-row check costs more than a short row); stops at the first row that
// answers false. The number of rows that answered true.
template <class F>
std::uint64_t each_row(std::uint64_t items, std::uint64_t atoms, F&& row) {
  const std::uint64_t per = std::max<std::uint64_t>(1, limits::POLL_BLOCK / std::max<std::uint64_t>(atoms, 1));
  std::uint64_t k = 0;
  while (k < items) {
    if (k != 0) limits::poll_now();
    for (const std::uint64_t end = std::min(items, k + per); k < end; ++k)
      if (!row(k)) return k;
  }
  return k;
}

// A typed scan into a new buffer: kernel(x, items, atoms, carry, out) is the scan kernel over
// one block (carry null for the first), the direction bound in. None when a block failed.
template <class A, class E, class K>
std::optional<array::Buf<A>> scan_blocked(const E* x, std::uint64_t items, std::uint64_t atoms, bool suffix,
                                          K&& kernel) {
  array::Fresh<A> out(items * atoms);
  A* o = out.span().data();
  const bool ok = scan_in_blocks(items, atoms, suffix,
                                 [&](std::uint64_t at, std::uint64_t count, std::uint64_t width,
                                     std::optional<std::uint64_t> from) {
                                   return kernel(x + at, count, width, from ? o + *from : nullptr, o + at);
                                 });
  if (!ok) return std::nullopt;
  return std::move(out).into_buf();
}

}  // namespace vorn::verb
