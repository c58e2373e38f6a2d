#pragma once
// Which cells of one argument match a cell of another under the match rule, without comparing
// every pair wherever a faster way answers the same:
// - exact data (integers, characters, symbols; floats and complex numbers under a tolerance of
//   0) is hashed on words that are equal exactly when the atoms are, and integers of a short
//   range index a table directly;
// - extended integers, rationals and boxes are hashed on coarser words (equal atoms always give
//   equal words) and every candidate is checked by the match rule itself;
// - tolerant floats are hashed on their ordered bit patterns cut into buckets several times
//   wider than the tolerance reaches, so a match lies in the probe's bucket or, near its edge,
//   in the next one;
// - boxes that each hold one real number take the tolerant buckets of their numbers;
// - other boxes holding numbers at any depth take the buckets of some of their first numbers
//   (of their magnitudes where a complex number is among them), with a word for everything else
//   that must be the same (shapes, kinds, characters), and every candidate is checked by the
//   match rule;
// - rows wider than three atoms are keyed by the three columns that differ most in a sample;
// - tolerant complex numbers are keyed in one column by the bucket of their magnitude and a
//   slice of their angle;
// - what is left (tolerances of a half and more) is compared pair by pair.
// The buckets' width follows the tolerance. Their chains keep the order in which cells were
// added, so a probe after the first (or last) match stops at each bucket's first match.
// A cell holding a float NaN never matches (outside the match primitive's own mode).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "limits/interrupt.hpp"
#include "rules/tol.hpp"

namespace vorn::verb {


// Two floats under the tolerance: equal, or ct times the larger magnitude (the smaller under
// by_smaller) strictly above their distance; an infinity equals only itself, a NaN nothing.
inline bool tolerantly_equal(double p, double q, const rules::Tol& tol) { return tol.eq(p, q); }

// The cells of an array below its first `frame` axes, as the searches walk them.
struct Cells {
  Array a;              // dense and row-major
  std::uint64_t n = 0;  // how many cells
  std::uint64_t c = 0;  // atoms in each
  Shape shape;          // the shape of each

  Array cell(std::uint64_t i) const { return Array(shape, a.data.slice(i * c, (i + 1) * c)); }
};
// `frame` must not exceed the rank; 0 makes the whole array one cell. Fails with the limit error
// when the cells are more than one result may hold.
Result<Cells> cells_of(const Array& a, std::size_t frame, Span span);
// The items of an array; a scalar is one item.
Result<Cells> items_of(const Array& a, Span span);

// Whether no two items of a long float list match under a tolerance, found without comparing
// every pair; false when the list is short, of other data or has an early repeat.
bool tolerant_all_distinct(const Cells& cells, const rules::Tol& tol);
// For each item of a long float list, the first item equal to it, when no two different values
// of the list match under the tolerance, so that matching is exact equality there (0 and -0
// being equal); none otherwise, or when the list is short, of other data or holds a NaN.
std::optional<std::vector<std::uint64_t>> tolerant_firsts(const Cells& cells, const rules::Tol& tol);

namespace matcher_detail {

inline std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xbf58476d1ce4e5b9ULL;
  x ^= x >> 27;
  x *= 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline std::uint64_t combine(std::uint64_t h, std::uint64_t w) { return mix(h + 0x9e3779b97f4a7c15ULL + w); }

// The bit pattern of a float in an order that follows its value: -0 and +0 neighbours.
inline std::uint64_t ordered_bits(double d) {
  std::uint64_t b;
  std::memcpy(&b, &d, 8);
  return (b >> 63) ? ~b : b | (std::uint64_t(1) << 63);
}

inline constexpr std::uint64_t TAG_SEED = 0x3C;

}  // namespace matcher_detail

class Matcher {
 public:
  // `hay` holds the cells that may be added, `probe` those looked for; both must outlive the
  // matcher, and may be the same object. `mode` is the match rule's mode byte. With `which`
  // off the callers ask only whether a cell matches (any, add_if_new), never which one.
  Matcher(const Cells& hay, const Cells& probe, const rules::Tol& tol, std::uint8_t mode, bool which = true);

  // Makes hay cell i searchable. Where exact words decide every match, a cell equal to one added
  // before is left out: the first one added answers for both.
  void add(std::uint64_t i);

  // With hay and probe the same cells: adds cell i unless an added cell matches it, and answers
  // whether it did. A cell that matches nothing (one holding a NaN) is new and never added.
  bool add_if_new(std::uint64_t i);

