/*
 * Turns a compiled program into indented English text, running it first when the supplied values
 * fit its parameters. The entry function traces that run into a map of notes, then hands the
 * program and the notes to a Writer, which walks the statements and appends to one growing string.
 * Expression, control, verb and explicit-definition builders call one another recursively, passing
 * the depth down, and look up notes by node as they go. A failed run does not stop the text: the
 * tree is still written with the notes gathered so far, and the rendered error follows at the end.
 */
#include "explain/explain.hpp"

#include <array>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>

#include "fmt/format.hpp"
#include "fuse/fuse.hpp"
#include "verb/core/spell.hpp"

namespace vorn::explain {

namespace {

using namespace std::string_literals;
using std::to_string;

// Indexed by the numeric value of DataKind, so the order here has to follow the enum. A kind added
// in the middle of the enum without a matching entry here would shift the names after it.
constexpr std::array<const char*, 9> KIND_NAMES = {"boolean", "integer", "extended", "rational", "float",
                                                    "complex", "character", "symbol", "boxed"};

// Indexed by the decline code stored in a node's note, so positions matter more than wording.
// Entry 6 doubles as the answer for codes past the end, and moving it means changing decline_text
// too.
constexpr std::array<const char*, 8> DECLINE_TEXTS = {
    "the inputs need agreement or are all scalars",
    "there is nothing to compute",
    "the reduction needs one axis of two or more items",
    "no single working type holds every step exactly",
    "an integer step left 64-bit range",
    "the window does not fit the axis, or the inputs are not aligned with it",
    "the chain ran instead",
    "a float step gave NaN, which the element rules decide one by one",
};

const char* dtype_name(DataKind k) {
  const auto i = static_cast<std::size_t>(k);
  // A kind past the end of the table prints as "?" instead of reading outside the array.
  return i < KIND_NAMES.size() ? KIND_NAMES[i] : "?";
}

// A code of 8 or more falls back to entry 6, so the index stays in range for every value a byte
// can hold.
const char* decline_text(std::uint8_t code) { return DECLINE_TEXTS[code < DECLINE_TEXTS.size() ? code : 6]; }

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The result is a view into the caller's text, not a copy, so it is valid only as long as that
// text is. Text made up of blanks alone comes back empty.
std::string_view trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// Tells whether byte i starts a UTF-8 character or is the end of the text. Continuation bytes have
// the top bits 10, which the mask 0xC0 isolates as 0x80. The diamond is E2 8B 84, so its first
// byte passes and the second, 0x8B & 0xC0 = 0x80, does not. An index past the end is refused
// before the byte is read.
bool on_boundary(std::string_view s, std::size_t i) {
  return i == s.size() || (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) != 0x80);
}

// Takes three bytes in UTF-8. source_of skips it by its size(), so that step must count bytes and
// not characters.
constexpr std::string_view DIAMOND = "\u22C4";

// The separator goes in front of every part but the first, so one part comes back unchanged and an
// empty list gives an empty string.
std::string join(const std::vector<std::string>& parts, std::string_view sep) {
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

// Whether a fused kernel is part of the statement (outside control structures, which run on the
// CPU whole). Depth is bounded by the parser's nesting limit.
bool has_fused(const ir::Expr& e) {
  namespace ex = ir::ex;
  // Works on optional children of differing pointer-like types: an absent child counts as holding
  // no kernel.
  const auto in = [](const auto& child) { return child && has_fused(*child); };
  return std::visit(
      [&](const auto& n) -> bool {
        using T = std::decay_t<decltype(n)>;
        // Finding one kernel settles the answer. Its inputs and its fallback are not searched.
        if constexpr (std::is_same_v<T, ex::Fused>) return true;
        else if constexpr (std::is_same_v<T, ex::Assign> || std::is_same_v<T, ex::AssignMany> ||
                           std::is_same_v<T, ex::PrintPass>)
          return in(n.value);
        else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          // A slot can be absent, as when an axis is left out of the index, and then contributes
          // nothing. The value is looked at only after no slot held a kernel.
          for (const auto& slot : n.slots)
            if (in(slot)) return true;
          return in(n.value);
        } else if constexpr (std::is_same_v<T, ex::Monad>) return in(n.y);
        else if constexpr (std::is_same_v<T, ex::Dyad>) return in(n.x) || in(n.y);
        else return false;
      },
      e.node);
}

// Statements that compute something (not definitions or the fusion pass's record).
bool computes(const ir::Expr& e) {
  namespace ex = ir::ex;
  // Used by explain to keep the remark about running on the CPU off lines that have nothing to
  // run.
  return !(e.as<ex::VerbDef>() || e.as<ex::ModDef>() || e.as<ex::Elided>());
}

std::string precision_text(device::Precision p) { return p == device::Precision::F64 ? "f64" : "f32"; }

}  // namespace

