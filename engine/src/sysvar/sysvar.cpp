#include "sysvar/sysvar.hpp"

#include <algorithm>
#include <string>

#include "rng/rng.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::sysvar {

namespace {
const char* const NAMES[] = {"A",  "D",  "AV", "CT", "EM", "ET", "IO", "LX", "PP",
                             "RL", "PW", "AI", "LC", "TC", "TS", "TZ", "WA", "SYL"};
}

bool is_system_variable(std::string_view name) {
  return std::any_of(std::begin(NAMES), std::end(NAMES), [&](const char* n) { return name == n; });
}

void seed(verb::Env& env) {
  env.set_global("\u2395PP", Array::scalar_i64(6));
  env.set_global("\u2395RL", Array::scalar_i64(16807));
}

Result<std::int64_t> one_whole(const Array& value, std::string_view name, Span span) {
  const std::uint64_t n = value.count();
  if (value.rank() >= 1 && n != 1) {
    return fail(ErrorKind::Length, std::string(name) + " takes one number, and was given " + std::to_string(n), span);
  }
  auto v = value.densified().to_row_major().to_i64_vec();
  if (!v || v->empty()) return fail(ErrorKind::Domain, std::string(name) + " takes a whole number", span);
  return (*v)[0];
}

Result<void> apply(std::string_view name, const Array& value, verb::Ctx& ctx, Span span) {
  if (name == "\u2395PP") {
    auto v = one_whole(value, name, span);
    if (!v) return std::unexpected(std::move(v.error()));
    if (*v <= 0) {
      return fail(ErrorKind::Domain,
                  "\u2395PP is a print precision: at least 1 significant digit, and " + std::to_string(*v) +
                      " is fewer",
                  span);
    }
    ctx.cfg.style.precision = std::uint8_t(std::min<std::int64_t>(*v, 17));
    return {};
  }
  if (name == "\u2395RL") {
    auto v = one_whole(value, name, span);
    if (!v) return std::unexpected(std::move(v.error()));
    rng::install_link(std::uint32_t(std::uint64_t(*v)));
    return {};
  }
  return {};
}

}  // namespace vorn::sysvar
