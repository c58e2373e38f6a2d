#pragma once
// A program text split at its `{name}` holes.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "rules/rules.hpp"

namespace vorn::frontend {

struct Segment {
  // A non-empty piece of text and its byte offset in SourceParts::text.
  struct Text {
    std::string text;
    std::uint64_t at = 0;
    bool operator==(const Text&) const = default;
  };
  // A hole: its name's index in SourceParts::names, the offset of its "{" and the length of "{name}".
  struct Hole {
    std::size_t index = 0;
    std::uint64_t at = 0;
    std::uint64_t len = 0;
    bool operator==(const Hole&) const = default;
  };
  std::variant<Text, Hole> v;

  bool operator==(const Segment&) const = default;
};

// compile_parts was given a count of names other than one less than its count of parts.
struct PartsMismatch {
  std::size_t parts = 0, names = 0;
  std::string message() const;
};

struct SourceParts {
  std::string text;  // the whole program, each hole spelled "{name}"
  std::vector<Segment> segments;
  std::vector<std::string> names;  // distinct hole names in order of first appearance

  // Finds the holes of a program text. Holes are never found inside a quoted literal or a
  // comment of the language, and in J the brackets `{{` and `}}` of direct definitions never
  // open or close one.
  static SourceParts from_source(std::string_view source, rules::Lang lang);
  // Part k is followed by hole k; there must be exactly one name fewer than parts.
  static std::expected<SourceParts, PartsMismatch> from_parts(const std::vector<std::string>& parts,
                                                             const std::vector<std::string>& names);
  // The text as one piece with no holes, as run-time execute reads it.
  static SourceParts without_holes(std::string_view text);
};

}  // namespace vorn::frontend
