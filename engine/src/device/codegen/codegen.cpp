/*
 * Turns a fused kernel's stack code into the text of a WGSL compute shader. wgsl first has a
 * Writer walk the instructions: the operand stack holds expression texts, operators append let
 * lines to the body, and helper functions are flagged as they are needed. It then joins the
 * bindings, the flagged helpers, the per-element function built from that body, a map entry and,
 * for a reducing kernel, a reduce entry. The walk has to come first, because it fills both the
 * body and the flags. Code that cannot be expressed comes back as a NoForm instead of text. lit
 * and from_bytes serve the two ends, writing constants into the source and reading result bytes
 * back as doubles.
 */
#include "device/codegen/codegen.hpp"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>

#include "error/error.hpp"

namespace vorn::device::codegen {

using fuse::FusedKernel;
using fuse::Instr;
using fuse::ScalarDyad;
using fuse::ScalarMonad;
using fuse::Yield;

const char* type_name(Precision p) { return p == Precision::F64 ? "f64" : "f32"; }

// A WGSL float literal needs a form that cannot be taken for an integer, plus a suffix for its
// width: 3 becomes 3.0f or 3.0lf, and 1e20 becomes 1e20f.
std::string lit(double v, Precision p) {
  char buf[64];
  std::string s;
  const double mag = std::fabs(v);
  // The range keeps fixed notation short enough for buf, which is why the result's error code is
  // not examined; a value such as 1e300 would need some 300 digits.
  if (v == 0 || (mag >= 1e-4 && mag < 1e16)) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    s.assign(buf, r.ptr);
  } else {
    // Shortest digits in scientific form, then the exponent without '+' or leading zeros.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string t(buf, r.ptr);
    const std::size_t e = t.find('e');
    if (e == std::string::npos) {
      s = t;  // not finite; never met for the literals a kernel needs
    } else {
      int exp = 0;
      // from_chars accepts a minus sign but not a plus. Reading the exponent as an int also drops
      // its zero padding, so 1e-05 ends as 1e-5.
      const char* first = t.data() + e + 1;
      if (*first == '+') ++first;
      std::from_chars(first, t.data() + t.size(), exp);
      s = t.substr(0, e) + "e" + std::to_string(exp);
    }
  }
  if (s.find('.') == std::string::npos && s.find('e') == std::string::npos) s += ".0";
  return s + (p == Precision::F64 ? "lf" : "f");
}

std::vector<double> from_bytes(std::span<const std::uint8_t> bytes, Precision p, std::uint64_t count) {
  const std::uint64_t w = elem_size(p);
  // Dividing the size instead of multiplying the count keeps a huge count from wrapping round and
  // passing the test. Surplus bytes are ignored.
  if (count > bytes.size() / w) invariant("the device handed back fewer bytes than asked for");
  std::vector<double> out(count);
  // The platform is little-endian, as the device's buffers are.
  if (p == Precision::F64) {
    if (count) std::memcpy(out.data(), bytes.data(), count * 8);
  } else {
    for (std::uint64_t i = 0; i < count; ++i) {
      float f;
      // Copying through memcpy avoids any alignment demand on the byte buffer; widening float to
      // double is exact.
      std::memcpy(&f, bytes.data() + i * 4, 4);
      out[i] = f;
    }
  }
  return out;
}

namespace {

// The order here is the order in which helpers are written out, and HELPERS, last, sizes the flag
// array, so a new helper goes before it.
enum Helper : std::uint8_t { Teq, Tlt, Tle, Recip, Divj, Residue, HELPERS };

// Symbolic evaluator for one kernel. Stack entries are short texts such as vorn_in0[i], t0 or l0,
// not values. tol is held by reference, so the kernel it came from must outlive the writer.
struct Writer {
  Precision p;
  const rules::Tol& tol;
  std::string T, zero, one, two, ct;
  std::vector<std::string> stack;
  std::vector<std::string> lets;
  std::string body;
  std::uint64_t temps = 0;
  bool used[HELPERS] = {};

  Writer(Precision p, const rules::Tol& tol)
      : p(p), tol(tol), T(type_name(p)), zero(lit(0, p)), one(lit(1, p)), two(lit(2, p)), ct(lit(tol.ct, p)) {}

  // An empty stack yields nullopt, which callers turn into a NoForm, so malformed stack code is
  // rejected rather than read out of bounds.
  std::optional<std::string> pop() {
    if (stack.empty()) return std::nullopt;
    std::string s = std::move(stack.back());
    stack.pop_back();
    return s;
  }

