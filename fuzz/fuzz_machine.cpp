// The sequential machine (dyadic `;:`): a description built from the bytes (result form, a
// transition table with states, actions and output codes in and out of range, a map, starting
// values) is run over an input from the rest. Any of it may be refused; nothing may read outside
// the table, the map or the input.
#include "common.hpp"
#include "reader.hpp"
#include "verb/text/text.hpp"

namespace {

using vorn::fuzz::Reader;

// A small signed value, mostly in range and sometimes just outside it.
std::int64_t small(Reader& r) { return std::int64_t(std::int8_t(r.byte())) % 12; }

vorn::Array ints(std::vector<std::int64_t> v, vorn::Shape shape) {
  return vorn::Array(std::move(shape), vorn::Data(std::move(v)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 2048) return 0;
  Reader r{data, size};
  const std::int64_t form = std::int64_t(r.byte() % 8) - 1;
  const std::uint64_t p = 1 + r.byte() % 6, q = 1 + r.byte() % 6;
  const std::uint8_t flags = r.byte();
  std::vector<std::int64_t> table;
  for (std::uint64_t k = 0; k < p * q; ++k) {
    table.push_back(std::int64_t(r.byte() % (p + 1)));  // p itself is a state outside the table
    table.push_back(std::int64_t(r.byte() % 8));         // 7 is no output code
  }
  std::vector<vorn::Array> boxes{vorn::Array::scalar_i64(form), ints(std::move(table), vorn::Shape{p, q, 2})};
  const bool mapped = flags & 1;
  if (mapped || (flags & 2)) {
    std::vector<std::int64_t> map;
    if (mapped) {
      const std::uint64_t entries = (flags & 8) ? 255 : 256;  // one short is a length error
      const std::uint8_t seed = r.byte();
      for (std::uint64_t k = 0; k < entries; ++k) map.push_back(std::int64_t((k * seed + k / 7) % (q + 1)));
    }
    const std::uint64_t len = map.size();
    boxes.push_back(ints(std::move(map), vorn::Shape{len}));
  }
  if (flags & 2) {
    std::vector<std::int64_t> ijrd{small(r), small(r), small(r), small(r)};
    boxes.push_back(ints(std::move(ijrd), vorn::Shape{4}));
  }
  const std::uint64_t count = boxes.size();
  const vorn::Array x(vorn::Shape{count}, vorn::Data(std::move(boxes)));

  vorn::Array y;
  if (flags & 4) {
    std::vector<std::int64_t> in;
    while (r.n > 0) in.push_back(std::int64_t(r.byte() % (q + 1)) - ((flags & 16) ? 1 : 0));
    y = vorn::Array::from_i64(std::move(in));
  } else {
    y = vorn::fuzz::chars_of(std::string_view(reinterpret_cast<const char*>(r.p), r.n), false);
  }
  vorn::fuzz::budgeted([&] {
    auto res = vorn::verb::sequential_machine(x, y, vorn::Span{});
    if (res) (void)vorn::fmt::format_array(*res, vorn::fmt::DisplayOptions::j(false));
  });
  return 0;
}
