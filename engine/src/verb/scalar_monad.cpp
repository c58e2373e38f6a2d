// Interim scalar monads: negation of boolean, integer and float data, enough for the
// interpreter and the application entry to run. Every other code or kind answers "not
// supported yet"; the scalar-monad work replaces this file.
#include <cstdint>
#include <string>
#include <vector>

#include "verb/ctx.hpp"
#include "verb/scalar.hpp"

namespace vorn::verb {

namespace {

bool plain_numeric(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; }

}  // namespace

Result<Array> scalar_monad(ScalarMonad code, const Array& y, const EvalCfg&, Span span) {
  if (code != ScalarMonad::Neg || !plain_numeric(y.kind())) {
    return std::unexpected(Error::not_yet("the scalar monad " + std::string(code_name(code)) + " here", span));
  }
  if (y.kind() == DataKind::F64) {
    auto v = y.data.view<double>();
    std::vector<double> out(v.begin(), v.end());
    for (double& d : out) d = -d;
    return Array(y.shape, Data(std::move(out)));
  }
  auto v = *Array(y.shape, y.data).cast(DataKind::I64);
  auto s = v.data.view<std::int64_t>();
  std::vector<std::int64_t> out;
  std::vector<double> wide;
  bool over = false;
  for (std::int64_t i : s) {
    if (i == INT64_MIN) over = true;
    out.push_back(-i);
  }
  if (over) {
    for (std::int64_t i : s) wide.push_back(-double(i));
    return Array(y.shape, Data(std::move(wide)));
  }
  return Array(y.shape, Data(std::move(out)));
}

}  // namespace vorn::verb
