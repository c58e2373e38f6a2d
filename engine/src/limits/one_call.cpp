/*
 * Words the refusal to write a number in decimal; it does not compare bytes with TEXT_BYTES, so
 * the caller must have done so.
 */
#include "limits/one_call.hpp"

namespace vorn::limits {

Error past_one_conversion(std::uint64_t bytes, Span span) {
  return make_error(ErrorKind::Limit,
                    "writing this exact number in decimal needs a conversion of " + std::to_string(bytes) +
                        " bytes of digits that a stop cannot interrupt; exact numbers are written in decimal up to " +
                        std::to_string(TEXT_BYTES) + " bytes; use floats for a value this large",
                    span);
}

}  // namespace vorn::limits
