#pragma once
// Lists of boxes held as words (each box a character list, see Data::boxed_words) searched,
// nubbed, grouped and ordered through one hash or one comparison of characters per word, no box
// made. Each answers none for boxes held otherwise, which the general paths then take.
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "verb/search/order.hpp"

namespace vorn::verb {

// A class per word, equal words one class: classes numbered in order of first occurrence, and
// the index of each class's first word; with `ids` off, the firsts alone.
struct WordClasses {
  std::vector<std::int64_t> ids;
  std::vector<std::uint64_t> firsts;
};
std::optional<WordClasses> word_classes(const Data& boxes, bool ids = true);

// x and y as integers in their shapes and layouts, equal words equal integers across both sides,
// different words different ones: they match, are found and grouped as the words are.
std::optional<std::pair<Array, Array>> word_codes(const Array& x, const Array& y);
// a as integers in its shape and layout, as word_codes gives them for one side.
std::optional<Array> word_codes(const Array& a);

// A list of words as integers that order as the words do under `mode` (equal words equal
// integers): their grade is the words' grade.
std::optional<Array> word_ranks(const Array& a, OrderMode mode);

}  // namespace vorn::verb
