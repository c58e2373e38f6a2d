#pragma once
// The registration entry of every family of primitives: each fills the vocabulary's rows of the
// codes it implements and of the derived forms whose application it owns. `register_families` (verb/families.cpp) calls them all, once.
#include "verb/core/vocabulary.hpp"

namespace vorn::verb {

void register_scalar(Vocabulary& v);
void register_structural(Vocabulary& v);
void register_select(Vocabulary& v);
void register_search(Vocabulary& v);
void register_numbase(Vocabulary& v);
void register_matrix(Vocabulary& v);
void register_modifier(Vocabulary& v);
void register_inverse(Vocabulary& v);
void register_partition(Vocabulary& v);
void register_window(Vocabulary& v);
void register_poly(Vocabulary& v);
void register_prime(Vocabulary& v);
void register_random(Vocabulary& v);
void register_text(Vocabulary& v);
void register_system(Vocabulary& v);
void register_fold(Vocabulary& v);
void register_scan(Vocabulary& v);
void register_power(Vocabulary& v);
void register_axis(Vocabulary& v);

}  // namespace vorn::verb
