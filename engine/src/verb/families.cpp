// The one place that knows every family of primitives. The verb core calls it through
// `vocabulary()` on first use; calling each entry by name keeps every family's object in the link.
#include "verb/families.hpp"

namespace vorn::verb {

void register_families(Vocabulary& v) {
  register_scalar(v);
  register_structural(v);
  register_select(v);
  register_search(v);
  register_numbase(v);
  register_matrix(v);
  register_modifier(v);
  register_inverse(v);
  register_partition(v);
  register_window(v);
  register_poly(v);
  register_prime(v);
  register_random(v);
  register_text(v);
  register_system(v);
  register_fold(v);
  register_scan(v);
  register_power(v);
  register_axis(v);
}

}  // namespace vorn::verb
