// The CPU evaluation of fused kernels, block by block on the worker pool.
#include "fuse/eval.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "array/fresh.hpp"

#include "fuse/run.hpp"
#include "fuse/window_pass.hpp"
#include "fuse/offload.hpp"
#include "par/fill.hpp"
#include "par/map.hpp"
#include "par/pool.hpp"
#include "simd/kernels.hpp"
#include "simd/level.hpp"

namespace vorn::fuse {

namespace {

// Kinds the evaluator can load into its lanes; an input of another kind makes working_type decline
// the whole kernel.
bool computable(DataKind k) { return k == DataKind::Bool || k == DataKind::I64 || k == DataKind::F64; }

template <class T>
constexpr bool IS_F64 = std::is_same_v<T, double>;

}  // namespace

// Runs the kernel's stack program on kinds instead of values, to find the lane type the whole
// chain runs in and the kind its answer must have. The two may differ: x < y on doubles runs in
// double lanes and answers Bool. Malformed code (an empty stack, an index out of range) and
// operations not listed here give nullopt, so the caller declines before any element is touched.
std::optional<std::pair<Work, DataKind>> working_type(const FusedKernel& k, const std::vector<Array>& inputs) {
  using K = DataKind;
  for (const Array& a : inputs)
    if (!computable(a.kind())) return std::nullopt;
  if (k.code.empty()) return std::nullopt;
  std::vector<K> stack, slots;
  bool F = false, I = false;
  auto pop = [&](K& t) {
    if (stack.empty()) return false;
    t = stack.back();
    stack.pop_back();
    return true;
  };
  for (const Instr& in : k.code) {
    K r = K::Bool;
    switch (in.tag) {
      case Instr::Load:
        if (in.arg >= inputs.size()) return std::nullopt;
        stack.push_back(inputs[in.arg].kind());
        if (stack.back() == K::F64) F = true;
        continue;
      case Instr::Store:
        // Slots are numbered in the order they are stored, so the argument must equal the next
        // free index. exec_block keeps the same rule with its lets.
        if (!pop(r) || in.arg != slots.size()) return std::nullopt;
        slots.push_back(r);
        continue;
      case Instr::Let:
        if (in.arg >= slots.size()) return std::nullopt;
        stack.push_back(slots[in.arg]);
        if (stack.back() == K::F64) F = true;
        continue;
      case Instr::Monad: {
        K t;
        if (!pop(t)) return std::nullopt;
        switch (static_cast<ScalarMonad>(in.op)) {
          // These four map 0 and 1 to 0 and 1, so a boolean stays one.
          case ScalarMonad::Conj:
          case ScalarMonad::Abs:
          case ScalarMonad::OneMinus:
          case ScalarMonad::Square: r = t; break;
          // From booleans these can leave 0 and 1 (-1, 2), so the result widens to I64.
          case ScalarMonad::Neg:
          case ScalarMonad::Inc:
          case ScalarMonad::Dec:
          case ScalarMonad::Double: r = t == K::Bool ? K::I64 : t; break;
          // On a double this yields I64 while F is already raised, so the test at the end declines
          // the chain.
          case ScalarMonad::Signum: r = t == K::Bool ? K::Bool : K::I64; break;
          case ScalarMonad::Recip:
          case ScalarMonad::Exp:
          case ScalarMonad::Halve: r = K::F64; break;
          case ScalarMonad::Floor:
          case ScalarMonad::Ceil:
            if (t == K::F64) return std::nullopt;
            r = t;
            break;
          default: return std::nullopt;
        }
        break;
      }
      case Instr::Dyad: {
        K y, x;
        if (!pop(y) || !pop(x)) return std::nullopt;
        switch (static_cast<ScalarDyad>(in.op)) {
          case ScalarDyad::Add:
          case ScalarDyad::Sub: r = x == K::F64 || y == K::F64 ? K::F64 : K::I64; break;
          // Two booleans keep their kind under these, as in the plain dyads.
          case ScalarDyad::Mul:
          case ScalarDyad::Min:
          case ScalarDyad::Max:
          case ScalarDyad::Residue:
            r = x == K::F64 || y == K::F64 ? K::F64 : x == K::Bool && y == K::Bool ? K::Bool : K::I64;
            break;
          case ScalarDyad::Eq:
          case ScalarDyad::Ne:
          case ScalarDyad::Lt:
          case ScalarDyad::Le:
          case ScalarDyad::Gt:
          case ScalarDyad::Ge: r = K::Bool; break;
          case ScalarDyad::DivJ: r = K::F64; break;
          default: return std::nullopt;
        }
        break;
      }
      case Instr::Window:
      case Instr::Scan: {
        K t;
        if (!pop(t)) return std::nullopt;
        // Folds with a running value exist for these four operations. Booleans widen to I64 here
        // even under Min and Max, unlike in the dyads above.
        const auto op = static_cast<ScalarDyad>(in.op);
        if (op != ScalarDyad::Add && op != ScalarDyad::Mul && op != ScalarDyad::Min && op != ScalarDyad::Max)
          return std::nullopt;
        r = t == K::F64 ? K::F64 : K::I64;
        break;
      }
    }
    if (r == K::I64) I = true;
    if (r == K::F64) F = true;
    stack.push_back(r);
  }
  // One lane type serves the whole chain. A double cannot hold every 64-bit integer exactly, so a
  // chain that both produces integers and touches doubles, such as (i + 1) * f, is declined
  // instead of rounded.
  if (stack.empty() || (I && F)) return std::nullopt;
  return std::pair{F ? Work::F64 : Work::I64, stack.back()};
}

// Gives the answer's shape and, for a windowed kernel, the length of the wide axis the windows
// slide over (0 when there is no window). Rank-0 inputs are skipped because they broadcast, so at
// least one input of higher rank is needed and the shape returned has rank 1 or more.
std::optional<std::pair<Shape, std::uint64_t>> axes(const FusedKernel& k, const std::vector<Array>& inputs) {
  if (!k.window) {
    const Array* first = nullptr;
    for (const Array& a : inputs) {
      if (a.rank() == 0) continue;
      if (!first) first = &a;
      else if (a.shape != first->shape) return std::nullopt;
    }
    if (!first) return std::nullopt;
    // A scan carries one running value along one axis, so it needs rank 1.
    if (k.scans > 0 && first->rank() != 1) return std::nullopt;
    return std::pair{first->shape, std::uint64_t{0}};
  }
  const std::uint64_t w = *k.window;
  std::optional<std::uint64_t> wide, result;
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Array& a = inputs[i];
    if (a.rank() == 0) continue;
    // Each non-scalar input of a windowed kernel must say which axis it lies on: the wide one, or
    // the shorter one of results. Lengths have to agree within each of the two.
    const std::optional<Dom> d = i < k.doms.size() ? k.doms[i] : std::nullopt;
    if (a.rank() != 1 || !d) return std::nullopt;
    std::optional<std::uint64_t>& slot = *d == Dom::Wide ? wide : result;
    if (slot && *slot != a.shape[0]) return std::nullopt;
    slot = a.shape[0];
  }
  // A window longer than the axis has no full position. Otherwise there are L - w + 1 of them: L =
  // 10 and w = 3 give 8, and inputs on the result axis must have exactly that length.
  if (!wide || *wide < w) return std::nullopt;
  const std::uint64_t n = *wide - w + 1;
  if (result && *result != n) return std::nullopt;
  return std::pair{Shape{n}, *wide};
}

