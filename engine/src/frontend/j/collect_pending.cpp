// A stand-in for the definition collector until explicit and direct definitions are built: it
// makes noun definitions `0 : 'text'`, refuses the other definition forms as not supported yet,
// and refuses control words at the top level.
#include "frontend/j/collect.hpp"
#include "frontend/j/names.hpp"

namespace vorn::frontend::j {

namespace {

// Null unless the fragment is a noun whose expression is already a constant, so a noun still to be
// computed never matches the definition pattern below.
const ir::ex::Const* const_of(const Frag& f) {
  const auto* n = f.as<frag::Noun>();
  return n ? n->expr.as<ir::ex::Const>() : nullptr;
}

}  // namespace

Result<std::vector<Frag>> collect_definitions(std::vector<std::vector<Frag>>& lines, std::size_t& cursor,
                                              const Names&, bool top_level) {
  std::vector<Frag> line = std::move(lines[cursor]);
  // The cursor moves on before anything is checked, so the line counts as consumed even when it is
  // refused.
  ++cursor;
  for (const Frag& f : line)
    if (f.is<frag::DdOpen>()) return std::unexpected(Error::not_yet("a direct definition", f.span()));
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto* colon = line[i + 1].as<frag::Conj>();
    const auto* m = const_of(line[i]);
    const auto* n = const_of(line[i + 2]);
    // The left constant must be an atom: a one-element list before `:` is not taken for a
    // definition here and stays in the line.
    if (!colon || colon->mod.prim_spelling() != ":" || !m || !m->value.shape.empty() || !n) continue;
    const Span phrase{std::min(m->span.start, n->span.start), std::max(m->span.end, n->span.end)};
    const auto mv = m->value.to_f64_vec();
    if (!mv || mv->empty()) return fail(ErrorKind::Parse, "an explicit definition starts with a number", phrase);
    if ((*mv)[0] != 0) return std::unexpected(Error::not_yet("an explicit definition", phrase));
    if (n->value.kind() != DataKind::Char)
      return fail(ErrorKind::Parse, "a noun definition takes 0 or a string", n->span);
    // Built before the erase, because `m` and `n` point into the words about to be removed.
    Frag noun = frag::Noun{ir::Expr(ir::ex::Const{n->value, phrase})};
    line.erase(line.begin() + static_cast<std::ptrdiff_t>(i), line.begin() + static_cast<std::ptrdiff_t>(i) + 3);
    line.insert(line.begin() + static_cast<std::ptrdiff_t>(i), std::move(noun));
    // The increment of the loop wraps this to 0, so the shortened line is scanned again from its
    // start. Each replacement turns three words into one, so the scan ends.
    i = static_cast<std::size_t>(-1);
  }
  if (top_level)
    for (const Frag& f : line)
      if (f.is<frag::Control>())
        return fail(ErrorKind::Parse, "control words are only meaningful inside an explicit definition", f.span());
  return line;
}

}  // namespace vorn::frontend::j