// The shape {2, 3} with integer items gives "2 3 $ integer". A zero length is printed like any
// other, so an empty vector of floats reads "0 $ float".
std::string shape_dtype(const Shape& shape, DataKind kind) {
  // Without axes there would be nothing before the "$", so a scalar gets wording of its own.
  if (shape.empty()) return "scalar "s + dtype_name(kind);
  std::string out;
  for (std::size_t i = 0; i < shape.size(); ++i) out += (i ? " " : "") + to_string(shape[i]);
  return out + " $ " + dtype_name(kind);
}

std::string brief(const Array& a) {
  // Small means a scalar or a vector of at most six items: six items are shown by value, seven as
  // "7 $ integer". A matrix is described by its shape however few items it has.
  const bool small = a.rank() == 0 || (a.rank() == 1 && a.shape[0] <= 6);
  // Boxed arrays take this way out even when small, which keeps their display out of the text.
  if (a.kind() == DataKind::Box || !small) return shape_dtype(a.shape, a.kind());
  // Trailing blanks and line ends go first, so that the loop after this one does not turn a final
  // line break into a stray blank.
  std::string text = fmt::format_array(a, fmt::DisplayOptions::fixed());
  while (!text.empty() && is_blank(text.back())) text.pop_back();
  // The callers put the result in the middle of a line, and a line break left inside would break
  // the tree's rule of one line per node.
  for (char& c : text)
    if (c == '\n') c = ' ';
  return text;
}

// Widens a span to the whole statement around it. In "a ⋄ b ⋄ c" the b covers bytes 6 to 7. The
// diamond before it starts at 2, so the cut begins at 2 + 3 = 5; the one after it starts at 8,
// where the cut ends. Bytes 5 to 8 are " b ", trimmed to "b".
std::string source_of(std::string_view source, Span span) {
  // Empty, reversed and overlong spans are turned away here, so the substr calls below get
  // positions inside the source.
  if (span.start >= span.end || span.end > source.size()) return {};
  const std::size_t start = span.start, end = span.end;
  // A span that starts or ends inside a multi-byte character does not belong to this text, and
  // cutting there could leave broken UTF-8.
  if (!on_boundary(source, start) || !on_boundary(source, end)) return {};
  std::size_t line_start = 0;
  // At start 0 the subtraction below would wrap round to the largest value, and rfind would then
  // search the whole source and could find a line end after the span.
  if (start > 0) {
    // The search starts one byte before the span, so it finds the line end that closes the
    // previous line. If there is none, the statement is on the first line and line_start stays 0.
    const std::size_t lf = source.rfind('\n', start - 1);
    if (lf != std::string_view::npos) line_start = lf + 1;
  }
  std::size_t from = line_start;
  // Looks only at the text between the line start and the span, and takes the last diamond there,
  // the nearest one to the left.
  if (auto d = source.substr(line_start, start - line_start).rfind(DIAMOND); d != std::string_view::npos)
    from = line_start + d + DIAMOND.size();
  // A span that runs over several lines ends on the line of its end.
  std::size_t line_end = source.find('\n', end);
  // The last line may have no line end, and then it runs to the end of the source.
  if (line_end == std::string_view::npos) line_end = source.size();
  std::size_t to = line_end;
  // The search begins at the end of the span, so a diamond inside the span itself does not cut it
  // short.
  if (auto d = source.substr(end, line_end - end).find(DIAMOND); d != std::string_view::npos) to = end + d;
  return std::string(trim(source.substr(from, to - from)));
}

std::string ranks(const verb::RankTriple& r) {
  return verb::one_rank(r[0]) + " " + verb::one_rank(r[1]) + " " + verb::one_rank(r[2]);
}

// ---- the line builders ----------------------------------------------------------------------

void Writer::line(std::size_t depth, std::string_view text) {
  // Indentation is two blanks for each level. Builders that start their text with two more blanks
  // therefore place a label one level deeper without changing the depth.
  out.append(2 * depth, ' ');
  out += text;
  out += '\n';
}

// The label stands one level below the node that owns the block, and its statements one level
// below the label, hence depth + 2. An empty block still prints its label.
void Writer::block(std::size_t depth, const std::string& label, const ir::Block& b) {
  line(depth, "  " + label + ":");
  for (const ir::Expr& s : b) expr_lines(s, depth + 2);
}

bool Writer::apl() const { return program.rules.lang == rules::Lang::Apl; }

// The same verb is written differently by language, and APL axis numbers depend on the index
// origin, so both are taken from the program's rules rather than assumed.
std::string Writer::spelling(const verb::Verb& v) const {
  return verb::spelled(v, apl(), program.rules.index_origin);
}

// Notes are keyed by node id. The pointer returned leads into the map the Writer refers to, and
// null means the run recorded nothing for this node, either because there was no run or because it
// was not reached.
const ir::Note* Writer::find(const ir::Expr& e) const {
  if (notes.empty()) return nullptr;
  auto it = notes.find(ir::node_id(e));
  return it == notes.end() ? nullptr : &it->second;
}