  // Binding each operator's result to a fresh let keeps the text from growing when an operand is
  // repeated: squaring input 0 emits let t0 = (vorn_in0[i]) * (vorn_in0[i]); and a later use
  // mentions just t0.
  void name(const std::string& form) {
    std::string t = "t" + std::to_string(temps++);
    body += "  let " + t + " = " + form + ";\n";
    stack.push_back(std::move(t));
  }

  // Here and in dyad and walk, an empty optional means success and a value is the reason for
  // refusal.
  std::optional<NoForm> monad(ScalarMonad m) {
    auto x = pop();
    if (!x) return NoForm{"monad"};
    const std::string& a = *x;
    std::string f;
    switch (m) {
      case ScalarMonad::Conj: f = "(" + a + ")"; break;
      case ScalarMonad::Neg: f = "-(" + a + ")"; break;
      case ScalarMonad::Signum: f = "sign(" + a + ")"; break;
      case ScalarMonad::Recip:
        used[Recip] = true;
        f = "recip(" + a + ")";
        break;
      case ScalarMonad::Exp:
        // Shaders have no 64-bit exponential.
        if (p == Precision::F64) return NoForm{"^"};
        f = "exp(" + a + ")";
        break;
      case ScalarMonad::Abs: f = "abs(" + a + ")"; break;
      case ScalarMonad::Floor: f = "floor(" + a + ")"; break;
      case ScalarMonad::Ceil: f = "ceil(" + a + ")"; break;
      case ScalarMonad::OneMinus: f = one + " - (" + a + ")"; break;
      case ScalarMonad::Inc: f = "(" + a + ") + " + one; break;
      case ScalarMonad::Dec: f = "(" + a + ") - " + one; break;
      case ScalarMonad::Double: f = "(" + a + ") + (" + a + ")"; break;
      case ScalarMonad::Halve: f = "(" + a + ") / " + two; break;
      case ScalarMonad::Square: f = "(" + a + ") * (" + a + ")"; break;
      default: return NoForm{"this monad"};
    }
    name(f);
    return std::nullopt;
  }

  // WGSL's select takes the false value first, so a test that holds gives one and a test that
  // fails gives zero, in the kernel's float type.
  std::string compare(std::string test) { return "select(" + zero + ", " + one + ", " + test + ")"; }

  std::optional<NoForm> dyad(ScalarDyad d) {
    // The right operand was pushed last and comes off first: load 0, load 1, Sub gives input 0
    // minus input 1.
    auto r = pop();
    if (!r) return NoForm{"dyad"};
    auto l = pop();
    if (!l) return NoForm{"dyad"};
    const std::string &x = *l, &y = *r;
    std::string f;
    switch (d) {
      case ScalarDyad::Add: f = "(" + x + ") + (" + y + ")"; break;
      case ScalarDyad::Sub: f = "(" + x + ") - (" + y + ")"; break;
      case ScalarDyad::Mul: f = "(" + x + ") * (" + y + ")"; break;
      case ScalarDyad::DivJ:
        used[Divj] = true;
        f = "divj(" + x + ", " + y + ")";
        break;
      case ScalarDyad::Min: f = "min(" + x + ", " + y + ")"; break;
      case ScalarDyad::Max: f = "max(" + x + ", " + y + ")"; break;
      case ScalarDyad::Residue:
        used[Residue] = true;
        f = "residue(" + x + ", " + y + ")";
        break;
      case ScalarDyad::Eq:
      case ScalarDyad::Ne:
        used[Teq] = true;
        f = compare((d == ScalarDyad::Ne ? "!teq(" : "teq(") + x + ", " + y + ")");
        break;
      case ScalarDyad::Lt:
      case ScalarDyad::Gt:
        // tlt calls teq in its body, so both must be flagged or the shader would not compile; tle
        // below has the same need. Greater-than is the less-than helper with its operands swapped.
        used[Teq] = used[Tlt] = true;
        f = compare(d == ScalarDyad::Lt ? "tlt(" + x + ", " + y + ")" : "tlt(" + y + ", " + x + ")");
        break;
      case ScalarDyad::Le:
      case ScalarDyad::Ge:
        used[Teq] = used[Tle] = true;
        f = compare(d == ScalarDyad::Le ? "tle(" + x + ", " + y + ")" : "tle(" + y + ", " + x + ")");
        break;
      default: return NoForm{"this dyad"};
    }
    name(f);
    return std::nullopt;
  }