namespace {

// Spreads a rank-0 value over len copies, so kernels can read it like a column. Two refusals are
// told apart: nullopt for an array that is not a scalar, and an empty vector for a scalar T cannot
// take, such as a double in integer lanes. make_sources turns both into a decline.
template <class T>
std::optional<std::vector<T>> splat(const Array& a, std::uint64_t len) {
  if (a.rank() != 0) return std::nullopt;
  T v{};
  switch (a.kind()) {
    case DataKind::Bool: v = static_cast<T>(a.data.view<std::uint8_t>()[0]); break;
    case DataKind::I64: v = static_cast<T>(a.data.view<std::int64_t>()[0]); break;
    case DataKind::F64:
      if constexpr (!IS_F64<T>) return std::vector<T>{};
      else v = a.data.view<double>()[0];
      break;
    default: return std::vector<T>{};
  }
  return std::vector<T>(len, v);
}

}  // namespace

std::optional<std::vector<double>> splat_f64(const Array& input, std::uint64_t len) { return splat<double>(input, len); }
std::optional<std::vector<std::int64_t>> splat_i64(const Array& input, std::uint64_t len) {
  return splat<std::int64_t>(input, len);
}

// Ranges a block of m results from s has to read. With window w the results need wide elements s
// to s + m + w - 2; both ends are widened to multiples of w and the end is cut at L. For s = 10, m
// = 4, w = 3, L = 100, elements 10 to 15 are needed, the start falls to 9 and the end rises to 3 *
// (15 / 3 + 1) = 18, so wide_len is 9. At most 3w - 3 elements are added to m.
BlockRanges block_ranges(std::uint64_t s, std::uint64_t m, std::optional<std::uint64_t> w, std::uint64_t L) {
  BlockRanges r{s, m, s, m};
  if (!w) return r;
  const std::uint64_t ww = *w;
  r.wide_start = s - s % ww;
  const std::uint64_t end = std::min(L, ww * ((s + m + ww - 2) / ww + 1));
  r.wide_len = end > r.wide_start ? end - r.wide_start : 0;
  return r;
}

// Describes each input once for a whole pass. Arrays already in the lane type are pointed at in
// place, so they must outlive the Sources; Bool, and I64 in double lanes, are only marked here and
// converted block by block in with_block. A double array in integer lanes is declined.
template <class T>
std::optional<Sources<T>> make_sources(const FusedKernel& k, const std::vector<Array>& inputs, std::uint64_t stride) {
  Sources<T> s;
  s.splats.reserve(inputs.size());
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const Array& a = inputs[i];
    Source<T> src;
    src.dom = i < k.doms.size() ? k.doms[i] : std::nullopt;
    if (a.rank() == 0) {
      // The copies must cover the longest range a block may read, which is why the length is the
      // stride and not the block size.
      auto v = splat<T>(a, stride);
      if (!v || v->size() != stride) return std::nullopt;
      s.splats.push_back(std::move(*v));
      src.values = s.splats.back().data();
      src.len = stride;
      src.splat = true;
    } else if ((IS_F64<T> && a.kind() == DataKind::F64) || (!IS_F64<T> && a.kind() == DataKind::I64)) {
      const auto v = a.data.view<T>();
      src.values = v.data();
      src.len = v.size();
    } else if (a.kind() == DataKind::Bool) {
      const auto v = a.data.view<std::uint8_t>();
      src.convert = true;
      src.boolean = true;
      src.raw = v.data();
      src.len = v.size();
      // Counts the inputs that need conversion. Callers size the staging buffer as staged times
      // stride, one slot for each.
      ++s.staged;
    } else if (IS_F64<T> && a.kind() == DataKind::I64) {
      const auto v = a.data.view<std::int64_t>();
      src.convert = true;
      src.raw = v.data();
      src.len = v.size();
      ++s.staged;
    } else {
      return std::nullopt;
    }
    s.entries.push_back(src);
  }
  return s;
}

// Lays the registers out as k.slots rows of stride elements in one buffer. The 3w of slack holds
// the widened range of block_ranges, which adds at most 3w - 3: a block of 1000 with w = 5 gets a
// stride of 1015. The carries start out empty, meaning no scan has seen an element yet.
template <class T>
Scratch<T> Scratch<T>::make(const FusedKernel& k, std::uint64_t block) {
  Scratch<T> s;
  s.stride = block + (k.window ? 3 * *k.window : 0);
  s.regs.assign(k.slots * s.stride, T{});
  s.free.reserve(k.slots);
  s.stack.reserve(k.slots + 1);
  s.lets.reserve(k.slots);
  s.carries.assign(k.scans, std::nullopt);
  return s;
}

