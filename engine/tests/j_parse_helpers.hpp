/*
 * Runs J source or reduces a single sentence, and gives the outcome as a string for tests to
 * compare. run_j takes the whole route from compiling to the displayed value. reduced stops at the
 * parser: words_of lexes the line, the name table is substituted into the words, and the remaining
 * fragment is printed by shape for verbs or expr_text for nouns. verb_of_sentence follows the same
 * steps but hands back the verb itself. Errors from compiling, running or reducing come back as
 * text, whereas a lexing failure in words_of throws.
 */
#pragma once
// Compiling and running J sentences in tests, and short texts of the trees the parser builds.
#include <string>
#include <string_view>
#include <vector>

#include "fmt/format.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"
#include "frontend/j/sentence.hpp"
#include "frontend/mod/driver.hpp"
#include "ir/program.hpp"
#include "j_frag_text.hpp"
#include "verb/core/spell.hpp"

namespace vorn::frontend::j::testing {
using namespace vorn::rules;

// The span is added only when the error carries one, so the text is either label: message or the
// same followed by a range such as @3-7.
inline std::string error_text(const Error& e) {
  std::string out = std::string(label(e.kind)) + ": " + e.msg;
  if (e.span) out += " " + span_text(*e.span);
  return out;
}

// The display of a J program's last value, or its compile or run error.
inline std::string run_j(std::string_view src, const Dialect& dialect = {}) {
  auto p = compile(Lang::J, src, dialect);
  if (!p) return error_text(p.error());
  // Output printed by the program is dropped here, so the returned text holds just the last value
  // or an error.
  ir::OutSink sink = [](std::string_view) {};
  auto r = p->run_detail_on_io({}, sink);
  if (!r) return error_text(r.error());
  // A program can succeed without leaving a value, and that must be told apart before the value is
  // dereferenced.
  if (!r->value) return "(none)";
  return fmt::format_array(*r->value, r->display);
}

// Declared ahead because refs and gerund below call shape, and shape calls them back to print
// nested verbs.
std::string shape(const verb::Verb& v);

// The tree of a verb: primitives by spelling, derived verbs by case with their parts.
inline std::string refs(std::initializer_list<const verb::VerbRef*> parts) {
  // The parts come as pointers so that a braced list such as {&x->f, &x->g} does not copy the verb
  // handles.
  std::string out;
  for (const verb::VerbRef* p : parts) out += (out.empty() ? "" : ", ") + shape(**p);
  return out;
}

// Verbs are separated by spaces inside square brackets, unlike the comma-separated parts of refs,
// so a gerund of + and - reads [+ -].
inline std::string gerund(const verb::Gerund& g) {
  std::string out;
  for (const verb::VerbRef& r : g) out += (out.empty() ? "" : " ") + shape(*r);
  return "[" + out + "]";
}

// A primitive is its bare spelling; any other verb starts with its case name, and its parts are
// printed recursively. The forms tested by name carry something beyond their operand verbs, such
// as a noun, a rank or a mode, or name their parts differently from u and v. They must be tested
// before the generic visit, which would leave those details out.
inline std::string shape(const verb::Verb& v) {
  namespace f = verb::form;
  const std::string c = v.case_name();
  if (const auto* p = v.prim()) return std::string(p->name);
  if (const auto* x = v.as<f::Constant>()) return c + "(" + array_text(x->noun) + ")";
  // The three ranks are followed by a slash and the atoms field, so verbs that differ only in that
  // field still get different texts.
  if (const auto* x = v.as<f::Rank>()) return c + "(" + shape(*x->u) + ", " + verb::rank_str(verb::Ranks{x->ranks.r, 3}) + "/" + std::to_string(x->ranks.atoms) + ")";
  if (const auto* x = v.as<f::Windowed>()) return c + "(" + shape(*x->u) + (x->kind == verb::WindowKind::Suffix ? ", suffix)" : ", prefix)");
  if (const auto* x = v.as<f::Fork>()) return c + "(" + refs({&x->f, &x->g, &x->h}) + ")";
  if (const auto* x = v.as<f::NounFork>()) return c + "(" + array_text(x->n) + ", " + refs({&x->g, &x->h}) + ")";
  if (const auto* x = v.as<f::Atop>()) return c + "(" + refs({&x->u, &x->v}) + (x->form == verb::AtopForm::Cap ? ", cap)" : ")");
  if (const auto* x = v.as<f::BondLeft>()) return c + "(" + array_text(x->m) + ", " + shape(*x->v) + ")";
  if (const auto* x = v.as<f::BondRight>()) return c + "(" + shape(*x->u) + ", " + array_text(x->n) + ")";
  if (const auto* x = v.as<f::Amend>()) return c + "(" + array_text(x->m) + ")";
  // Shown by its recorded spelling in quotes, not by the tree of a verb.
  if (const auto* x = v.as<f::Deferred>()) return c + "(\"" + x->rec->spelling + "\")";
  if (const auto* x = v.as<f::Cycle>()) return c + gerund(x->gerund);
  if (const auto* x = v.as<f::Evoke>()) return c + "(" + gerund(x->gerund) + ", " + std::to_string(x->code) + ")";
  if (const auto* x = v.as<f::InnerProduct>()) return c + "(" + refs({&x->u, &x->v}) + ")";
  return std::visit(
      [&](const auto& k) -> std::string {
        // The pair is tested first because a form with both u and v also satisfies the test for u
        // alone and would lose its second part. A form with neither is just its case name, so a
        // new form whose operands have other names needs its own line above.
        if constexpr (requires { k.u; k.v; }) return c + "(" + refs({&k.u, &k.v}) + ")";
        else if constexpr (requires { k.u; }) return c + "(" + shape(*k.u) + ")";
        else return c;
      },
      v.c);
}

// An expression with its spans: constants as arrays, applications in brackets.
inline std::string expr_text(const ir::Expr& e) {
  // The span goes after the closing bracket, so each level shows its own range: a monad - over 0
  // to 3 applied to a name y over 2 to 3 reads M[- Name(y)@2-3]@0-3.
  const std::string at = span_text(e.span());
  if (const auto* c = e.as<ir::ex::Const>()) return array_text(c->value) + at;
  if (const auto* n = e.as<ir::ex::Name>()) return "Name(" + n->name + ")" + at;
  if (const auto* m = e.as<ir::ex::Monad>()) return "M[" + shape(m->verb) + " " + expr_text(*m->y) + "]" + at;
  if (const auto* d = e.as<ir::ex::Dyad>())
    return "D[" + expr_text(*d->x) + " " + shape(d->verb) + " " + expr_text(*d->y) + "]" + at;
  const auto scope = [](ir::Scope s) { return s == ir::Scope::Global ? "=:" : "=."; };
  if (const auto* a = e.as<ir::ex::Assign>()) return a->name + scope(a->scope) + expr_text(*a->value) + at;
  if (const auto* a = e.as<ir::ex::AssignMany>()) {
    std::string names;
    for (const std::string& n : a->names) names += (names.empty() ? "" : " ") + n;
    // The word items after the arrow marks an assignment by items: names a and b assigned globally
    // that way start with 'a b'=:items.
    return "'" + names + "'" + scope(a->scope) + (a->by_items ? "items " : "") + expr_text(*a->value) + at;
  }
  return e.kind_name() + at;
}

inline std::vector<Frag> words_of(std::string_view line, bool bytes = true) {
  std::vector<Frag> out;
  // Throwing ends the test at once, so callers can use the returned words without a check.
  if (!lex_line(line, 0, bytes, out)) throw std::runtime_error("lex failed");
  return out;
}

// A fresh table whose literals are bytes, as a program's are by default.
inline Names j_names() {
  Names n = Names::defaults();
  n.byte_literals = true;
  return n;
}

// The one fragment a sentence reduces to under the table, as a short text: a verb's shape, a
// noun's expression, or the error.
inline std::string reduced(std::string_view line, const Names& names) {
  // The lexer gets the table's own literal setting, so literals in the line and in the table are
  // read the same way.
  std::vector<Frag> ws = words_of(line, names.byte_literals);
  // Names are replaced in place before the words are moved into the reduction, which therefore
  // sees what the names stand for.
  substitute_names(ws, names);
  auto r = reduce_to_fragment(std::move(ws), names);
  // Two layers are unwrapped in turn: an error first, then an empty result for a sentence that
  // leaves no fragment.
  if (!r) return error_text(r.error());
  if (!*r) return "none";
  const Frag& f = **r;
  if (const auto* v = f.as<frag::Verb>()) {
    if (v->verb.is_cap()) return "Cap";
    return shape(*v->verb.verb()) + " " + span_text(v->span);
  }
  if (const auto* n = f.as<frag::Noun>()) return expr_text(n->expr);
  if (const auto* d = f.as<frag::VerbDef>()) return "VerbDef(" + d->name + ", " + shape(d->verb) + ") " + span_text(d->span);
  if (const auto* d = f.as<frag::ModDef>())
    return "ModDef(" + d->name + (d->conjunction ? ", conj, " : ", adverb, ") + std::string(*d->mod.prim_spelling()) + ") " +
           span_text(d->span);
  if (const auto* a = f.as<frag::Adverb>()) return "Adverb(" + std::string(*a->mod.prim_spelling()) + ") " + span_text(a->span);
  return debug(f);
}

// Each call builds its own table, so no definition carries over from one sentence to the next.
inline std::string reduced(std::string_view line) { return reduced(line, j_names()); }

// The verb a sentence reduces to.
inline verb::Verb verb_of_sentence(std::string_view src) {
  Names names = j_names();
  // words_of reads literals as bytes by default, which agrees with the table from j_names.
  std::vector<Frag> ws = words_of(src);
  substitute_names(ws, names);
  auto r = reduce_to_fragment(std::move(ws), names);
  // The order matters: the result is dereferenced only once it is known to hold no error, and the
  // fragment only once it is known to exist.
  if (!r || !*r || !verb_of(**r)) throw std::runtime_error("not a verb: " + std::string(src));
  // The verb is returned by value because the fragment it comes from is local and ends with this
  // call.
  return *verb_of(**r);
}

}  // namespace vorn::frontend::j::testing
