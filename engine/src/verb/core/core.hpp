#pragma once
// The verb value: every primitive, derived, named and user-defined verb at run time. Sub-verbs
// are immutable once built, so a verb holds them by shared reference: copying a verb is cheap
// and no copy can observe another.
#include <array>
#include <complex>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/here.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "rules/rules.hpp"
#include "verb/core/codes.hpp"
#include "verb/core/fill.hpp"
#include "verb/core/window_plan.hpp"

namespace vorn::ir {
struct Expr;
struct ExplicitDef;
}  // namespace vorn::ir

namespace vorn::verb {

struct Verb;
struct Ctx;
struct Deferred;
struct OpDef;
struct MemoCache;  // the answer cache of u M., shared by every copy of the verb

using VerbRef = std::shared_ptr<const Verb>;
using Gerund = std::vector<VerbRef>;
using Cx = std::complex<double>;

VerbRef box(Verb v);

enum class WindowKind : std::uint8_t { Prefix, Suffix, Scan };
enum class AtopForm : std::uint8_t { At, Cap };

// The noun power of u^:n.
struct Power {
  struct Times {
    std::uint64_t n;
  };
  struct Converge {};
  struct Each {
    std::vector<std::int64_t> powers;
  };
  struct ConvergeTrace {};
  struct Inverse {
    std::uint64_t n;
  };
  std::variant<Times, Converge, Each, ConvergeTrace, Inverse> v;
};

// The axis of APL f[k]: a new axis between k and k+1 (k.5), or a list of axes.
struct AxisSpec {
  struct Between {
    std::uint64_t k;
  };
  struct Axes {
    std::vector<std::uint64_t> axes;
  };
  std::variant<Between, Axes> v;

  std::string text() const;
  // As APL writes it: axes counted from the index origin, a high minus.
  std::string apl_text(std::int64_t origin) const;
};

// An operand of a user-defined operator or of APL @: a verb or a noun.
struct Operand {
  std::variant<VerbRef, std::shared_ptr<const Array>> v;  // Func, Value