// Builds the views of one block's inputs and runs the job on them. The views point into staging
// and the source arrays, and the next block overwrites the staging, so a job must not keep them.
template <class T>
bool with_block(const Sources<T>& sources, const BlockRanges& r, T* staging, std::uint64_t stride,
                const std::function<bool(std::span<const BlockInput<T>>)>& job) {
  std::vector<BlockInput<T>> ins;
  ins.reserve(sources.entries.size());
  std::uint64_t k = 0;
  for (const Source<T>& s : sources.entries) {
    if (!s.convert) {
      // An input in the lane type is passed whole with base 0, and exec_block offsets into it.
      ins.push_back(BlockInput<T>{s.values, s.len, 0, s.dom, s.splat});
      continue;
    }
    T* slot = staging + k * stride;
    ++k;
    const bool wide = s.dom == Dom::Wide;
    const std::uint64_t start = wide ? r.wide_start : r.start, len = wide ? r.wide_len : r.len;
    // The copy is clipped to what the source still has. A block that needs more than that is
    // refused later, when exec_block reads the operand and finds its range not covered.
    const std::uint64_t count = start < s.len ? std::min(len, s.len - start) : 0;
    if (count > stride) return false;
    if (s.boolean) {
      const auto* b = static_cast<const std::uint8_t*>(s.raw) + start;
      for (std::uint64_t i = 0; i < count; ++i) slot[i] = static_cast<T>(b[i]);
    } else {
      const auto* v = static_cast<const std::int64_t*>(s.raw) + start;
      for (std::uint64_t i = 0; i < count; ++i) slot[i] = static_cast<T>(v[i]);
    }
    // The base records which absolute position slot[0] holds, so the reader can use the same
    // positions for converted and in-place inputs.
    ins.push_back(BlockInput<T>{slot, count, start, s.dom, false});
  }
  return job(std::span<const BlockInput<T>>(ins));
}

// ---- steps ----

std::pair<bool, double> step_f64(ScalarDyad op, double x, double y) {
  // Add and Mul refuse an operand that is not finite, since inf + -inf or 0 * inf would give NaN.
  // Only the operands are tested: 1e308 + 1e308 passes with infinity as its value, and a further
  // Add or Mul on that fails.
  const bool fin = std::isfinite(x) && std::isfinite(y);
  switch (op) {
    case ScalarDyad::Add: return {fin, x + y};
    case ScalarDyad::Mul: return {fin, x * y};
    // A NaN on one side yields the other side: x is tested outright, and a NaN in y makes the
    // comparison false, which keeps x. Ties also keep x, which decides the sign when the two zeros
    // meet.
    case ScalarDyad::Min: return {true, std::isnan(x) ? y : y < x ? y : x};
    case ScalarDyad::Max: return {true, std::isnan(x) ? y : y > x ? y : x};
    default: return {false, 0};
  }
}

// The builtins return true on overflow, so the flag is negated. Braced initialisers are evaluated
// from left to right, which is what lets r be read in the same list that fills it.
std::pair<bool, std::int64_t> step_i64(ScalarDyad op, std::int64_t x, std::int64_t y) {
  std::int64_t r = 0;
  switch (op) {
    case ScalarDyad::Add: return {!__builtin_add_overflow(x, y, &r), r};
    case ScalarDyad::Mul: return {!__builtin_mul_overflow(x, y, &r), r};
    case ScalarDyad::Min: return {true, y < x ? y : x};
    case ScalarDyad::Max: return {true, y > x ? y : x};
    default: return {false, 0};
  }
}

namespace {

// The window passes are the windowed folds of the verbs', so a fused chain gives the bits
// and the failures of the plain one.
template <class T>
bool window_pass(ScalarDyad op, std::uint64_t w, std::span<const T> src, std::uint64_t offset, std::span<T> dst) {
  // The last window ends at offset + dst.size() + w - 1, which must lie within src. Four results
  // at offset 1 with w = 3 need 7 elements. The kernels below get no such range otherwise, so the
  // test has to come first.
  if (w == 0 || offset + dst.size() + w - 1 > src.size()) return false;
  const auto code = static_cast<std::uint8_t>(op);
  if constexpr (IS_F64<T>)
    return fuse::window_pass_f64(code, w, src, offset, dst);
  else
    return fuse::window_pass_i64(code, w, src, offset, dst);
}

}  // namespace

bool window_pass_f64(ScalarDyad op, std::uint64_t w, std::span<const double> src, std::uint64_t offset,
                     std::span<double> dst) {
  return window_pass<double>(op, w, src, offset, dst);
}
bool window_pass_i64(ScalarDyad op, std::uint64_t w, std::span<const std::int64_t> src, std::uint64_t offset,
                     std::span<std::int64_t> dst) {
  return window_pass<std::int64_t>(op, w, src, offset, dst);
}

namespace {

// Runs one monad over a block through the kernel table. False means the block cannot be answered,
// and exec_block then gives up the whole pass. Only the double lanes take the comparison
// tolerance.
template <class T>
bool monad_step(std::uint8_t op, const T* x, T* out, std::uint64_t n, const rules::Tol& tol) {
  const simd::Kernels& kk = simd::kernels();
  if constexpr (IS_F64<T>) {
    return kk.block_monad_f64(op, x, n, out, n, tol.ct, tol.by_smaller);
  } else {
    return kk.block_monad_i64(op, x, out, n);
  }
}

// `ones` marks operands that are one value for the whole block (bit 0 left, bit 1 right).
template <class T>
bool dyad_step(std::uint8_t op, const T* l, const T* r, T* out, std::uint64_t n, const rules::Tol& tol,
               std::uint8_t ones) {
  const simd::Kernels& kk = simd::kernels();
  if constexpr (IS_F64<T>) {
    return kk.block_dyad_f64(op, l, r, out, n, tol, ones);
  } else {
    return kk.block_dyad_i64(op, l, r, out, n, ones);
  }
}

// Continues a running fold over one block and returns the value to carry into the next. An absent
// carry is signalled by has_value(); the 0 passed with it is a filler, as it would be wrong as a
// start for Mul, Min or Max.
template <class T>
std::pair<bool, T> scan_step(std::uint8_t op, const T* x, std::uint64_t n, const std::optional<T>& carry, T* out) {
  const simd::Kernels& kk = simd::kernels();
  if constexpr (IS_F64<T>) {
    auto f = kk.block_scan_f64(op, x, n, carry.has_value(), carry.value_or(0), out);
    return {f.ok, f.acc};
  } else {
    auto f = kk.block_scan_i64(op, x, n, carry.has_value(), carry.value_or(0), out);
    return {f.ok, f.acc};
  }
}

}  // namespace

