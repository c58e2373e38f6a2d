#pragma once
// APL name classes (⎕NC), character representations (⎕CR) and character classes (⎕CC).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"

namespace vorn::verb {

struct Env;

// The names a character scalar, vector (one name) or matrix (one per row) holds, trailing white
// space dropped; none when it names nothing. `function` spells the caller in messages.
Result<std::optional<std::vector<std::u32string>>> names_asked_for(const Array& y, std::string_view function,
                                                                   Span span);
// -1 invalid, 0 unused, 2 noun, 3 verb or modifier, 5 system variable, 6 ⍺ or ⍵.
std::int64_t name_class_of(std::u32string_view name, const Env& env);
// APL ⎕NC.
Result<Array> name_class(const Array& y, const Env& env, Span span);
// APL ⎕CC: the characters of one numbered class, and the verb over an array of class numbers.
Result<Array> char_class_one(std::int64_t k, Span span);
Result<Array> char_class(const Array& y, const array::NearInt& near, Span span);
// APL monadic ⎕CR: the lines of a ∇ or ⎕FX definition as a blank-padded character matrix.
Result<Array> char_rep(const Array& y, const Env& env, Span span);
// APL dyadic ⎕CR: conversion x (hexadecimal, base 64, UTF-8) of y.
Result<Array> char_rep_dyad(const Array& x, const Array& y, const array::NearInt& near, Span span);

}  // namespace vorn::verb