  static Operand func(Verb f);
  static Operand value(Array a);
  bool is_func() const { return v.index() == 0; }
  const Verb* verb() const;
  const Array* noun() const;
  // "n" for a noun, the verb's text for a verb.
  std::string name() const;
};

// The cases of a verb, in declared order; the variant index is the case number.
namespace form {
using Prim = verb::Prim;
struct Constant { Array noun; };
struct Rank { VerbRef u; Ranks ranks; };
// `outer`: APL's u-outer-product, which has only the dyadic table.
struct Reduce { VerbRef u; bool outer = false; };
struct NWise { VerbRef u; };
// `plan`: what the operand reads of each window, seen once here.
struct Windowed { VerbRef u; WindowKind kind; WindowPlan plan = window_plan(u); };
struct Commute { VerbRef u; };
struct PowerN { VerbRef u; Power power; };
struct Fork { VerbRef f, g, h; };
struct NounFork { Array n; VerbRef g, h; };
struct Hook { VerbRef u, v; };
struct Atop { VerbRef u, v; AtopForm form; };
struct Compose { VerbRef u, v; };
struct BondLeft { Array m; VerbRef v; };
struct BondRight { VerbRef u; Array n; };
struct Each { VerbRef u; BoxRule rule; };
struct UnderRavel { VerbRef u; };
struct Fit { VerbRef u; double tolerance; };
struct Fill { VerbRef u; FillAtom fill; };
struct Amend { Array m; };
struct Choose { Array m; };
struct AmendVerb { VerbRef u; };
struct AmendGerund { Gerund gerund; };
struct ShiftFill { Array fill; };
struct Memo { VerbRef u; std::shared_ptr<MemoCache> cache; };
struct Level { VerbRef u; Ranks levels; bool spread; };
struct Characteristics { VerbRef u; };
struct Before { VerbRef u, v; };
struct UserDerived { std::shared_ptr<const OpDef> def; Operand alpha; std::optional<Operand> omega; };
struct KeyPairs { VerbRef u; };
struct Key { VerbRef u; };
struct Cut { VerbRef u; std::int64_t code; };
struct PowerV { VerbRef u, v; };
struct PowerUntil { VerbRef u, v; };
struct AlongAxis { VerbRef u; AxisSpec axis; };
struct Explicit { std::shared_ptr<const ir::ExplicitDef> def; };
// The definition `$:` calls: the one whose text holds it (by its id), or the running one.
struct SelfRef {
  static constexpr std::uint64_t RUNNING = ~std::uint64_t{0};
  // Written outside every definition: applying it fails.
  static constexpr std::uint64_t OUTSIDE = 0;
  // As read, before the sentence holding it is parsed: where it stands is not yet known.
  static constexpr std::uint64_t UNREAD = RUNNING - 1;
  std::uint64_t def = RUNNING;
};
// A name looked up when applied; `niladic` marks an APL function called with no argument.
struct Named {
  std::string name;
  bool niladic = false;
};
struct Ambivalent { VerbRef u, v; };
struct WithObverse { VerbRef u, v; };
struct Agenda { Gerund gerund; VerbRef v; };
struct Adverse { VerbRef u, v; };
struct Hypergeometric { std::vector<Cx> num, den; };
struct Fold { VerbRef u, v; bool multiple, reverse; };
struct Beside { VerbRef u, v; };
struct At { Operand left, right; };
struct Stencil { VerbRef u; std::vector<std::int64_t> sizes; };
struct Evoke { Gerund gerund; std::int64_t code; };
struct Cycle { Gerund gerund; };
struct Deferred { std::shared_ptr<const verb::Deferred> rec; };
struct BoundAxis { VerbRef u; Array axis; };
struct InnerProduct { VerbRef u, v; bool apl; };
}  // namespace form

struct Verb {
  using Case = std::variant<
      form::Prim, form::Constant, form::Rank, form::Reduce, form::NWise, form::Windowed, form::Commute,
      form::PowerN, form::Fork, form::NounFork, form::Hook, form::Atop, form::Compose, form::BondLeft,
      form::BondRight, form::Each, form::UnderRavel, form::Fit, form::Fill, form::Amend, form::Choose,
      form::AmendVerb, form::AmendGerund, form::ShiftFill, form::Memo, form::Level, form::Characteristics,
      form::Before, form::UserDerived, form::KeyPairs, form::Key, form::Cut, form::PowerV, form::PowerUntil,
      form::AlongAxis, form::Explicit, form::SelfRef, form::Named, form::Ambivalent, form::WithObverse,
      form::Agenda, form::Adverse, form::Hypergeometric, form::Fold, form::Beside, form::At, form::Stencil,
      form::Evoke, form::Cycle, form::Deferred, form::BoundAxis, form::InnerProduct>;
  static constexpr int CASES = 52;

  Case c;
  // 1 plus the depth of the deepest verb inside; bounded, so that walks over verbs (spelling,
  // purity, representations, freeing) may recurse.
  std::uint32_t depth = 1;
  // ATOM_MONAD, ATOM_DYAD (verb/core/atom.hpp): the valences whose application to plain atoms
  // may take the atom steps.
  std::uint8_t atoms = 0;

  template <class C>
    requires std::is_constructible_v<Case, C&&>
  Verb(C&& x) : c(std::forward<C>(x)), depth(depth_below(*this)), atoms(atom_marks(*this)) {}

  std::size_t index() const { return c.index(); }
  template <class T>
  const T* as() const {
    return std::get_if<T>(&c);
  }
  // The primitive record when this is a primitive.
  const Prim* prim() const { return as<Prim>(); }