// Runs the kernel's code for one block as a stack machine. Stack entries name either an input view
// or a register, so a load copies nothing. With out given, the last operation writes straight into
// it; without it, the answer stays in a register whose index is returned and which is valid until
// the next call on the same Scratch. Stack, free list and lets are reset on each call, but the
// carries are kept, so scanned blocks must come in rising order on one Scratch.
template <class T>
std::pair<bool, std::uint32_t> exec_block(const FusedKernel& k, std::span<const BlockInput<T>> inputs,
                                          const BlockRanges& r, Scratch<T>& sc, T* out, std::uint64_t out_len,
                                          const rules::Tol& tol) {
  constexpr std::pair<bool, std::uint32_t> FAIL{false, 0};
  const std::uint64_t stride = sc.stride;
  if (stride == 0 || k.code.empty()) return FAIL;
  const std::uint64_t R = sc.regs.size() / stride;
  sc.stack.clear();
  sc.free.clear();
  sc.lets.clear();
  // Pushed from the highest down, so register 0 is handed out first.
  for (std::uint64_t i = R; i-- > 0;) sc.free.push_back(static_cast<std::uint32_t>(i));
  // Number of the next scan within this block. The n-th scan of the code finds its carry at index
  // n in each block.
  std::uint64_t h = 0;

  auto range = [&](std::optional<Dom> d) {
    return d == Dom::Wide ? std::pair{r.wide_start, r.wide_len} : std::pair{r.start, r.len};
  };
  // The elements of an operand over (start, len), or null when it does not cover them.
  auto read = [&](const StackEntry& e, std::uint64_t start, std::uint64_t len) -> const T* {
    // A register starts at the first element of its entry's domain range, so start plays no part
    // and only the length is checked. An input is addressed by absolute position.
    if (e.reg) return len <= stride ? sc.regs.data() + e.index * stride : nullptr;
    if (e.index >= inputs.size()) return nullptr;
    const BlockInput<T>& in = inputs[e.index];
    if (in.splat) return len <= in.len ? in.values : nullptr;
    // With base 9 and 9 elements staged, a read of 4 from position 10 needs 1 + 4 <= 9 and begins
    // at values + 1. The first test keeps the unsigned subtraction from wrapping.
    if (start < in.base || start - in.base + len > in.len) return nullptr;
    return in.values + (start - in.base);
  };
  // A constant: read from a register, not from a block of copies.
  auto one_value = [&](const StackEntry& e) {
    return static_cast<std::uint8_t>(!e.reg && e.index < inputs.size() && inputs[e.index].splat);
  };
  auto pop = [&](StackEntry& e) {
    if (sc.stack.empty()) return false;
    e = sc.stack.back();
    sc.stack.pop_back();
    return true;
  };
  auto release = [&](const StackEntry& e) {
    if (!e.reg) return;
    // A register held by a let stays out of the free list until the next call, because a later Let
    // may push it again. It also keeps a register used as both operands of a dyad from being freed
    // twice.
    if (std::find(sc.lets.begin(), sc.lets.end(), e.index) != sc.lets.end()) return;
    sc.free.push_back(e.index);
  };
  // Runs one operation into dst (capacity cap); answers its flag and the result's domain.
  auto operate = [&](const Instr& in, T* dst, std::uint64_t cap, std::optional<Dom>& rdom) -> bool {
    switch (in.tag) {
      case Instr::Monad: {
        StackEntry x;
        if (!pop(x)) return false;
        const auto [s, g] = range(x.dom);
        const T* src = read(x, s, g);
        // The length is checked before the kernel writes, so a result longer than the destination
        // is refused. When dst is the caller's buffer, cap is r.len.
        if (!src || g > cap || !monad_step<T>(in.op, src, dst, g, tol)) return false;
        release(x);
        rdom = x.dom;
        return true;
      }
      case Instr::Dyad: {
        StackEntry y, x;
        if (!pop(y) || !pop(x)) return false;
        // A constant may have no domain and then takes that of the other operand. If neither has
        // one, range falls back to the result positions.
        const std::optional<Dom> d = x.dom ? x.dom : y.dom;
        const auto [s, g] = range(d);
        const T* a = read(x, s, g);
        const T* b = read(y, s, g);
        // The shift binds tighter than the bar: a constant on the right alone gives 0 | 1 << 1 =
        // 2.
        const std::uint8_t ones = static_cast<std::uint8_t>(one_value(x) | one_value(y) << 1);
        if (!a || !b || g > cap || !dyad_step<T>(in.op, a, b, dst, g, tol, ones)) return false;
        release(x);
        release(y);
        rdom = d;
        return true;
      }
      case Instr::Window: {
        StackEntry x;
        if (!pop(x)) return false;
        const bool whole = x.reg || (x.index < inputs.size() && inputs[x.index].splat);
        const auto [s, g] = whole ? std::pair{r.wide_start, r.wide_len} : range(x.dom);
        const T* src = read(x, s, g);
        if (!src || r.len > cap) return false;
        // The source starts at wide_start, so the first result's window lies r.start -
        // r.wide_start elements in. For a block from 10 with the wide range from 9 that is 1. The
        // output covers the result range, so the entry's domain changes to Result.
        if (!window_pass<T>(static_cast<ScalarDyad>(in.op), in.arg, std::span<const T>(src, g),
                            r.start - r.wide_start, std::span<T>(dst, r.len)))
          return false;
        release(x);
        rdom = Dom::Result;
        return true;
      }
      case Instr::Scan: {
        StackEntry x;
        if (!pop(x)) return false;
        const auto [s, g] = range(x.dom);
        const T* src = read(x, s, g);
        if (!src || g > cap || h >= sc.carries.size()) return false;
        const auto [ok, carry] = scan_step<T>(in.op, src, g, sc.carries[h], dst);
        if (!ok) return false;
        // Stored only after the step succeeded; the next block's scan resumes from this value.
        sc.carries[h] = carry;
        ++h;
        release(x);
        rdom = x.dom;
        return true;
      }
      default: return false;
    }
  };

  // With an output buffer the last instruction is held back and run after the loop. The code was
  // checked to be non-empty, so the subtraction cannot wrap.
  const std::size_t count = out ? k.code.size() - 1 : k.code.size();
  for (std::size_t i = 0; i < count; ++i) {
    const Instr& in = k.code[i];
    switch (in.tag) {
      case Instr::Load: sc.stack.push_back(StackEntry{false, in.arg < inputs.size() ? inputs[in.arg].dom : std::nullopt,
                                                      static_cast<std::uint32_t>(in.arg)});
        if (in.arg >= inputs.size()) return FAIL;
        break;
      case Instr::Store: {
        StackEntry x;
        // Only a computed value can be kept: storing a bare input fails. The register passes from
        // the stack to the lets without going through the free list.
        if (!pop(x) || !x.reg || in.arg != sc.lets.size()) return FAIL;
        sc.lets.push_back(x.index);
        break;
      }
      case Instr::Let:
        if (in.arg >= sc.lets.size() || in.arg >= k.let_doms.size()) return FAIL;
        // The lets hold register numbers alone, so the domain of the value comes from the kernel's
        // let_doms.
        sc.stack.push_back(StackEntry{true, k.let_doms[in.arg], sc.lets[in.arg]});
        break;
      default: {
        if (sc.free.empty()) return FAIL;
        // The destination is taken before operate releases the operands, so an operation does not
        // write over a register it is reading. The price is one register beyond the live operands;
        // when none is free, the block fails.
        const std::uint32_t reg = sc.free.back();
        sc.free.pop_back();
        std::optional<Dom> d;
        if (!operate(in, sc.regs.data() + reg * stride, stride, d)) return FAIL;
        sc.stack.push_back(StackEntry{true, d, reg});
        break;
      }
    }
  }
  if (out) {
    const Instr& in = k.code.back();
    // These three move references and write no elements, so they cannot fill the output.
    if (in.tag == Instr::Load || in.tag == Instr::Store || in.tag == Instr::Let) return FAIL;
    std::optional<Dom> d;
    if (out_len < r.len || !operate(in, out, r.len, d)) return FAIL;
    return {true, 0};
  }
  StackEntry top;
  if (!pop(top) || !top.reg) return FAIL;
  return {true, top.index};
}

