#pragma once
// One fill atom of the form u !. f, and the two entries that run a verb under it.
#include <complex>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct Verb;
struct Ctx;

struct FillAtom {
  // In tag order: Bool, I64, F64, Complex, Char.
  std::variant<bool, std::int64_t, double, std::complex<double>, char32_t> v;

  // The atom of a scalar or one-element list of a kind that can fill; none otherwise.
  static std::optional<FillAtom> of(const Array& a);
  // The atom as a scalar of its kind.
  Array array() const;
  // "boolean", "integer", "float", "complex" or "character".
  const char* kind_name() const;
  // The atom as the verb spelling shows it.
  std::string text() const;

  bool operator==(const FillAtom&) const = default;
};

// u y and x u y with the atom as the fill in force.
Result<Array> monad_filled(const Verb& u, const FillAtom& fill, const Array& y, Ctx& ctx, Span span);
Result<Array> dyad_filled(const Verb& u, const FillAtom& fill, const Array& x, const Array& y, Ctx& ctx,
                          Span span);

}  // namespace vorn::verb