  // Monadic, left and right ranks.
  RankTriple ranks() const;
  // Applying the verb can have no effect beyond its result.
  bool is_pure() const;
  // The result can depend on the comparison tolerance.
  bool uses_tolerance() const;
  // The verb spelled back as source-like text.
  std::string name() const;
  // The case name.
  const char* case_name() const;
  // The depth of a verb from those of the verbs it holds; throws limits::TooDeep past
  // DEPTH_MAX, as a verb cannot fail to be built.
  static std::uint32_t depth_below(const Verb& v);
  static constexpr std::uint32_t DEPTH_MAX = 400;
  // The atom marks of a verb from its case and the marks of the verbs it holds.
  static std::uint8_t atom_marks(const Verb& v);

  // The only ways to apply a verb: count the nesting, densify, then switch over the case.
  Result<Array> monad(const Array& y, Ctx& ctx, Span span) const;
  Result<Array> dyad(const Array& x, const Array& y, Ctx& ctx, Span span) const;
  // The same on the counters of the running thread, which the caller has already found: the
  // core's forms apply their verbs on the thread that applies the form, so they hand them on
  // instead of finding them again (a call into the dynamic linker each time).
  Result<Array> monad(const Array& y, Ctx& ctx, Span span, limits::Here& here) const;
  Result<Array> dyad(const Array& x, const Array& y, Ctx& ctx, Span span, limits::Here& here) const;
  // Applied by an application running on this thread that has already checked the stack and
  // taken a level (a cell of a ranked primitive): a primitive on a dense row-major argument goes
  // straight to its cases, counting towards the stop check; any other verb takes the whole entry.
  Result<Array> monad_within(const Array& y, Ctx& ctx, Span span, limits::Here& here) const;
  // The case switches; they expect dense row-major arguments and do not count nesting.
  Result<Array> monad_rows(const Array& y, Ctx& ctx, Span span, limits::Here& here = limits::here()) const;
  Result<Array> dyad_rows(const Array& x, const Array& y, Ctx& ctx, Span span,
                          limits::Here& here = limits::here()) const;
};

// The verb that takes piece i: a gerund's verbs in turn, any other verb itself.
const Verb& in_turn(const Verb& u, std::uint64_t i);

// The insert u/ when v is one with a monadic meaning (APL's outer product has none).
inline const form::Reduce* monadic_insert(const Verb& v) {
  const auto* r = v.as<form::Reduce>();
  return r && !r->outer ? r : nullptr;
}

// A verb completed from an operand known only when the program runs: read where the verb is made
// (`when_made`, `make`), or at every application (a verb chosen by locale, a name read late).
struct Deferred {
  using Build = std::function<Result<Verb>(const Verb& tmpl, const Array& value, Span span,
                                           const rules::Rules& rules)>;
  std::shared_ptr<const ir::Expr> operand;
  Verb tmpl{Prim{}};
  Build build;
  std::string spelling;
  // For a locative whose locale comes from a variable: the verb per locale.
  std::map<std::string, Verb> choices;
  // For a verb derived by a modifier read by name: the verb it derives in the running program.
  std::function<Result<Verb>(Ctx& ctx, Span span)> late{};
  // The operand is a noun, read once by the sentence that makes the verb (see verb/core/make.hpp).
  bool when_made = false;
  // A verb derived from operands that are themselves made there: derived then, from them.
  std::function<Result<Verb>(Ctx& ctx, Span span)> make{};
};

// A user-defined operator: one reading per combination of operand kinds, or why there is none.
struct OpDef {
  std::array<std::variant<std::string, Verb>, 4> readings;