namespace {

// x op y, x a block's or chunk's fold and y the fold of everything to its right. An integer sum
// joins only while y is below 2^62: the block folds keep every sum inside a block below that, so
// no sum of the strict fold from the right leaves 64 bits unseen.
template <class T>
std::pair<bool, T> combine(ScalarDyad op, T x, T y) {
  if constexpr (IS_F64<T>) {
    return step_f64(op, x, y);
  } else {
    constexpr std::int64_t ROOM = std::int64_t{1} << 62;
    // Within these bounds y and any partial sum inside the left block are each below 2^62 in
    // magnitude, so adding them stays below 2^63.
    if (op == ScalarDyad::Add && (y > ROOM - 1 || y < 1 - ROOM)) return {false, 0};
    return step_i64(op, x, y);
  }
}

// Blocks of B positions over [a, a + c), in order, writing out[0 .. c).
template <class T>
bool block_loop(const FusedKernel& k, const Sources<T>& sources, std::uint64_t a, std::uint64_t c, std::uint64_t B,
                std::uint64_t L, T* out, const rules::Tol& tol, bool over = false) {
  // One Scratch serves the whole loop, which is how a scan's carry reaches the next block. Each
  // call has its own Scratch and staging, so loops on different threads share no buffers they
  // write to while computing.
  Scratch<T> sc = Scratch<T>::make(k, B);
  std::vector<T> staging(sources.staged * sc.stride);
  // Over an input: each block computed aside and copied once its inputs are read.
  std::vector<T> aside(over ? B : 0);
  for (std::uint64_t s = a; s < a + c; s += B) {
    // The last block may be short: 10 positions in blocks of 4 run as 4, 4 and 2. Buffers keep the
    // size of a full block.
    const std::uint64_t m = std::min(B, a + c - s);
    const BlockRanges r = block_ranges(s, m, k.window, L);
    T* to = over ? aside.data() : out + (s - a);
    const bool ok = with_block<T>(sources, r, staging.data(), sc.stride, [&](std::span<const BlockInput<T>> ins) {
      return exec_block<T>(k, ins, r, sc, to, m, tol).first;
    });
    if (!ok) return false;
    if (over) std::memcpy(out + (s - a), aside.data(), m * sizeof(T));
  }
  return true;
}

}  // namespace

// Computes the kernel at each position of out. False means some block declined, and the contents
// of out are then not an answer.
template <class T>
bool map_pass(const FusedKernel& k, const Sources<T>& sources, std::uint64_t L, const rules::Tol& tol,
              std::span<T> out, bool over) {
  const std::uint64_t n = out.size();
  // With a scan each block depends on the one before it, so the range is one ordered loop on the
  // calling thread instead of being split over the pool. The lower bound of 1 keeps the block size
  // from being zero.
  if (k.scans > 0)
    return block_loop<T>(k, sources, 0, n, std::max<std::uint64_t>(std::min(n, STEP), 1), L, out.data(), tol, over);
  // Each chunk is written, and so first touched, by the thread that computes it.
  return par::fill_into(out, [&](std::uint64_t start, std::span<T> chunk) {
    const std::uint64_t c = chunk.size();
    const std::uint64_t B = std::max<std::uint64_t>(std::min(c, STEP), 1);
    // The chunk's data stands for absolute position start; block_loop reads the inputs at absolute
    // positions and writes relative to start.
    return block_loop<T>(k, sources, start, c, B, L, chunk.data(), tol, over);
  });
}