  // The added hay cell matching probe cell j that was added first, or -1. Callers add cells in
  // order of their index, up or down, and `before(a, b)` tells whether a was added before b
  // (std::less when they go up). Under the tolerant buckets several cells may match (matching is
  // not transitive there): each bucket's chain keeps the order of adding, so only the first match
  // of each bucket is a candidate.
  template <class Before>
  std::int64_t earliest(std::uint64_t j, Before before) const;

  // Whether probe cell j matches hay cell i, added or not.
  bool matches(std::uint64_t j, std::uint64_t i) const;

  // Calls f(i) for added hay cells i that match probe cell j, in no set order, until f returns
  // true; answers whether it did. Needs `which`.
  template <class F>
  bool each(std::uint64_t j, F&& f) const;

  bool any(std::uint64_t j) const;

  // How far ahead of their use the hot loops fetch table entries.
  static constexpr std::uint64_t AHEAD = 24;

  // Starts fetching the table entry that probe cell j (hay cell i) will look at, so that loops
  // over many cells overlap their memory waits.
  void prefetch_probe(std::uint64_t j) const { prefetch(pw_, pf_, j); }
  void prefetch_hay(std::uint64_t i) const { prefetch(hw_, hf_, i); }

 private:
  enum class Way : std::uint8_t { Never, All, Exact, Coarse, Tolerant, Pairwise };

  struct Slot {
    std::uint64_t tag;  // the word itself (one exact word) or a hash
    std::int64_t head;  // first cell of the chain; -1 when the slot is free
  };

  void prepare();
  std::uint64_t tag_of(const std::uint64_t* w, std::uint64_t cell) const;
  std::uint64_t own_tag(std::uint64_t i) const;
  std::int64_t find_slot(std::uint64_t tag) const;
  static std::uint64_t slot_in(std::vector<Slot>& t, std::uint64_t& used, std::uint64_t tag);
  static std::vector<Slot> free_slots(std::uint64_t n);
  static void grow(std::vector<Slot>& t);
  void link(std::uint64_t i, bool dedup);  // adds hay cell i to the tables, once prepared
  std::uint64_t identity_key(std::uint64_t i) const;
  bool identical_hay(std::uint64_t i, std::uint64_t e) const;
  bool repeat(std::uint64_t i);  // tolerant: whether a cell identical to i was added; else records i
  void tolerant_buckets(const rules::Tol& tol, std::uint64_t c);
  void pick_columns(const double* f, std::uint64_t n);
  bool use_boxed_numbers(const Cells& hay, const Cells& probe, const rules::Tol& tol, std::uint8_t mode, bool shared);
  bool use_boxed_buckets(const Cells& hay, const Cells& probe, const rules::Tol& tol, bool shared);
  // Whether probe cell j and hay cell i match, by the test the tolerant buckets' candidates take.
  bool tolerant_pair(std::uint64_t j, std::uint64_t i) const {
    return boxed_ ? verify(j, i) : complex_ ? close_complex(j, i) : close_cells(j, i);
  }
  bool close_complex(std::uint64_t j, std::uint64_t i) const;
  bool use_complex_buckets(const Cells& hay, const Cells& probe, const rules::Tol& tol, bool shared);
  int complex_tags(const double* f, std::uint64_t j, std::uint64_t* tags) const;
  std::uint64_t angle_slice(double t) const { return std::uint64_t(std::int64_t(std::floor(t / slice_))); }
  bool same_words(std::uint64_t j, std::uint64_t i) const;
  bool verify(std::uint64_t j, std::uint64_t i) const;
  std::optional<bool> plain_cells(const Cells& a, std::uint64_t j, const Cells& b, std::uint64_t i) const;
  bool same_hay(std::uint64_t i, std::uint64_t e) const;  // two hay cells, under the match rule
  bool same_boxes(std::uint64_t i, std::uint64_t e) const;  // two hay cells of boxes, identical
  bool close_cells(std::uint64_t j, std::uint64_t i) const;
  // The bucket tags a tolerant probe must look in; answers how many (at most 8).
  int tolerant_tags(const double* f, std::uint64_t j, std::uint64_t* tags) const;
  void prefetch(const std::uint64_t* w, const double* f, std::uint64_t cell) const;
  std::int64_t next(std::int64_t i) const { return next_.empty() ? -1 : next_[std::uint64_t(i)]; }

