#include "verb/search/matcher.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <numbers>
#include <optional>

#include "exact/rat.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"
#include "par/fill.hpp"
#include "par/radix.hpp"
#include "verb/search/match.hpp"
#include "verb/search/order.hpp"

namespace vorn::verb {

using namespace matcher_detail;

namespace {

constexpr std::uint64_t NAN_BITS = 0x7ff8000000000000ULL;

std::uint64_t fbits(double d) {
  if (d == 0) d = 0.0;
  if (std::isnan(d)) return NAN_BITS;
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}



std::uint64_t complex_bits(array::Complex z) { return fbits(z.real()) ^ std::rotl(fbits(z.imag()), 32); }

// ---- coarse words: equal atoms give equal words, unequal ones usually differ ----

std::uint64_t mpz_key(const mpz_class& v) {
  if (v.fits_slong_p()) return std::uint64_t(v.get_si());
  std::uint64_t h = combine(0x51, std::uint64_t(mpz_sgn(v.get_mpz_t())));
  const std::size_t n = mpz_size(v.get_mpz_t());
  for (std::size_t i = 0; i < n; ++i) h = combine(h, mpz_getlimbn(v.get_mpz_t(), i));
  return h;
}

// Exact numbers by value: an integer that fits 64 bits is its own word, whatever its kind.
std::uint64_t exact_key(const Array& a, std::uint64_t i) {
  switch (a.kind()) {
    case DataKind::Bool: return a.data.view<std::uint8_t>()[i];
    case DataKind::I64: return std::uint64_t(a.data.view<std::int64_t>()[i]);
    case DataKind::Ext: return mpz_key(a.data.view<mpz_class>()[i]);
    default: {
      const exact::Rat& r = a.data.view<exact::Rat>()[i];
      return r.den == 1 ? mpz_key(r.num) : combine(mpz_key(r.num), mpz_key(r.den));
    }
  }
}

constexpr int BOX_DEPTH = 64;  // deeper contents add only their shapes: coarser, still sound

std::uint64_t array_key(const Array& a, int depth);

// Inside boxes numbers of any kind may meet floats, so they are keyed by their value as doubles.
std::uint64_t atom_key(const Array& a, std::uint64_t i, int depth) {
  switch (a.kind()) {
    case DataKind::Bool: return fbits(a.data.view<std::uint8_t>()[i]);
    case DataKind::I64: return fbits(double(a.data.view<std::int64_t>()[i]));
    case DataKind::Ext: return fbits(exact::ext_to_f64(a.data.view<mpz_class>()[i]));
    case DataKind::Rat: {
      const exact::Rat& r = a.data.view<exact::Rat>()[i];
      return fbits(exact::ratio_to_f64(r.num, r.den));
    }
    case DataKind::F64: return fbits(a.data.view<double>()[i]);
    case DataKind::Complex: return complex_bits(a.data.view<array::Complex>()[i]);
    case DataKind::Char: return combine(0xC4, a.data.view<char32_t>()[i]);
    case DataKind::Symbol: return combine(0x5B, a.data.view<std::uint32_t>()[i]);
    case DataKind::Box: return array_key(a.data.view<Array>()[i], depth + 1);
  }
  return 0;
}

// Shape first; arrays without atoms match whatever their kinds, so the kind never enters.
std::uint64_t array_key(const Array& a0, int depth) {
  std::uint64_t h = combine(0xA7, a0.rank());
  for (std::uint64_t e : a0.shape) h = combine(h, e);
  if (depth >= BOX_DEPTH) return h;
  std::optional<Array> dense;  // only an array stored otherwise is copied
  if (a0.sparse || a0.layout != Layout::RowMajor) dense = a0.densified().to_row_major();
  const Array& a = dense ? *dense : a0;
  const std::uint64_t n = a.count();
  for (std::uint64_t i = 0; i < n; ++i) h = combine(h, atom_key(a, i, depth));
  return h;
}

// Two arrays of one simple kind, stored plainly, match when their shapes do and their atoms do
// one by one (floats under the tolerance, a NaN equal to a NaN where `nan_equal` says); none
// when the match rule has to decide.
std::optional<bool> plain_match(const Array& a, const Array& b, const rules::Tol& tol, bool nan_equal) {
  const DataKind k = a.kind();
  if (k != b.kind() || a.sparse || b.sparse || a.layout != Layout::RowMajor || b.layout != Layout::RowMajor)
    return std::nullopt;
  if (a.shape != b.shape) return false;
  auto all = [&]<class T>(auto&& same) {
    auto x = a.data.view<T>(), y = b.data.view<T>();
    for (std::size_t i = 0; i < x.size(); ++i)
      if (!same(x[i], y[i])) return false;
    return true;
  };
  auto eq = [](const auto& p, const auto& q) { return p == q; };
  switch (k) {
    case DataKind::Bool: return all.template operator()<std::uint8_t>(eq);
    case DataKind::I64: return all.template operator()<std::int64_t>(eq);
    case DataKind::Char: return all.template operator()<char32_t>(eq);
    case DataKind::Symbol: return all.template operator()<std::uint32_t>(eq);
    case DataKind::Ext: return all.template operator()<mpz_class>(eq);
    case DataKind::Rat:  // normalised: equal values have equal parts
      return all.template operator()<exact::Rat>(
          [](const exact::Rat& p, const exact::Rat& q) { return p.num == q.num && p.den == q.den; });
    case DataKind::F64:
      return all.template operator()<double>([&](double p, double q) {
        return tolerantly_equal(p, q, tol) || (nan_equal && std::isnan(p) && std::isnan(q));
      });
    default: return std::nullopt;
  }
}

// Whether a float or complex atom lies anywhere in the array, boxes opened. Plain arrays are
// walked where they lie; only sparse or column-major ones are copied, into stable storage.
bool holds_inexact(const Array& a0) {
  std::vector<const Array*> todo{&a0};
  std::deque<Array> dense;
  while (!todo.empty()) {
    const Array* a = todo.back();
    todo.pop_back();
    limits::poll_work(1);
    if (a->sparse || a->layout != Layout::RowMajor) a = &dense.emplace_back(a->densified().to_row_major());
    const DataKind k = a->kind();
    if ((k == DataKind::F64 || k == DataKind::Complex) && a->count() != 0) return true;
    if (k == DataKind::Box)
      for (const Array& b : a->data.view<Array>()) todo.push_back(&b);
  }
  return false;
}

// The contents of boxes that each hold one real number, as doubles for the tolerant buckets;
// none when a box holds anything else, a NaN, or an integer so large that two of them could be
// tolerantly equal, where the match rule compares integers exactly.
std::optional<std::vector<double>> boxed_numbers(const Array& a, double ct) {
  const double limit = 0.5 / ct;
  const auto boxes = a.data.view<Array>();
  std::vector<double> out;
  out.reserve(boxes.size());
  for (const Array& b : boxes) {
    if (b.sparse || b.rank() != 0) return std::nullopt;
    switch (b.kind()) {
      case DataKind::Bool: out.push_back(b.data.view<std::uint8_t>()[0]); break;
      case DataKind::I64: {
        const double v = double(b.data.view<std::int64_t>()[0]);
        if (!(std::fabs(v) < limit)) return std::nullopt;
        out.push_back(v);
        break;
      }
      case DataKind::F64: {
        // Inside boxes the match rule takes a NaN as equal to a NaN, which the buckets never do.
        const double v = b.data.view<double>()[0];
        if (std::isnan(v)) return std::nullopt;
        out.push_back(v);
        break;
      }
      default: return std::nullopt;
    }
  }
  return out;
}

// Two arrays that every match rule treats alike: the same shapes, kinds and atoms, floats
// bit for bit but for the sign of a zero and the payload of a NaN, boxes likewise all the way
// down.
bool identical(const Array& x0, const Array& y0) {
  if (x0.shape != y0.shape || x0.kind() != y0.kind()) return false;
  limits::ensure_stack();  // boxes are compared by recursion
  const Array x = x0.densified().to_row_major(), y = y0.densified().to_row_major();
  auto all = [&]<class T>(auto&& same) {
    auto a = x.data.view<T>(), b = y.data.view<T>();
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same(a[i], b[i])) return false;
    return true;
  };
  auto eq = [](const auto& a, const auto& b) { return a == b; };
  switch (x.kind()) {
    case DataKind::Bool: return all.template operator()<std::uint8_t>(eq);
    case DataKind::I64: return all.template operator()<std::int64_t>(eq);
    case DataKind::Ext: return all.template operator()<mpz_class>(eq);
    case DataKind::Rat:
      return all.template operator()<exact::Rat>(
          [](const exact::Rat& a, const exact::Rat& b) { return a.num == b.num && a.den == b.den; });
    case DataKind::F64: return all.template operator()<double>([](double a, double b) { return fbits(a) == fbits(b); });
    case DataKind::Complex:
      return all.template operator()<array::Complex>(
          [](array::Complex a, array::Complex b) {
            return fbits(a.real()) == fbits(b.real()) && fbits(a.imag()) == fbits(b.imag());
          });
    case DataKind::Char: return all.template operator()<char32_t>(eq);
    case DataKind::Symbol: return all.template operator()<std::uint32_t>(eq);
    case DataKind::Box:
      return all.template operator()<Array>([](const Array& a, const Array& b) { return identical(a, b); });
  }
  return false;
}

// Boxes for the tolerant buckets: a word for everything in a cell that must be the same for a
// match (shapes, the class of non-empty contents, characters and symbols) and its first few
// numbers as doubles, of which the buckets key the most varied. Inside boxes every kind of
// number may meet a float, so all are keyed by their value as a double; equal NaNs share a
// bucket, and the match rule decides whether they match. A complex number may match a real one,
// and two that match have magnitudes as near as matching floats: where one is met, every number
// is keyed by its magnitude (none is answered then when `magnitudes` is off).
constexpr int KEYED_BOXED = 8;
constexpr double PAD = 0.7390851332151607;  // stands for a number a cell lacks; never at a bucket's edge

bool box_words(const Array& a0, int depth, bool magnitudes, std::uint64_t& h, double* nums, int& got) {
  h = combine(h, 0xA7 + a0.rank());
  for (std::uint64_t e : a0.shape) h = combine(h, e);
  if (depth >= BOX_DEPTH || a0.count() == 0) return true;
  std::optional<Array> dense;
  if (a0.sparse || a0.layout != Layout::RowMajor) dense = a0.densified().to_row_major();
  const Array& a = dense ? *dense : a0;
  const std::uint64_t n = a.count();
  auto number = [&](double d) {
    if (got < KEYED_BOXED)
      nums[got++] = std::isnan(d) ? std::numeric_limits<double>::quiet_NaN() : magnitudes ? std::fabs(d) : d;
  };
  switch (a.kind()) {
    case DataKind::Box:
      h = combine(h, 0xB0);
      for (const Array& b : a.data.view<Array>())
        if (!box_words(b, depth + 1, magnitudes, h, nums, got)) return false;
      return true;
    case DataKind::Char:
    case DataKind::Symbol:
      for (std::uint64_t i = 0; i < n; ++i) h = combine(h, atom_key(a, i, depth));
      return true;
    case DataKind::Complex:
      if (!magnitudes) return false;
      h = combine(h, 0x4E);
      for (std::uint64_t i = 0; i < n && got < KEYED_BOXED; ++i) number(std::abs(a.data.view<array::Complex>()[i]));
      return true;
    default:
      h = combine(h, 0x4E);
      for (std::uint64_t i = 0; i < n && got < KEYED_BOXED; ++i) {
        switch (a.kind()) {
          case DataKind::Bool: number(a.data.view<std::uint8_t>()[i]); break;
          case DataKind::I64: number(double(a.data.view<std::int64_t>()[i])); break;
          case DataKind::Ext: number(exact::ext_to_f64(a.data.view<mpz_class>()[i])); break;
          case DataKind::Rat: {
            const exact::Rat& r = a.data.view<exact::Rat>()[i];
            number(exact::ratio_to_f64(r.num, r.den));
            break;
          }
          default: number(a.data.view<double>()[i]); break;
        }
      }
      return true;
  }
}

// The words and keyed numbers of every cell of boxes, c boxes a cell.
bool boxed_keys(const Cells& s, bool magnitudes, std::vector<std::uint64_t>& words, std::vector<double>& nums) {
  const auto boxes = s.a.data.view<Array>();
  words.resize(s.n);
  nums.assign(s.n * KEYED_BOXED, PAD);
  for (std::uint64_t i = 0; i < s.n; ++i) {
    limits::poll_work(1 + s.c);
    std::uint64_t h = TAG_SEED;
    int got = 0;
    for (std::uint64_t k = 0; k < s.c; ++k)
      if (!box_words(boxes[i * s.c + k], 1, magnitudes, h, nums.data() + i * KEYED_BOXED, got)) return false;
    words[i] = h;
  }
  return true;
}

// Tolerances below this are hashed by buckets, whose width follows the tolerance. From here a
// match may lie more than 2^53 steps away (and past 1, numbers of opposite signs match), so wider
// ones are compared pair by pair.
constexpr double WIDEST = 0.5;

bool int_kind(DataKind k) { return k == DataKind::Bool || k == DataKind::I64; }

// Whether two floats, p not above q, lie within twice the tolerance of each other, so that a match
// between values on either side may pass through them; equal values and infinities count as near.
bool near_in_order(double p, double q, const rules::Tol& tol) {
  return !(p < q && q - p > 2 * tol.ct * std::max(std::fabs(p), std::fabs(q)));
}



}  // namespace