// Folds the kernel's values over [start, end), joining blocks from the right. Ten elements in
// blocks of 4 are taken as [8, 10), [4, 8), [0, 4), giving b0 op (b1 op b2). An empty range fails,
// since no identity element is assumed.
template <class T>
std::pair<bool, T> fold_range(const FusedKernel& k, const Sources<T>& sources, std::uint64_t start,
                              std::uint64_t end, std::uint64_t L, const rules::Tol& tol, ScalarDyad op) {
  constexpr std::pair<bool, T> FAIL{false, T{}};
  if (end <= start) return FAIL;
  const std::uint64_t len = end - start, B = std::min(len, BLOCK);
  // A fold block is computed in steps that write into one buffer, which is then folded whole;
  // running scans and code that ends without an operation take the block in one piece.
  const Instr::Tag last = k.code.back().tag;
  const bool stepped = k.scans == 0 && B > STEP && last != Instr::Load && last != Instr::Let && last != Instr::Store;
  // In stepped mode the registers need to hold only a STEP at a time, and just the finished values
  // are gathered in the block-sized buffer.
  Scratch<T> sc = Scratch<T>::make(k, stepped ? STEP : B);
  std::vector<T> staging(sources.staged * sc.stride);
  std::vector<T> block(stepped ? B : 0);
  const simd::Kernels& kk = simd::kernels();
  bool first = true;
  T acc{};
  for (std::uint64_t j = (len + B - 1) / B; j-- > 0;) {
    const std::uint64_t s = start + j * B, m = std::min(B, end - s);
    const T* vals = nullptr;
    if (stepped) {
      for (std::uint64_t u = 0; u < m; u += STEP) {
        const std::uint64_t c = std::min(STEP, m - u);
        // Each step works out its own ranges, because its windows reach past its own end into the
        // elements of the next.
        const BlockRanges r = block_ranges(s + u, c, k.window, L);
        const bool ran = with_block<T>(sources, r, staging.data(), sc.stride, [&](std::span<const BlockInput<T>> ins) {
          return exec_block<T>(k, ins, r, sc, block.data() + u, c, tol).first;
        });
        if (!ran) return FAIL;
      }
      vals = block.data();
    } else {
      const BlockRanges r = block_ranges(s, m, k.window, L);
      std::uint32_t reg = 0;
      const bool ran = with_block<T>(sources, r, staging.data(), sc.stride, [&](std::span<const BlockInput<T>> ins) {
        auto [ok, at] = exec_block<T>(k, ins, r, sc, nullptr, 0, tol);
        reg = at;
        return ok;
      });
      if (!ran) return FAIL;
      // Points into the Scratch, which the next exec_block overwrites; the fold below uses it
      // before then.
      vals = sc.regs.data() + reg * sc.stride;
    }
    T p;
    // The m values go to the kernel in one call whether or not they were computed in steps, so
    // stepping does not change how the fold is grouped.
    if constexpr (IS_F64<T>) {
      auto f = kk.block_fold_f64(static_cast<std::uint8_t>(op), vals, m);
      if (!f.ok) return FAIL;
      p = f.acc;
    } else {
      auto f = kk.block_fold_i64(static_cast<std::uint8_t>(op), vals, m);
      if (!f.ok) return FAIL;
      p = f.acc;
    }
    // The rightmost block seeds the accumulator. Later blocks lie to its left, hence p as the left
    // operand of combine.
    if (first) {
      acc = p;
      first = false;
    } else {
      auto [ok, v] = combine<T>(op, p, acc);
      if (!ok) return FAIL;
      acc = v;
    }
  }
  return {true, acc};
}

// A regrouped product of integers that fits had no strict step that did not, but for a zero
// (which hides the steps before it) and -2^63 (whose +2^63 may come first): those decline.
template <class T>
std::optional<T> strict_product(ScalarDyad op, T v) {
  // Take 0, 2^40, 2^40: folded strictly from the right, 2^40 * 2^40 overflows first, but grouped
  // as (0 * 2^40) * 2^40 it gives 0 with no overflow seen. The value alone cannot tell the cases
  // apart, so 0 is declined. Doubles pass through unchanged.
  if constexpr (!IS_F64<T>)
    if (op == ScalarDyad::Mul && (v == 0 || v == std::numeric_limits<std::int64_t>::min())) return std::nullopt;
  return v;
}

// Folds n positions to one value, in parallel when it pays. The range is cut into up to four
// chunks a thread, each folded by fold_range, and the parts are joined from the right as the
// blocks are. One failed chunk declines the whole fold.
template <class T>
std::optional<T> reduce_pass(const FusedKernel& k, const Sources<T>& sources, std::uint64_t n, std::uint64_t L,
                             const rules::Tol& tol, ScalarDyad op) {
  const std::uint64_t t = par::threads();
  const std::uint64_t K = std::min<std::uint64_t>(4 * t, n);
  // The work is estimated as elements times instructions: 10000 elements through 6 instructions
  // make 60000 and stay on this thread.
  if (n * k.code.size() < 65536 || t < 2 || K < 2) {
    auto [ok, v] = fold_range<T>(k, sources, 0, n, L, tol, op);
    if (!ok) return std::nullopt;
    return strict_product(op, v);
  }
  // Both divisions round up. For n = 100001 and K = 32, c is 3126, and the 32nd chunk holds the
  // remaining 3095. Rounding c up can leave fewer than K chunks, so their number is worked out
  // again.
  const std::uint64_t c = (n + K - 1) / K, chunks = (n + c - 1) / c;
  auto parts = par::map_indexed(chunks, [&](std::uint64_t j) {
    return fold_range<T>(k, sources, j * c, std::min((j + 1) * c, n), L, tol, op);
  });
  if (parts.empty() || !parts.back().first) return std::nullopt;
  T acc = parts.back().second;
  for (std::size_t j = parts.size() - 1; j-- > 0;) {
    if (!parts[j].first) return std::nullopt;
    auto [ok, v] = combine<T>(op, parts[j].second, acc);
    if (!ok) return std::nullopt;
    acc = v;
  }
  return strict_product(op, acc);
}

// Converting a double outside the 64-bit range to an integer is undefined in C++, so the bounds
// are tested first. The upper one is 2^63 itself, because INT64_MAX is not representable as a
// double and would round up to it. -2^63 does fit, hence the strict comparison.
std::int64_t saturate(double v) {
  if (std::isnan(v)) return 0;
  if (v >= 9223372036854775808.0) return INT64_MAX;
  if (v < -9223372036854775808.0) return INT64_MIN;
  return static_cast<std::int64_t>(v);
}

// Turns double lanes into the storage of the answer's kind. Doubles are moved without a copy; as a
// Bool, any value that is not zero becomes 1.
Data float_result(std::vector<double> v, DataKind kind) {
  if (kind == DataKind::Bool) return Data(par::map(v, [](double x) { return static_cast<std::uint8_t>(x != 0); }));
  if (kind == DataKind::I64) return Data(par::map(v, [](double x) { return saturate(x); }));
  return Data(std::move(v));
}

// Integer lanes hold only Bool or I64 answers, since working_type picks double lanes for any chain
// with a double in it.
Data int_result(std::vector<std::int64_t> v, DataKind kind) {
  if (kind == DataKind::Bool)
    return Data(par::map(v, [](std::int64_t x) { return static_cast<std::uint8_t>(x != 0); }));
  return Data(std::move(v));
}

// The templates are defined in this source file, so other units can link only against the lane
// types instantiated below. A new lane type or template signature needs its lines here.
template std::optional<Sources<double>> make_sources(const FusedKernel&, const std::vector<Array>&, std::uint64_t);
template std::optional<Sources<std::int64_t>> make_sources(const FusedKernel&, const std::vector<Array>&,
                                                           std::uint64_t);
template struct Scratch<double>;
template struct Scratch<std::int64_t>;
template std::pair<bool, std::uint32_t> exec_block(const FusedKernel&, std::span<const BlockInput<double>>,
                                                   const BlockRanges&, Scratch<double>&, double*, std::uint64_t,
                                                   const rules::Tol&);
