#pragma once
// What the verb core needs of the interpreter, and nothing more: running an explicit definition or
// a text, evaluating an operand or a constant phrase, and a few facts about a definition. The
// interpreter defines these; the verb core never includes its headers.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "rules/rules.hpp"

namespace vorn::ir {
struct Expr;
struct ExplicitDef;
}  // namespace vorn::ir
namespace vorn::gerund {
struct ExplicitRep;
}  // namespace vorn::gerund

namespace vorn::verb {

struct Ctx;
struct Verb;

// Where a run's output goes and where its input lines come from.
using OutSink = std::function<void(std::string_view)>;
using InSource = std::function<std::optional<std::string>()>;

// Which assignment form the source used; the environment decides where each binds.
enum class Scope : std::uint8_t { Local, Global, LocalDefault };

// The value a definition gives when it runs no sentence.
Array empty_result();

// What running a text gave: its last value (none when no statement left one), or the text's own
// failure, whose spans lie inside the text.
struct TextOutcome {
  std::optional<Array> value;
  std::optional<Error> inner;
};

// Compiles `text` as `lang` under the caller's rules (every dialect switch kept, through the
// whole front end with its sandbox refusals) and runs it in `ctx`, so its names and assignments
// are the caller's. An error here is the caller's own, at `span`.
Result<TextOutcome> run_text(std::string_view text, rules::Lang lang, Ctx& ctx, Span span);

// Every blank-separated word of `text` read as a J number, a word that is none giving `dflt`'s
// first atom; nothing when `dflt` is empty or not numeric.
std::optional<Array> read_numbers(std::u32string_view text, const Array& dflt);
// The noun a J text spells as one word between blanks (a number, most often), which running the
// text would give; none for any other text.
std::optional<Array> read_lone_noun(std::u32string_view text);
// The lines an explicit definition was written as (a ∇ or ⎕FX definition); empty for any other verb.
std::vector<std::string> definition_lines(const Verb& v);
// The Unicode Alphabetic property and general category N (Nd, Nl, No).
bool is_alphabetic(char32_t c);
bool is_numeric(char32_t c);

namespace interp {

// One call of an explicit definition: monadic when x is null.
Result<Array> call_explicit(const std::shared_ptr<const ir::ExplicitDef>& def, const Array* x, const Array& y,
                            Ctx& ctx, Span span);
// An operand phrase evaluated where a deferred verb is made (or applied, for one read late).
Result<Array> eval_operand(const ir::Expr& e, Ctx& ctx);
// A phrase evaluated with no trace, as constant folding does.
Result<Array> eval_phrase(const ir::Expr& e, Ctx& ctx);
// The name a phrase consists of, when it is a bare name.
const std::string* name_of(const ir::Expr& e);
const std::string& definition_name(const ir::ExplicitDef& def);
// The source form of a definition, when it has one.
const gerund::ExplicitRep* definition_rep(const ir::ExplicitDef& def);
// Whether the definition names a left argument.
bool definition_has_left(const ir::ExplicitDef& def);
// The verb a monadic definition whose whole body is that verb applied to its right argument
// applies; null for any other definition.
const Verb* definition_applied_to_right(const ir::ExplicitDef& def);
// The verb a definition of one sentence applies to its right argument alone, as {⊂⍵}, whether or
// not it also names a left argument; null for any other definition.
const Verb* sole_monad(const ir::ExplicitDef& def);
// Whether a call of the definition over whole arrays answers as calls on their atoms do, found
// when it was compiled; `inserts`: its inserts run at the rank of the cells.
bool definition_lifts(const ir::ExplicitDef& def, bool dyadic, bool inserts);
std::uint64_t definition_id(const ir::ExplicitDef& def);
// The ids of the definitions that enclose this one in the text.
const std::vector<std::uint64_t>& definition_enclosing(const ir::ExplicitDef& def);

}  // namespace interp
}  // namespace vorn::verb
