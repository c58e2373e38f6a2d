#include "ir/explicit.hpp"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "ir/guarded.hpp"
#include "ir/plain.hpp"
#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::ir {

namespace {

using verb::Ctx;

// The frame a call pushed and the locale it left; popped and restored on every way out.
class Entered {
 public:
  explicit Entered(verb::Env& env) : env_(env), erased_(env.locales_erased) {}
  Entered(const Entered&) = delete;
  Entered& operator=(const Entered&) = delete;
  ~Entered() { leave(); }

  // Pops the frame, whose storage a later call reuses, and the definition, and makes the
  // locale the call was entered in current again.
  void leave() {
    if (done_) return;
    done_ = true;
    env_.leave_frame(erased_);
  }

 private:
  verb::Env& env_;
  std::uint64_t erased_;
  bool done_ = false;
};

// The functions and operators a call's body names as its own, held as they were when the call
// started and put back when it ends, so that the caller's of those names are its own again.
class LocalVerbs {
 public:
  [[gnu::noinline, gnu::cold]] LocalVerbs(verb::Env& env, const std::vector<std::string>& names) : env_(env) {
    for (const std::string& n : names) {
      Saved& s = saved_.emplace_back();
      s.name = n;
      if (const auto it = env.verbs.find(n); it != env.verbs.end()) s.verb = it->second;
      if (const auto it = env.mod_kinds.find(n); it != env.mod_kinds.end()) s.kind = it->second;
      if (const auto it = env.mod_reps.find(n); it != env.mod_reps.end()) s.rep = it->second;
    }
  }
  LocalVerbs(const LocalVerbs&) = delete;
  LocalVerbs& operator=(const LocalVerbs&) = delete;
  [[gnu::noinline, gnu::cold]] ~LocalVerbs() {
    for (Saved& s : saved_) {
      if (s.verb) env_.verbs.insert_or_assign(s.name, std::move(*s.verb));
      else if (env_.verbs.contains(s.name)) env_.verbs.erase(s.name);
      if (s.kind) env_.mod_kinds.insert_or_assign(s.name, *s.kind);
      else env_.mod_kinds.erase(s.name);
      if (s.rep) env_.mod_reps.insert_or_assign(s.name, std::move(s.rep));
      else env_.mod_reps.erase(s.name);
    }
  }

