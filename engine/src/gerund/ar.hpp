#pragma once
// The atomic representation of a verb, noun or modifier. The tree and the name environment only
// hold and copy it; the representations module reads it.
#include <string>
#include <variant>
#include <vector>

#include "array/array.hpp"

namespace vorn::gerund {

struct Ar {
  struct Prim {
    std::string spelling;
  };
  struct Noun {
    Array value;
  };
  struct Derived {
    std::string spelling;
    std::vector<Ar> parts;
  };
  struct Train {
    std::vector<Ar> parts;
  };
  std::variant<Prim, Noun, Derived, Train> v;
};

std::string debug(const Ar& ar);

}  // namespace vorn::gerund