Result<Cells> cells_of(const Array& a0, std::size_t frame, Span span) {
  Cells cs;
  cs.a = a0.densified().to_row_major();
  const Shape& s = cs.a.shape;
  unsigned __int128 n = 1;
  std::uint64_t c = 1;
  for (std::size_t k = 0; k < s.size(); ++k) {
    if (k < frame) {
      n *= s[k];
      if (n > limits::ceiling()) n = (unsigned __int128)limits::ceiling() + 1;
    } else {
      c *= s[k];
    }
  }
  auto ok = limits::count(n, span);
  if (!ok) return std::unexpected(std::move(ok.error()));
  cs.n = *ok;
  cs.c = cs.a.count() == 0 ? 0 : c;
  cs.shape.assign(s.begin() + std::ptrdiff_t(frame), s.end());
  return cs;
}

Result<Cells> items_of(const Array& a, Span span) {
  if (a.rank() != 0) return cells_of(a, 1, span);
  Cells cs;
  cs.a = a.densified().to_row_major();
  cs.n = 1;
  cs.c = 1;
  return cs;
}

// Whether no two of many tolerant floats can match, found from their sorted order: for a
// tolerance below 1, when a and c match and b lies between them, b lies as near one of them,
// so some neighbours in the order would lie within twice the tolerance. Exact equals and
// infinities count as near; NaNs match nothing. A first stretch is tried by the matcher, so a
// list with an early repeat costs no sort.
bool tolerant_all_distinct(const Cells& cells, const rules::Tol& tol) {
  constexpr std::uint64_t MIN = 1 << 16, TRY = 1 << 12;
  const std::uint64_t n = cells.n;
  if (n < MIN || cells.c != 1 || cells.a.kind() != DataKind::F64 || !(tol.ct > 0 && tol.ct < 0.5)) return false;
  {
    const Cells head{Array(Shape{TRY}, cells.a.data.slice(0, TRY)), TRY, 1, Shape{}};
    Matcher m(head, head, tol, MatchMode::Plain, false);
    for (std::uint64_t i = 0; i < TRY; ++i)
      if (!m.add_if_new(i)) return false;
  }
  // Sorted by value on the pool. Two values that match have only near neighbours between them,
  // so only runs of near neighbours (rare, and short, in data with no repeat) are compared
  // pair by pair; a long run gives up. A NaN matches nothing and is passed over.
  const std::optional<Array> sorted = sorted_list(cells.a);
  if (!sorted) return false;
  constexpr std::uint64_t LONGEST = 32;
  const auto v = sorted->data.view<double>();
  std::uint64_t end = v.size();
  while (end > 0 && std::isnan(v[end - 1])) --end;
  // A run starts where a number does not lie near the one before (or that one is a NaN); each
  // chunk of the pool walks the runs that start in it, past its end where they go on.
  std::atomic<bool> repeat{false};
  par::Chunks(end).each([&](std::uint64_t a, std::uint64_t b) {
    for (std::uint64_t s = a; s < b;) {
      if (std::isnan(v[s]) || (s > 0 && !std::isnan(v[s - 1]) && near_in_order(v[s - 1], v[s], tol))) {
        ++s;
        continue;
      }
      std::uint64_t e = s + 1;
      while (e < end && !std::isnan(v[e]) && near_in_order(v[e - 1], v[e], tol)) ++e;
      if (e - s > 1) {
        bool found = e - s > LONGEST || repeat.load(std::memory_order_relaxed);
        for (std::uint64_t i = s; i < e && !found; ++i)
          for (std::uint64_t k = i + 1; k < e && !found; ++k) found = tolerantly_equal(v[i], v[k], tol);
        if (found) {
          repeat.store(true, std::memory_order_relaxed);
          return;
        }
      }
      s = e;
    }
  });
  return !repeat.load();
}


