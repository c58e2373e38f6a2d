#pragma once
// The atomic representation of a verb, noun or modifier, and its encoding as a boxed array: the
// form J gerunds and `5!:1` show. The tree and the name environment hold and copy it.
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "array/array.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::gerund {

struct Ar {
  // A primitive verb by its spelling, a verb name, the cap `[:` or the self-reference `$:`.
  struct Spelling {
    std::string text;
  };
  struct Noun {
    Array value;
  };
  // A modifier applied to its operands, left operand first.
  struct Derived {
    std::string spelling;
    std::vector<Ar> parts;
  };
  // A hook (two parts) or a fork (three).
  struct Train {
    std::vector<Ar> parts;
  };
  std::variant<Spelling, Noun, Derived, Train> v;

  template <class T>
  const T* as() const {
    return std::get_if<T>(&v);
  }

  // The content of one representation box.
  Array to_array() const;
  // Reads one content; nothing when it is not a representation.
  static std::optional<Ar> from_array(const Array& a);

  friend bool operator==(const Ar& a, const Ar& b);
};

Ar spelling(std::string text);
Ar noun(Array value);
Ar derived(std::string spelling, std::vector<Ar> parts);
Ar train(std::vector<Ar> parts);

// A rank-1 boxed array with one box per array, in order.
Array boxes(std::vector<Array> items);
Array pair(Array a, Array b);
// A gerund: the boxed list of the representations' contents.
Array gerund_array(const std::vector<Ar>& ars);
using verb::text_of;
// The character list of a UTF-8 text.
Array chars_of(std::string_view text);

std::string debug(const Ar& ar);

}  // namespace vorn::gerund