 private:
  struct Saved {
    std::string name;
    std::optional<verb::Verb> verb;
    std::optional<std::uint8_t> kind;
    std::shared_ptr<const gerund::Ar> rep;
  };
  verb::Env& env_;
  std::vector<Saved> saved_;
};

// Whether two locale names are one. Names are short and this is asked on every call: a name of
// four to eight bytes is compared as two words that may overlap.
inline bool same_locale(const std::string& a, const std::string& b) {
  const std::size_t n = a.size();
  if (n != b.size()) return false;
  if (n < 4 || n > 8) return std::memcmp(a.data(), b.data(), n) == 0;
  std::uint32_t a0, b0, a1, b1;
  std::memcpy(&a0, a.data(), 4);
  std::memcpy(&b0, b.data(), 4);
  std::memcpy(&a1, a.data() + n - 4, 4);
  std::memcpy(&b1, b.data() + n - 4, 4);
  return a0 == b0 && a1 == b1;
}

// The parts of a call's entry most definitions have none of, out of line so that the usual
// call keeps its values in registers: the axis of the application, which the call alone has
// (the body's applications have none), bound before the arguments.
[[gnu::noinline, gnu::cold]] void bind_axis(const ExplicitDef& d, verb::Frame& table, Ctx& ctx) {
  if (d.axis) table.set(*d.axis, std::move(*ctx.axis));
  ctx.axis.reset();
}

// The labels, bound after the arguments.
[[gnu::noinline]] void bind_labels(const ExplicitDef& d, verb::Frame& table) {
  for (const auto& [label, line] : d.labels) table.set(label, Array::scalar_i64(std::int64_t(line)));
}

// The answer of a body that kept no value, or of a definition with a result name, whose value is
// taken from the call's own frame (the top one again); true when it is missing.
[[gnu::noinline]] bool settle(const ExplicitDef& d, verb::Env& env, bool kept_value, Result<Array>& out,
                              const Span& span) {
  if (d.result) {
    if (Array* r = env.frames.empty() ? nullptr : env.frames.back().find(*d.result)) {
      out = std::move(*r);
      return false;
    }
    out = std::unexpected(make_error(ErrorKind::Value, d.name + " did not set its result " + *d.result, span));
    return true;
  }
  if (kept_value) return false;
  if (d.empty) {
    out = *d.empty;
    return false;
  }
  out = std::unexpected(make_error(ErrorKind::Value, d.name + " produced no result", span));
  return true;
}

// The call after its checks: the frame entered, the body run by the block runner, the answer
// settled from what it kept. Every way out returns `out` itself.
// `bind_right(frame, k)` binds the right argument in the call's frame, k being its slot there
// (or NO_SLOT).
// `here`: the running thread's counters, or null to find them when asked.
// Inline in each of its two callers, one instance each: one frame a call.
template <class BindRight>
[[gnu::always_inline]] inline Result<Array> run_call(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const BindRight& bind_right,
                       Ctx& ctx, const Span& span, limits::Here* here) {
  const ExplicitDef& d = *def;
  limits::Here& counters = here ? *here : limits::here();
  // Starts as an error of no content, every member given: a value-initialised one is zeroed whole
  // first.
  Result<Array> out{std::unexpect, ErrorKind::Internal, std::string(), std::nullopt, std::vector<std::string>()};
  // `def` may lie where a later definition of the name, or the stack of running definitions,
  // frees or moves it: it is read only until the frame, which holds its own copy, is pushed.
  verb::Env& env = ctx.env;
  // The frame is made where it stays, on storage an ended call left.
  const std::uint32_t right = d.right_slot;
  auto pushed = env.push_frame(&d.slots, def, span, right);
  if (!pushed) {
    ctx.axis.reset();
    out = std::unexpected(std::move(pushed.error()));
    return out;
  }
  Entered entered(env);
  verb::Frame& table = **pushed;
  if (ctx.axis) [[unlikely]]
    bind_axis(d, table, ctx);
  bind_right(table, right);
  // An atom argument the frame holds at the end stays there for the next call.
  table.keep_atom(right);
  if (x && d.left) {
    if (d.left_slot != verb::NO_SLOT) table.bind_slot(d.left_slot, *x);
    else table.bind(*d.left, *x);
  }
  if (!d.labels.empty()) [[unlikely]]
    bind_labels(d, table);
  // A locale that was current is there still unless some locale has been erased since.
  if (d.home && (!same_locale(env.current, *d.home) || env.locales_erased != 0)) env.set_current_locale(*d.home);

  std::optional<LocalVerbs> own;
  if (!d.local_verbs.empty()) [[unlikely]]
    own.emplace(env, d.local_verbs);
  // The body, by the one block runner; what it keeps is the call's value.
  // Lifting over whole arrays, a guarded body splits the items among its guards.
  const BodyEnd body = ctx.lifting && d.guarded ? run_guarded(d, table, x != nullptr, ctx, counters, out)
                                                : run_definition(d.body, ctx, counters, out);
  const bool failed = body == BodyEnd::Failed;
  const bool kept_value = body == BodyEnd::Value;
  // What the call answers is settled before it ends: once the name is defined again, ending the
  // call may free the definition.
  const bool plain = kept_value && !d.result;
  const bool missing = !failed && !plain && settle(d, env, kept_value, out, span);
  own.reset();
  entered.leave();
  ctx.empty_branch = false;
  if (failed) return out;
  // A call that answers other than by its body's kept value answers loudly.
  if (missing || !plain) ctx.quiet = 0;
  return out;
}

// The checks of a call before it runs: its error, or nothing.
std::optional<Error> refused(const ExplicitDef& d, bool dyad, Span span) {
  if (d.body.empty() && !d.result) {
    return make_error(ErrorKind::Domain, d.name + " has an empty body: it defines neither a monad nor a dyad", span);
  }
  if (dyad && !d.left && !d.spare_left) return make_error(ErrorKind::Domain, d.name + " has no dyadic definition", span);
  if (!dyad && d.dyad_only) {
    return make_error(ErrorKind::Domain,
                      d.name + " has no monadic definition: it names " + (d.left ? *d.left : std::string("a left argument")),
                      span);
  }
  return std::nullopt;
}


}  // namespace

Result<Array> call_explicit(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const Array& y, Ctx& ctx,
                            Span span) {
  const ExplicitDef& d = *def;
  if (d.body.empty() || d.dyad_only || (x && !d.left))
    if (auto e = refused(d, x != nullptr, span)) return std::unexpected(std::move(*e));
  // A plain atom, an item of each most often, is written into the frame as an atom argument is:
  // the block an ended call left there takes it, where a copy of the array made one.
  if (verb::Atom a; d.right_slot != verb::NO_SLOT && !y.proto && verb::atom_of(y, a)) [[likely]]
    return call_explicit_atom(def, x, a, span, ctx, limits::here());
  return run_call(
      def, x,
      [&](verb::Frame& table, std::uint32_t k) {
        if (k != verb::NO_SLOT) table.bind_slot(k, y);
        else table.bind(d.right, y);
      },
      ctx, span, nullptr);
}

Result<Array> call_explicit_atom(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const verb::Atom& y,
                                 Span span, Ctx& ctx, limits::Here& here) {
  const ExplicitDef& d = *def;
  if (d.body.empty() || d.dyad_only || (x && !d.left))
    if (auto e = refused(d, x != nullptr, span)) return std::unexpected(std::move(*e));
  if (d.plain.has(x ? verb::ATOM_DYAD : verb::ATOM_MONAD))
    if (auto r = call_plain(d, x, y, ctx, here)) return std::move(*r);
  return run_call(
      def, x,
      [&](verb::Frame& table, std::uint32_t k) {
        // Held as a plain atom: an array is made only if the body reads it as one, written then
        // into the atom an ended call left there.
        if (k == verb::NO_SLOT) return table.bind(d.right, y.array());
        table.put_atom(k, y);
      },
      ctx, span, &here);
}

}  // namespace vorn::ir