namespace {

// Different values in increasing order that match under the tolerance have only near neighbours
// between them: each run of near values is checked pair by pair, up to LONGEST of them.
constexpr std::uint64_t LONGEST_RUN = 32;

// Walks different values in increasing order; answers false (then and ever after) once two
// match or a run of near values grows too long to check.
struct DistinctCheck {
  explicit DistinctCheck(const rules::Tol& t) : tol(t) {}
  const rules::Tol& tol;
  double run[LONGEST_RUN] = {};
  std::uint64_t in_run = 0;
  double prev = std::numeric_limits<double>::quiet_NaN();  // near every value: the first starts a run
  bool next(double d) {
    if (!near_in_order(prev, d, tol)) in_run = 0;
    prev = d;
    if (in_run == LONGEST_RUN) return false;
    for (std::uint64_t r = 0; r < in_run; ++r)
      if (tolerantly_equal(run[r], d, tol)) return false;
    run[in_run++] = d;
    return true;
  }
};

// Whether a sample of SAMPLE items, one from each of as many equal stretches of the list, holds
// more different values than a list of `most` values spread evenly would give it, or a NaN: the
// list then has more values than that, or the NaN that turns it away, found at the cost of the
// sample alone. A list of fewer values, or of values spread unevenly, shows fewer.
constexpr std::uint64_t SAMPLE = 1 << 12;
bool sample_shows_many(std::span<const double> v, std::uint64_t most) {
  const std::uint64_t n = v.size(), width = n / SAMPLE;
  // Open addressing over the bits, NAN_BITS marking a free slot: no NaN is ever placed.
  std::vector<std::uint64_t> seen(2 * SAMPLE, NAN_BITS);
  std::uint64_t different = 0;
  for (std::uint64_t k = 0; k < SAMPLE; ++k) {
    // A place within the stretch drawn from k, so that a list repeating with the stretch's period
    // is not read at one phase only.
    const double d = v[k * width + mix(k) % width];
    if (d != d) return true;
    const std::uint64_t b = fbits(d);
    std::uint64_t s = mix(b) & (2 * SAMPLE - 1);
    while (seen[s] != NAN_BITS && seen[s] != b) s = (s + 1) & (2 * SAMPLE - 1);
    if (seen[s] == NAN_BITS) {
      seen[s] = b;
      ++different;
    }
  }
  // Drawing SAMPLE items from m values spread evenly gives m (1 - e^(-SAMPLE / m)) different
  // ones in the mean, growing with m.
  const double m = double(most);
  return double(different) > m * -std::expm1(-double(SAMPLE) / m);
}

// The first equal of each of many floats when they take few different values (both zeros one
// value): equal values found through a table of their bits, then only the different values
// sorted and checked, so matching is exact equality where no two of them match. None when the
// values are many (the caller sorts the whole list), a NaN is among them, or two match.
std::optional<std::vector<std::uint64_t>> few_values_firsts(std::span<const double> v, const rules::Tol& tol) {
  // At most n / 16 values. A sample tells most lists of many values; a first stretch with more
  // than half its items different tells of many the sample may miss, so a list of many values
  // costs only the sample, or at most that stretch.
  const std::uint64_t n = v.size(), most = n / 16, stretch = std::min<std::uint64_t>(n, 1 << 16);
  if (n < 4 * SAMPLE || sample_shows_many(v, most)) return std::nullopt;
  struct Slot {
    std::uint64_t bits, first;  // first + 1; 0 is free
  };
  std::uint64_t cap = 1 << 12, used = 0;
  std::vector<Slot> slots(cap);
  std::vector<double> values;
  auto place = [&](std::vector<Slot>& t, std::uint64_t bits, std::uint64_t hash) -> Slot& {
    std::uint64_t s = hash & (t.size() - 1);
    while (t[s].first != 0 && t[s].bits != bits) s = (s + 1) & (t.size() - 1);
    return t[s];
  };
  std::vector<std::uint64_t> first;
  first.reserve(n);  // filled as it goes: a list given up on touches only what it reached
  // Each item's hash is made AHEAD items early, when its slot is asked for, and kept till then.
  constexpr std::uint64_t AHEAD = 16;
  std::uint64_t hashes[AHEAD];
  for (std::uint64_t i = 0; i < std::min(n, AHEAD); ++i) hashes[i] = mix(fbits(v[i]));
  for (std::uint64_t i = 0; i < n; ++i) {
    if ((i & 0xFFFF) == 0) limits::poll_now();
    if (i == stretch && 2 * used > stretch) return std::nullopt;
    const std::uint64_t h = hashes[i % AHEAD];
    if (i + AHEAD < n) {
      const std::uint64_t later = mix(fbits(v[i + AHEAD]));
      hashes[i % AHEAD] = later;
      __builtin_prefetch(&slots[later & (cap - 1)]);
    }
    const double d = v[i];
    if (d != d) return std::nullopt;
    const std::uint64_t b = fbits(d);
    Slot& e = place(slots, b, h);
    if (e.first == 0) {
      if (++used > most) return std::nullopt;
      e = Slot{b, i + 1};
      values.push_back(d);
      first.push_back(i);
      if (2 * used > cap) {
        std::vector<Slot> grown(2 * cap);
        for (const Slot& o : slots)
          if (o.first != 0) place(grown, o.bits, mix(o.bits)) = o;
        slots.swap(grown);
        cap *= 2;
      }
    } else {
      first.push_back(e.first - 1);
    }
  }
  std::sort(values.begin(), values.end());
  DistinctCheck check(tol);
  for (const double d : values)
    if (!check.next(d == 0 ? 0.0 : d)) return std::nullopt;
  return first;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> tolerant_firsts(const Cells& cells, const rules::Tol& tol) {
  constexpr std::uint64_t MIN = 1 << 14;
  const std::uint64_t n = cells.n;
  if (n < MIN || cells.c != 1 || cells.a.rank() != 1 || cells.a.kind() != DataKind::F64 ||
      !(tol.ct > 0 && tol.ct < 0.5))
    return std::nullopt;
  const auto v = cells.a.data.view<double>();
  if (auto few = few_values_firsts(v, tol)) return few;
  for (const double d : v)
    if (std::isnan(d)) return std::nullopt;
  // The stable grade puts equal values together, lowest position first. Along it, different
  // values that match have only near neighbours between them: each run of near values is
  // checked pair by pair over its different values, and a long run gives up.
  rules::Tol exact = tol;
  exact.ct = 0;
  const std::vector<std::uint64_t> order = grade_order(cells.a, false, ItemOrder{exact, OrderMode::J});
  // The values in the grade's order, sorted apart on the pool: read in order, not gathered.
  const std::optional<Array> sorted = sorted_list(cells.a);
  if (!sorted) return std::nullopt;
  const auto s = sorted->data.view<double>();
  std::vector<std::uint64_t> first(n);
  DistinctCheck check(tol);
  std::uint64_t lead = 0;
  for (std::uint64_t k = 0; k < n; ++k) {
    if ((k & 0xFFFF) == 0) limits::poll_now();
    const std::uint64_t i = order[k];
    const double d = s[k];
    if (k == 0 || d != check.prev) {
      if (!check.next(d)) return std::nullopt;
      lead = i;
    }
    first[i] = lead;
  }
  return first;
}

void Matcher::tolerant_buckets(const rules::Tol& tol, std::uint64_t c) {
  way_ = Way::Tolerant;
  // Two tolerantly equal finite floats of one sign lie at most ct/(1-ct) * 2^53 + 3 steps
  // apart in the ordered bit patterns (fewer for subnormals); buckets eight times as wide
  // put a match in the probe's own bucket, or in the next one when the probe lies that near
  // an edge.
  reach_ = std::uint64_t(tol.ct / (1 - tol.ct) * 9007199254740992.0) + 3;
  shift_ = std::bit_width(reach_) + 3;
  keyed_ = int(std::min<std::uint64_t>(c, 3));
  stride_ = c;
}

// Cells wider than the keyed atoms are keyed by the columns whose buckets differ most over a
// sample of the hay, so that columns holding one value throughout do not pile every cell into
// one bucket.
void Matcher::pick_columns(const double* f, std::uint64_t n) {
  const std::uint64_t c = stride_;
  if (c <= std::uint64_t(keyed_) || n < 2) return;
  constexpr std::uint64_t SAMPLE = 256, COLUMNS = 64;
  const std::uint64_t m = std::min(n, SAMPLE), step = n / m, cols = std::min(c, COLUMNS);
  std::vector<std::pair<std::uint64_t, std::uint32_t>> spread;  // distinct buckets, column
  std::vector<std::uint64_t> b(m);
  for (std::uint64_t k = 0; k < cols; ++k) {
    for (std::uint64_t s = 0; s < m; ++s) b[s] = ordered_bits(f[s * step * c + k]) >> shift_;
    std::sort(b.begin(), b.end());
    spread.emplace_back(std::uint64_t(std::unique(b.begin(), b.end()) - b.begin()), std::uint32_t(k));
  }
  // The most distinct first; among equals the leftmost, so the choice repeats.
  std::stable_sort(spread.begin(), spread.end(), [](const auto& x, const auto& y) { return x.first > y.first; });
  for (int k = 0; k < keyed_; ++k) cols_[k] = spread[std::size_t(k)].second;
}

// Two complex numbers that match have magnitudes as near as two matching floats, and angles
// less than asin(ct / (1 - ct)) apart (a few steps more for rounding); an angle near the cut
// at -pi looks on its other side too.
bool Matcher::use_complex_buckets(const Cells& hay, const Cells& probe, const rules::Tol& tol, bool shared) {
  if (!(tol.ct < WIDEST)) return false;
  const std::uint64_t c = hay.c;
  tolerant_buckets(tol, c);
  complex_ = true;
  keyed_ = 2;
  stride_ = 2;
  turn_ = 2 * tol.ct + 4e-15;
  slice_ = 8 * turn_;
  auto make = [&](const Cells& s, std::vector<array::Complex>& z, std::vector<double>& f, std::vector<std::uint8_t>& bad) {
    z = *s.a.to_complex_vec();
    f.resize(2 * s.n);
    for (std::uint64_t i = 0; i < s.n; ++i) {
      for (std::uint64_t k = 0; k < c; ++k) {
        const array::Complex w = z[i * c + k];
        if (std::isnan(w.real()) || std::isnan(w.imag())) {
          if (bad.empty()) bad.assign(s.n, 0);
          bad[i] = 1;
        }
      }
      const array::Complex w = z[i * c];
      f[2 * i] = std::abs(w);
      f[2 * i + 1] = f[2 * i] == 0 ? 0.0 : std::atan2(w.imag(), w.real());
    }
  };
  make(hay, hz_own_, hf_own_, hbad_own_);
  hz_ = hz_own_.data();
  hf_ = hf_own_.data();
  hbad_ = hbad_own_.empty() ? nullptr : hbad_own_.data();
  if (shared) {
    pz_ = hz_;
    pf_ = hf_;
    pbad_ = hbad_;
  } else {
    make(probe, pz_own_, pf_own_, pbad_own_);
    pz_ = pz_own_.data();
    pf_ = pf_own_.data();
    pbad_ = pbad_own_.empty() ? nullptr : pbad_own_.data();
  }
  return true;
}

int Matcher::complex_tags(const double* f, std::uint64_t j, std::uint64_t* tags) const {
  // The number's own bucket first, as for floats: its magnitude's and its angle's own slices.
  const double* a = f + 2 * j;
  const std::uint64_t o = ordered_bits(a[0]);
  const std::uint64_t low = (o - reach_) >> shift_, high = (o + reach_) >> shift_, own = o >> shift_;
  const std::uint64_t mags[2] = {own, own == low ? high : low};
  const int nm = mags[0] == mags[1] ? 1 : 2;
  std::uint64_t slices[4] = {angle_slice(a[1])};
  int ns = 1;
  auto cover = [&](double lo, double hi) {
    for (const std::uint64_t s : {angle_slice(lo), angle_slice(hi)})
      if (std::find(slices, slices + ns, s) == slices + ns) slices[ns++] = s;
  };
  const double t = a[1], pi = std::numbers::pi;
  cover(t - turn_, t + turn_);
  if (t - turn_ < -pi) cover(t - turn_ + 2 * pi, pi);
  if (t + turn_ > pi) cover(-pi, t + turn_ - 2 * pi);
  int count = 0;
  for (int m = 0; m < nm; ++m)
    for (int s = 0; s < ns; ++s) tags[count++] = combine(combine(TAG_SEED, mags[m]), slices[s]);
  return count;
}

bool Matcher::close_complex(std::uint64_t j, std::uint64_t i) const {
  const std::uint64_t c = hay_.c;
  for (std::uint64_t k = 0; k < c; ++k)
    if (!tol_.eq(pz_[j * c + k], hz_[i * c + k])) return false;
  return true;
}

bool Matcher::use_boxed_buckets(const Cells& hay, const Cells& probe, const rules::Tol& tol, bool shared) {
  if (!(tol.ct < WIDEST)) return false;
  auto keyed = [&](bool magnitudes) {
    return boxed_keys(hay, magnitudes, hs_own_, hf_own_) && (shared || boxed_keys(probe, magnitudes, ps_own_, pf_own_));
  };
  if (!keyed(false) && !keyed(true)) return false;
  tolerant_buckets(tol, KEYED_BOXED);
  boxed_ = true;
  hs_ = hs_own_.data();
  hf_ = hf_own_.data();
  pick_columns(hf_, hay.n);
  ps_ = shared ? hs_ : ps_own_.data();
  pf_ = shared ? hf_ : pf_own_.data();
  return true;
}

// Boxes that each hold one real number match as their numbers do, so they take the tolerant
// buckets of floats instead of comparing every pair.
bool Matcher::use_boxed_numbers(const Cells& hay, const Cells& probe, const rules::Tol& tol, std::uint8_t mode,
                                bool shared) {
  if (!(tol.ct < WIDEST) || mode == 1) return false;
  auto h = boxed_numbers(hay.a, tol.ct);
  if (!h) return false;
  std::optional<std::vector<double>> p;
  if (!shared && !(p = boxed_numbers(probe.a, tol.ct))) return false;
  tolerant_buckets(tol, hay.c);
  hf_own_ = std::move(*h);
  hf_ = hf_own_.data();
  if (shared) {
    pf_ = hf_;
  } else {
    pf_own_ = std::move(*p);
    pf_ = pf_own_.data();
  }
  return true;
}

Matcher::Matcher(const Cells& hay, const Cells& probe, const rules::Tol& tol, std::uint8_t mode, bool which)
    : hay_(hay), probe_(probe), builder_(limits::here()), tol_(tol), mode_(mode), which_(which) {
  const bool shared = &hay == &probe;
  if (hay.shape != probe.shape) return;  // Never
  if (hay.c == 0) {
    way_ = Way::All;
    return;
  }
  const DataKind kh = hay.a.kind(), kp = probe.a.kind();
  const std::uint64_t c = hay.c;
  // Per side: the words of every atom (borrowed where the data already is them) and the cells
  // holding an atom that never matches.
  auto each_side = [&](auto&& make) {
    hw_ = make(hay, hw_own_, hbad_own_);
    pw_ = shared ? hw_ : make(probe, pw_own_, pbad_own_);
    hbad_ = hbad_own_.empty() ? nullptr : hbad_own_.data();
    pbad_ = shared ? hbad_ : pbad_own_.empty() ? nullptr : pbad_own_.data();
  };
  auto mark = [&](const Cells& s, std::vector<std::uint8_t>& bad, std::uint64_t atom) {
    if (bad.empty()) bad.assign(s.n, 0);
    bad[atom / c] = 1;
  };
  using Own = std::vector<std::uint64_t>;
  using Bad = std::vector<std::uint8_t>;
  const bool boxes = kh == DataKind::Box || kp == DataKind::Box;
  const bool texts = kh == DataKind::Char || kp == DataKind::Char || kh == DataKind::Symbol || kp == DataKind::Symbol;
  if (boxes || texts) {
    if (kh != kp) return;  // Never
    if (texts) {
      way_ = Way::Exact;
      wpc_ = c;
      each_side([&](const Cells& s, Own& w, Bad&) -> const std::uint64_t* {
        if (s.a.kind() == DataKind::Char) {
          auto v = s.a.data.view<char32_t>();
          w.assign(v.begin(), v.end());
        } else {
          auto v = s.a.data.view<std::uint32_t>();
          w.assign(v.begin(), v.end());
        }
        return w.data();
      });
    } else if (tol.ct == 0 || !(holds_inexact(hay.a) || (!shared && holds_inexact(probe.a)))) {
      way_ = Way::Coarse;
      wpc_ = c;
      each_side([&](const Cells& s, Own& w, Bad&) -> const std::uint64_t* {
        auto v = s.a.data.view<Array>();
        w.resize(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          limits::poll_work(1);  // a box's key may read all it holds: many boxes are long work
          w[i] = array_key(v[i], 1);
        }
        return w.data();
      });
    } else if (!use_boxed_numbers(hay, probe, tol, mode, shared) && !use_boxed_buckets(hay, probe, tol, shared)) {
      way_ = Way::Pairwise;
    }
  } else if (int_kind(kh) && int_kind(kp)) {
    way_ = Way::Exact;
    wpc_ = c;
    each_side([&](const Cells& s, Own& w, Bad&) -> const std::uint64_t* {
      if (s.a.kind() == DataKind::I64)  // two's-complement words as they are
        return reinterpret_cast<const std::uint64_t*>(s.a.data.view<std::int64_t>().data());
      auto v = s.a.data.view<std::uint8_t>();
      w.assign(v.begin(), v.end());
      return w.data();
    });
  } else if (kh == DataKind::Complex || kp == DataKind::Complex) {
    if (tol.ct != 0) {
      if (!use_complex_buckets(hay, probe, tol, shared)) way_ = Way::Pairwise;
    } else {
      // Compared as complex numbers: equal exactly when both parts are, and a NaN part never is.
      way_ = Way::Exact;
      wpc_ = 2 * c;
      each_side([&](const Cells& s, Own& w, Bad& bad) -> const std::uint64_t* {
        const auto v = *s.a.to_complex_vec();
        w.resize(2 * v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (std::isnan(v[i].real()) || std::isnan(v[i].imag())) mark(s, bad, i);
          w[2 * i] = fbits(v[i].real());
          w[2 * i + 1] = fbits(v[i].imag());
        }
        return w.data();
      });
    }
  } else if (kh == DataKind::F64 || kp == DataKind::F64) {
    const bool nan_eq = mode == 1;
    if (tol.ct == 0) {
      way_ = Way::Exact;
      wpc_ = c;
      each_side([&](const Cells& s, Own& w, Bad& bad) -> const std::uint64_t* {
        const auto v = *s.a.to_f64_vec();
        w.resize(v.size());
        for (std::size_t i = 0; i < v.size(); ++i) {
          if (std::isnan(v[i]) && !nan_eq) mark(s, bad, i);
          w[i] = fbits(v[i]);
        }
        return w.data();
      });
    } else if (tol.ct < WIDEST && !nan_eq) {
      tolerant_buckets(tol, c);
      auto make = [&](const Cells& s, std::vector<double>& f, Bad& bad) -> const double* {
        if (s.a.kind() == DataKind::F64) {
          auto v = s.a.data.view<double>();
          for (std::size_t i = 0; i < v.size(); ++i)
            if (std::isnan(v[i])) mark(s, bad, i);
          return v.data();
        }
        f = *s.a.to_f64_vec();
        return f.data();
      };
      hf_ = make(hay, hf_own_, hbad_own_);
      pf_ = shared ? hf_ : make(probe, pf_own_, pbad_own_);
      pick_columns(hf_, hay.n);
      hbad_ = hbad_own_.empty() ? nullptr : hbad_own_.data();
      pbad_ = shared ? hbad_ : pbad_own_.empty() ? nullptr : pbad_own_.data();
    } else {
      way_ = Way::Pairwise;
    }
  } else {
    // Extended integers and rationals among exact numbers: hashed by value, checked exactly.
    way_ = Way::Coarse;
    wpc_ = c;
    each_side([&](const Cells& s, Own& w, Bad&) -> const std::uint64_t* {
      w.resize(s.a.count());
      for (std::uint64_t i = 0; i < w.size(); ++i) w[i] = exact_key(s.a, i);
      return w.data();
    });
  }
  direct_fit_ = way_ == Way::Exact && wpc_ == 1 && int_kind(kh) == int_kind(kp) && (int_kind(kh) || texts);
}

void Matcher::prepare() {
  ready_ = true;
  if (direct_fit_ && hay_.n != 0) {
    // A short range of integer words indexes a table directly.
    std::int64_t a = std::int64_t(hw_[0]), b = a;
    for (std::uint64_t i = 1; i < hay_.n; ++i) {
      const std::int64_t v = std::int64_t(hw_[i]);
      a = std::min(a, v);
      b = std::max(b, v);
    }
    const unsigned __int128 span = (unsigned __int128)((__int128)b - (__int128)a) + 1;
    if (span <= 4 * (unsigned __int128)(hay_.n + probe_.n) + 4096) {
      direct_ = true;
      low_ = std::uint64_t(a);
      if (which_) {
        heads_ = par::zeroed<std::int64_t>(std::uint64_t(span));
        std::fill(heads_.begin(), heads_.end(), -1);
      } else {
        bits_ = par::zeroed<std::uint64_t>(std::uint64_t((span + 63) / 64));
      }
      return;
    }
  }
  // Room for every hay cell up to a few million, so that most tables never grow.
  const std::uint64_t room = std::min<std::uint64_t>(hay_.n, std::uint64_t(1) << 22) * 10 / 7 + 1;
  slots_ = free_slots(std::bit_ceil(std::max<std::uint64_t>(16, room)));
}


// The tag of the bucket a hay cell lies in (tolerant), else of its words.
std::uint64_t Matcher::own_tag(std::uint64_t i) const {
  if (way_ != Way::Tolerant) return tag_of(hw_, i);
  if (complex_) return combine(combine(TAG_SEED, ordered_bits(hf_[2 * i]) >> shift_), angle_slice(hf_[2 * i + 1]));
  const double* a = hf_ + i * stride_;
  std::uint64_t tag = boxed_ ? combine(TAG_SEED, hs_[i]) : TAG_SEED;
  for (int k = 0; k < keyed_; ++k) tag = combine(tag, ordered_bits(a[cols_[k]]) >> shift_);
  return tag;
}


// The slot of table t holding the tag, made free for it when there is none.
std::uint64_t Matcher::slot_in(std::vector<Slot>& t, std::uint64_t& used, std::uint64_t tag) {
  if (10 * (used + 1) > 7 * t.size()) grow(t);
  const std::uint64_t mask = t.size() - 1;
  std::uint64_t s = mix(tag) & mask;
  while (t[s].head >= 0 && t[s].tag != tag) s = (s + 1) & mask;
  if (t[s].head < 0) {
    t[s].tag = tag;
    ++used;
  }
  return s;
}

// Large tables sit on huge pages where the kernel gives them: random probes then miss the
// address cache far less often.
std::vector<Matcher::Slot> Matcher::free_slots(std::uint64_t n) {
  std::vector<Slot> out = par::zeroed<Slot>(n);
  std::fill(out.begin(), out.end(), Slot{0, -1});
  return out;
}

void Matcher::grow(std::vector<Slot>& t) {
  std::vector<Slot> old = free_slots(t.size() * 2);
  old.swap(t);
  const std::uint64_t mask = t.size() - 1;
  for (const Slot& e : old) {
    if (e.head < 0) continue;
    std::uint64_t s = mix(e.tag) & mask;
    while (t[s].head >= 0) s = (s + 1) & mask;
    t[s] = e;
  }
}

// A hash of everything in a tolerant hay cell, alike for identical cells (0 and -0 alike).
std::uint64_t Matcher::identity_key(std::uint64_t i) const {
  std::uint64_t h = TAG_SEED;
  if (complex_) {
    for (std::uint64_t k = 0; k < hay_.c; ++k) h = combine(h, complex_bits(hz_[i * hay_.c + k]));
    return h;
  }
  if (boxed_) h = combine(h, hs_[i]);
  for (std::uint64_t k = 0; k < stride_; ++k) h = combine(h, fbits(hf_[i * stride_ + k]));
  return h;
}

bool Matcher::identical_hay(std::uint64_t i, std::uint64_t e) const {
  const std::uint64_t c = hay_.c;
  if (boxed_) return hs_[e] == hs_[i] && same_boxes(i, e);
  if (complex_) return std::equal(hz_ + e * c, hz_ + (e + 1) * c, hz_ + i * c);
  return std::equal(hf_ + e * c, hf_ + (e + 1) * c, hf_ + i * c);
}

bool Matcher::repeat(std::uint64_t i) {
  if (same_.empty()) same_ = free_slots(slots_.size());
  const std::uint64_t s = slot_in(same_, same_used_, identity_key(i));
  if (same_[s].head < 0) {
    same_[s].head = std::int64_t(i);
    return false;
  }
  // Another cell of the same hash: a repeat when identical; else (rarely) i is left unrecorded.
  return identical_hay(i, std::uint64_t(same_[s].head));
}

void Matcher::prefetch(const std::uint64_t* w, const double* f, std::uint64_t cell) const {
  if (!ready_) return;
  if (way_ == Way::Exact || way_ == Way::Coarse) {
    const std::uint64_t tag = tag_of(w, cell);
    if (!bits_.empty()) {
      const std::uint64_t d = tag - low_;
      if (d / 64 < bits_.size()) __builtin_prefetch(&bits_[d / 64]);
    } else if (direct_) {
      const std::uint64_t d = tag - low_;
      if (d < heads_.size()) __builtin_prefetch(&heads_[d]);
    } else {
      __builtin_prefetch(&slots_[mix(tag) & (slots_.size() - 1)]);
    }
  } else if (way_ == Way::Tolerant && !complex_) {
    // The cell's own bucket; the neighbour, needed only near an edge, is left to the walk.
    const double* a = f + cell * stride_;
    std::uint64_t tag = boxed_ ? combine(TAG_SEED, (f == hf_ ? hs_ : ps_)[cell]) : TAG_SEED;
    for (int k = 0; k < keyed_; ++k) tag = combine(tag, ordered_bits(a[cols_[k]]) >> shift_);
    __builtin_prefetch(&slots_[mix(tag) & (slots_.size() - 1)]);
  }
}


// Cells of boxes whose contents are plain arrays of one kind, or cells of one exact kind, are
// compared where they lie, without building cells; none when the match rule has to decide.
std::optional<bool> Matcher::plain_cells(const Cells& a, std::uint64_t j, const Cells& b, std::uint64_t i) const {
  const DataKind k = a.a.kind();
  const std::uint64_t c = hay_.c;
  if (k != b.a.kind()) return std::nullopt;
  if (k == DataKind::Box) {
    // Inside boxes the rule's own mode for nested values: a NaN equals a NaN outside the searches.
    const bool nan_equal = mode_ < MatchMode::Search;
    const auto p = a.a.data.view<Array>(), h = b.a.data.view<Array>();
    for (std::uint64_t t = 0; t < c; ++t) {
      const auto r = plain_match(p[j * c + t], h[i * c + t], tol_, nan_equal);
      if (!r || !*r) return r;
    }
    return true;
  }
  if (k == DataKind::Ext || k == DataKind::Rat)
    return plain_match(Array(Shape{c}, a.a.data.slice(j * c, (j + 1) * c)),
                       Array(Shape{c}, b.a.data.slice(i * c, (i + 1) * c)), tol_, false);
  return std::nullopt;
}

bool Matcher::verify(std::uint64_t j, std::uint64_t i) const {
  if (const auto r = plain_cells(probe_, j, hay_, i)) return *r;
  return arrays_match_rule(probe_.cell(j), hay_.cell(i), tol_, mode_);
}


bool Matcher::same_hay(std::uint64_t i, std::uint64_t e) const {
  if (const auto r = plain_cells(hay_, i, hay_, e)) return *r;
  return arrays_match_rule(hay_.cell(i), hay_.cell(e), tol_, mode_);
}


bool Matcher::same_boxes(std::uint64_t i, std::uint64_t e) const {
  const auto h = hay_.a.data.view<Array>();
  for (std::uint64_t k = 0; k < hay_.c; ++k)
    if (!identical(h[i * hay_.c + k], h[e * hay_.c + k])) return false;
  return true;
}

bool Matcher::matches(std::uint64_t j, std::uint64_t i) const {
  switch (way_) {
    case Way::Never: return false;
    case Way::All: return true;
    case Way::Pairwise: case Way::Coarse: return verify(j, i);
    case Way::Tolerant: return !(pbad_ && pbad_[j]) && !(hbad_ && hbad_[i]) && tolerant_pair(j, i);
    case Way::Exact: return !(pbad_ && pbad_[j]) && !(hbad_ && hbad_[i]) && same_words(j, i);
  }
  return false;
}


bool Matcher::any(std::uint64_t j) const {
  if (!bits_.empty()) {
    const std::uint64_t d = pw_[j] - low_;
    return d / 64 < bits_.size() && ((bits_[d / 64] >> (d % 64)) & 1);
  }
  return each(j, [](std::uint64_t) { return true; });
}

bool Matcher::add_if_new(std::uint64_t i) {
  limits::poll_work(builder_, way_ == Way::All || way_ == Way::Pairwise ? 1 + list_.size() : 1);
  if (!ready_) prepare();
  if (way_ == Way::Exact && wpc_ == 1) {
    if (hbad_ && hbad_[i]) return true;
    const std::uint64_t tag = hw_[i];
    if (!bits_.empty()) {
      const std::uint64_t d = tag - low_, bit = std::uint64_t(1) << (d % 64);
      if (bits_[d / 64] & bit) return false;
      bits_[d / 64] |= bit;
      return true;
    }
    if (direct_) {
      std::int64_t& head = heads_[tag - low_];
      if (head >= 0) return false;
      head = std::int64_t(i);
      return true;
    }
    Slot& e = slots_[slot_in(slots_, used_, tag)];
    if (e.head >= 0) return false;
    e.head = std::int64_t(i);
    return true;
  }
  if (way_ == Way::Tolerant) {
    // One pass over the buckets a match may lie in; the cell's own bucket is one of them.
    if (hbad_ && hbad_[i]) return true;
    std::uint64_t tags[8];
    const int k = tolerant_tags(hf_, i, tags);
    for (int t = 0; t < k; ++t) {
      const std::int64_t s = find_slot(tags[t]);
      if (s < 0) continue;
      for (std::int64_t e = slots_[std::uint64_t(s)].head; e >= 0; e = next(e))
        if (tolerant_pair(i, std::uint64_t(e))) return false;
    }
    // Nothing added matches it, so nothing identical to it was added.
    link(i, false);
    return true;
  }
  if (any(i)) return false;
  add(i);
  return true;
}

void Matcher::add(std::uint64_t i) {
  limits::poll_work(builder_, 1);
  switch (way_) {
    case Way::Never:
      return;
    case Way::All:
    case Way::Pairwise:
      list_.push_back(i);
      return;
    default:
      break;
  }
  if (hbad_ && hbad_[i]) return;
  if (!ready_) prepare();
  link(i, true);
}

void Matcher::link(std::uint64_t i, bool dedup) {
  // Under the tolerant buckets a cell identical to one added before matches just what that one
  // does, and comes later in its chain: it is left out.
  if (way_ == Way::Tolerant && dedup && repeat(i)) return;
  const std::uint64_t tag = own_tag(i);
  if (!bits_.empty()) {
    const std::uint64_t d = tag - low_;
    bits_[d / 64] |= std::uint64_t(1) << (d % 64);
    return;
  }
  std::int64_t* head = direct_ ? &heads_[tag - low_] : &slots_[slot_in(slots_, used_, tag)].head;
  if (*head < 0) {
    *head = std::int64_t(i);
    return;
  }
  // Exact words: an equal cell is already there and answers for this one.
  if (way_ == Way::Exact) {
    if (wpc_ == 1) return;
    for (std::int64_t e = *head; e >= 0; e = next(e))
      if (std::equal(hw_ + std::uint64_t(e) * wpc_, hw_ + (std::uint64_t(e) + 1) * wpc_, hw_ + i * wpc_)) return;
  }
  // Coarse words compare exactly, so matching is transitive: a cell matching one added before
  // is answered by that one, and many equal cells never make a long chain.
  if (way_ == Way::Coarse) {
    for (std::int64_t e = *head; e >= 0; e = next(e))
      if (same_hay(i, std::uint64_t(e))) return;
  }
  if (next_.empty()) next_.assign(hay_.n, -1);
  if (way_ != Way::Tolerant) {
    next_[i] = *head;
    *head = std::int64_t(i);
    return;
  }
  // Tolerant chains keep the order of adding, so that a walk may stop at a bucket's first match.
  if (tail_.empty()) tail_.assign(hay_.n, -1);
  const std::uint64_t h = std::uint64_t(*head);
  const std::int64_t last = tail_[h] < 0 ? *head : tail_[h];
  next_[std::uint64_t(last)] = std::int64_t(i);
  tail_[h] = std::int64_t(i);
}

}  // namespace vorn::verb