  // Entry (alpha is a noun) + 2 * (omega is present and a noun).
  Result<const Verb*> pick(const Operand& alpha, const Operand* omega) const;
};

// The per-thread count of nested applications. An application node of the program holds its
// level while its arguments are evaluated and hands it on to the verb it applies (`prepaid`), so a
// statement of 400 nested applications runs, as the compile-time check lets it.
inline constexpr std::uint64_t NESTING_LIMIT = 400;
// Other nodes (assignments, printing, control) count apart, only so that no chain of them can
// exhaust the thread's stack.
inline constexpr std::uint64_t DEPTH_LIMIT = 4000;

// One level of nesting, held for the life of an evaluation or application; it always unwinds.
class NestingGuard {
 public:
  NestingGuard() = default;
  NestingGuard(const NestingGuard&) = delete;
  NestingGuard& operator=(const NestingGuard&) = delete;
  ~NestingGuard() {
    if (held_) --held_->nesting;  // held levels unwind in order, so it is at least 1
  }
  // Takes a level, or the limit error at the span.
  Result<void> enter(std::optional<Span> span) { return enter(limits::here(), span); }
  // The same, given this thread's counters. Inline: every application node takes one. A span that
  // is sure to be there (a `Span`) becomes an optional only for the error.
  template <class S = std::optional<Span>>
  [[gnu::always_inline]] Result<void> enter(limits::Here& here, const S& span) {
    if (held_ || full(here)) [[unlikely]]
      return refuse(held_ != nullptr, span);
    ++here.nesting;
    held_ = &here;
    return {};
  }
  // Whether a further level may be taken, else the limit error at the span: asked before a
  // NestingLevel is made.
  template <class S = std::optional<Span>>
  [[gnu::always_inline]] static Result<void> room(limits::Here& here, const S& span) {
    if (full(here)) [[unlikely]]
      return refuse(false, span);
    return {};
  }
  // Takes the level an application node has already paid for, if it has; else as `enter`.
  // Always inline: every application of a verb takes one, and a call of its own cost each
  // application as much as the checks themselves.
  template <class S = std::optional<Span>>
  [[gnu::always_inline]] Result<void> enter_application(limits::Here& here, const S& span) {
    const bool prepaid = std::exchange(here.prepaid, false);  // the applying node holds this level
    if (limits::stack_low(here)) [[unlikely]]
      return stack_refused(span);
    limits::poll(here);  // every application counts towards the next look at the caller's stop check
    if (prepaid) return {};
    return enter(here, span);
  }

 private:
  limits::Here* held_ = nullptr;  // the counters of the thread that holds the level
  static bool full(const limits::Here& here) { return here.nesting + 1 > NESTING_LIMIT; }
  // The error of an enter that cannot take its level (`twice`: the guard holds one already).
  // Static: a guard whose address is taken by no call stays in registers, and unwinds with no
  // load of what it holds.
  [[gnu::cold]] static Result<void> refuse(bool twice, std::optional<Span> span);
  // The error of an application met with too little stack left.
  [[gnu::cold]] static Result<void> stack_refused(std::optional<Span> span);
};

// A level an application node takes once NestingGuard::room found it free, given back when the
// node ends: made only when taken, so it unwinds with nothing to ask.
class NestingLevel {
 public:
  explicit NestingLevel(limits::Here& here) : here_(here) { ++here.nesting; }
  NestingLevel(const NestingLevel&) = delete;
  NestingLevel& operator=(const NestingLevel&) = delete;
  ~NestingLevel() { --here_.nesting; }

 private:
  limits::Here& here_;
};

// One level of the node-depth bound.
class DepthGuard {
 public:
  DepthGuard() = default;
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  ~DepthGuard() {
    if (held_) --held_->depth;
  }
  Result<void> enter(std::optional<Span> span) { return enter(limits::here(), span); }
  // Inline: every node takes one.
  template <class S = std::optional<Span>>
  [[gnu::always_inline]] Result<void> enter(limits::Here& here, const S& span) {
    if (held_ || here.depth + 1 > DEPTH_LIMIT) [[unlikely]]
      return refuse(held_ != nullptr, span);
    ++here.depth;
    held_ = &here;
    return {};
  }

 private:
  limits::Here* held_ = nullptr;
  [[gnu::cold]] static Result<void> refuse(bool twice, std::optional<Span> span);
};

// The diagnostic dump of a verb: case names and field names.
std::string dump(const Verb& v);

}  // namespace vorn::verb
