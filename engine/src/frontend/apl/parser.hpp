#pragma once
// The APL statement parser. Every statement, wherever it stands, goes through `parse_statement`:
//   ⎕FX check, name substitution, dfn folding (dfn.cpp), function assignment, parenthesised
//   operators, operator folding with train folding at each `)` (operators.cpp), axis folding
//   (axis.cpp), named trains (trains.cpp), then the right-to-left parse with strands and bracket
//   indexing (index.cpp).
// `parse_prepared` is the reduced entry for cut-out runs: operator and axis folding only.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// Groups (parentheses, brackets, braces) nest at most this deep in one statement.
inline constexpr std::uint64_t GROUPING_LIMIT = 400;
// The limit error of groups nested past GROUPING_LIMIT.
Error too_deeply_grouped(Span span);

// Names known at compile time to be functions, niladic functions or dfn operators.
using Names = std::unordered_map<std::string, verb::Verb>;

// An expression and the index of its first token.
struct Parsed {
  ir::Expr expr;
  std::size_t first;
};

// One statement. Nothing when it folds away. `in_definition` is set for ∇ bodies and conditional
// lines: a function assignment there is compiled but not entered in `names`.
Result<std::optional<ir::Expr>> parse_statement(Tokens tokens, const rules::Rules& rules, Names& names, bool in_definition);
// A run cut out by another pass (a condition, a :For header, a bracketed operand). `span` is
// where an empty run is reported.
Result<ir::Expr> parse_prepared(const Tokens& tokens, Span span, const rules::Rules& rules);

// Tokens first..end-1 as one expression; `span` is reported when the range is empty.
Result<ir::Expr> parse_range(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules);
// The value (a primary or a strand) that ends at end-1.
Result<Parsed> parse_operand(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules);
// The primary that ends at end-1.
Result<Parsed> parse_primary(const Tokens& ts, std::size_t first, std::size_t end, Span span, const rules::Rules& rules);
// A strand whose last item is `last` and whose other items are the values before `end`.
Result<Parsed> strand_onto(ir::Expr last, const Tokens& ts, std::size_t first, std::size_t end,
                           std::uint64_t range_end, const rules::Rules& rules);
// Adds one item to a strand's items (collected right to left); a numeric literal with axes adds
// each of its numbers.
void push_items(std::vector<ir::Expr>& items, ir::Expr item, const Token& first_token);
// The strand of the items (collected right to left), every node spanning `span`.
ir::Expr build_strand(std::vector<ir::Expr> items, Span span);

// The opening token matching the closing one at `close`, searching no further left than `first`.
Result<std::size_t> match_lparen(const Tokens& ts, std::size_t first, std::size_t close);
Result<std::size_t> match_lbracket(const Tokens& ts, std::size_t first, std::size_t close);

// Whether `u` is a dfn operator as assigned, its operands not yet given.
bool is_unapplied(const verb::form::UserDerived& u);
// The table's entry for the dfn operator `op` (unapplied) under `name`, which the program may
// define again: what it derives reads the name when applied.
verb::Verb late_operator(const std::string& name, const verb::Verb& op);
// The names-table entry for `name` given `v` by a statement of a definition's body: what the
// name holds is read when applied, as the body may run that statement or not, or again.
verb::Verb by_name_entry(const std::string& name, const verb::Verb& v);
// Whether the name at k is a target of assignment: `a←…`, or one of `(a b)←…`.
bool assigned_at(const Tokens& ts, std::size_t k);
// Drops from the table the names a statement that assigns no function gives arrays to (`a←…`,
// `(a b)←…`, outside nested brace groups): read after it, they are arrays.
void forget_arrays(const Tokens& ts, Names& names);
// Names in the table become function, niladic or dfn-operator tokens, unless they are targets of
// assignment or lie inside a dfn's braces (the dfn reads its body against its own table).
void substitute_names(Tokens& ts, const Names& names);
// Names that literal text the statement executes (⍎'f←{⍵×3}') gives functions, read by name
// from the next statement on, unless the table knows them already.
void learn_executed(const Tokens& ts, const rules::Rules& rules, Names& names);
// The verb stored for a name assigned a dfn operator.
verb::Verb unapplied_op(std::shared_ptr<const verb::OpDef> def, bool right_operand);

}  // namespace vorn::frontend::apl
