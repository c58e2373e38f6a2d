/*
 * Builds small programs as expression trees directly in C++ and runs them with their printed
 * output captured, so the interpreter can be tested without parsing any text. Verb makers supply
 * the functions that expression helpers wrap into nodes, block gathers the nodes into statements,
 * and program adds parameters, source text and language settings. A test then passes the program
 * to run, and value_of unwraps the result or throws.
 */
#pragma once
// Hand-built program trees for the interpreter tests: the front ends come later.
#include <memory>
#include <string>
#include <vector>

#include "fmt/format.hpp"
#include "ir/eval.hpp"
#include "ir/explicit.hpp"
#include "ir/program.hpp"
#include "ir/run.hpp"
#include "verb/core/core.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"

namespace vorn::testing {

using namespace vorn::ir;
using verb::DyadOp;
using verb::INF;
using verb::MonadOp;
using verb::Prim;
using verb::ScalarDyad;
using verb::ScalarMonad;
using verb::Verb;

inline Verb prim(const char* name, MonadOp m, DyadOp d, verb::RankTriple r) { return Prim{name, m, d, r}; }
inline Verb plus() {
  return prim("+", MonadOp::of_scalar(ScalarMonad::Conj), DyadOp::of_scalar(ScalarDyad::Add), {0, 0, 0});
}
inline Verb minus() {
  return prim("-", MonadOp::of_scalar(ScalarMonad::Neg), DyadOp::of_scalar(ScalarDyad::Sub), {0, 0, 0});
}
inline Verb times() {
  return prim("*", MonadOp::of_scalar(ScalarMonad::Signum), DyadOp::of_scalar(ScalarDyad::Mul), {0, 0, 0});
}
// The triple gives the monadic, left and right ranks in that order: one argument is taken whole,
// while two are compared atom by atom.
inline Verb equal() { return prim("=", MonadOp::of(MonadOp::SelfClassify), DyadOp::of_scalar(ScalarDyad::Eq), {INF, 0, 0}); }
inline Verb tally() { return prim("#", MonadOp::of(MonadOp::Tally), DyadOp::of(DyadOp::Copy), {INF, 1, INF}); }
inline Verb shape_of() { return prim("$", MonadOp::of(MonadOp::ShapeOf), DyadOp::of(DyadOp::Reshape), {INF, 1, INF}); }
inline Verb right() { return prim("]", MonadOp::of(MonadOp::Same), DyadOp::of(DyadOp::Right), {INF, INF, INF}); }
inline Verb left() { return prim("[", MonadOp::of(MonadOp::Same), DyadOp::of(DyadOp::Left), {INF, INF, INF}); }
inline Verb rank(Verb u, verb::RankTriple r, std::uint8_t atoms = 1) {
  return verb::form::Rank{verb::box(std::move(u)), verb::Ranks{r, atoms}};
}

inline Expr num(std::int64_t v, Span s = {}) { return Expr::constant(Array::scalar_i64(v), s); }
inline Expr flt(double v, Span s = {}) { return Expr::constant(Array::scalar_f64(v), s); }
inline Expr list(std::vector<std::int64_t> v, Span s = {}) { return Expr::constant(Array::from_i64(std::move(v)), s); }
inline Expr chars(const std::u32string& t, Span s = {}) {
  return Expr::constant(Array::from_chars(std::vector<char32_t>(t.begin(), t.end())), s);
}
// The caller supplies rows * cols values in one flat list, so 2 and 3 need six; the helper does
// not count them itself.
inline Expr matrix(std::uint64_t rows, std::uint64_t cols, std::vector<std::int64_t> v) {
  return Expr::constant(Array({rows, cols}, Data(std::move(v))));
}
inline Expr boxed(Array a) { return Expr::constant(Array::boxed(std::move(a))); }
inline Expr name(const std::string& n, Span s = {}) { return Expr::name(n, s); }
inline Expr set(const std::string& n, Expr v, Scope sc = Scope::Local, Span s = {}) {
  return Expr::assign(n, std::move(v), sc, s);
}
inline Expr add(Expr x, Expr y, Span s = {}) { return Expr::dyad(plus(), std::move(x), std::move(y), s); }
inline Expr sub(Expr x, Expr y, Span s = {}) { return Expr::dyad(minus(), std::move(x), std::move(y), s); }
inline Expr eq(Expr x, Expr y, Span s = {}) { return Expr::dyad(equal(), std::move(x), std::move(y), s); }
inline Expr print(Expr v) { return Expr::print(std::move(v)); }
inline Expr ctl(Control c, Span s = {}) { return Expr::control(std::move(c), s); }

// The comma fold appends strictly left to right, so statements keep the order of the arguments,
// and no arguments give an empty block. Pushing one at a time lets temporaries be moved, where an
// initializer list would copy them.
template <class... E>
Block block(E&&... e) {
  Block b;
  (b.push_back(std::forward<E>(e)), ...);
  return b;
}

inline Program program(Block statements, rules::Lang lang = rules::Lang::J, std::vector<std::string> params = {},
                       std::string source = "") {
  Program p;
  p.statements = std::move(statements);
  for (auto& n : params) p.params.push_back(ParamSpec{n});
  p.source = std::move(source);
  p.rules = rules::Rules::plain(lang);
  p.apl = lang == rules::Lang::Apl;
  // Reads the flag set just above, so that assignment must come first; every language but Apl gets
  // the J display.
  p.display = p.apl ? fmt::DisplayOptions::apl() : fmt::DisplayOptions::j();
  return p;
}

// A run with its output collected.
struct Ran {
  Result<RunResult> result;
  std::string out;
};

inline Ran run(const Program& p, std::vector<Array> args = {}, const InSource* inp = nullptr) {
  // The result starts as an error because the sink needs a complete r to append to before the run
  // has returned anything.
  Ran r{fail(ErrorKind::Internal, "not run"), ""};
  OutSink sink = [&](std::string_view t) { r.out += t; };
  // Text printed before a failure stays in out, so a test can check both the output and the error.
  r.result = p.run_detail_on_io(args, sink, inp);
  return r;
}

// The value of a run that must succeed and leave a value.
inline Array value_of(const Ran& r) {
  if (!r.result) throw std::runtime_error("run failed: " + debug(r.result.error()));
  // A run can succeed without leaving a value, hence this second check before the dereference
  // below.
  if (!r.result->value) throw std::runtime_error("run left no value");
  return *r.result->value;
}

// Returned as a shared pointer so that a test can set further fields before handing it to
// explicit_verb.
inline std::shared_ptr<ExplicitDef> definition(std::string n, Block body) {
  auto d = std::make_shared<ExplicitDef>();
  d->name = std::move(n);
  d->body = std::move(body);
  d->empty = empty_result();
  return d;
}

inline Verb explicit_verb(std::shared_ptr<ExplicitDef> d) { return verb::form::Explicit{std::move(d)}; }

}  // namespace vorn::testing