template std::pair<bool, std::uint32_t> exec_block(const FusedKernel&, std::span<const BlockInput<std::int64_t>>,
                                                   const BlockRanges&, Scratch<std::int64_t>&, std::int64_t*,
                                                   std::uint64_t, const rules::Tol&);
template bool with_block(const Sources<double>&, const BlockRanges&, double*, std::uint64_t,
                         const std::function<bool(std::span<const BlockInput<double>>)>&);
template bool with_block(const Sources<std::int64_t>&, const BlockRanges&, std::int64_t*, std::uint64_t,
                         const std::function<bool(std::span<const BlockInput<std::int64_t>>)>&);
template bool map_pass(const FusedKernel&, const Sources<double>&, std::uint64_t, const rules::Tol&,
                       std::span<double>, bool);
template bool map_pass(const FusedKernel&, const Sources<std::int64_t>&, std::uint64_t, const rules::Tol&,
                       std::span<std::int64_t>, bool);
template std::pair<bool, double> fold_range(const FusedKernel&, const Sources<double>&, std::uint64_t, std::uint64_t,
                                            std::uint64_t, const rules::Tol&, ScalarDyad);
template std::pair<bool, std::int64_t> fold_range(const FusedKernel&, const Sources<std::int64_t>&, std::uint64_t,
                                                  std::uint64_t, std::uint64_t, const rules::Tol&, ScalarDyad);
template std::optional<double> reduce_pass(const FusedKernel&, const Sources<double>&, std::uint64_t, std::uint64_t,
                                           const rules::Tol&, ScalarDyad);
template std::optional<std::int64_t> reduce_pass(const FusedKernel&, const Sources<std::int64_t>&, std::uint64_t,
                                                 std::uint64_t, const rules::Tol&, ScalarDyad);

// ---- the entry ----

namespace {

// Product of the dimensions: 1 for an empty shape, and 0 as soon as one dimension is 0, which
// eval_on declines.
std::uint64_t positions(const Shape& s) {
  std::uint64_t n = 1;
  for (std::uint64_t d : s) n *= d;
  return n;
}

// The storage of `over` (one of the inputs, see eval_on) when a map may write its answer there:
// the input has the answer's kind, shape and order, and each position of the answer reads the
// inputs at that position alone (no window, no scan, no value computed ahead).
template <class T>
std::optional<std::span<T>> answer_over(const FusedKernel& k, Array* over, const Shape& shape, std::uint64_t n,
                                        DataKind result, Layout layout) {
  if (!over || k.window || k.scans > 0 || !k.let_doms.empty() || over->kind() != result || over->shape != shape ||
      over->sparse || over->proto || over->layout != layout)
    return std::nullopt;
  // The pointer is used untested because the kind was compared above and compute asks only when
  // the answer's kind is the one T stores.
  auto own = over->data.get<T>()->sole();
  if (!own || own->size() != n) return std::nullopt;
  return own;
}

// Evaluates a kernel whose axes and lane type are already settled, giving nullopt if any block
// declines. A reduction ends in a scalar. A map writes straight into its final storage when the
// answer's kind matches the lanes, and otherwise fills a lane vector that is converted afterwards.
template <class T>
std::optional<Array> compute(const FusedKernel& k, const std::vector<Array>& inputs, const Shape& shape,
                             std::uint64_t n, std::uint64_t L, DataKind result, Layout layout, Array* over = nullptr) {
  // The same form as the stride in Scratch::make, taken for the largest block a fold uses, so the
  // copies of a scalar reach over the widened window range too.
  const std::uint64_t stride = std::min(n, BLOCK) + (k.window ? 3 * *k.window : 0);
  auto sources = make_sources<T>(k, inputs, stride);
  if (!sources) return std::nullopt;
  if (k.yields.kind == Yield::Reduce) {
    auto v = reduce_pass<T>(k, *sources, n, L, k.tol, k.yields.op);
    if (!v) return std::nullopt;
    // Double lanes may carry a Bool answer: summing x < 0.5 adds ones and zeros as doubles, and a
    // total of 3.0 is returned as the integer 3.
    if constexpr (IS_F64<T>) return result == DataKind::F64 ? Array::scalar_f64(*v) : Array::scalar_i64(saturate(*v));
    else return Array::scalar_i64(*v);
  }
  // With fewer than two axes both orders are the same, so the array is labelled row-major.
  const Layout kept = shape.size() >= 2 ? layout : Layout::RowMajor;
  if (result == (IS_F64<T> ? DataKind::F64 : DataKind::I64)) {
    if (auto own = answer_over<T>(k, over, shape, n, result, layout)) {
      if (!map_pass<T>(k, *sources, L, k.tol, *own, true)) return std::nullopt;
      // The storage is moved out only after the pass, because both the span and the sources point
      // into it until then. The caller's array gives up its data here.
      return Array(shape, std::move(over->data), kept);
    }
    array::Fresh<T> out(n);
    if (!map_pass<T>(k, *sources, L, k.tol, out.span())) return std::nullopt;
    return Array(shape, Data(std::move(out).into_buf()), kept);
  }
  std::vector<T> v = par::zeroed<T>(n);
  if (!map_pass<T>(k, *sources, L, k.tol, std::span<T>(v))) return std::nullopt;
  Data d;
  if constexpr (IS_F64<T>) d = float_result(std::move(v), result);
  else d = int_result(std::move(v), result);
  return Array(shape, std::move(d), kept);
}

// The zeros of a device's map answer, computed again on the CPU: shader compilers may fold x - x
// or 0 * y and pick either zero on a tie of min or max, so only the CPU knows their signs. Says
// whether there were any; none when the CPU declines them.
std::optional<bool> cpu_zeros(const FusedKernel& k, const std::vector<Array>& inputs, Array& answer) {
  // An answer of another kind gives nullopt, which eval_on treats like zeros the CPU declined: the
  // device's answer is dropped.
  if (answer.kind() != DataKind::F64) return std::nullopt;
  const auto view = answer.data.view<double>();
  std::vector<std::uint64_t> at;
  // The comparison holds for both 0.0 and -0.0, so each zero is collected whatever its sign.
  for (std::uint64_t i = 0; i < view.size(); ++i)
    if (view[i] == 0) at.push_back(i);
  if (at.empty()) return false;
  std::vector<Array> picked;
  picked.reserve(inputs.size());
  for (const Array& a : inputs) {
    // Scalars go along unchanged. When the whole answer is zero there is nothing to select, and
    // the input's data is used as it is under a flat shape.
    if (a.rank() == 0 || at.size() == view.size()) {
      picked.push_back(a.rank() == 0 ? a : Array(Shape{at.size()}, a.data));
      continue;
    }
    if (a.kind() == DataKind::F64) {
      const auto src = a.data.view<double>();
      std::vector<double> g(at.size());
      // Answer positions index the inputs' storage directly. That works because the device path is
      // taken only with row-major inputs, so equal offsets mean equal positions.
      for (std::size_t j = 0; j < at.size(); ++j) g[j] = src[at[j]];
      picked.emplace_back(Shape{at.size()}, Data(std::move(g)));
      continue;
    }
    // Other kinds are gathered element by element into the same kind, so that the kernel sees the
    // kinds it saw before.
    Data d = Data::empty(a.kind());
    for (std::uint64_t i : at) d.push_from(a.data, i);
    picked.emplace_back(Shape{at.size()}, std::move(d));
  }
  auto ax = axes(k, picked);
  if (!ax) return std::nullopt;
  auto again = compute<double>(k, picked, ax->first, at.size(), ax->second, DataKind::F64, Layout::RowMajor);
  if (!again || again->kind() != DataKind::F64) return std::nullopt;
  const auto values = again->data.view<double>();
  // The corrected values go into a copy, which then replaces the answer; an early return above
  // leaves the answer as it was.
  std::vector<double> v(view.begin(), view.end());
  for (std::size_t j = 0; j < at.size(); ++j) v[at[j]] = values[j];
  answer = Array(answer.shape, Data(std::move(v)));
  return true;
}

}  // namespace

