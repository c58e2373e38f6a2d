#pragma once
// Explicit verbs: a body's lines of words into sentences and control words, the control
// structures built from them, and the definition that holds the result.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "error/error.hpp"
#include "frontend/j/frag.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::frontend::j {

struct Names;

// At most this many definitions and control structures nest inside one another.
inline constexpr std::size_t BODY_NESTING_LIMIT = 400;

// One element of a body: a sentence, or one control word.
struct Item {
  struct Sentence {
    std::vector<Frag> words;  // never empty
  };
  struct Word {
    std::string_view text;  // "if.", "for.", "goto.", ... as word formation spells it
    std::optional<std::string> name;  // the x of for_x., goto_x., label_x.
    Span span;
  };
  std::variant<Sentence, Word> v;

  const Word* word() const { return std::get_if<Word>(&v); }
  const Sentence* sentence() const { return std::get_if<Sentence>(&v); }
  Span span() const;
};

// The block builder's position in a body's items; every block shares one.
struct Cursor {
  std::vector<Item> items;
  std::size_t pos = 0;

  // Consumes the control word `word` and gives its span, or says what stands there instead.
  Result<Span> expect(std::string_view word);
  // The control word at `pos`, when there is one.
  const Item::Word* peek_word() const;
};

// A body's lines of words into an explicit verb (or, with a line `:`, an ambivalent pair).
// `names` is copied, never changed; `assigned` is the name the defining sentence binds.
Result<verb::Verb> build_definition(std::vector<std::vector<Frag>> lines, bool dyadic, std::string_view spelling,
                                    std::optional<ir::ExplicitRep> rep, const Names& names,
                                    const std::optional<std::string>& assigned);

// Sentences never run across lines or control words; empty lines give nothing.
std::vector<Item> split_items(const std::vector<std::vector<Frag>>& lines);

// Statements up to the end of the items or the next control word among `terminators`, which
// stays unconsumed.
Result<ir::Block> parse_block(Cursor& cursor, Names& names, const std::vector<std::string_view>& terminators);
// The structure after the consumed `select.` word.
Result<ir::Control> parse_select(Cursor& cursor, Names& names, const Item::Word& word);
// The one expression of a block that must give a single value.
Result<ir::Expr> one_expr(ir::Block statements, Span span);
// Points every goto in `statement`, nested blocks included, at its label's statement index.
Result<void> point_gotos(ir::Expr& statement, const std::vector<std::pair<std::string, std::uint64_t>>& labels);

// Whether a body statement can have no effect beyond its value.
bool block_is_pure(const ir::Expr& expr);

}  // namespace vorn::frontend::j