std::string Writer::note(const ir::Expr& e) const {
  const ir::Note* n = find(e);
  if (!n) return {};
  // The storage order is mentioned only when it is column-major, so a plain "→ 2 3 $ integer"
  // carries no remark about it.
  return "  \u2192 " + shape_dtype(n->shape, n->kind) + (n->column_major ? ", column-major" : "");
}

// Writes one node and then its children, depth first, with one branch for each kind of expression.
// Verb details go at d + 1, level with labels such as "  y:" written at d, and a labelled child
// goes at d + 2 below its label. Children are tested before they are followed, so an absent one
// leaves just its label or nothing.
void Writer::expr_lines(const ir::Expr& e, std::size_t d) {
  namespace ex = ir::ex;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ex::Const>) {
          line(d, "const " + brief(n.value) + note(e));
        } else if constexpr (std::is_same_v<T, ex::Param>) {
          // An index with no matching parameter prints "{?}", so the tree can still be written.
          const std::string name = n.index < program.params.size() ? program.params[n.index].name : "?";
          line(d, "{" + name + "}" + note(e));
        } else if constexpr (std::is_same_v<T, ex::Name>) {
          line(d, "name " + n.name + note(e));
        } else if constexpr (std::is_same_v<T, ex::Assign>) {
          std::string text = "assign " + n.name + note(e);
          // A leading U+00B7 is how a name made by the fusion pass is told from one in the source.
          // The test compares the UTF-8 bytes of that character.
          if (n.name.starts_with("\u00B7"))
            text += "  [introduced by the fusion pass; the elided value's errors are guarded here]";
          line(d, text);
          if (n.value) expr_lines(*n.value, d + 1);
        } else if constexpr (std::is_same_v<T, ex::AssignMany>) {
          line(d, "assign (" + join(n.names, " ") + ")" + note(e));
          if (n.value) expr_lines(*n.value, d + 1);
        } else if constexpr (std::is_same_v<T, ex::AmendIndex>) {
          std::string slots;
          // Draws the pattern of the index: "i" where a slot is given, nothing where it is absent.
          // Three slots with the middle one absent read "i;;i", so the separators still show the
          // number of axes.
          for (std::size_t k = 0; k < n.slots.size(); ++k) slots += (k ? ";" : "") + std::string(n.slots[k] ? "i" : "");
          line(d, "amend " + n.name + "[" + slots + "]" + note(e));
          for (const auto& s : n.slots) {
            // An absent slot already shows as a gap in the pattern above and has no expression to
            // explain.
            if (!s) continue;
            line(d, "  index:");
            expr_lines(*s, d + 2);
          }
          line(d, "  value:");
          if (n.value) expr_lines(*n.value, d + 2);
        } else if constexpr (std::is_same_v<T, ex::Control>) {
          // A control structure gets no line here. It is written at the same depth, because
          // control_lines supplies the title line itself.
          if (n.control) control_lines(*n.control, d);
        } else if constexpr (std::is_same_v<T, ex::Monad>) {
          line(d, "monad " + spelling(n.verb) + note(e));
          verb_lines(n.verb, d + 1);
          line(d, "  y:");
          if (n.y) expr_lines(*n.y, d + 2);
        } else if constexpr (std::is_same_v<T, ex::Dyad>) {
          line(d, "dyad " + spelling(n.verb) + note(e));
          verb_lines(n.verb, d + 1);
          line(d, "  x:");
          if (n.x) expr_lines(*n.x, d + 2);
          line(d, "  y:");
          if (n.y) expr_lines(*n.y, d + 2);
        } else if constexpr (std::is_same_v<T, ex::PrintPass>) {
          line(d, "print and pass on"s + (n.bare ? " (no line break)" : "") + note(e));
          if (n.value) expr_lines(*n.value, d + 1);
        } else if constexpr (std::is_same_v<T, ex::Input>) {
          line(d, (n.eval ? "reads stdin and runs the line"s : "reads stdin"s) + note(e));
        } else if constexpr (std::is_same_v<T, ex::Fused>) {
          std::string mark;
          // The mark is left off when the node has no note, and also when the note's kernel state
          // is 2. State 1 reads as having run, and other values as declined with the reason from
          // the decline code.
          if (const ir::Note* m = find(e); m && m->kernel != 2) {
            mark = m->kernel == 1 ? "  [kernel ran" : "  [kernel declined: "s + decline_text(m->decline);
            if (m->placement) {
              // A placement with empty text adds nothing, which avoids a dangling "; " before the
              // closing bracket.
              if (std::string where = m->placement->text(); !where.empty()) mark += "; " + where;
            }
            mark += "]";
          }
          line(d, "fused kernel (" + fuse::summary(n.kernel).text() + ")" + note(e) + mark);
          // Inputs are numbered from 0, unlike sentences, arms and cases, which are numbered from
          // 1.
          for (std::size_t k = 0; k < n.inputs.size(); ++k) {
            line(d, "  in " + to_string(k) + ":");
            expr_lines(n.inputs[k], d + 2);
          }
          line(d, "  falls back to:");
          // The expression the kernel stands for is walked like any other node, so its children
          // show notes too if the run recorded some.
          if (n.orig) expr_lines(*n.orig, d + 2);
        } else if constexpr (std::is_same_v<T, ex::Elided>) {
          line(d, "the fusion pass rewrote the sentences below; it was:");
          // The old sentences are shown by their source text and not as trees. Their spans still
          // point into the program's source, and one that yields no text is passed over.
          for (const ir::Expr& s : n.orig) {
            const std::string text = source_of(program.source, s.span());
            if (!text.empty()) line(d, "  " + text);
          }
        } else if constexpr (std::is_same_v<T, ex::VerbDef>) {
          line(d, "verb definition " + n.name + " = " + spelling(n.verb) + "  [named at parse time; no runtime work]");
          verb_lines(n.verb, d + 1);
        } else {
          // Makes this last branch stand for ModDef alone: a new kind of expression without a
          // branch of its own fails to compile instead of being printed as a modifier definition.
          static_assert(std::is_same_v<T, ex::ModDef>);
          line(d, (n.conjunction ? "conjunction"s : "adverb"s) + " definition " + n.name + " = " + n.spelling +
                      "  [named at parse time; no runtime work]");
        }
      },
      e.node);
}

