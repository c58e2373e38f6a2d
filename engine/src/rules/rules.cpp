#include "rules/rules.hpp"

#include <cmath>
#include <string>

namespace vorn::rules {

std::optional<Lang> Lang::from_name(std::string_view name) {
  std::string lower(name);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "j") return Lang(Lang::J);
  if (lower == "apl") return Lang(Lang::Apl);
  return std::nullopt;
}

bool Dialect::set(std::size_t index, std::uint8_t value) {
  if (value > 1) return false;
  std::size_t k = 0;
  bool done = false;
#define VORN_SET(field, Enum, A, a, B, b)        \
  if (k++ == index) {                            \
    field = value ? Enum::B : Enum::A;           \
    done = true;                                 \
  }
  VORN_DIALECT_SETTINGS(VORN_SET)
#undef VORN_SET
  return done;
}

namespace {

Error refused(std::string_view reading) {
  return make_error(ErrorKind::NotYet,
                    std::string(reading) + " (the reading of another APL dialect) is not supported yet")
      .note("ririvud implements the APL2/ISO line, which is the one its oracle verifies");
}

}  // namespace

Result<Rules> Dialect::rules(Lang lang) const {
  if (comparison_tolerance) {
    const double t = *comparison_tolerance;
    if (!std::isfinite(t) || t < 0)
      return fail(ErrorKind::Domain, "the comparison tolerance must be a finite value at or above zero");
  }
  if (nested_model == NestedModel::Grounded) return std::unexpected(refused("a grounded nested array model"));
  if (default_arg == DefaultArg::Lazy) return std::unexpected(refused("a lazy ⍺← default"));
  if (complex_order == ComplexOrder::MagnitudeThenAngle)
    return std::unexpected(refused("grading complex values by magnitude and angle"));

  Rules r;
  r.lang = lang;
  r.index_origin = lang == Lang::J ? 0 : index_origin.value_or(1);
  r.comparison_tolerance = comparison_tolerance.value_or(lang == Lang::J ? J_TOLERANCE : APL_TOLERANCE);
  r.extensions = extensions ? *extensions : extensions::Extensions::from_env();
#define VORN_COPY(field, Enum, A, a, B, b) r.field = field;
  VORN_DIALECT_SETTINGS(VORN_COPY)
#undef VORN_COPY
  r.trains = trains;
  return r;
}

Rules Rules::defaults() {
  // A dialect with nothing given settles without failing.
  return *Dialect{}.rules(Lang::J);
}

rules::Tol Rules::tol() const {
  return rules::Tol{comparison_tolerance, lang == Lang::J,
                   static_cast<std::uint8_t>(floor_rule == FloorRule::Scaled ? 1 : 0)};
}

}  // namespace vorn::rules
