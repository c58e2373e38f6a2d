// The words and debug forms of fused kernels.
#include <array>
#include <charconv>

#include "fuse/run.hpp"

namespace vorn::fuse {

namespace {

// Indexed by the numeric value of ScalarMonad, so order and length must follow that enum. Two
// codes share the spelling `-.`, so a code cannot be recovered from its spelling.
constexpr std::array<const char*, 21> MONAD_SPELLING = {"+",  "-",  "*",  "%",  "%:", "^",  "|",
                                                        "<.", ">.", "-.", "-.", ">:", "<:", "+:",
                                                        "-:", "*:", "^.", "o.", "!",  "j.", "r."};
// Follows the order of ScalarDyad in the same way; here `%` stands for two codes.
constexpr std::array<const char*, 23> DYAD_SPELLING = {"+",  "-",  "*",  "%",  "%",  "<.", ">.", "^",
                                                       "|",  "=",  "~:", "<",  "<:", ">",  ">:", "*.",
                                                       "+.", "^.", "%:", "o.", "!",  "j.", "r."};

std::string opt(const std::optional<std::uint64_t>& v) {
  return v ? "Some(" + std::to_string(*v) + ")" : "None";
}

template <class T, class F>
std::string list(const std::vector<T>& xs, F&& f) {
  std::string s = "[";
  for (std::size_t k = 0; k < xs.size(); ++k) s += (k ? ", " : "") + f(xs[k]);
  return s + "]";
}

// to_chars writes the shortest text that reads back as the same value. A whole number such as 1
// becomes `1.0` so that it still looks like a float, while 0.5, 1e-13, inf and nan already contain
// one of the searched characters and stay as they are.
std::string float_text(double d) {
  std::array<char, 64> buf{};
  auto r = std::to_chars(buf.data(), buf.data() + buf.size(), d);
  std::string s(buf.data(), r.ptr);
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

// A code beyond the table gives "?" and the table is not read. The cast to unsigned puts a
// negative value through the same check.
const char* dyad_name(ScalarDyad d) {
  const unsigned k = static_cast<unsigned>(d);
  return k < DYAD_SPELLING.size() ? DYAD_SPELLING[k] : "?";
}

const char* monad_name(ScalarMonad m) {
  const unsigned k = static_cast<unsigned>(m);
  return k < MONAD_SPELLING.size() ? MONAD_SPELLING[k] : "?";
}

// With no placement the text is empty, and a gpu placement without a rule drops the parentheses.
std::string Placement::text() const {
  struct V {
    std::string operator()(const None&) const { return ""; }
    std::string operator()(const Gpu& g) const { return g.rule.empty() ? "device: gpu" : "device: gpu (" + g.rule + ")"; }
    std::string operator()(const Cpu& c) const { return "device: cpu (" + c.reason + ")"; }
  };
  return std::visit(V{}, where);
}

// The tag decides how to read the other fields: op is a ScalarMonad for Monad and a ScalarDyad for
// Dyad, Window and Scan, while Load, Store, Let and Window use arg. Names come from
// verb::code_name, unlike summary, which uses the spelling tables above. A tag outside the listed
// cases falls through to "?".
std::string debug(const Instr& i) {
  switch (i.tag) {
    case Instr::Load: return "Load(" + std::to_string(i.arg) + ")";
    case Instr::Monad: return std::string("Monad(") + verb::code_name(static_cast<ScalarMonad>(i.op)) + ")";
    case Instr::Dyad: return std::string("Dyad(") + verb::code_name(static_cast<ScalarDyad>(i.op)) + ")";
    case Instr::Store: return "Store(" + std::to_string(i.arg) + ")";
    case Instr::Let: return "Let(" + std::to_string(i.arg) + ")";
    case Instr::Window:
      return std::string("Window(") + verb::code_name(static_cast<ScalarDyad>(i.op)) + ", " + std::to_string(i.arg) +
             ")";
    case Instr::Scan: return std::string("Scan(") + verb::code_name(static_cast<ScalarDyad>(i.op)) + ")";
  }
  return "?";
}

std::string debug(const Yield& y) {
  switch (y.kind) {
    case Yield::Values: return "Values";
    case Yield::Tally: return "Tally";
    case Yield::Reduce: return std::string("Reduce(") + verb::code_name(y.op) + ")";
  }
  return "?";
}

// A plan with window 3 and no scan reads `Plan { window: Some(3), scan: false }`.
std::string debug(const Plan& p) {
  return "Plan { window: " + opt(p.window) + ", scan: " + (p.scan ? "true" : "false") + " }";
}

std::string debug(Dom d) { return d == Dom::Result ? "Result" : "Wide"; }

std::string debug(const rules::Tol& t) {
  return "Tol { ct: " + float_text(t.ct) + ", by_smaller: " + (t.by_smaller ? "true" : "false") +
         ", floor_rule: " + (t.floor_rule == 0 ? "Shift" : "Scaled") + " }";
}

// Writes the whole kernel on one line by combining the other debug forms. A dom may be missing and
// then prints as None, whereas each let dom has a value.
std::string debug(const FusedKernel& k) {
  auto num = [](std::uint64_t v) { return std::to_string(v); };
  return "FusedKernel { code: " + list(k.code, [](const Instr& i) { return debug(i); }) +
         ", slots: " + num(k.slots) + ", yields: " + debug(k.yields) + ", leaves: " + list(k.leaves, num) +
         ", doms: " +
         list(k.doms, [](const std::optional<Dom>& d) { return d ? "Some(" + debug(*d) + ")" : std::string("None"); }) +
         ", let_doms: " + list(k.let_doms, [](Dom d) { return debug(d); }) + ", plan: " + debug(k.plan) +
         ", window: " + opt(k.window) + ", scans: " + num(k.scans) + ", tol: " + debug(k.tol) + " }";
}

// Gathers the operations in code order, written as J spells them: a window of 3 over `+` becomes
// `3 +/\`. Loads and Lets add nothing, and each Store counts as one let slot. The final reduction
// is kept apart from ops, so a kernel that multiplies and then sums has an op_count of 1, with `*`
// in ops and `+` in reduce.
Summary summary(const FusedKernel& k) {
  Summary s;
  s.window = k.window;
  for (const Instr& i : k.code) {
    switch (i.tag) {
      case Instr::Monad: s.ops.push_back(monad_name(static_cast<ScalarMonad>(i.op))); break;
      case Instr::Dyad: s.ops.push_back(dyad_name(static_cast<ScalarDyad>(i.op))); break;
      case Instr::Window:
        s.ops.push_back(std::to_string(i.arg) + " " + dyad_name(static_cast<ScalarDyad>(i.op)) + "/\\");
        break;
      case Instr::Scan: s.ops.push_back(std::string(dyad_name(static_cast<ScalarDyad>(i.op))) + "/\\"); break;
      case Instr::Store: ++s.lets; break;
      default: break;
    }
  }
  s.op_count = s.ops.size();
  if (k.yields.kind == Yield::Reduce) s.reduce = dyad_name(k.yields.op);
  s.tally = k.yields.kind == Yield::Tally;
  s.scans = k.scans;
  return s;
}

// Joins the parts with semicolons and leaves out those that are absent or zero, while the op count
// and block size are always written. One multiplication under a sum starts `1 op: *; +/ absorbed`
// and ends with the block size, which summary() does not set itself.
std::string Summary::text() const {
  auto plural = [](std::uint64_t n) { return n == 1 ? "" : "s"; };
  std::string t = std::to_string(op_count) + " op" + plural(op_count);
  if (!ops.empty()) {
    t += ": ";
    for (std::size_t k = 0; k < ops.size(); ++k) t += (k ? " " : "") + ops[k];
  }
  if (reduce) t += "; " + *reduce + "/ absorbed";
  if (tally) t += "; tally only";
  if (lets != 0) t += "; " + std::to_string(lets) + " let slot" + plural(lets);
  if (window) t += "; window " + std::to_string(*window);
  if (scans != 0) t += "; " + std::to_string(scans) + " running fold" + plural(scans);
  t += "; block " + std::to_string(block);
  return t;
}

}  // namespace vorn::fuse
