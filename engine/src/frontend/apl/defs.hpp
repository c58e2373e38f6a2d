#pragma once
// Definitions: direct functions (dfn.cpp), the items of ∇ bodies (tradfn.cpp), the block builder
// of control words (control.cpp) and the local scopes of ∇ definitions (scope.cpp).
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "frontend/apl/parser.hpp"
#include "frontend/apl/token.hpp"
#include "rules/rules.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::apl {

// ---- direct functions ----

// A compiled brace group: a function, or an operator with its four readings (`omega` when the
// body names ⍵⍵).
struct Dfn {
  std::optional<verb::Verb> function;
  std::shared_ptr<const verb::OpDef> op;
  bool omega = false;
};
// The body tokens strictly between the braces.
Result<Dfn> build_dfn(const Tokens& body, const rules::Rules& rules, const Names& names);
// Whether a compiled statement can have no effect beyond its value.
bool is_pure_stmt(const ir::Expr& stmt);

// A fresh body id; ids never repeat on one thread.
std::uint64_t next_body_id();
// While a body's statements are compiled, the dfns written in it list its id as enclosing, so
// they see its names when they run.
class InBody {
 public:
  explicit InBody(std::uint64_t id);
  InBody(const InBody&) = delete;
  InBody& operator=(const InBody&) = delete;
  ~InBody();
};

// ---- items of a body ----

// One line before blocks are built: a finished statement, or a control word with the tokens
// after it on its line.
struct AplItem {
  struct Word {
    std::string word;
    Tokens tokens;
    Span span;
  };
  std::variant<ir::Expr, Word> v;

  const Word* word() const { return std::get_if<Word>(&v); }
  const ir::Expr* statement() const { return std::get_if<ir::Expr>(&v); }
  Span span() const { return word() ? word()->span : statement()->span(); }
  bool is_word(std::string_view w) const { return word() && word()->word == w; }
};

// One body line as an item; a leading label's name goes to `label`.
Result<AplItem> to_item(Tokens line, const rules::Rules& rules, Names& names, std::optional<std::string>& label);

// ---- control structures ----

struct AplCursor {
  std::vector<AplItem> items;
  std::size_t position = 0;
  std::size_t loop_depth = 0;
  rules::Rules rules;
  // Function names of the body, so conditions call the functions they name.
  Names names;

  // The span of the item before the position (item 0 at position 0); empty without items.
  Span last_span() const;
  // Moves past the closing word `word` (or an :End), or says what stands there instead.
  Result<void> close(std::string_view word);
  bool at_end() const { return position >= items.size(); }
};

// The statements of one block, up to a closing word (or :End), which stays unread. `starts`
// collects the item index at which each statement begins.
Result<ir::Block> parse_apl_block_from(AplCursor& c, const std::vector<std::string_view>& closing,
                                       std::vector<std::size_t>& starts);
Result<ir::Block> parse_apl_block(AplCursor& c, const std::vector<std::string_view>& closing);
// The structure that opens at the control word at the position, as one statement.
Result<ir::Expr> parse_apl_control(AplCursor& c);

// ---- scopes ----

// Marks every assignment in `stmt` local when its name is in `locals`, global otherwise.
void set_scopes(ir::Expr& stmt, const std::vector<std::string>& locals);
// Adds the names the statements of `block` give functions, control structures' blocks included;
// with `verbs`, the first function each added name is given, in the same order.
void defined_functions(ir::Block& block, std::vector<std::string>& names,
                       std::vector<const verb::Verb*>* verbs = nullptr);

}  // namespace vorn::frontend::apl
