#include "verb/search/words.hpp"

#include <algorithm>
#include <random>
#include <span>
#include <string_view>

#include "limits/interrupt.hpp"

namespace vorn::verb {

namespace {

using Word = std::span<const char32_t>;

// A seed drawn once per process: text from outside cannot be chosen to collide.
const std::uint64_t SEED = [] {
  std::random_device rd;
  return (std::uint64_t{rd()} << 32 | rd()) | 1;
}();

std::uint64_t mix(std::uint64_t a, std::uint64_t b) {
  const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
  return static_cast<std::uint64_t>(p) ^ static_cast<std::uint64_t>(p >> 64);
}

// Two characters at a time.
std::uint64_t word_hash(Word w) {
  constexpr std::uint64_t K = 0x9E3779B97F4A7C15ull;
  std::uint64_t h = mix(SEED ^ w.size(), K);
  std::size_t i = 0;
  for (; i + 2 <= w.size(); i += 2) h = mix(h ^ (std::uint64_t{w[i]} | std::uint64_t{w[i + 1]} << 32), K);
  if (i < w.size()) h = mix(h ^ w[i], K);
  return h;
}

// Compared in line: words are short, and a call per word would cost more than the comparison.
bool same(Word a, Word b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i]) return false;
  return true;
}

// A word of at most seven characters below 256, packed with its length into one integer that no
// other word shares; 0 for other words. Most words are such: they hash with one multiplication
// and compare as one integer.
std::uint64_t short_key(Word w) {
  if (w.size() > 7) return 0;
  std::uint64_t key = 8 | w.size();
  std::uint32_t wide = 0;
  for (std::size_t i = 0; i < w.size(); ++i) {
    key |= std::uint64_t{w[i] & 0xFF} << (8 * (i + 1));
    wide |= w[i];
  }
  return wide < 256 ? key : 0;
}

// Words by class: open addressing over the hash, each slot a class and the hash bits above the
// table's, beside the class's short key, so that most slots that are not the word's are passed
// without reading a word, and a short word is found without reading any. Each class keeps a
// copy of its word, together with the others, so that comparisons of longer words read a small
// block in cache rather than places scattered over a long text.
class WordTable {
 public:
  WordTable() { grow(1024); }
  // The class of w, made the next one when w is new.
  std::uint64_t add(Word w) {
    const std::uint64_t key = short_key(w);
    const std::uint64_t h = key ? mix(SEED ^ key, 0x9E3779B97F4A7C15ull) : word_hash(w);
    for (std::uint64_t at = h & mask_;; at = (at + 1) & mask_) {
      const std::uint64_t s = slots_[2 * at];
      if (s == 0) {
        const std::uint64_t c = hashes_.size();
        starts_.push_back(chars_.size());
        chars_.insert(chars_.end(), w.begin(), w.end());
        hashes_.push_back(h);
        keys_.push_back(key);
        slots_[2 * at] = tag(h) | (c + 1);
        slots_[2 * at + 1] = key;
        if (2 * hashes_.size() > mask_ + 1) grow(2 * (mask_ + 1));
        return c;
      }
      // Equal words are both short or both not: a short key meets only its own.
      if ((s & ~CLASS) == tag(h) && slots_[2 * at + 1] == key && (key || same(word((s & CLASS) - 1), w)))
        return (s & CLASS) - 1;
    }
  }
  std::uint64_t size() const { return hashes_.size(); }
  Word word(std::uint64_t c) const {
    const std::uint64_t end = c + 1 < starts_.size() ? starts_[c + 1] : chars_.size();
    return Word(chars_.data() + starts_[c], end - starts_[c]);
  }

 private:
  static constexpr std::uint64_t CLASS = (std::uint64_t{1} << 40) - 1;
  static std::uint64_t tag(std::uint64_t h) { return h & ~CLASS; }

  void grow(std::uint64_t cap) {
    slots_.assign(2 * cap, 0);
    mask_ = cap - 1;
    for (std::uint64_t c = 0; c < hashes_.size(); ++c) {
      std::uint64_t at = hashes_[c] & mask_;
      while (slots_[2 * at] != 0) at = (at + 1) & mask_;
      slots_[2 * at] = tag(hashes_[c]) | (c + 1);
      slots_[2 * at + 1] = keys_[c];
    }
  }

