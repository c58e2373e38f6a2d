#include "limits/axes.hpp"

#include "limits/limits.hpp"

namespace vorn::limits {

Error too_many_axes(std::uint64_t n, Span span) {
  return make_error(ErrorKind::Limit,
                    "a result of " + decimal(n) + " axes is past the " + decimal(AXES_CEILING) + "-axis ceiling",
                    span);
}

}  // namespace vorn::limits
