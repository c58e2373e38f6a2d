#pragma once
// An array's axis lengths. Most arrays have at most three axes: those are held in place, so
// making, copying or moving such a shape never allocates; higher ranks go to the heap.
#include <algorithm>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <new>
#include <utility>

#include "limits/axes.hpp"
#include "limits/interrupt.hpp"

namespace vorn::array {

class Shape {
 public:
  using value_type = std::uint64_t;
  using size_type = std::size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using pointer = value_type*;
  using const_pointer = const value_type*;
  using iterator = value_type*;
  using const_iterator = const value_type*;
  using reverse_iterator = std::reverse_iterator<iterator>;
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  static constexpr size_type INLINE = 3;

  Shape() noexcept {}
  explicit Shape(size_type n) : Shape(n, 0) {}
  Shape(size_type n, value_type v) { assign(n, v); }
  Shape(std::initializer_list<value_type> l) { assign_from(l.begin(), l.size()); }
  template <std::input_iterator It>
  Shape(It first, It last) {
    if constexpr (std::forward_iterator<It>) {
      reserve(static_cast<size_type>(std::distance(first, last)));
      for (; first != last; ++first) data()[size_++] = static_cast<value_type>(*first);
    } else {
      for (; first != last; ++first) push_back(static_cast<value_type>(*first));
    }
  }
  Shape(const Shape& o) { assign_from(o.data(), o.size()); }
  Shape(Shape&& o) noexcept { take(o); }
  ~Shape() { release(); }

  Shape& operator=(const Shape& o) {
    if (this != &o) assign_from(o.data(), o.size());
    return *this;
  }
  Shape& operator=(Shape&& o) noexcept {
    if (this != &o) {
      release();
      take(o);
    }
    return *this;
  }
  Shape& operator=(std::initializer_list<value_type> l) {
    assign_from(l.begin(), l.size());
    return *this;
  }

  void assign(size_type n, value_type v) {
    size_ = 0;
    reserve(n);
    std::fill_n(data(), n, v);
    size_ = static_cast<std::uint32_t>(n);
  }
  template <std::input_iterator It>
  void assign(It first, It last) {
    *this = Shape(first, last);  // the range may be this shape's own
  }
  void assign(std::initializer_list<value_type> l) { assign_from(l.begin(), l.size()); }

  size_type size() const noexcept { return size_; }
  bool empty() const noexcept { return size_ == 0; }
  size_type capacity() const noexcept { return cap_; }

  value_type* data() noexcept { return on_heap() ? heap_ : inline_; }
  const value_type* data() const noexcept { return on_heap() ? heap_ : inline_; }

  reference operator[](size_type i) noexcept { return data()[i]; }
  const_reference operator[](size_type i) const noexcept { return data()[i]; }
  reference front() noexcept { return data()[0]; }
  const_reference front() const noexcept { return data()[0]; }
  reference back() noexcept { return data()[size_ - 1]; }
  const_reference back() const noexcept { return data()[size_ - 1]; }

  iterator begin() noexcept { return data(); }
  iterator end() noexcept { return data() + size_; }
  const_iterator begin() const noexcept { return data(); }
  const_iterator end() const noexcept { return data() + size_; }
  const_iterator cbegin() const noexcept { return begin(); }
  const_iterator cend() const noexcept { return end(); }
  reverse_iterator rbegin() noexcept { return reverse_iterator(end()); }
  reverse_iterator rend() noexcept { return reverse_iterator(begin()); }
  const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

  void reserve(size_type n) {
    if (n <= cap_) return;
    if (n > MAX) throw std::bad_alloc();
    // Shapes of many axes: loops that copy many of them (boxes or cells of arrays of many axes,
    // each empty) stay interruptible, and the bytes they hold together stay within a budget;
    // the rank limit keeps a single one short.
    value_type* p;
    if (n >= limits::MANY_AXES) {
      limits::poll_work(n);
      limits::take_axes_bytes(n * sizeof(value_type));
      try {
        p = new value_type[n];
      } catch (...) {
        limits::give_axes_bytes(n * sizeof(value_type));
        throw;
      }
    } else {
      p = new value_type[n];
    }
    std::copy_n(data(), size_, p);
    release();
    heap_ = p;
    cap_ = static_cast<std::uint32_t>(n);
  }
  void clear() noexcept { size_ = 0; }