// Counterpart of expr_lines for control structures: a title line at d, then labelled blocks or
// expressions below it. It recurses through block and expr_lines, so nested structures indent by
// themselves. The assertion in the last branch again turns an unhandled kind into a compile error.
void Writer::control_lines(const ir::Control& c, std::size_t d) {
  namespace ctl = ir::ctl;
  std::visit(
      [&](const auto& n) {
        using T = std::decay_t<decltype(n)>;
        if constexpr (std::is_same_v<T, ctl::If>) {
          line(d, "if \u2014 " + to_string(n.arms.size()) + " arm(s)");
          for (std::size_t k = 0; k < n.arms.size(); ++k) {
            const std::string num = to_string(k + 1);
            // An arm can lack a test and then prints only its body. The number is shared, so "test
            // 2" and "body 2" belong to the same arm.
            if (n.arms[k].test) block(d, "test " + num, *n.arms[k].test);
            block(d, "body " + num, n.arms[k].body);
          }
          if (n.otherwise) block(d, "else", *n.otherwise);
        } else if constexpr (std::is_same_v<T, ctl::While>) {
          // Two independent flags give four titles: until picks the sense of the test, and
          // body_first says whether the body comes before it. The test block is printed first in
          // all four, so the title is what tells the order of running.
          const char* title = n.until ? (n.body_first ? "repeat until" : "until")
                                      : (n.body_first ? "while, body first" : "while");
          line(d, title);
          block(d, "test", n.test);
          block(d, "body", n.body);
        } else if constexpr (std::is_same_v<T, ctl::For>) {
          std::string names;
          // One name, say x, reads ", item in x, index in x_index". Several names mean the item is
          // split among them, with no index name mentioned. With no names the title stays "for
          // over items".
          if (n.names.size() == 1) {
            names = ", item in " + n.names[0] + ", index in " + n.names[0] + "_index";
          } else if (n.names.size() > 1) {
            names = ", item taken apart into " + join(n.names, " ");
          }
          line(d, "for over items" + names);
          line(d, "  source:");
          if (n.source) expr_lines(*n.source, d + 2);
          block(d, "body", n.body);
        } else if constexpr (std::is_same_v<T, ctl::Select>) {
          line(d, "select \u2014 " + to_string(n.cases.size()) + " case(s), matched with " + (n.member ? "e." : "-:"));
          line(d, "  subject:");
          if (n.subject) expr_lines(*n.subject, d + 2);
          for (std::size_t k = 0; k < n.cases.size(); ++k) {
            const ir::Branch& b = n.cases[k];
            const std::string num = to_string(k + 1);
            // A case without a test is the default and has no block to print, so its label is
            // written by hand with the indentation that block would give.
            if (!b.test)
              line(d, "  case " + num + " (default):");
            else
              block(d, "case " + num, *b.test);
            block(d, "body " + num + (b.fall_through ? " (falls through)" : ""), b.body);
          }
        } else if constexpr (std::is_same_v<T, ctl::Try>) {
          // All three blocks are printed even if empty, so a missing handler shows as a label with
          // nothing below it.
          line(d, "try");
          block(d, "body", n.body);
          block(d, "catch", n.catch_);
          block(d, "catcht", n.catcht);
        } else if constexpr (std::is_same_v<T, ctl::Return>) {
          line(d, "return");
        } else if constexpr (std::is_same_v<T, ctl::Break>) {
          line(d, "break");
        } else if constexpr (std::is_same_v<T, ctl::Continue>) {
          line(d, "continue");
        } else if constexpr (std::is_same_v<T, ctl::Throw>) {
          line(d, "throw");
        } else if constexpr (std::is_same_v<T, ctl::Branch>) {
          line(d, "branch \u2192");
          if (n.target) expr_lines(*n.target, d + 1);
        } else if constexpr (std::is_same_v<T, ctl::BranchBy>) {
          line(d, "branch \u2192 this many lines on, when the test holds");
          // The line count comes before the test, and neither has a label, so their order is what
          // tells them apart.
          if (n.by) expr_lines(*n.by, d + 1);
          if (n.test) expr_lines(*n.test, d + 1);
        } else if constexpr (std::is_same_v<T, ctl::Label>) {
          line(d, "label " + n.name);
        } else if constexpr (std::is_same_v<T, ctl::Goto>) {
          line(d, "goto " + n.name);
        } else if constexpr (std::is_same_v<T, ctl::Guard>) {
          line(d, "guard \u2014 the dfn's answer when it holds");
          block(d, "test", n.test);
          block(d, "body", n.body);
        } else {
          static_assert(std::is_same_v<T, ctl::Cond>);
          line(d, "conditional \u2192\u2192 \u2026 \u2190\u2192 \u2026 \u2190\u2190");
          block(d, "test", n.test);
          block(d, "body", n.body);
          block(d, "otherwise", n.otherwise);
        }
      },
      c.node);
}