  std::optional<NoForm> walk(const FusedKernel& k, const std::vector<bool>& broadcast) {
    for (const Instr& in : k.code) {
      std::optional<NoForm> no;
      switch (in.tag) {
        case Instr::Load: {
          // A broadcast input holds a single value, so it is read at index 0 for whichever element
          // is being computed.
          const bool one_value = in.arg < broadcast.size() && broadcast[in.arg];
          stack.push_back("vorn_in" + std::to_string(in.arg) + "[" + (one_value ? "0u" : "i") + "]");
          break;
        }
        case Instr::Monad: no = monad(static_cast<ScalarMonad>(in.op)); break;
        case Instr::Dyad: no = dyad(static_cast<ScalarDyad>(in.op)); break;
        case Instr::Store: {
          auto x = pop();
          if (!x) return NoForm{"store"};
          std::string l = "l" + std::to_string(in.arg);
          body += "  let " + l + " = " + *x + ";\n";
          lets.push_back(std::move(l));
          break;
        }
        case Instr::Let:
          if (in.arg >= lets.size()) return NoForm{"let"};
          // Let finds a stored value by its position among the stores so far. The name is copied,
          // so it can be pushed again later.
          stack.push_back(lets[in.arg]);
          break;
        case Instr::Window: return NoForm{"a moving window"};
        case Instr::Scan: return NoForm{"a running fold"};
      }
      if (no) return no;
    }
    auto last = pop();
    if (!last) return NoForm{"empty kernel"};
    body += "  return " + *last + ";\n";
    return std::nullopt;
  }

  std::string helper(Helper h) const {
    const std::string ab = "(a: " + T + ", b: " + T + ") -> bool";
    const std::string xy = "(x: " + T + ", y: " + T + ") -> " + T + " {\n";
    switch (h) {
      case Teq:
        // The exact test comes first because the tolerant one is strict: for two zeros it would
        // ask 0 < 0, and for equal infinities the difference is NaN. With ct 0.01, 100 and 100.5
        // match, as 0.5 is below about 1.
        return "fn teq" + ab + " {\n" + "  if (a == b) { return true; }\n" + "  let s = " +
               (tol.by_smaller ? "min" : "max") + "(abs(a), abs(b));\n" + "  return abs(a - b) < " + ct + " * s;\n" +
               "}\n";
      case Tlt: return "fn tlt" + ab + " { return a < b && !teq(a, b); }\n";
      case Tle: return "fn tle" + ab + " { return a <= b || teq(a, b); }\n";
      case Recip:
        // abs drops the sign of a negative zero, so both zeros take the positive side.
        return "fn recip(x: " + T + ") -> " + T + " {\n" + "  if (x == " + zero + ") { return " + one +
               " / abs(x); }\n" + "  return " + one + " / x;\n" + "}\n";
      case Divj:
        // 0 over 0 is 0. Any other x over zero is reduced to its sign first, while the sign of the
        // zero y still counts.
        return "fn divj" + xy + "  if (y == " + zero + ") {\n" + "    if (x == " + zero + ") { return " + zero +
               "; }\n" + "    return sign(x) / y;\n" + "  }\n" + "  return x / y;\n" + "}\n";
      case Residue: {
        std::string s = "fn residue" + xy + "  if (x == " + zero + ") { return y; }\n" + "  let q = y / x;\n" +
                        "  let c = ceil(q);\n";
        if (tol.by_smaller) {
          // Only the ceiling needs a tolerant test, since a quotient just above a whole number
          // already floors to it. For x = 3 and y = 7, q is 2.33, k is 2, d is 6 and the result is
          // 1.
          s += "  let k = select(floor(q), c, abs(q - c) < " + ct + " * min(abs(q), abs(c)));\n" +
               "  let d = x * k;\n" + "  if (abs(y - d) < " + ct + " * min(abs(y), abs(d))) { return " + zero +
               "; }\n" + "  return y - d;\n";
        } else {
          // The relative test can round a large quotient up too far, which the sign check repairs:
          // with ct 0.001, x = 1 and y = 2000.5, the gap 0.5 is below 2.001, so k is 2001, r is
          // -0.5, and adding x gives 0.5.
          s += "  let gap = c - q;\n"
               "  let k = select(floor(q), c, gap <= " + ct + " || gap < " + ct + " * max(abs(q), abs(c)));\n" +
               "  let r = y - x * k;\n" + "  if (abs(r) < " + ct + " * abs(x)) { return " + zero + "; }\n" +
               "  if (r != " + zero + " && (r < " + zero + ") != (x < " + zero + ")) { return r + x; }\n" +
               "  return r;\n";
        }
        return s + "}\n";
      }
      case HELPERS: break;
    }
    return {};
  }
};

// How the reduce entry folds two values.
std::string combine(ScalarDyad op, const std::string& a, const std::string& b) {
  // Max is the default case, so callers must have ruled out other operators, as wgsl does.
  switch (op) {
    case ScalarDyad::Add: return a + " + " + b;
    case ScalarDyad::Mul: return a + " * " + b;
    case ScalarDyad::Min: return "min(" + a + ", " + b + ")";
    default: return "max(" + a + ", " + b + ")";
  }
}

}  // namespace

