// Find, J `x E. y` and APL `x ⍷ y`: the bytes give the kinds, shapes and elements of a pattern
// and an array, with empty and zero-length axes common and long rows of few distinct values
// (the worst case of a search); the result must be the one a direct walk of every position gives.
#include "common.hpp"
#include "reader.hpp"

namespace {

using namespace vorn;

// An element as the reference compares it: numbers by value, characters only with characters.
struct Elem {
  bool chr;
  double v;
  bool operator==(const Elem&) const = default;
};

struct Made {
  Array a;
  std::vector<Elem> elems;
};

// Kind 0 boolean, 1 integer, 2 float (halves: equal under any tolerance exactly when equal),
// 3 character. Values come from an alphabet of two or three, so that matches are frequent.
Made make(fuzz::Reader& in, std::size_t rank, int kind) {
  Shape s(rank);
  for (auto& d : s) {
    const std::uint8_t b = in.byte();
    d = (b & 0x80) ? b % 48 : b % 4;
  }
  const std::uint64_t n = array::axes_product(s, 0, rank);
  Made m;
  m.elems.reserve(n);
  std::vector<std::uint8_t> bits;
  std::vector<std::int64_t> ints;
  std::vector<double> floats;
  std::vector<char32_t> chars;
  // One byte gives the elements of many: two bits each.
  std::uint8_t pool = 0;
  for (std::uint64_t i = 0; i < n; ++i) {
    if (i % 4 == 0) pool = in.byte();
    const int v = (pool >> (2 * (i % 4))) & 3;
    switch (kind) {
      case 0: bits.push_back(v & 1), m.elems.push_back({false, double(v & 1)}); break;
      case 1: ints.push_back(v % 3 - 1), m.elems.push_back({false, double(v % 3 - 1)}); break;
      case 2: floats.push_back((v % 3) * 0.5), m.elems.push_back({false, (v % 3) * 0.5}); break;
      default: chars.push_back(U'a' + v % 3), m.elems.push_back({true, double(v % 3)}); break;
    }
  }
  switch (kind) {
    case 0: m.a = Array(s, Data(std::move(bits))); break;
    case 1: m.a = Array(s, Data(std::move(ints))); break;
    case 2: m.a = Array(s, Data(std::move(floats))); break;
    default: m.a = Array(s, Data(std::move(chars))); break;
  }
  return m;
}

// Every position of y in row-major order: 1 where the pattern, padded with leading 1s to y's
// rank, lies inside y from there and equals it element by element.
std::vector<std::uint8_t> reference(const Made& x, const Made& y) {
  const Shape& ys = y.a.shape;
  const std::size_t r = ys.size();
  Shape P(r - x.a.rank(), 1);
  P.insert(P.end(), x.a.shape.begin(), x.a.shape.end());
  const std::uint64_t n = y.a.count(), m = x.a.count();
  std::vector<std::uint8_t> out(n, 0);
  std::vector<std::uint64_t> p(r, 0), o(r);
  for (std::uint64_t at = 0; at < n; ++at) {
    bool fits = true;
    for (std::size_t a = 0; a < r; ++a) fits = fits && p[a] + P[a] <= ys[a];
    if (fits) {
      bool all = true;
      std::fill(o.begin(), o.end(), 0);
      for (std::uint64_t k = 0; k < m && all; ++k) {
        std::uint64_t flat = 0;
        for (std::size_t a = 0; a < r; ++a) flat = flat * ys[a] + p[a] + o[a];
        all = x.elems[k] == y.elems[flat];
        for (std::size_t a = r; a-- > 0;) {
          if (++o[a] < P[a]) break;
          o[a] = 0;
        }
      }
      out[at] = all;
    }
    for (std::size_t a = r; a-- > 0;) {
      if (++p[a] < ys[a]) break;
      p[a] = 0;
    }
  }
  return out;
}

ir::Program program(const char* lang, const char* verb) {
  auto made = frontend::compile_parts(*rules::Lang::from_name(lang), {"", verb, ""}, {"x", "y"}, rules::Dialect{});
  if (!made || !*made) __builtin_trap();
  return std::move(**made);
}

void check(const ir::Program& prog, bool apl, const Made& x, const Made& y) {
  const std::size_t xr = x.a.rank(), r = y.a.rank();
  // J: a pattern must have y's rank (a scalar pattern goes with a list), unless both are scalars.
  const bool refused = !apl && !(xr == 0 && r == 0) && std::max<std::size_t>(xr, 1) != r;
  std::optional<Array> got;
  bool failed = false;
  fuzz::budgeted([&] {
    auto res = prog.run_detail_on_io({x.a, y.a}, [](std::string_view) {});
    if (!res) {
      failed = true;
      return;
    }
    got = std::move(res->value);
  });
  if (failed) {
    if (!refused) __builtin_trap();  // only the rank rule may refuse
    return;
  }
  if (!got) return;  // stopped by the time budget
  if (refused) __builtin_trap();
  const Array a = got->densified().to_row_major();
  if (a.kind() != DataKind::Bool || a.shape != y.a.shape) __builtin_trap();
  const std::vector<std::uint8_t> want = r < xr ? std::vector<std::uint8_t>(y.a.count(), 0) : reference(x, y);
  const auto have = a.data.view<std::uint8_t>();
  if (!std::equal(have.begin(), have.end(), want.begin(), want.end())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const ir::Program j = program("j", " E. ");
  static const ir::Program apl = program("apl", " ⍷ ");
  fuzz::Reader in{data, size};
  const std::uint8_t head = in.byte();
  const std::size_t yr = head % 4, xr = (head >> 2) % 4;
  const int xk = (head >> 4) & 3, yk = (head >> 6) & 3;
  const Made y = make(in, yr, yk);
  const Made x = make(in, xr, xk);
  check(j, false, x, y);
  check(apl, true, x, y);
  return 0;
}