  void push_back(value_type v) {  // by value: v may be one of this shape's own axes
    grow_for(1);
    data()[size_++] = v;
  }
  void emplace_back(value_type v) { push_back(v); }
  void pop_back() noexcept { --size_; }

  void resize(size_type n, value_type v = 0) {
    if (n > size_) {
      reserve(n);
      std::fill(data() + size_, data() + n, v);
    }
    size_ = static_cast<std::uint32_t>(n);
  }

  iterator insert(const_iterator pos, value_type v) { return insert(pos, size_type{1}, v); }
  iterator insert(const_iterator pos, size_type n, value_type v) {
    const size_type at = open(pos, n);
    std::fill_n(data() + at, n, v);
    return data() + at;
  }
  template <std::input_iterator It>
  iterator insert(const_iterator pos, It first, It last) {
    const Shape part(first, last);  // a copy, since the range may lie in this shape
    const size_type at = open(pos, part.size());
    std::copy_n(part.data(), part.size(), data() + at);
    return data() + at;
  }
  iterator insert(const_iterator pos, std::initializer_list<value_type> l) {
    return insert(pos, l.begin(), l.end());
  }

  iterator erase(const_iterator pos) { return erase(pos, pos + 1); }
  iterator erase(const_iterator first, const_iterator last) {
    const size_type at = static_cast<size_type>(first - begin());
    const size_type n = static_cast<size_type>(last - first);
    value_type* d = data();
    std::copy(d + at + n, d + size_, d + at);
    size_ -= static_cast<std::uint32_t>(n);
    return d + at;
  }

  void swap(Shape& o) noexcept {
    Shape t(std::move(o));
    o = std::move(*this);
    *this = std::move(t);
  }
  friend void swap(Shape& a, Shape& b) noexcept { a.swap(b); }

  friend bool operator==(const Shape& a, const Shape& b) noexcept {
    return a.size_ == b.size_ && std::equal(a.begin(), a.end(), b.begin());
  }
  friend std::strong_ordering operator<=>(const Shape& a, const Shape& b) noexcept {
    return std::lexicographical_compare_three_way(a.begin(), a.end(), b.begin(), b.end());
  }

 private:
  static constexpr size_type MAX = std::numeric_limits<std::uint32_t>::max();

  bool on_heap() const noexcept { return cap_ > INLINE; }
  void release() noexcept {
    if (on_heap()) free_heap();
    cap_ = INLINE;
  }
  // Out of line: the rare path, and one the compiler cannot tell apart from the inline form
  // once a shape has gone through a call, so it would warn of freeing the inline axes.
  [[gnu::noinline]] void free_heap() noexcept {
    delete[] heap_;
    if (cap_ >= limits::MANY_AXES) limits::give_axes_bytes(size_type{cap_} * sizeof(value_type));
  }
  // Takes o's axes over and leaves o empty and inline.
  void take(Shape& o) noexcept {
    std::memcpy(static_cast<void*>(this), static_cast<const void*>(&o), sizeof(Shape));
    o.size_ = 0;
    o.cap_ = INLINE;
  }
  void assign_from(const value_type* p, size_type n) {
    if (n > cap_) {
      Shape fresh;
      fresh.reserve(n);
      *this = std::move(fresh);
    }
    std::copy_n(p, n, data());
    size_ = static_cast<std::uint32_t>(n);
  }
  void grow_for(size_type n) {
    if (n > MAX - size_) throw std::bad_alloc();
    if (size_ + n > cap_) reserve(std::max<size_type>(size_ + n, std::min<size_type>(2 * size_type{cap_}, MAX)));
  }
  // Makes room for n axes before pos; gives pos as an index.
  size_type open(const_iterator pos, size_type n) {
    const size_type at = static_cast<size_type>(pos - begin());
    grow_for(n);
    value_type* d = data();
    std::copy_backward(d + at, d + size_, d + size_ + n);
    size_ += static_cast<std::uint32_t>(n);
    return at;
  }

  std::uint32_t size_ = 0;
  std::uint32_t cap_ = INLINE;  // above INLINE: the axes are on the heap
  union {
    value_type inline_[INLINE];
    value_type* heap_;
  };
};

}  // namespace vorn::array
