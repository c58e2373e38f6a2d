#pragma once
// Source language, the caller's dialect options, and the settled rules of one program.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "error/error.hpp"
#include "extensions/extensions.hpp"
#include "rules/tol.hpp"

namespace vorn::rules {

struct Lang {
  enum Value : std::uint8_t { J, Apl };
  Value value = J;

  constexpr Lang() = default;
  constexpr Lang(Value v) : value(v) {}
  constexpr operator Value() const { return value; }

  // "j" or "apl" after lower-casing ASCII letters; nothing for any other name.
  static std::optional<Lang> from_name(std::string_view name);
};

// The 23 two-valued dialect settings in keyword order: field, enumeration, then each value's
// enumerator and spelling. Value 0 is the default.
#define VORN_DIALECT_SETTINGS(X)                                                              \
  X(nested_model, NestedModel, Floating, "floating", Grounded, "grounded")                    \
  X(first_disclose, FirstDisclose, UpIsFirst, "up-is-first", UpIsMix, "up-is-mix")            \
  X(index_form, IndexForm, ScalarPerAxis, "scalar-per-axis", AxisVectors, "axis-vectors")     \
  X(partition, Partition, Flags, "flags", Counts, "counts")                                   \
  X(depth_sign, DepthSign, Unsigned, "unsigned", Signed, "signed")                            \
  X(dfn_result, DfnResult, LastSentence, "last-sentence", FirstNonAssignment,                 \
    "first-non-assignment")                                                                   \
  X(default_arg, DefaultArg, Eager, "eager", Lazy, "lazy")                                    \
  X(complex_order, ComplexOrder, RealThenImaginary, "real-then-imaginary", MagnitudeThenAngle, \
    "magnitude-then-angle")                                                                   \
  X(order_domain, OrderDomain, Total, "total", Numeric, "numeric")                            \
  X(nested_grade, NestedGrade, Apl2, "apl2", TotalOrder, "total-order")                       \
  X(lookup_left, LookupLeft, AnyRank, "any-rank", MajorCells, "major-cells")                  \
  X(axis_counts, AxisCounts, PerAxis, "per-axis", Leading, "leading")                         \
  X(axis_order, AxisOrder, Ascending, "ascending", AsWritten, "as-written")                   \
  X(unique_mask, UniqueMask, Elements, "elements", MajorCells, "major-cells")                 \
  X(expansion, Expansion, Boolean, "boolean", Counts, "counts")                               \
  X(where_rank, WhereRank, Flattened, "flattened", ByRank, "by-rank")                         \
  X(format_spec, FormatSpec, Plain, "plain", Padded, "padded")                                \
  X(gcd_rule, GcdRule, Tolerant, "tolerant", Exact, "exact")                                  \
  X(near_count, NearCount, Absolute, "absolute", Tolerant, "tolerant")                        \
  X(floor_rule, FloorRule, Shift, "shift", Scaled, "scaled")                                  \
  X(encode_digits, EncodeDigits, Tolerant, "tolerant", Exact, "exact")                        \
  X(inner_each, InnerEach, OnFold, "on-fold", OnPair, "on-pair")                              \
  X(control_strictness, ControlStrictness, Lenient, "lenient", Strict, "strict")

#define VORN_SETTING_ENUM(field, Enum, A, a, B, b) enum class Enum : std::uint8_t { A, B };
VORN_DIALECT_SETTINGS(VORN_SETTING_ENUM)
#undef VORN_SETTING_ENUM

// A setting's compile keyword and the spellings of its values 0 and 1.
struct SettingInfo {
  std::string_view keyword, first, second;
};
#define VORN_SETTING_INFO(field, Enum, A, a, B, b) SettingInfo{#field, a, b},
inline constexpr std::array<SettingInfo, 23> SETTINGS = {VORN_DIALECT_SETTINGS(VORN_SETTING_INFO)};
#undef VORN_SETTING_INFO

// J 2^-44, APL 1e-13.
inline constexpr double J_TOLERANCE = 0x1p-44;
inline constexpr double APL_TOLERANCE = 1e-13;

#define VORN_SETTING_FIELD(field, Enum, A, a, B, b) Enum field = Enum::A;

// The settled rules of one program: a plain value, copied into the program and every run.
struct Rules {
  std::int64_t index_origin = 0;
  double comparison_tolerance = J_TOLERANCE;
  extensions::Extensions extensions{};
  Lang lang = Lang::J;
  VORN_DIALECT_SETTINGS(VORN_SETTING_FIELD)
  bool trains = true;

  bool is_j() const { return lang == Lang::J; }
  bool is_apl() const { return lang == Lang::Apl; }
  // The rules of a J program with every option left out; constant phrases fold under these.
  static Rules defaults();
  // A program of the language with every option left out and no extension.
  static Rules plain(Lang l) {
    Rules r;
    r.lang = l;
    r.index_origin = l == Lang::J ? 0 : 1;
    r.comparison_tolerance = l == Lang::J ? J_TOLERANCE : APL_TOLERANCE;
    return r;
  }
  // The tolerance record of the program's fused kernels.
  Tol tol() const;

  bool operator==(const Rules&) const = default;
};

// The caller's options of one compilation; absent numbers take the language's default.
struct Dialect {
  std::optional<std::int64_t> index_origin;
  std::optional<double> comparison_tolerance;
  std::optional<extensions::Extensions> extensions;
  VORN_DIALECT_SETTINGS(VORN_SETTING_FIELD)
  bool trains = true;

  // Sets setting `index` (keyword order) to value 0 or 1; false for an index or value out of range.
  bool set(std::size_t index, std::uint8_t value);
  // Refuses a bad tolerance and the three unsupported readings, in that order.
  Result<Rules> rules(Lang lang) const;

  bool operator==(const Dialect&) const = default;
};

#undef VORN_SETTING_FIELD

}  // namespace vorn::rules