  const Cells& hay_;
  const Cells& probe_;
  // The counters of the thread that made the matcher, found once: cells are added on that thread
  // alone, one at a time in hot loops; probes may run on any thread and count on their own.
  limits::Here& builder_;
  rules::Tol tol_;
  std::uint8_t mode_;
  bool which_;
  Way way_ = Way::Never;
  std::uint64_t wpc_ = 0;                        // words per cell
  const std::uint64_t* hw_ = nullptr;            // words of hay and probe cells, owned or borrowed
  const std::uint64_t* pw_ = nullptr;
  std::vector<std::uint64_t> hw_own_, pw_own_;
  const std::uint8_t* hbad_ = nullptr;           // cells that never match; none when null
  const std::uint8_t* pbad_ = nullptr;
  std::vector<std::uint8_t> hbad_own_, pbad_own_;
  const double* hf_ = nullptr;                   // tolerant atoms
  const double* pf_ = nullptr;
  std::vector<double> hf_own_, pf_own_;
  std::uint64_t reach_ = 0;  // tolerant: bit-pattern steps a match may lie away
  int shift_ = 0;            // tolerant bucket width, as a power of 2
  int keyed_ = 0;            // tolerant atoms that pick the bucket
  std::uint32_t cols_[3] = {0, 1, 2};  // which atoms of a cell they are
  std::uint64_t stride_ = 0; // tolerant atoms kept per cell
  // Boxes under the tolerant buckets: a word per cell for all but the keyed numbers; the match
  // rule decides every candidate.
  bool boxed_ = false;
  // Complex numbers under the tolerant buckets: the numbers, and the magnitude and angle of the
  // keyed column of each cell; angles are cut in slices several times what a match may turn.
  bool complex_ = false;
  const array::Complex* hz_ = nullptr;
  const array::Complex* pz_ = nullptr;
  std::vector<array::Complex> hz_own_, pz_own_;
  double turn_ = 0, slice_ = 0;
  const std::uint64_t* hs_ = nullptr;
  const std::uint64_t* ps_ = nullptr;
  std::vector<std::uint64_t> hs_own_, ps_own_;
  // Tables are made on the first add, so a matcher that only compares makes none. Integer words
  // within a short range index a table of heads, or of bits when only presence is asked.
  bool ready_ = false;
  bool direct_fit_ = false;
  bool direct_ = false;
  std::uint64_t low_ = 0;
  std::vector<std::int64_t> heads_;
  std::vector<std::uint64_t> bits_;
  std::vector<Slot> slots_;
  std::uint64_t used_ = 0;
  std::vector<std::int64_t> next_;    // chain links, made on the first chain of two
  std::vector<std::int64_t> tail_;    // tolerant: the last cell of the chain a head cell starts
  std::vector<Slot> same_;            // tolerant: identical cells, by a hash of all their numbers
  std::uint64_t same_used_ = 0;
  std::vector<std::uint64_t> list_;   // added cells, for the pairwise and all-matching ways
};

// ---- the hot helpers and the walk, inline for the hot callers ----

inline std::uint64_t Matcher::tag_of(const std::uint64_t* w, std::uint64_t cell) const {
  const std::uint64_t* p = w + cell * wpc_;
  if (way_ == Way::Exact && wpc_ == 1) return p[0];
  std::uint64_t h = matcher_detail::TAG_SEED;
  for (std::uint64_t k = 0; k < wpc_; ++k) h = matcher_detail::combine(h, p[k]);
  return h;
}

inline std::int64_t Matcher::find_slot(std::uint64_t tag) const {
  const std::uint64_t mask = slots_.size() - 1;
  for (std::uint64_t s = matcher_detail::mix(tag) & mask;; s = (s + 1) & mask) {
    const Slot& e = slots_[s];
    if (e.head < 0) return -1;
    if (e.tag == tag) return std::int64_t(s);
  }
}

inline bool Matcher::same_words(std::uint64_t j, std::uint64_t i) const {
  const std::uint64_t* a = pw_ + j * wpc_;
  const std::uint64_t* b = hw_ + i * wpc_;
  return std::equal(a, a + wpc_, b);
}

inline bool Matcher::close_cells(std::uint64_t j, std::uint64_t i) const {
  const double* a = pf_ + j * hay_.c;
  const double* b = hf_ + i * hay_.c;
  for (std::uint64_t k = 0; k < hay_.c; ++k)
    if (!tolerantly_equal(a[k], b[k], tol_)) return false;
  return true;
}

inline int Matcher::tolerant_tags(const double* f, std::uint64_t j, std::uint64_t* tags) const {
  using matcher_detail::combine;
  // Each keyed atom's match lies in its own bucket, or near an edge in the next one; the cell's
  // own bucket comes first, where a match is likeliest. (Where o - reach or o + reach wraps, the
  // wrapped side holds no number, and the own bucket is the other.)
  if (complex_) return complex_tags(f, j, tags);
  const double* a = f + j * stride_;
  const std::uint64_t seed = boxed_ ? combine(matcher_detail::TAG_SEED, (f == hf_ ? hs_ : ps_)[j])
                                    : matcher_detail::TAG_SEED;
  std::uint64_t own[3], other[3];
  for (int k = 0; k < keyed_; ++k) {
    const std::uint64_t o = matcher_detail::ordered_bits(a[cols_[k]]);
    const std::uint64_t low = (o - reach_) >> shift_, high = (o + reach_) >> shift_;
    own[k] = o >> shift_;
    other[k] = own[k] == low ? high : low;
  }
  if (keyed_ == 1) {
    tags[0] = combine(seed, own[0]);
    if (other[0] == own[0]) return 1;
    tags[1] = combine(seed, other[0]);
    return 2;
  }
  int count = 0;
  for (int pick = 0; pick < (1 << keyed_); ++pick) {
    std::uint64_t h = seed;
    bool needed = true;
    for (int k = 0; k < keyed_ && needed; ++k) {
      const bool away = (pick >> k) & 1;
      needed = !away || other[k] != own[k];
      h = combine(h, away ? other[k] : own[k]);
    }
    if (needed) tags[count++] = h;
  }
  return count;
}

template <class Before>
std::int64_t Matcher::earliest(std::uint64_t j, Before before) const {
  std::int64_t best = -1;
  if (way_ != Way::Tolerant) {
    // At most one cell matches in a chain of exact words, and the pairwise ways walk the cells in
    // the order they came. Coarse chains hold only cells that match no cell before them, but
    // exact numbers may each match one float and not each other: all are looked at.
    const bool all = way_ == Way::Coarse;
    each(j, [&](std::uint64_t u) {
      if (best < 0 || before(std::int64_t(u), best)) best = std::int64_t(u);
      return !all;
    });
    return best;
  }
  limits::poll_work(1);
  if (!ready_ || (pbad_ && pbad_[j])) return -1;
  std::uint64_t tags[8];
  const int k = tolerant_tags(pf_, j, tags);
  for (int t = 0; t < k; ++t) {
    const std::int64_t s = find_slot(tags[t]);
    if (s < 0) continue;
    // A chain runs in the order of adding: past the best so far nothing can be earlier.
    for (std::int64_t i = slots_[std::uint64_t(s)].head; i >= 0 && (best < 0 || before(i, best)); i = next(i))
      if (tolerant_pair(j, std::uint64_t(i))) {
        best = i;
        break;
      }
  }
  return best;
}

template <class F>
bool Matcher::each(std::uint64_t j, F&& f) const {
  // One look per probe; the ways that walk every added cell count each as work.
  limits::poll_work(way_ == Way::All || way_ == Way::Pairwise ? 1 + list_.size() : 1);
  switch (way_) {
    case Way::Never:
      return false;
    case Way::All:
      for (std::uint64_t i : list_)
        if (f(i)) return true;
      return false;
    case Way::Pairwise:
      for (std::uint64_t i : list_)
        if (verify(j, i) && f(i)) return true;
      return false;
    case Way::Exact:
    case Way::Coarse: {
      if (!ready_ || (pbad_ && pbad_[j])) return false;
      if (!bits_.empty()) invariant("a presence-only matcher was asked which cells match");
      const std::uint64_t tag = tag_of(pw_, j);
      std::int64_t i;
      if (direct_) {
        const std::uint64_t d = tag - low_;
        if (d >= heads_.size()) return false;
        i = heads_[d];
      } else {
        const std::int64_t s = find_slot(tag);
        if (s < 0) return false;
        i = slots_[std::uint64_t(s)].head;
      }
      const bool one_word = way_ == Way::Exact && wpc_ == 1;
      for (; i >= 0; i = next(i)) {
        const std::uint64_t u = std::uint64_t(i);
        if ((one_word || (way_ == Way::Exact ? same_words(j, u) : verify(j, u))) && f(u)) return true;
      }
      return false;
    }
    case Way::Tolerant: {
      if (!ready_ || (pbad_ && pbad_[j])) return false;
      std::uint64_t tags[8];
      const int k = tolerant_tags(pf_, j, tags);
      for (int t = 0; t < k; ++t) {
        const std::int64_t s = find_slot(tags[t]);
        if (s < 0) continue;
        for (std::int64_t i = slots_[std::uint64_t(s)].head; i >= 0; i = next(i))
          if (tolerant_pair(j, std::uint64_t(i)) && f(std::uint64_t(i))) return true;
      }
      return false;
    }
  }
  return false;
}

}  // namespace vorn::verb
