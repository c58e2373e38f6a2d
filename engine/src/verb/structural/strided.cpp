#include "verb/structural/strided.hpp"

#include <span>

#include "array/fresh.hpp"
#include "array/strided.hpp"
#include "par/fill.hpp"
#include "par/pool.hpp"
#include "verb/core/blocks.hpp"

namespace vorn::verb {

namespace {

using blocks::elem_t;
using blocks::with_elems;

// The copy of the flat kinds: tiles, or stretches of output positions, on the pool when large.
template <class T>
Data copy_flat(const T* src, std::uint64_t n, const Shape& shape, const array::Steps& step) {
  array::Fresh<T> out(n);
  std::span<T> dst = out.span();
  if (const auto t = array::Tiles::plan(shape, step, sizeof(T))) {
    const auto run = [&](std::uint64_t lo, std::uint64_t hi) {
      t->run(src, dst.data(), lo, hi);
      return true;
    };
    if (n < par::PARALLEL_MIN || par::threads() < par::THREADS_MIN || t->items < 2)
      run(0, t->items);
    else
      par::on_pool([&] { par::detail::halve<bool>(0, t->items, run, [](bool, bool) { return true; }); });
  } else {
    par::fill_into(dst, [&](std::uint64_t start, std::span<T> chunk) {
      array::ToMemory<T> w{chunk.data()};
      array::copy_rows(src, w, start, chunk.size(), shape, step);
      return true;
    });
  }
  return Data(std::move(out).into_buf());
}

}  // namespace

Array strided_copy(const Array& a, Shape shape, std::vector<std::uint64_t> step) {
  const std::uint64_t n = array::axes_product(shape, 0, shape.size());
  if (n == 0) return Array(std::move(shape), Data::empty(a.kind()));
  Shape walk = shape;
  array::simplify_steps(walk, step);
  Data out = blocks::with_moved(a.data, [&](auto s) -> Data {
    using T = elem_t<decltype(s)>;
    if constexpr (blocks::FLAT<T>) {
      return copy_flat<T>(s.data(), n, walk, step);
    } else {
      std::vector<T> o;
      o.reserve(n);
      blocks::ToEnd<T> w{&o};
      array::copy_rows(s.data(), w, 0, n, walk, step);
      return Data(std::move(o));
    }
  });
  return Array(std::move(shape), std::move(out));
}

}  // namespace vorn::verb
