#pragma once
// The names of a J program that may change meaning while it runs (late names), and whether some
// name is read before the line that first assigns it: found from the words of the whole text
// before any sentence is parsed.
#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frontend/j/frag.hpp"

namespace vorn::frontend::j {

struct NameUse {
  // Bare names (the name part of a locative) assigned more than once, inside a body or in text,
  // erased, or named as a target of an indirect assignment.
  std::unordered_set<std::string> late;
  // The late names the program may change while a definition or a text runs, or erase: a
  // value they held when a sentence was compiled may be stale when it runs.
  std::unordered_set<std::string> volatile_values;
  // Bare names the program assigns anywhere, texts included.
  std::unordered_set<std::string> assigned;
  // Some name is read on a line before the first top-level line that assigns it.
  bool forward = false;
};

// The names the lines of a definition's body (control words among them) assign as its own
// (`=.`) where the text does not tell which assignment a sentence meets: more than once, inside a
// control structure, or after a line that reads them. A verb or modifier such a name holds is
// read where a sentence applies it.
std::unordered_set<std::string> late_local_names(const std::vector<std::vector<Frag>>& lines);

NameUse scan_names(const std::vector<std::vector<Frag>>& lines, bool bytes, std::string_view text);

// The name part of a locative or an indirect locative; any other name as it is.
std::string bare_name(std::string_view name);

}  // namespace vorn::frontend::j
