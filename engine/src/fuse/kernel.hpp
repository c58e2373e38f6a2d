#pragma once
// The compiled form of a chain of scalar primitives: a small postfix stack program over the
// chain's distinct leaves, with what the block evaluator needs to run it. The program tree
// holds kernels in its fused nodes; they are plain, immutable data once built, and nothing here
// reads the tree.
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "verb/core/codes.hpp"
#include "rules/tol.hpp"

namespace vorn::fuse {

using verb::ScalarDyad;
using verb::ScalarMonad;

// The positions a value is indexed over: one per result position, or the widened positions
// that a window operand covers (w - 1 more than the result).
enum class Dom : std::uint8_t { Result, Wide };

// One instruction: a tag, an op byte (ScalarMonad or ScalarDyad code) and an operand (leaf
// index, let slot or window width).
struct Instr {
  enum Tag : std::uint8_t { Load, Monad, Dyad, Store, Let, Window, Scan };
  Tag tag = Load;
  std::uint8_t op = 0;
  std::uint64_t arg = 0;

  static Instr load(std::uint64_t i) { return {Load, 0, i}; }
  static Instr monad(ScalarMonad m) { return {Monad, static_cast<std::uint8_t>(m), 0}; }
  static Instr dyad(ScalarDyad d) { return {Dyad, static_cast<std::uint8_t>(d), 0}; }
  static Instr store(std::uint64_t s) { return {Store, 0, s}; }
  static Instr let(std::uint64_t s) { return {Let, 0, s}; }
  static Instr window(ScalarDyad d, std::uint64_t w) { return {Window, static_cast<std::uint8_t>(d), w}; }
  static Instr scan(ScalarDyad d) { return {Scan, static_cast<std::uint8_t>(d), 0}; }
  bool operator==(const Instr&) const = default;
};

// What a kernel delivers: every value, the values folded into one, or only the length of the
// result's leading axis.
struct Yield {
  enum Kind : std::uint8_t { Values, Reduce, Tally };
  Kind kind = Values;
  ScalarDyad op = ScalarDyad::Add;  // Reduce only

  static Yield values() { return {Values, ScalarDyad::Add}; }
  static Yield reduce(ScalarDyad op) { return {Reduce, op}; }
  static Yield tally() { return {Tally, ScalarDyad::Add}; }
  // One byte: the op code for Reduce, 23 for Values, 25 for Tally.
  std::uint8_t byte() const {
    return kind == Reduce ? static_cast<std::uint8_t>(op) : kind == Values ? 23 : 25;
  }
  bool operator==(const Yield&) const = default;
};

// The shared width of the chain's absorbable windows, or whether running scans may be fused;
// never both.
struct Plan {
  std::optional<std::uint64_t> window;
  bool scan = false;
  bool operator==(const Plan&) const = default;
};

struct FusedKernel {
  std::vector<Instr> code;
  std::uint64_t slots = 1;
  Yield yields;
  std::vector<std::uint64_t> leaves;
  std::vector<std::optional<Dom>> doms;
  std::vector<Dom> let_doms;
  Plan plan;
  std::optional<std::uint64_t> window;
  std::uint64_t scans = 0;
  rules::Tol tol;

  friend bool operator==(const FusedKernel& a, const FusedKernel& b) {
    return a.code == b.code && a.slots == b.slots && a.yields == b.yields && a.leaves == b.leaves &&
           a.doms == b.doms && a.let_doms == b.let_doms && a.plan == b.plan && a.window == b.window &&
           a.scans == b.scans && a.tol.ct == b.tol.ct && a.tol.by_smaller == b.tol.by_smaller &&
           a.tol.floor_rule == b.tol.floor_rule;
  }
};

// Where a fused kernel ran: no device, the GPU, or the CPU because the device refused.
struct Placement {
  struct None {};
  struct Gpu {
    std::string rule;  // how the device's answer may differ from the CPU's; empty when it may not
  };
  struct Cpu {
    std::string reason;
  };
  std::variant<None, Gpu, Cpu> where;

  std::string text() const;
};

// Structural debug forms.
std::string debug(const Instr& i);
std::string debug(const Yield& y);
std::string debug(const Plan& p);
std::string debug(Dom d);
std::string debug(const rules::Tol& t);
std::string debug(const FusedKernel& k);

// The J spelling of a scalar dyad code ("%" for both divisions) and of a scalar monad code.
const char* dyad_name(ScalarDyad d);
const char* monad_name(ScalarMonad m);

}  // namespace vorn::fuse