// An operand is either a verb, explained in full, or an array, which gets a fixed phrase without
// its value.
void Writer::operand_lines(const verb::Operand& o, std::size_t d) {
  if (const verb::Verb* v = o.verb())
    verb_lines(*v, d);
  else
    line(d, "an array operand");
}

void Writer::explicit_lines(const ir::ExplicitDef& def, std::size_t d) {
  // The left argument is optional: with x and y this reads "x and y", and with no left name just
  // the right one.
  const std::string args = def.left ? *def.left + " and " + def.right : def.right;
  line(d, "arguments " + args + "; body of " + to_string(def.body.size()) + " sentence(s)");
  if (def.result) line(d, "result read from " + *def.result);
  if (!def.locals.empty()) line(d, "declared local: " + join(def.locals, ", "));
  // Body sentences are numbered from 1 within the definition, apart from the program's own
  // sentence numbers.
  for (std::size_t k = 0; k < def.body.size(); ++k) {
    line(d, "sentence " + to_string(k + 1) + ":");
    expr_lines(def.body[k], d + 1);
  }
}

// Explains a verb in two phases. The visit chooses the text for the verb's form and queues its
// parts as closures; then the verb's own line is written, and the queued parts run one level
// deeper. Calling verb_lines for a part straight from the visit would print that part above its
// owner.
void Writer::verb_lines(const verb::Verb& v, std::size_t d) {
  namespace form = verb::form;
  // Reads the flag and clears it in one step, so it holds for this verb alone. If it stayed set, a
  // bare reduce deeper down in an APL program would be named an insert where it is an outer
  // product.
  const bool inserting = std::exchange(insert_next, false);
  std::string text;
  // Parts follow the verb's own line, which is written first below.
  std::vector<std::function<void()>> parts;
  // Absent parts are skipped. The closure copies the reference p and the depth, since it runs
  // after this lambda has returned.
  auto part = [&](const verb::VerbRef& p) {
    if (p) parts.push_back([this, p, d] { verb_lines(*p, d + 1); });
  };
  // A part that holds the insert of a scan or inner product.
  auto insert_part = [&](const verb::VerbRef& p) {
    if (p)
      parts.push_back([this, p, d] {
        // Set when the part runs, right before the call that consumes it, and not when it is
        // queued. That way no other verb_lines call can come in between and take the flag.
        insert_next = true;
        verb_lines(*p, d + 1);
      });
  };
  // Queues the verbs in gerund order, so they are printed in the order the gerund holds them.
  auto gerund = [&](const verb::Gerund& g) {
    for (const verb::VerbRef& p : g) part(p);
  };
  std::visit(
      [&](const auto& c) {
        using T = std::decay_t<decltype(c)>;
        if constexpr (std::is_same_v<T, form::Prim>) {
          text = std::string(c.name) + " primitive" +
                 (c.monad.code == verb::MonadOp::ReadStream ? " (reads stdin)" : "");
        } else if constexpr (std::is_same_v<T, form::Constant>) {
          text = "the constant verb answering " + brief(c.noun);
        } else if constexpr (std::is_same_v<T, form::Rank>) {
          // The ranks in this text are those given to the modifier. The ones added at the end of
          // the line come from the finished verb.
          text = "rank \"" + ranks(c.ranks.r);
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Reduce>) {
          // APL writes the bare form only as the outer product; its scans and inner products
          // hold it as their insert.
          text = apl() && !inserting ? "outer product \u2218. (every item of x with every item of y)"
                                     : "reduce (insert between items)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::NWise>) {
          text = "reduce (insert between items); n-wise with a left argument";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Windowed>) {
          // Scan is the remaining case once prefixes and suffixes are ruled out. The three share
          // insert_part below, because a reduce held here is the insert and not an outer product.
          text = c.kind == verb::WindowKind::Prefix   ? "windowed over prefixes"
                 : c.kind == verb::WindowKind::Suffix ? "windowed over suffixes"
                                                      : "scan";
          insert_part(c.u);
        } else if constexpr (std::is_same_v<T, form::Commute>) {
          text = "commute (swap the arguments)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::PowerN>) {
          // One overload for each way a power can be counted. The visit below needs an overload
          // for every alternative, so a new one without wording does not compile.
          struct V {
            std::string operator()(const verb::Power::Times& t) const { return "power (" + to_string(t.n) + " times)"; }
            std::string operator()(const verb::Power::Converge&) const { return "power (to convergence)"; }
            std::string operator()(const verb::Power::Each& e) const {
              return "power (" + to_string(e.powers.size()) + " counts, framed)";
            }
            std::string operator()(const verb::Power::ConvergeTrace&) const {
              return "power (every result to convergence)";
            }
            std::string operator()(const verb::Power::Inverse& t) const {
              return "power (the inverse, " + to_string(t.n) + " times)";
            }
          };
          text = std::visit(V{}, c.power.v);
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Fork>) {
          text = "fork (f y) g (h y)";
          part(c.f), part(c.g), part(c.h);
        } else if constexpr (std::is_same_v<T, form::NounFork>) {
          text = "fork with the noun " + brief(c.n);
          part(c.g), part(c.h);
        } else if constexpr (std::is_same_v<T, form::Hook>) {
          text = "hook y f (g y)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::Atop>) {
          // Cap and plain atop both print f (g y). Only the wording keeps the capped fork
          // distinguishable from an atop.
          text = c.form == verb::AtopForm::Cap ? "capped fork f (g y)" : "atop f (g y)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::Compose>) {
          text = "compose (g x) f (g y)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::BondLeft>) {
          text = "bond, left argument " + brief(c.m);
          part(c.v);
        } else if constexpr (std::is_same_v<T, form::BondRight>) {
          text = "bond, right argument " + brief(c.n);
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Each>) {
          text = c.rule == verb::BoxRule::Always ? "each (open, apply, box again)" : "each (open, apply, enclose again)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::UnderRavel>) {
          text = "under ravel (flatten, apply, put the shape back)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Fit>) {
          text = "fit !." + verb::float_text(c.tolerance) + " (comparison tolerance)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Fill>) {
          text = "fit !." + c.fill.text() + " (the element a value runs out into)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Amend>) {
          text = "amend at " + to_string(c.m.count()) + " index(es)";
        } else if constexpr (std::is_same_v<T, form::Choose>) {
          text = "select between two arguments by a " + to_string(c.m.count()) + "-position mask";
        } else if constexpr (std::is_same_v<T, form::AmendVerb>) {
          text = "amend at the indices a verb computes";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::AmendGerund>) {
          text = "gerund amend } (the replacement, the indices, the array)";
          gerund(c.gerund);
        } else if constexpr (std::is_same_v<T, form::ShiftFill>) {
          text = "shift, filling with " + to_string(c.fill.count()) + " atom(s)";
        } else if constexpr (std::is_same_v<T, form::Memo>) {
          text = "memo M. (answers repeat from a cache)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Level>) {
          text = (c.spread ? "spread S:"s : "level L:"s) + " at boxing level " + to_string(c.levels.r[0]);
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Characteristics>) {
          text = "characteristics b. (answers about the verb)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Before>) {
          text = "before \u235B (the left argument is prepared)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::UserDerived>) {
          text = "a user-written operator with its operands";
          if (c.def) {
            // Which body applies can depend on the operands, so pick is given them, with null for
            // a missing right one. The body is explained only if pick yields a verb; the operands
            // are listed either way.
            if (auto body = c.def->pick(c.alpha, c.omega ? &*c.omega : nullptr); body && *body) {
              // The bare pointer outlives this block, as it is used when the parts run. The verb
              // must therefore be owned by something that lasts longer than the picked result.
              const verb::Verb* b = *body;
              parts.push_back([this, b, d] { verb_lines(*b, d + 1); });
            }
          }
          // Capturing c by reference is enough: it refers into v, and the parts run before
          // verb_lines returns.
          parts.push_back([this, &c, d] { operand_lines(c.alpha, d + 1); });
          if (c.omega) parts.push_back([this, &c, d] { operand_lines(*c.omega, d + 1); });
        } else if constexpr (std::is_same_v<T, form::KeyPairs>) {
          text = "key \u2338 (each key with what shares it)";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Key>) {
          text = "key / oblique";
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Cut>) {
          text = "cut ;." + to_string(c.code);
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::PowerV>) {
          text = "power, count from a verb";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::PowerUntil>) {
          text = "power, until a test holds";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::AlongAxis>) {
          // APL counts axes from the program's index origin, so the axis text needs it there. The
          // other spelling takes no origin.
          text = "along axis " + (apl() ? c.axis.apl_text(program.rules.index_origin) : c.axis.text());
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Explicit>) {
          // A form without a definition still gets its line, with an empty name and no body below
          // it.
          text = "explicit definition " + (c.def ? c.def->name : ""s);
          if (c.def) {
            // A bare pointer suffices because v keeps its hold on the definition while the queued
            // parts run.
            const ir::ExplicitDef* def = c.def.get();
            parts.push_back([this, def, d] { explicit_lines(*def, d + 1); });
          }
        } else if constexpr (std::is_same_v<T, form::SelfRef>) {
          text = "self-reference (the definition it stands in)";
        } else if constexpr (std::is_same_v<T, form::Named>) {
          // The name is not followed here. It is bound only on application, so the tree stops at
          // the name.
          text = "verb named " + c.name + ", resolved when it is applied";
        } else if constexpr (std::is_same_v<T, form::Ambivalent>) {
          text = "monad-dyad pair : (the monad first, then the dyad)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::WithObverse>) {
          text = "verb with a declared obverse :.";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::Agenda>) {
          text = "agenda @. over " + to_string(c.gerund.size()) + " verbs";
          gerund(c.gerund);
          part(c.v);
        } else if constexpr (std::is_same_v<T, form::Adverse>) {
          text = "adverse :: (the second verb answers a refusal)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::Hypergeometric>) {
          text = "hypergeometric H. (a series)";
        } else if constexpr (std::is_same_v<T, form::Fold>) {
          // The two flags choose the two marks after F and the matching words. With multiple false
          // and reverse true the text is "fold F.: (the last result, items taken from the back)".
          text = "fold F"s + (c.multiple ? ":" : ".") + (c.reverse ? ":" : ".") + " (" +
                 (c.multiple ? "every" : "the last") + " result" + (c.multiple ? "s" : "") + ", items taken from the " +
                 (c.reverse ? "back" : "front") + ")";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::Beside>) {
          text = "beside \u2218 (the right argument is prepared)";
          part(c.u), part(c.v);
        } else if constexpr (std::is_same_v<T, form::At>) {
          text = "at @ (" + c.left.name() + " where " + c.right.name() + ")";
          // Either side may be something other than a verb. Its name is already in the text, and
          // only a verb has more to explain below.
          if (const verb::Verb* l = c.left.verb()) parts.push_back([this, l, d] { verb_lines(*l, d + 1); });
          if (const verb::Verb* r = c.right.verb()) parts.push_back([this, r, d] { verb_lines(*r, d + 1); });
        } else if constexpr (std::is_same_v<T, form::Stencil>) {
          std::string sizes;
          for (std::size_t k = 0; k < c.sizes.size(); ++k) sizes += (k ? " " : "") + to_string(c.sizes[k]);
          text = "stencil \u233A over windows of " + sizes;
          part(c.u);
        } else if constexpr (std::is_same_v<T, form::Evoke>) {
          // Code 0 applies the verbs to the arguments; the other codes are described as insertion
          // between items.
          text = "evoke `:" + to_string(c.code) + " \u2014 " + to_string(c.gerund.size()) + " verbs " +
                 (c.code == 0 ? "applied to the arguments" : "inserted between items");
          gerund(c.gerund);
        } else if constexpr (std::is_same_v<T, form::Cycle>) {
          text = "gerund (" + to_string(c.gerund.size()) + " verbs, one per piece)";
          gerund(c.gerund);
        } else if constexpr (std::is_same_v<T, form::Deferred>) {
          // Either of the two members being set counts as reading the operands when the verb is
          // made. A missing record gives false, an empty spelling and no template below.
          const bool made = c.rec && (c.rec->when_made || c.rec->make);
          text = (c.rec ? c.rec->spelling : ""s) +
                 (made ? ", its operands read where the verb is made" : ", its operand read at each application");
          if (c.rec) {
            const verb::Verb* t = &c.rec->tmpl;
            parts.push_back([this, t, d] { verb_lines(*t, d + 1); });
          }
        } else if constexpr (std::is_same_v<T, form::BoundAxis>) {
          text = "an axis bound in the definition: " + brief(c.axis);
          part(c.u);
        } else {
          static_assert(std::is_same_v<T, form::InnerProduct>);
          text = apl() ? "inner product f.g (the matrix product for +.\u00D7)"
                       : "inner product (u . v; the matrix product for +/ . *)";
          // Only u is queued as an insert, since it does the reducing. The flag is used up by u,
          // so v is explained as an ordinary verb.
          insert_part(c.u), part(c.v);
        }
      },
      v.c);
  line(d, text + "  ranks " + ranks(v.ranks()));
  // Runs the queue in the order it was filled, with the verb's own line already in place. Closures
  // holding pointers or references into v are used up here, while v is still alive.
  for (auto& p : parts) p();
}

