#include "fmt/format.hpp"

namespace vorn::fmt {

// Placeholder until the layout engine lands: the debug form.
std::string format_array(const Array& a, const DisplayOptions&) { return a.debug(); }

}  // namespace vorn::fmt
