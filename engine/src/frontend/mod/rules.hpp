#pragma once
// The settled dialect rules of one compiled program: read by both front ends, copied into the
// program and from there into every run's context.
#include <cstdint>

namespace vorn::frontend {

enum class Lang : std::uint8_t { J, Apl };

// The enabled language extensions.
struct Extensions {
  bool j_unicode_strings = false;
  bool operator==(const Extensions&) const = default;
};

// J 2^-44, APL 1e-13.
inline constexpr double J_TOLERANCE = 5.684341886080802e-14;
inline constexpr double APL_TOLERANCE = 1e-13;

struct Rules {
  std::int64_t index_origin = 0;
  double comparison_tolerance = J_TOLERANCE;
  Extensions extensions{};
  Lang lang = Lang::J;
  // The dialect switches in keyword order; 0 selects a setting's first value, 1 its second.
  std::uint8_t nested_model = 0;        // floating | grounded
  std::uint8_t first_disclose = 0;      // up-is-first | up-is-mix
  std::uint8_t index_form = 0;          // scalar-per-axis | axis-vectors
  std::uint8_t partition = 0;           // flags | counts
  std::uint8_t depth_sign = 0;          // unsigned | signed
  std::uint8_t dfn_result = 0;          // last-sentence | first-non-assignment
  std::uint8_t default_arg = 0;         // eager | lazy
  std::uint8_t complex_order = 0;       // real-then-imaginary | magnitude-then-angle
  std::uint8_t order_domain = 0;        // total | numeric
  std::uint8_t nested_grade = 0;        // apl2 | total-order
  std::uint8_t lookup_left = 0;         // any-rank | major-cells
  std::uint8_t axis_counts = 0;         // per-axis | leading
  std::uint8_t axis_order = 0;          // ascending | as-written
  std::uint8_t unique_mask = 0;         // elements | major-cells
  std::uint8_t expansion = 0;           // boolean | counts
  std::uint8_t where_rank = 0;          // flattened | by-rank
  std::uint8_t format_spec = 0;         // plain | padded
  std::uint8_t gcd_rule = 0;            // tolerant | exact
  std::uint8_t near_count = 0;          // absolute | tolerant
  std::uint8_t floor_rule = 0;          // shift | scaled
  std::uint8_t encode_digits = 0;       // tolerant | exact
  std::uint8_t inner_each = 0;          // on-fold | on-pair
  std::uint8_t control_strictness = 0;  // lenient | strict
  std::uint8_t trains = 1;              // off | on

  bool is_j() const { return lang == Lang::J; }
  bool is_apl() const { return lang == Lang::Apl; }

  // The rules of a program of the language with every option left out and no extension; the
  // compile driver settles the caller's options over these.
  static Rules plain(Lang l) {
    Rules r;
    r.lang = l;
    r.index_origin = l == Lang::J ? 0 : 1;
    r.comparison_tolerance = l == Lang::J ? J_TOLERANCE : APL_TOLERANCE;
    return r;
  }

  bool operator==(const Rules&) const = default;
};

}  // namespace vorn::frontend