// ---- the document ---------------------------------------------------------------------------

std::string explain(const ir::Program& program, const std::optional<std::vector<Array>>& values,
                    const device::Device* device) {
  const std::size_t p = program.params.size();
  // Decides whether there is a run at all. Values must match the parameters in number: two
  // parameters and one value mean no run. Without values, a program that takes no parameters is
  // run on an empty list, and one that needs them is only described.
  std::optional<std::vector<Array>> run_with;
  if (values && values->size() == p)
    run_with = *values;
  else if (!values && p == 0)
    run_with.emplace();

  ir::TraceMap notes;
  std::optional<std::string> stop;
  if (run_with) {
    // The empty sink drops whatever the program prints, so that the explanation is the only
    // output. The run is real in other respects: it evaluates the program on the given device.
    auto [result, recorded] = program.trace(*run_with, [](std::string_view) {}, device);
    // Taken before the result is looked at, so a run that failed halfway still annotates the nodes
    // it reached.
    notes = std::move(recorded);
    if (!result) stop = result.error().render(program.source);
  }

  // The Writer keeps references to the program and to notes, so notes has to stay alive and in
  // place until the last line is written.
  Writer w{program, notes, {}};
  std::string& out = w.out;
  out += "source:\n";
  std::string_view src = program.source;
  // Cuts the source into lines by hand and indents them by two blanks. A final line end does not
  // give an extra empty line, because the remainder after it is empty and ends the loop.
  while (!src.empty()) {
    std::size_t lf = src.find('\n');
    std::string_view ln = src.substr(0, lf);
    // The carriage return is dropped only where a line feed follows it. One at the very end of the
    // source, with no line feed, is kept.
    if (lf != std::string_view::npos && !ln.empty() && ln.back() == '\r') ln.remove_suffix(1);
    out += "  ";
    out += ln;
    out += '\n';
    src = lf == std::string_view::npos ? std::string_view{} : src.substr(lf + 1);
  }
  if (p) {
    std::vector<std::string> names;
    for (const ir::ParamSpec& s : program.params) names.push_back(s.name);
    out += "parameters: " + join(names, ", ") + "\n";
  }
  if (auto inlined = fuse::inlined_names(program); !inlined.empty())
    out += "inlined into kernels: " + join(inlined, ", ") + " (elided; errors guarded by tally)\n";
  if (device) {
    // info() is asked only when there is a backend. No backend and a backend that gives no
    // information both end up as "device: cpu" below.
    std::optional<device::DeviceInfo> info = device->backend ? device->info() : std::nullopt;
    if (info)
      out += "device: " + info->name + " (" + info->backend + ", " + info->kind + "), computing in " +
             precision_text(device->precision) + "\n";
    else
      out += "device: cpu\n";
  }
  if (!run_with) out += "values: none supplied \u2014 structure only\n";
  for (std::size_t k = 0; k < program.statements.size(); ++k) {
    const ir::Expr& s = program.statements[k];
    out += "\nsentence " + to_string(k + 1);
    if (std::string text = source_of(program.source, s.span()); !text.empty()) out += "  |  " + text;
    // On a device only a fused kernel leaves the CPU; say so for the lines without one.
    if (device && device->backend && computes(s) && !has_fused(s))
      out += "  [device: cpu (only a fused kernel runs on the device, and this line has none)]";
    out += '\n';
    // Depth 1 puts the tree one level below the sentence heading, which stands at the margin.
    w.expr_lines(s, 1);
  }
  if (stop) {
    out += "\nthe run stopped here:\n" + *stop;
    // The rendered error may or may not end with a line end. This makes the text finish with
    // exactly one added where it was lacking.
    if (out.back() != '\n') out += '\n';
  }
  // out is a reference to the Writer's member, so a plain return would copy the string. The move
  // hands it over, which is fine as w is not used again.
  return std::move(out);
}

}  // namespace vorn::explain

namespace vorn::ir {

// With a null device the text has neither the device line nor the remarks about lines that stay on
// the CPU.
std::string Program::explain(const std::optional<std::vector<Array>>& values) const {
  return vorn::explain::explain(*this, values, nullptr);
}

std::string Program::explain_on(const device::Device& device, const std::optional<std::vector<Array>>& values) const {
  return vorn::explain::explain(*this, values, &device);
}

// Runs the program through exec while recording notes, and returns the value or the error together
// with them. The optional inside the result is separate from failure: a successful run may have no
// value to give.
std::pair<Result<std::optional<Array>>, TraceMap> Program::trace(const std::vector<Array>& values, const OutSink& out,
                                                                 const device::Device* device) const {
  TraceMap notes;
  auto r = exec(values, out, nullptr, device, &notes);
  // The notes go back along with the error too. explain relies on this to annotate the part of the
  // program that ran before the stop.
  if (!r) return {std::unexpected(std::move(r.error())), std::move(notes)};
  return {std::move(r->value), std::move(notes)};
}

}  // namespace vorn::ir