// Tries the device first, when there is one, and otherwise or after a refusal computes on the CPU.
// An empty array in the result means this evaluator declined and the caller must get the value
// another way; the placement is filled in either way and keeps the device's reason for refusing.
std::pair<std::optional<Array>, Placement> eval_on(const device::Device* device, const FusedKernel& k,
                                                   const std::vector<Array>& given, Array* over) {
  std::optional<Layout> common;
  bool mixed = false;
  for (const Array& a : given) {
    // Scalars have no order of elements, so they do not count towards the common layout.
    if (a.rank() == 0) continue;
    if (!common) common = a.layout;
    else if (*common != a.layout) mixed = true;
  }
  // Read where they lie, unless their orders differ: a copy would share the storage `over` holds.
  std::vector<Array> row_major;
  Layout layout = Layout::RowMajor;
  if (mixed) {
    row_major.reserve(given.size());
    for (const Array& a : given) row_major.push_back(a.to_row_major());
    over = nullptr;
  } else if (common == Layout::ColMajor) {
    layout = Layout::ColMajor;
  }
  const std::vector<Array>& inputs = mixed ? row_major : given;
  // With a device given, the answer gets storage of its own, even if the CPU ends up computing it.
  if (device) over = nullptr;
  Placement placement;
  // Inputs that agree on columns stay on the CPU, which reads them in place.
  if (device && device->backend && layout == Layout::RowMajor) {
    auto done = offload(*device, k, inputs);
    // Only maps and counts pass through the check of zeros; a reduction's value is taken as the
    // device gave it.
    if (done && k.yields.kind != Yield::Reduce) {
      const auto zeros = cpu_zeros(k, inputs, done->value);
      // Recorded as a refusal, so control falls through to the CPU path below just as if the
      // device had declined by itself.
      if (!zeros) done = std::unexpected(device::Refusal{device::Refusal::Kind::SignedZero, {}});
      else if (*zeros) done->rule += std::string(done->rule.empty() ? "" : ", ") + "zeros computed on the cpu";
    }
    if (done) return {std::move(done->value), Placement{Placement::Gpu{std::move(done->rule)}}};
    placement.where = Placement::Cpu{done.error().reason()};
  }

  auto ax = axes(k, inputs);
  if (!ax) return {std::nullopt, placement};
  const auto& [shape, L] = *ax;
  const std::uint64_t n = positions(shape);
  if (n == 0) return {std::nullopt, placement};
  // A reduction needs one axis and at least two elements, so that the operation is applied at
  // least once.
  if (k.yields.kind == Yield::Reduce && (shape.size() != 1 || n < 2)) return {std::nullopt, placement};
  auto wt = working_type(k, inputs);
  if (!wt) return {std::nullopt, placement};
  if (k.yields.kind == Yield::Tally) {
    // An integer chain cannot fail; a float one may meet a NaN, whose error the count must not
    // hide, so its values are computed and the count stands only when they all are.
    if (wt->first == Work::F64 && !compute<double>(k, inputs, shape, n, L, wt->second, layout))
      return {std::nullopt, placement};
    // The count is the length of the leading axis, not the number of elements: a 3 by 4 answer
    // counts 3. The index is valid because axes returns no shape of rank 0.
    return {Array::scalar_i64(static_cast<std::int64_t>(shape[0])), placement};
  }
  if (wt->first == Work::F64) return {compute<double>(k, inputs, shape, n, L, wt->second, layout, over), placement};
  return {compute<std::int64_t>(k, inputs, shape, n, L, wt->second, layout, over), placement};
}

// Names the gate at which the CPU path of eval_on stopped, by repeating its tests in the same
// order; a change to one must be made in the other. Shapes that do not fit give 0, or 5 with a
// window, then come 1 for no elements, 2 for an unsuitable reduction and 3 for no lane type. Past
// all gates only the computation can have declined: 7 in double lanes, 4 in integer ones.
std::uint8_t decline_reason(const FusedKernel& k, const std::vector<Array>& inputs) {
  auto ax = axes(k, inputs);
  if (!ax) return k.window ? 5 : 0;
  const std::uint64_t n = positions(ax->first);
  if (n == 0) return 1;
  if (k.yields.kind == Yield::Reduce && (ax->first.size() != 1 || n < 2)) return 2;
  const auto wt = working_type(k, inputs);
  if (!wt) return 3;
  return wt->first == Work::F64 ? 7 : 4;
}

// Finishes a value that was computed without the fused path: a counting kernel still owes the
// count, so it is taken from the leading axis, with a scalar counting as 1. Other kernels get
// their value back untouched.
Array fallback_finish(const FusedKernel& kernel, Array value) {
  if (kernel.yields.kind != Yield::Tally) return value;
  return Array::scalar_i64(value.rank() == 0 ? 1 : static_cast<std::int64_t>(value.shape[0]));
}

}  // namespace vorn::fuse
