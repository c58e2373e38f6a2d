// J explicit, direct and tacit definitions and explicit modifiers, compiled and run end to end,
// and the pieces the front end builds them with.
#include <gtest/gtest.h>

#include <string>

#include "frontend/j/collect.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/direct.hpp"
#include "frontend/j/explicit.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/tacit.hpp"
#include "frontend/mod/driver.hpp"
#include "verb/ctx.hpp"
#include "verb/env.hpp"

namespace vorn::frontend::j {
namespace {

// The value of a J program's last sentence, or its error.
Result<std::optional<Array>> run(std::string_view source) {
  auto p = compile(Lang::J, source, Dialect{});
  if (!p) return std::unexpected(std::move(p.error()));
  const ir::OutSink sink = [](std::string_view) {};
  auto r = p->run_detail_on_io({}, sink);
  if (!r) return std::unexpected(std::move(r.error()));
  return std::move(r->value);
}

std::string text(const Result<std::optional<Array>>& r) {
  if (!r) return "error: " + r.error().msg;
  if (!*r) return "none";
  return (*r)->debug();
}

void expect_value(std::string_view source, const Array& want) {
  const auto r = run(source);
  ASSERT_TRUE(r) << source << "\n" << r.error().msg;
  ASSERT_TRUE(*r) << source;
  EXPECT_EQ(**r, want) << source << "\n" << (*r)->debug();
}

void expect_error(std::string_view source, const Error& want) {
  const auto r = run(source);
  ASSERT_FALSE(r) << source << " gave " << text(r);
  EXPECT_EQ(r.error(), want) << source << "\n" << r.error().msg;
}

Array i64(std::int64_t v) { return Array::scalar_i64(v); }

// Byte offsets of the n-th occurrence of `what` in `source`.
Span span_of(std::string_view source, std::string_view what, std::size_t nth = 0) {
  std::size_t at = source.find(what);
  while (nth-- > 0) at = source.find(what, at + 1);
  return Span{at, at + what.size()};
}

TEST(JDefs, ExplicitVerbsRun) {
  expect_value("f =: 3 : 0\ny + 1\n)\nf 2", i64(3));
  expect_value("g =: 4 : 'x + y'\n2 g 3", i64(5));
  expect_value("2 {{ x + y }} 3", i64(5));
  expect_value("{{ y * 2 }} 7", i64(14));
  expect_value("h =: {{\n  t =. y * y\n  t + 1\n}}\nh 3", i64(10));
  expect_value("k =: {{)m\nx =. 4\nx + y\n}}\nk 1", i64(5));
}

TEST(JDefs, ControlStructuresRun) {
  expect_value("f =: 3 : 0\nif. y > 0 do. 1 elseif. y < 0 do. -1 else. 0 end.\n)\n(f 5) , (f -5) , f 0",
               Array::from_i64({1, -1, 0}));
}

}  // namespace
}  // namespace vorn::frontend::j
