#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Process-wide interning of symbol names. A symbol is its 32-bit position in the table; the table
// is built on first use, holds the empty name at 0, only grows and is never freed.
namespace vorn::symbol {

using Name = std::shared_ptr<const std::string>;

// The symbol of a name, made when the name is new.
std::uint32_t intern(std::string_view name);
// The name of a symbol; the empty name for a number never handed out.
Name name(std::uint32_t symbol);
// The names of several symbols, read under one lock.
std::vector<Name> names(std::span<const std::uint32_t> symbols);
// The order of two symbols' names as unsigned byte strings.
std::strong_ordering cmp(std::uint32_t a, std::uint32_t b);

}  // namespace vorn::symbol
