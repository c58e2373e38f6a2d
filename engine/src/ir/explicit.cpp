#include "ir/explicit.hpp"

#include <memory>
#include <new>
#include <string>

#include "ir/eval.hpp"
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

// Whether two locale names are one. Names are short and this is asked on every call: compared
// here, not through a call of the library's memcmp.
inline bool same_locale(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// How a guard or an if. statement was decided by chosen_block.
enum class Choice : std::uint8_t { Undecided, Nothing, Chosen };

// The block a guard or an if. statement runs, each test read on atoms as running it would read
// it: Chosen with the block, Nothing when none is chosen; Undecided, having done nothing that
// running the statement would not do again, when the statement has another form or a test needs
// the general evaluation. Plain out-parameters: this is asked once per call of many a definition.
Choice chosen_block(const Control& c, Ctx& ctx, limits::Here& here, const Block*& block) {
  // One test: Chosen or Nothing by its truth, or how it was not decided.
  const auto test = [&](const Block& t, const Block* taken) {
    switch (atom_truth(t, ctx, here)) {
      case AtomTruth::Other: return Choice::Undecided;
      case AtomTruth::False: return Choice::Nothing;
      case AtomTruth::True: break;
    }
    block = taken;
    return Choice::Chosen;
  };
  if (const auto* g = c.as<ctl::Guard>()) return test(g->test, &g->body);
  if (const auto* f = c.as<ctl::If>()) {
    for (const Branch& arm : f->arms) {
      if (!arm.test) {
        block = &arm.body;
        return Choice::Chosen;
      }
      if (const Choice k = test(*arm.test, &arm.body); k != Choice::Nothing) return k;
    }
    if (!f->otherwise) return Choice::Nothing;
    block = &*f->otherwise;
    return Choice::Chosen;
  }
  return Choice::Undecided;
}

// A block of one sentence, or of one sentence and a return (a guard's): its sentence.
const Expr* lone_sentence(const Block& b, bool& returns) {
  if (b.empty() || b[0].as<ex::Control>()) return nullptr;
  if (b.size() == 1) {
    returns = false;
    return &b[0];
  }
  const auto* r = b.size() == 2 ? b[1].as<ex::Control>() : nullptr;
  if (!r || !r->control || !r->control->as<ctl::Return>()) return nullptr;
  returns = true;
  return &b[0];
}

// Makes `out` what `make()` answers, built where `out` lies rather than moved there, so that the
// value of a call's last sentence is never moved on its way out.
template <class Make>
void remake(Result<Array>& out, const Make& make) {
  std::destroy_at(&out);
  try {
    ::new (static_cast<void*>(&out)) Result<Array>(make());
  } catch (...) {
    ::new (static_cast<void*>(&out)) Result<Array>(std::unexpect);  // for the unwinding to end
    throw;
  }
}

// The call after its checks. Every way out returns `out` itself, which holds the value the call
// keeps as it goes, so the answer moves once, from the sentence that made it.
// `bind_right(frame, k)` binds the right argument in the call's frame, k being its slot there
// (or NO_SLOT).
// `here`: the running thread's counters, or null to find them when asked.
template <class BindRight>
Result<Array> run_call(const std::shared_ptr<const ExplicitDef>& def, const Array* x, const BindRight& bind_right,
                       Ctx& ctx, const Span& span, limits::Here* here) {
  const ExplicitDef& d = *def;
  limits::Here& counters = here ? *here : limits::here();
  // Starts as an error of no content, every member given: a value-initialised one is zeroed whole
  // first.
  Result<Array> out{std::unexpect, ErrorKind::Internal, std::string(), std::nullopt, std::vector<std::string>()};
  bool kept_value = false;  // whether `out` holds the value of the last sentence that kept one
  // Drops the value kept so far, so that an amendment in the next sentence may write in place.
  const auto drop = [&] {
    if (kept_value) out = std::unexpected(Error{ErrorKind::Internal, std::string(), std::nullopt, {}});
    kept_value = false;
  };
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
  // The axis bound to this application is the call's alone: the body's applications have none.
  if (ctx.axis) [[unlikely]] {
    if (d.axis) table.set(*d.axis, std::move(*ctx.axis));
    ctx.axis.reset();
  }
  bind_right(table, right);
  // An atom argument the frame alone holds at the end stays there for the next call.
  table.keep_atom(right);
  if (x && d.left) {
    if (d.left_slot != verb::NO_SLOT) table.bind_slot(d.left_slot, *x);
    else table.bind(*d.left, *x);
  }
  for (const auto& [label, line] : d.labels) table.set(label, Array::scalar_i64(std::int64_t(line)));
  // A locale that was current is there still unless some locale has been erased since.
  if (d.home && (!same_locale(env.current, *d.home) || env.locales_erased != 0)) env.set_current_locale(*d.home);

  std::uint64_t budget = STATEMENT_BUDGET + 1;
  std::uint64_t i = 0;
  const std::uint64_t n = d.body.size();
  std::uint8_t snapshot = 0;
  // Errors are written into `out` itself: an optional error here would be cleared on every call.
  bool failed = false;
  while (i < n) {
    if (--budget == 0) {
      failed = true;
      out = std::unexpected(make_error(ErrorKind::Domain,
                                       "one call of a definition ran more than " + std::to_string(STATEMENT_BUDGET) + " statements",
                                       d.body[i].span())
                                .note("a loop written with \u2192 needs a branch that leaves it"));
      break;
    }
    if (!d.body[i].as<ex::Control>()) {
      // A sentence, as eval_stmt runs it; its value kept only where the call may yet return it.
      drop();
      ctx.empty_branch = false;
      const bool kept = i + 1 == n || d.body[i + 1].as<ex::Control>();
      if (!kept) {
        if (assign_atom_unused(d.body[i], ctx)) {
          ctx.quiet = snapshot = 1;  // an assignment
          ++i;
          continue;
        }
        auto v = eval(d.body[i], ctx, nullptr, counters);
        if (!v) {
          failed = true;
          out = std::unexpected(std::move(v.error()));
          break;
        }
      } else {
        remake(out, [&] { return eval(d.body[i], ctx, nullptr, counters); });
        if (!out) {
          failed = true;
          break;
        }
        kept_value = true;
      }
      note_quiet(d.body[i], ctx);
      snapshot = ctx.quiet;
      ++i;
      continue;
    }
    // A guard or an if. on atoms choosing one sentence: what eval_stmt does, without its layers.
    const auto* control = d.body[i].as<ex::Control>();
    ctx.empty_branch = false;
    ctx.quiet = 0;
    const Block* b = nullptr;
    const Choice choice = control->control ? chosen_block(*control->control, ctx, counters, b) : Choice::Undecided;
    if (choice == Choice::Nothing) {
      // No block runs: what eval_stmt does with an outcome of no value.
      ctx.quiet = 0;
      if (d.empty) {
        out = *d.empty;
        kept_value = true;
        snapshot = 0;
      }
      ++i;
      continue;
    }
    bool returns = false;
    if (const Expr* sentence = choice == Choice::Chosen ? lone_sentence(*b, returns) : nullptr) {
      // As run_block runs it, its value kept.
      drop();
      ctx.empty_branch = false;
      remake(out, [&] { return eval(*sentence, ctx, nullptr, counters); });
      if (!out) {
        failed = true;
        break;
      }
      kept_value = true;
      note_quiet(*sentence, ctx);
      if (returns) ctx.empty_branch = false;  // as running the return does
      snapshot = ctx.quiet;
      if (returns) break;
      ++i;
      continue;
    }
    // Any other statement as eval_stmt runs it; a decided one's chosen block, then what eval_stmt
    // does with its outcome.
    Result<Outcome> r = choice == Choice::Undecided ? eval_stmt(d.body[i], ctx, nullptr)
                                                    : run_block(*b, std::nullopt, ctx, nullptr);
    if (choice != Choice::Undecided && r && !r->value) {
      ctx.quiet = 0;
      if (r->flow.kind == Flow::Normal && d.empty) r->value = *d.empty;
    }
    if (!r) {
      failed = true;
      out = std::unexpected(std::move(r.error()));
      break;
    }
    if (r->value) {
      out = std::move(*r->value);
      kept_value = true;
      snapshot = ctx.quiet;
    }
    const Flow f = r->flow;
    if (f.kind == Flow::Normal) {
      ++i;
    } else if (f.kind == Flow::Jump) {
      i = f.to;
    } else if (f.kind == Flow::Step) {
      std::int64_t target = 0;
      if (__builtin_add_overflow(std::int64_t(i), f.by, &target) || target < 0) break;
      i = std::uint64_t(target);
    } else {
      break;  // Return, and a Break or Continue outside any loop
    }
  }
  if (!failed) ctx.quiet = snapshot;
  // What the call answers is settled before it ends: once the name is defined again, ending the
  // call may free the definition. The result name's value is taken from the call's own frame (the
  // top one again).
  const bool named_result = d.result.has_value();
  bool missing = false;
  if (!failed && named_result) {
    if (Array* r = env.frames.empty() ? nullptr : env.frames.back().find(*d.result)) {
      out = std::move(*r);
    } else {
      missing = true;
      out = std::unexpected(make_error(ErrorKind::Value, d.name + " did not set its result " + *d.result, span));
    }
  } else if (!failed && !kept_value) {
    if (d.empty) {
      out = *d.empty;
    } else {
      missing = true;
      out = std::unexpected(make_error(ErrorKind::Value, d.name + " produced no result", span));
    }
  }
  entered.leave();
  ctx.empty_branch = false;
  if (failed) return out;
  const std::uint8_t noted = ctx.quiet;
  ctx.quiet = 0;
  if (!missing && kept_value && !named_result) ctx.quiet = noted;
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
  return run_call(
      def, x,
      [&](verb::Frame& table, std::uint32_t k) {
        // Into the atom an ended call left in the slot, which nothing else holds, when there is one.
        if (k == verb::NO_SLOT) table.bind(d.right, y.array());
        else if (Array* kept = table.slot(k)) y.store(*kept);
        else table.set_slot(k, y.array());
      },
      ctx, span, &here);
}

}  // namespace vorn::ir
