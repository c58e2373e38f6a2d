#pragma once
// How the prime verbs read their arguments and shape their whole-number answers.
#include <gmpxx.h>

#include <cstdint>
#include <string>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

// The first element as a 64-bit integer (floats under the near-integer rule); the domain error
// `what` + " needs an integer" otherwise.
Result<std::int64_t> one_int(const Array& a, const char* what, const array::NearInt& near, Span span);
// Every element as an exact big integer; the domain error `message` for anything else.
Result<std::vector<mpz_class>> all_ext(const Array& a, const std::string& message, const array::NearInt& near,
                                       Span span);
// Integer data when the source kind was neither extended nor rational and every value fits,
// extended data otherwise.
Data whole_data(std::vector<mpz_class> values, DataKind source);
// A number in a message: its digits when short, its length when long.
std::string number_text(const mpz_class& v);
// x p: y for the queries other than 2 and 3.
Result<Array> prime_queries(std::int64_t k, const Array& y, Span span);

}  // namespace vorn::verb