  std::vector<std::uint64_t> slots_;  // pairs: tag and class, short key
  std::uint64_t mask_ = 0;
  std::vector<char32_t> chars_;
  std::vector<std::uint64_t> starts_, hashes_, keys_;
};

const array::AtomBoxes<Array>* held_words(const Array& a) {
  if (a.sparse || a.kind() != DataKind::Box) return nullptr;
  const auto* held = a.data.held_boxes();
  return held && held->text ? held : nullptr;
}

// The classes of the words, added to the table, into out (unless none is given); with
// `firsts`, where each new class first stands.
void classify(const array::Words& w, WordTable& table, std::vector<std::int64_t>* out,
              std::vector<std::uint64_t>* firsts = nullptr) {
  if (out) out->resize(w.size());
  limits::in_blocks(w.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    for (std::uint64_t i = lo; i < hi; ++i) {
      const std::uint64_t c = table.add(w[i]);
      if (firsts && c == firsts->size()) firsts->push_back(i);
      if (out) (*out)[i] = static_cast<std::int64_t>(c);
    }
  });
}

// The classes of one array's words in a table of their own; none when it holds no words.
std::optional<std::vector<std::int64_t>> classes_of(const Array& a, WordTable& table) {
  const auto* held = held_words(a);
  if (!held) return std::nullopt;
  std::vector<std::int64_t> c;
  classify(held->words(), table, &c);
  return c;
}

}  // namespace

std::optional<WordClasses> word_classes(const Data& boxes, bool ids) {
  const auto* held = boxes.held_boxes();
  if (!held || !held->text) return std::nullopt;
  WordTable table;
  WordClasses out;
  classify(held->words(), table, ids ? &out.ids : nullptr, &out.firsts);
  return out;
}

std::optional<std::pair<Array, Array>> word_codes(const Array& x, const Array& y) {
  const auto *hx = held_words(x), *hy = held_words(y);
  if (!hx || !hy) return std::nullopt;
  WordTable table;
  std::vector<std::int64_t> cx, cy;
  classify(hx->words(), table, &cx);
  classify(hy->words(), table, &cy);
  return std::pair{Array(x.shape, Data(std::move(cx)), x.layout), Array(y.shape, Data(std::move(cy)), y.layout)};
}

std::optional<Array> word_codes(const Array& a) {
  WordTable table;
  auto c = classes_of(a, table);
  if (!c) return std::nullopt;
  return Array(a.shape, Data(std::move(*c)), a.layout);
}

std::optional<Array> word_ranks(const Array& a, OrderMode mode) {
  WordTable table;
  auto classes = classes_of(a, table);
  if (!classes) return std::nullopt;
  std::vector<std::int64_t>& ids = *classes;
  // Each distinct word once: J's order and APL's total order are those of the characters, a
  // shorter word before a longer one it begins; APL2's puts the shorter word first.
  std::vector<std::uint64_t> order(table.size());
  for (std::uint64_t c = 0; c < order.size(); ++c) order[c] = c;
  const auto text = [&](std::uint64_t c) {
    const Word w = table.word(c);
    return std::u32string_view(w.data(), w.size());
  };
  if (mode == OrderMode::Apl2)
    std::sort(order.begin(), order.end(), [&](std::uint64_t p, std::uint64_t q) {
      const auto s = text(p), t = text(q);
      return s.size() != t.size() ? s.size() < t.size() : s < t;
    });
  else
    std::sort(order.begin(), order.end(), [&](std::uint64_t p, std::uint64_t q) { return text(p) < text(q); });
  limits::poll();
  std::vector<std::int64_t> rank(order.size());
  for (std::uint64_t r = 0; r < order.size(); ++r) rank[order[r]] = static_cast<std::int64_t>(r);
  for (auto& c : ids) c = rank[static_cast<std::uint64_t>(c)];
  return Array(a.shape, Data(std::move(ids)), a.layout);
}

}  // namespace vorn::verb
