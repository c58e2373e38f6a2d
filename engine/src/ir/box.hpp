#pragma once
// An owned child node that copies deeply. It may be empty where a field is optional.
#include <cstddef>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace vorn::ir {

// Whether T is one of a variant's alternatives.
template <class T, class V>
struct is_alternative : std::false_type {};
template <class T, class... Ts>
struct is_alternative<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};
template <class T, class V>
concept AlternativeOf = is_alternative<std::remove_cvref_t<T>, V>::value;

// The index of the alternative T in a variant V, as V::index() answers when it holds a T.
template <class T, class V>
struct alternative_index;
template <class T, class... Ts>
struct alternative_index<T, std::variant<Ts...>> {
  static constexpr std::size_t value = [] {
    constexpr bool same[] = {std::is_same_v<T, Ts>...};
    std::size_t i = 0;
    while (!same[i]) ++i;
    return i;
  }();
};

template <class T>
class Box {
 public:
  Box() = default;
  Box(T value) : p_(std::make_unique<T>(std::move(value))) {}
  Box(const Box& o) : p_(o.p_ ? std::make_unique<T>(*o.p_) : nullptr) {}
  Box(Box&&) noexcept = default;
  Box& operator=(const Box& o) {
    if (this != &o) p_ = o.p_ ? std::make_unique<T>(*o.p_) : nullptr;
    return *this;
  }
  Box& operator=(Box&&) noexcept = default;
  ~Box() = default;

  explicit operator bool() const { return bool(p_); }
  const T& operator*() const { return *p_; }
  T& operator*() { return *p_; }
  const T* operator->() const { return p_.get(); }
  T* operator->() { return p_.get(); }
  const T* get() const { return p_.get(); }
  // Hands the node over, leaving the box empty.
  std::unique_ptr<T> take() { return std::move(p_); }

 private:
  std::unique_ptr<T> p_;
};

}  // namespace vorn::ir
