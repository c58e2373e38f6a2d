#pragma once
// The local names of one definition, numbered when it is compiled. A name that the definition's
// own sentences read or write is then found by its number in the running frame, with no hashing;
// any other access (executed text, an enclosing definition's names) finds the number by name.
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorn::verb {

inline constexpr std::uint32_t NO_SLOT = std::numeric_limits<std::uint32_t>::max();

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct SlotTable {
  // Unique among the tables of the process; 0 is no table. A compiled name carries its table's
  // owner, and takes the fast path only while a frame of that table is the running one.
  std::uint64_t owner = 0;
  std::vector<std::string> names;

  // The slot of `name`, or NO_SLOT.
  std::uint32_t find(std::string_view name) const;
  // The slot of `name`, numbering it when it is new.
  std::uint32_t add(std::string_view name);
  std::uint32_t size() const { return std::uint32_t(names.size()); }

  // A fresh owner id.
  static std::uint64_t next_owner();

 private:
  // Built once a table holds more names than a short scan suits.
  std::unordered_map<std::string, std::uint32_t, NameHash, std::equal_to<>> index_;
};

}  // namespace vorn::verb
