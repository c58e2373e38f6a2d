#pragma once
// The line forms the program walk hands on: ∇ definitions and their headers (tradfn.cpp),
// control blocks (control.cpp) and conditional lines (conditional.cpp).
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/parser.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"

namespace vorn::frontend::apl {

// A ∇ header line: R←X F[K] Y;A;B.
struct Header {
  std::string name;
  std::string right;  // "(no argument)" for a niladic function
  std::vector<std::string> locals;
  std::optional<std::string> left;
  std::optional<std::string> result;
  std::optional<std::string> axis;
};
// `fallback` is where a header that names no function is reported.
Result<Header> parse_header(const Tokens& header, Span fallback);
// The function a header defines, looked up by name where it is applied; a niladic one is
// marked so, so that naming it calls it.
verb::Verb defined_function(const Header& h);
// A ∇ definition (or ⎕FX text) as a `VerbDef`. `texts` are the header and body lines as written.
Result<ir::Expr> build_tradfn(const Tokens& header, const Lines& body, Span span, const rules::Rules& rules, Names& names,
                              std::vector<std::string> texts);

// The control block of lines first..end-1 at the top level, as one statement.
Result<ir::Expr> control_block(const Lines& lines, std::size_t first, std::size_t end, const rules::Rules& rules,
                               Names& names);

// A conditional line starting at line `i`; moves `i` past the lines it takes.
Result<ir::Expr> parse_conditional(const Lines& lines, std::size_t& i, const rules::Rules& rules, Names& names);

}  // namespace vorn::frontend::apl
