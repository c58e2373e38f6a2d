#pragma once
// The English explanation of a compiled program: its source, parameters and device, then every
// statement as an indented tree, one line per node, annotated from a traced run when there is one.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "device/mod/device.hpp"
#include "ir/program.hpp"
#include "verb/core/core.hpp"

namespace vorn::explain {

// The whole text; `device` adds the device line. Never fails.
std::string explain(const ir::Program& program, const std::optional<std::vector<Array>>& values,
                    const device::Device* device);

// The line builders: each appends the lines of one piece at a depth (two blanks per level).
struct Writer {
  const ir::Program& program;
  const ir::TraceMap& notes;
  std::string out;
  bool insert_next = false;  // the next verb_lines explains the insert of a scan or inner product

  void expr_lines(const ir::Expr& e, std::size_t depth);
  void control_lines(const ir::Control& c, std::size_t depth);
  void verb_lines(const verb::Verb& v, std::size_t depth);
  void operand_lines(const verb::Operand& o, std::size_t depth);
  void explicit_lines(const ir::ExplicitDef& def, std::size_t depth);
  // "  → 2 3 $ integer" for a node the run recorded, else empty.
  std::string note(const ir::Expr& e) const;

 private:
  bool apl() const;
  // The verb as its program's language writes it.
  std::string spelling(const verb::Verb& v) const;
  void line(std::size_t depth, std::string_view text);
  void block(std::size_t depth, const std::string& label, const ir::Block& b);
  const ir::Note* find(const ir::Expr& e) const;
};

// "scalar float", "2 3 $ integer".
std::string shape_dtype(const Shape& shape, DataKind kind);
// A small simple array by its display, anything else by shape and kind.
std::string brief(const Array& a);
// The statement's own text: its line, cut at the diamonds around it, trimmed; empty when the
// span does not fit the source.
std::string source_of(std::string_view source, Span span);
// The three ranks: "_" infinite, "__" its negation, else decimal.
std::string ranks(const verb::RankTriple& r);

}  // namespace vorn::explain
