#pragma once
// The three structures of the Arrow C data and stream interfaces, as laid out by their ABI.
#include <cstdint>

namespace vorn::py::data {

inline constexpr std::int64_t FLAG_DICTIONARY_ORDERED = 1;
inline constexpr std::int64_t FLAG_NULLABLE = 2;
inline constexpr std::int64_t FLAG_MAP_KEYS_SORTED = 4;

extern "C" {

struct ArrowSchema {
  const char* format;
  const char* name;
  const char* metadata;
  std::int64_t flags;
  std::int64_t n_children;
  ArrowSchema** children;
  ArrowSchema* dictionary;
  void (*release)(ArrowSchema*);
  void* private_data;
};

struct ArrowArray {
  std::int64_t length;
  std::int64_t null_count;
  std::int64_t offset;
  std::int64_t n_buffers;
  std::int64_t n_children;
  const void** buffers;
  ArrowArray** children;
  ArrowArray* dictionary;
  void (*release)(ArrowArray*);
  void* private_data;
};

struct ArrowArrayStream {
  int (*get_schema)(ArrowArrayStream*, ArrowSchema* out);
  int (*get_next)(ArrowArrayStream*, ArrowArray* out);
  const char* (*get_last_error)(ArrowArrayStream*);
  void (*release)(ArrowArrayStream*);
  void* private_data;
};

}  // extern "C"

}  // namespace vorn::py::data