std::expected<std::string, NoForm> wgsl(const FusedKernel& k, const std::vector<bool>& broadcast, Precision p) {
  Writer w(p, k.tol);
  if (auto no = w.walk(k, broadcast)) return std::unexpected(std::move(*no));
  const bool reduce = k.yields.kind == Yield::Reduce;
  const ScalarDyad op = k.yields.op;
  // The reduce entry folds elements out of order and in groups, so it takes just these four, whose
  // result does not depend on order apart from rounding in sums and products.
  if (reduce && op != ScalarDyad::Add && op != ScalarDyad::Mul && op != ScalarDyad::Min && op != ScalarDyad::Max)
    return std::unexpected(NoForm{"this reduction"});

  const std::string& T = w.T;
  const std::string size = std::to_string(WORKGROUP);
  std::string s;
  s += "// generated by ririvud from a fused kernel\n";
  s += "struct VornGrid { n: u32, stride: u32 };\n";
  s += "@group(0) @binding(0) var<uniform> vg : VornGrid;\n";
  s += "@group(0) @binding(1) var<storage, read_write> vorn_out : array<" + T + ">;\n";
  // Bindings 0 and 1 are taken, so input i sits at i + 2. The length of broadcast decides how many
  // inputs are declared, so it needs one flag per input.
  for (std::size_t i = 0; i < broadcast.size(); ++i)
    s += "@group(0) @binding(" + std::to_string(i + 2) + ") var<storage, read> vorn_in" + std::to_string(i) +
         " : array<" + T + ">;\n";
  s += "\n";
  bool any = false;
  for (int h = 0; h < HELPERS; ++h) {
    if (!w.used[h]) continue;
    s += w.helper(static_cast<Helper>(h));
    any = true;
  }
  if (any) s += "\n";
  s += "fn vorn_chain(i: u32) -> " + T + " {\n" + w.body + "}\n\n";
  s += "@compute @workgroup_size(" + size + ")\n";
  s += "fn map(@builtin(global_invocation_id) gid: vec3<u32>) {\n";
  s += "  let i = gid.x;\n";
  // Dispatches come in whole workgroups, so the last group may run past n; those invocations must
  // leave without writing.
  s += "  if (i >= vg.n) { return; }\n";
  s += "  vorn_out[i] = vorn_chain(i);\n";
  s += "}\n";
  if (!reduce) return s;
  s += "\nvar<workgroup> lane : array<" + T + ", " + size + ">;\n\n";
  s += "@compute @workgroup_size(" + size + ")\n";
  s += "fn reduce(\n";
  s += "  @builtin(global_invocation_id) gid: vec3<u32>,\n";
  s += "  @builtin(local_invocation_id) lid: vec3<u32>,\n";
  s += "  @builtin(workgroup_id) wid: vec3<u32>,\n";
  s += ") {\n";
  // Starting from an element avoids needing an identity value, but requires gid.x below n. With
  // stride 4 and n = 10, invocation 1 folds elements 1, 5 and 9; the stride must equal the number
  // of invocations for each element to be counted once.
  s += "  var acc = vorn_chain(gid.x);\n";
  s += "  var i = gid.x + vg.stride;\n";
  s += "  loop {\n";
  s += "    if (i >= vg.n) { break; }\n";
  s += "    acc = " + combine(op, "acc", "vorn_chain(i)") + ";\n";
  s += "    i = i + vg.stride;\n";
  s += "  }\n";
  s += "  lane[lid.x] = acc;\n";
  // Each lane must be written before a neighbour reads it.
  s += "  workgroupBarrier();\n";
  // Halving folds the upper lanes onto the lower: 8 lanes go by steps 4, 2, 1 into lane 0. This
  // needs a power-of-two WORKGROUP; with 6 the steps would be 3 and 1, and lane 2 would be lost.
  s += "  var s = " + std::to_string(WORKGROUP / 2) + "u;\n";
  s += "  loop {\n";
  s += "    if (s == 0u) { break; }\n";
  // Within a pass, writes stay below s and reads of other lanes start at s, so they cannot
  // collide.
  s += "    if (lid.x < s) { lane[lid.x] = " + combine(op, "lane[lid.x]", "lane[lid.x + s]") + "; }\n";
  s += "    workgroupBarrier();\n";
  s += "    s = s >> 1u;\n";
  s += "  }\n";
  // One partial result is written per workgroup, so vorn_out needs a slot for each, and several
  // groups leave several values still to be folded.
  s += "  if (lid.x == 0u) { vorn_out[wid.x] = lane[0]; }\n";
  s += "}\n";
  return s;
}

}  // namespace vorn::device::codegen
