#pragma once
// The array value: shape, element data, layout, optional sparse part and prototype.
#include <atomic>
#include <complex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "array/data.hpp"
#include "array/shape.hpp"
#include "rules/tol.hpp"

namespace vorn::array {
struct Array;
}
namespace vorn::sparse {
struct Sparse;
// The dense form of a sparse array; defined with the sparse module.
array::Array densify(const array::Array& y, const Sparse& part);
}

namespace vorn::array {

enum class Layout : std::uint8_t { RowMajor, ColMajor };

// The product of the axis lengths from `from` up to, not including, `to`.
inline std::uint64_t axes_product(const Shape& s, std::size_t from, std::size_t to) {
  std::uint64_t n = 1;
  for (std::size_t i = from; i < to; ++i) n *= s[i];
  return n;
}

// Column-major arrays turned row-major, for the life of the process.
inline std::atomic<std::uint64_t> LAYOUTS{0};
inline std::uint64_t layouts_made() { return LAYOUTS.load(std::memory_order_relaxed); }

// How a float counts as an integer where integers are read tolerantly.
struct NearInt {
  struct Fixed {};
  struct Absolute {};
  struct Tolerant {
    rules::Tol tol;
  };
  std::variant<Fixed, Absolute, Tolerant> rule;

  std::optional<std::int64_t> round(double x) const;
};

struct Array {
  Shape shape;
  Data data;
  Layout layout = Layout::RowMajor;
  std::shared_ptr<const sparse::Sparse> sparse;
  std::shared_ptr<const Array> proto;

  Array() : shape{0} {}  // an empty boolean list
  // Data by reference: data handed over is moved once, into the array, not first into a parameter.
  Array(Shape s, Data&& d, Layout l = Layout::RowMajor) : shape(std::move(s)), data(std::move(d)), layout(l) {}
  Array(Shape s, const Data& d, Layout l = Layout::RowMajor) : shape(std::move(s)), data(d), layout(l) {}
  // The buffer becomes the data where it stands: no Data is made first and then moved in.
  template <class T>
  Array(Shape s, Buf<T> b) : shape(std::move(s)), data(std::move(b)) {}
  Array(const Array&) = default;
  Array(Array&&) noexcept = default;
  Array& operator=(const Array&) = default;
  Array& operator=(Array&&) noexcept = default;
  // Boxes inside boxes are released one level at a time, so freeing a deep nest never
  // recurses on the stack. An array moved from, or whose boxes another holder keeps, frees no
  // boxes and needs no release.
  ~Array() {
    if (proto || (data.kind() == DataKind::Box && !data.get<Array>()->drop_frees_nothing())) release_nested();
  }

  static Array scalar_i64(std::int64_t v);
  static Array scalar_f64(double v);
  static Array scalar_bool(bool v);
  static Array from_i64(std::vector<std::int64_t> v);
  static Array from_f64(std::vector<double> v);
  static Array from_chars(std::vector<char32_t> v);
  static Array empty(DataKind k);
  static Array boxed(Array a);
  static Array box_fill();

  Array with_proto(Array p) &&;

  DataKind kind() const { return data.kind(); }
  std::size_t rank() const { return shape.size(); }
  std::uint64_t count() const;
  Array cell_at(std::size_t frame_rank, std::uint64_t i) const;
  std::vector<Array> cells(std::size_t frame_rank) const;
  Array densified() const;
  Array to_row_major() const;
  std::optional<Array> cast(DataKind k) const;

  std::optional<std::vector<std::int64_t>> to_i64_vec() const;
  std::optional<std::vector<std::int64_t>> to_i64_vec_near(const NearInt& n) const;
  std::optional<std::vector<double>> to_f64_vec() const;
  std::optional<std::vector<Complex>> to_complex_vec() const;

  std::string debug() const;
  friend bool operator==(const Array& a, const Array& b);

 private:
  void release_nested();
};

template <class T>
typename Buf<T>::Vec AtomBoxes<T>::boxed(const Data& a) const {
  return text ? box_words(*text, a) : box_each(a);
}

}  // namespace vorn::array

namespace vorn {
using array::Array;
using array::Data;
using array::DataKind;
using array::Layout;
using array::Shape;
}  // namespace vorn
