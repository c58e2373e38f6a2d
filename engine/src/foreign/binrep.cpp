// The binary representation: blocks of little-endian words, boxes and big numbers by offset.
// The reader takes its bytes as hostile: every position is checked before it is read, nesting
// is capped, and blocks reached more than once are read once and counted at their full size.
#include <algorithm>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "foreign/foreign.hpp"
#include "limits/limits.hpp"
#include "limits/stack.hpp"

namespace vorn::foreign {

namespace {

// First word of each block and each magnitude; the reader rejects a position that does not hold
// it.
constexpr std::int64_t MARK = 227;
// Values of a block's second word: type_of chooses them for writing, and Reader::data switches on
// them.
enum : std::int64_t { T_BOOL = 1, T_CHAR = 2, T_INT = 4, T_FLOAT = 8, T_COMPLEX = 16, T_BOX = 32, T_EXT = 64, T_RAT = 128 };

// Shifting emits the low byte first whatever the byte order of the host.
void put_word(Bytes& b, std::uint64_t w) {
  for (int k = 0; k < 8; ++k) b.push_back(static_cast<std::uint8_t>(w >> (8 * k)));
}
// Overwrites eight bytes that must already exist; it fills the offset slots reserved before their
// targets are written.
void set_word(Bytes& b, std::size_t at, std::uint64_t w) {
  for (int k = 0; k < 8; ++k) b[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
}

std::unexpected<Error> short_input(Span span) {
  return fail(ErrorKind::Length, "3!:2 was given fewer bytes than a binary representation has", span);
}
std::unexpected<Error> malformed(const std::string& why, Span span) {
  return fail(ErrorKind::Domain, "3!:2 was not given a binary representation: " + why, span);
}
std::unexpected<Error> too_deep(const char* name, Span span) {
  return fail(ErrorKind::Limit,
              std::string(name) + " handles boxes nested at most " + std::to_string(NEST_LIMIT) + " deep", span);
}

// The data bytes of boolean and character blocks: n, padded to the next multiple of 8 above n.
std::uint64_t padded(std::uint64_t n) { return (n / 8 + 1) * 8; }

// Symbol has no code and gives 0, which is never written because write_at turns symbols away
// first.
std::int64_t type_of(DataKind k) {
  switch (k) {
    case DataKind::Bool: return T_BOOL;
    case DataKind::I64: return T_INT;
    case DataKind::Ext: return T_EXT;
    case DataKind::Rat: return T_RAT;
    case DataKind::F64: return T_FLOAT;
    case DataKind::Complex: return T_COMPLEX;
    case DataKind::Char: return T_CHAR;
    case DataKind::Box: return T_BOX;
    case DataKind::Symbol: break;
  }
  return 0;
}

// The header, shape and data words of one block, boxes and magnitudes they point to left out.
unsigned __int128 block_bytes(DataKind k, std::uint64_t n, std::size_t rank) {
  // Four header words and one word per axis. An extended element then counts one offset word and a
  // rational two. A list of 3 booleans takes 32 + 8 + 8 = 48 bytes.
  const unsigned __int128 head = 32 + 8 * static_cast<unsigned __int128>(rank);
  switch (k) {
    case DataKind::Bool: case DataKind::Char: return head + padded(n);
    case DataKind::Complex: case DataKind::Rat: return head + 16 * static_cast<unsigned __int128>(n);
    default: return head + 8 * static_cast<unsigned __int128>(n);
  }
}

// Appends one block to bytes and recurses for the contents of boxes. Each error return leaves
// bytes at the length it had on entry, so a caller sees either a whole block or none of it.
Result<void> write_at(const Array& in, Bytes& bytes, std::uint64_t depth, Span span) {
  if (in.kind() == DataKind::Symbol)
    return std::unexpected(Error::not_yet("the binary representation of symbol data", span));
  if (in.sparse) return std::unexpected(Error::not_yet("the binary representation of a sparse array", span));
  if (depth > NEST_LIMIT) return too_deep("3!:1", span);
  if (auto room = limits::stack_room(span); !room) return room;
  const Array a = in.to_row_major();
  // Offsets in this block are measured from here, not from the start of the buffer, so a block
  // means the same wherever it is placed.
  const std::size_t base = bytes.size();
  const std::uint64_t n = a.count();
  // The bytes of this block's own words are counted before they are written: the whole
  // representation must stay within the element ceiling as a character list.
  if (auto ok = limits::count(base + block_bytes(a.kind(), n, a.rank()), span); !ok) {
    bytes.resize(base);
    return std::unexpected(std::move(ok.error()));
  }
  put_word(bytes, MARK);
  put_word(bytes, static_cast<std::uint64_t>(type_of(a.kind())));
  put_word(bytes, n);
  put_word(bytes, a.rank());
  for (std::uint64_t axis : a.shape) put_word(bytes, axis);
  // Returns a position rather than a pointer: the buffer grows while the targets are written and
  // may move.
  auto reserve_offsets = [&](std::uint64_t k) {
    const std::size_t at = bytes.size();
    bytes.resize(at + 8 * k, 0);
    return at;
  };
  switch (a.kind()) {
    case DataKind::Bool: {
      const auto v = a.data.view<std::uint8_t>();
      limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) { bytes.insert(bytes.end(), v.begin() + lo, v.begin() + hi); });
      // The padding is at least one byte: 3 elements get 5 zeros, 8 elements get 8 more, and an
      // empty list still has 8.
      bytes.resize(bytes.size() + padded(n) - n, 0);
      break;
    }
    case DataKind::Char: {
      const auto v = a.data.view<char32_t>();
      // Remembers the first character that does not fit a byte and ends the copying. Its truncated
      // byte has been pushed by then, but the resize below removes the whole block.
      std::optional<char32_t> wide;
      limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi && !wide; ++i) {
          if (v[i] > 0xFF) wide = v[i];
          bytes.push_back(static_cast<std::uint8_t>(v[i]));
        }
      });
      if (wide) {
        bytes.resize(base);
        return fail(ErrorKind::Domain, "3!:1 writes a literal as bytes, and " + char_literal(*wide) + " is wider", span);
      }
      bytes.resize(bytes.size() + padded(n) - n, 0);
      break;
    }
    case DataKind::I64: {
      const auto v = a.data.view<std::int64_t>();
      limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) put_word(bytes, static_cast<std::uint64_t>(v[i]));
      });
      break;
    }
    case DataKind::F64: {
      const auto v = a.data.view<double>();
      limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
        // The bit pattern is copied, so negative zero and NaN payloads are kept.
        for (std::uint64_t i = lo; i < hi; ++i) put_word(bytes, std::bit_cast<std::uint64_t>(v[i]));
      });
      break;
    }
    case DataKind::Complex: {
      const auto v = a.data.view<array::Complex>();
      limits::in_blocks(n, [&](std::uint64_t lo, std::uint64_t hi) {
        for (std::uint64_t i = lo; i < hi; ++i) {
          put_word(bytes, std::bit_cast<std::uint64_t>(v[i].real()));
          put_word(bytes, std::bit_cast<std::uint64_t>(v[i].imag()));
        }
      });
      break;
    }
    case DataKind::Box: {
      const std::size_t offs = reserve_offsets(n);
      std::uint64_t k = 0;
      for (const Array& e : a.data.view<Array>()) {
        // The child starts at the current end, so its offset is stored before it is written. In a
        // list of two boxes the header and shape take 40 bytes and the offsets 16, which puts the
        // first child at offset 56.
        set_word(bytes, offs + 8 * k++, bytes.size() - base);
        if (auto ok = write_at(e, bytes, depth + 1, span); !ok) {
          bytes.resize(base);
          return ok;
        }
      }
      break;
    }
    case DataKind::Ext: {
      const std::size_t offs = reserve_offsets(n);
      std::uint64_t k = 0;
      for (const mpz_class& v : a.data.view<mpz_class>()) {
        set_word(bytes, offs + 8 * k++, bytes.size() - base);
        // The lengths of magnitudes are not part of the count made above; binary_rep checks the
        // final length for them.
        write_magnitude(v, bytes);
      }
      break;
    }
    case DataKind::Rat: {
      // Two slots per element, numerator then denominator; the reader picks them up as 2 * i and 2
      // * i + 1.
      const std::size_t offs = reserve_offsets(2 * n);
      std::uint64_t k = 0;
      for (const exact::Rat& v : a.data.view<exact::Rat>()) {
        set_word(bytes, offs + 8 * k++, bytes.size() - base);
        write_magnitude(v.num, bytes);
        set_word(bytes, offs + 8 * k++, bytes.size() - base);
        write_magnitude(v.den, bytes);
      }
      break;
    }
    case DataKind::Symbol: break;
  }
  return {};
}

// One read of a representation: the bytes, the blocks read so far and those being read.
struct Reader {
  // Held by reference, so the input must outlive the Reader.
  const Bytes& bytes;
  Span span;
  struct Done {
    Array value;
    std::uint64_t total;  // elements, nested ones and limbs included, counted at every use
    std::uint64_t height;  // levels of boxing below this block
  };
  // Finished blocks by byte position. A block that many boxes point to is decoded once, but its
  // total is charged at each use.
  std::unordered_map<std::uint64_t, Done> blocks;
  // Each value with its charge, the number of limbs plus one.
  std::unordered_map<std::uint64_t, std::pair<mpz_class, std::uint64_t>> magnitudes;
  // Positions of the blocks whose data is being read right now; meeting one of them again means a
  // cycle.
  std::unordered_set<std::uint64_t> open;

  // The byte position `at + extra`, when `need` bytes from there lie inside the input.
  Result<std::uint64_t> place(std::uint64_t at, std::uint64_t extra, std::uint64_t need) const {
    const std::uint64_t size = bytes.size();
    // Compares with what is left instead of adding, so huge offsets cannot wrap. With 40 bytes, at
    // = 32 and extra = 8 pass when need is 0, since the end itself is a valid position, and fail
    // when need is 8.
    if (at > size || extra > size - at) return short_input(span);
    const std::uint64_t p = at + extra;
    if (need > size - p) return short_input(span);
    return p;
  }
  // `count` words from `at + extra`, checked without forming count * 8 first.
  Result<std::uint64_t> words(std::uint64_t at, std::uint64_t extra, std::uint64_t count) const {
    auto p = place(at, extra, 0);
    if (!p) return p;
    if (count > (bytes.size() - *p) / 8) return short_input(span);
    return p;
  }
  // p must have been checked by place or words. The copy through memcpy allows any alignment,
  // since offsets need not be multiples of 8.
  std::uint64_t word(std::uint64_t p) const {
    std::uint64_t w;
    std::memcpy(&w, bytes.data() + p, 8);
    return std::endian::native == std::endian::little ? w : std::byteswap(w);
  }

  Result<std::uint64_t> word_at(std::uint64_t at, std::uint64_t extra) const {
    auto p = place(at, extra, 8);
    if (!p) return std::unexpected(std::move(p.error()));
    return word(*p);
  }

  // Reads the mark, the signed limb count at byte 32 and the limbs from byte 40; the header words
  // between them are not examined. The sign of the count is the sign of the number.
  Result<std::pair<mpz_class, std::uint64_t>> magnitude(std::uint64_t m) {
    if (auto hit = magnitudes.find(m); hit != magnitudes.end()) return hit->second;
    auto mark = word_at(m, 0);
    if (!mark) return std::unexpected(std::move(mark.error()));
    if (static_cast<std::int64_t>(*mark) != MARK) return malformed("a magnitude does not begin as one", span);
    auto c = word_at(m, 32);
    if (!c) return std::unexpected(std::move(c.error()));
    const auto sc = static_cast<std::int64_t>(*c);
    // The most negative count has no positive twin; its size is taken unsigned.
    const std::uint64_t limbs = sc < 0 ? 0 - *c : *c;
    auto p = words(m, 40, limbs);
    if (!p) return std::unexpected(std::move(p.error()));
    mpz_class v;
    // Least significant limb first, 8 bytes each, little-endian within a limb: the same layout
    // that write_magnitude exports.
    if (limbs > 0) mpz_import(v.get_mpz_t(), limbs, -1, 8, -1, 0, bytes.data() + *p);
    if (sc < 0) v = -v;
    // The extra 1 makes even a zero, which has no limbs, count as an element.
    auto [it, _] = magnitudes.emplace(m, std::pair{std::move(v), limbs + 1});
    return it->second;
  }

  // Reads the block at byte b: header, then shape, then the data through data(), which calls back
  // here for boxed contents. depth is the number of boxes around this block. The result is
  // remembered only after the whole block has been read.
  Result<Done> block(std::uint64_t b, std::uint64_t depth) {
    if (depth > NEST_LIMIT) return too_deep("3!:2", span);
    // The cap bounds the depth; the stack may still be smaller than the cap needs (a small
    // thread stack, instrumented frames).
    if (auto room = limits::stack_room(span); !room) return std::unexpected(std::move(room.error()));
    if (auto hit = blocks.find(b); hit != blocks.end()) {
      // The block may first have been met at a shallower depth, so the nesting below it is
      // measured again from here. Without this, a chain of shared blocks could pass the cap.
      if (depth + hit->second.height > NEST_LIMIT) return too_deep("3!:2", span);
      return hit->second;
    }
    if (open.contains(b)) return malformed("a box holds itself", span);
    auto mark = word_at(b, 0);
    if (!mark) return std::unexpected(std::move(mark.error()));
    if (static_cast<std::int64_t>(*mark) != MARK) return malformed("it does not begin as one", span);
    auto type = word_at(b, 8);
    if (!type) return std::unexpected(std::move(type.error()));
    auto n = word_at(b, 16);
    if (!n) return std::unexpected(std::move(n.error()));
    auto r = word_at(b, 24);
    if (!r) return std::unexpected(std::move(r.error()));
    auto sp = words(b, 32, *r);
    if (!sp) return std::unexpected(std::move(sp.error()));
    // The rank is known to fit the input by now, as words() has checked it, so a forged rank
    // cannot cause a huge allocation.
    Shape shape(*r);
    bool zero = false;
    for (std::uint64_t i = 0; i < *r; ++i) {
      zero |= (shape[i] = word(*sp + 8 * i)) == 0;
      // Beside a zero axis any length multiplies to the count; none may pass the longest axis.
      if (auto ok = limits::axis(shape[i], span); !ok) return std::unexpected(std::move(ok.error()));
    }
    // Without a zero axis the product is formed only while it stays inside 64 bits.
    std::uint64_t product = zero ? 0 : 1;
    for (std::uint64_t i = 0; i < *r && !zero; ++i) {
      // Dividing tests for overflow before multiplying; no axis is zero here. For axes 2^32 and
      // 2^32 the product 2^32 exceeds UINT64_MAX / 2^32 = 2^32 - 1, so the shape is refused.
      if (product > UINT64_MAX / shape[i]) return malformed("its shape and its element count disagree", span);
      product *= shape[i];
    }
    if (product != *n) return malformed("its shape and its element count disagree", span);
    const std::uint64_t count = *n;
    const std::uint64_t d = *sp + 8 * *r;  // inside the input: the shape words were checked
    // The position must be marked before data() descends, or a box that contains itself would
    // recurse until the depth cap and be reported as too deep.
    open.insert(b);
    auto done = data(b, d, static_cast<std::int64_t>(*type), *type, count, std::move(shape), depth);
    open.erase(b);
    if (!done) return done;
    auto [it, _] = blocks.emplace(b, std::move(*done));
    return it->second;
  }

  // The offsets of a boxed, extended or rational block: `k` words at `d`, each measured from `b`.
  Result<std::vector<std::uint64_t>> offsets(std::uint64_t d, std::uint64_t k) const {
    // Checked before the vector is allocated, so k is bounded by the size of the input.
    auto p = words(d, 0, k);
    if (!p) return std::unexpected(std::move(p.error()));
    std::vector<std::uint64_t> out(k);
    for (std::uint64_t i = 0; i < k; ++i) out[i] = word(*p + 8 * i);
    return out;
  }

  // Adds the charge of one more part and applies the element ceiling. Sharing lets a small input
  // stand for a huge value: over a one-element leaf, a block with two offsets to it totals 2 + 1 +
  // 1 = 4, a block with two offsets to that one 2 + 4 + 4 = 10, and so on, more than doubling per
  // level.
  Result<std::uint64_t> grow(std::uint64_t total, std::uint64_t more) const {
    const unsigned __int128 t = static_cast<unsigned __int128>(total) + more;
    auto ok = limits::count(t, span);
    if (!ok) return std::unexpected(std::move(ok.error()));
    return *ok;
  }

  // Decodes n elements whose words start at d, while b stays the origin for offsets. Each case
  // confirms that the input holds its words or bytes before allocating for them. type_word is the
  // same type in unsigned form, used for the error message.
  Result<Done> data(std::uint64_t b, std::uint64_t d, std::int64_t type, std::uint64_t type_word, std::uint64_t n,
                    Shape shape, std::uint64_t depth) {
    auto made = [&](Data data, std::uint64_t total, std::uint64_t height = 0) {
      return Done{Array(std::move(shape), std::move(data)), total, height};
    };
    switch (type) {
      case T_BOOL:
      case T_CHAR: {
        // Only the n element bytes have to be present; the padding behind them is neither required
        // nor looked at.
        auto p = place(d, 0, n);
        if (!p) return std::unexpected(std::move(p.error()));
        const std::uint8_t* s = bytes.data() + *p;
        if (type == T_BOOL) {
          // The writer's boolean elements take one byte each, and other values than 0 and 1 are
          // refused rather than normalized.
          for (std::uint64_t i = 0; i < n; ++i)
            if (s[i] > 1) return malformed("a boolean element cannot be " + std::to_string(s[i]), span);
          return made(Data(std::vector<std::uint8_t>(s, s + n)), n);
        }
        return made(Data(std::vector<char32_t>(s, s + n)), n);
      }
      case T_INT:
      case T_FLOAT: {
        auto p = words(d, 0, n);
        if (!p) return std::unexpected(std::move(p.error()));
        if (type == T_INT) {
          std::vector<std::int64_t> v(n);
          for (std::uint64_t i = 0; i < n; ++i) v[i] = static_cast<std::int64_t>(word(*p + 8 * i));
          return made(Data(std::move(v)), n);
        }
        std::vector<double> v(n);
        for (std::uint64_t i = 0; i < n; ++i) v[i] = std::bit_cast<double>(word(*p + 8 * i));
        return made(Data(std::move(v)), n);
      }
      case T_COMPLEX: {
        // Keeps 2 * n from wrapping: n = 2^63 would double to 0 and pass the check of the words.
        if (n > bytes.size() / 16) return short_input(span);
        auto p = words(d, 0, 2 * n);
        if (!p) return std::unexpected(std::move(p.error()));
        std::vector<array::Complex> v(n);
        for (std::uint64_t i = 0; i < n; ++i)
          v[i] = {std::bit_cast<double>(word(*p + 16 * i)), std::bit_cast<double>(word(*p + 16 * i + 8))};
        return made(Data(std::move(v)), n);
      }
      case T_BOX: {
        auto offs = offsets(d, n);
        if (!offs) return std::unexpected(std::move(offs.error()));
        std::vector<Array> v;
        v.reserve(n);
        // Starts at n, so the boxes themselves count as well as their contents. The height is 1
        // even for an empty box array.
        std::uint64_t total = n, height = 1;
        for (std::uint64_t off : *offs) {
          // Offsets are unsigned and place() refuses any that would wrap, so contents lie at b or
          // after it. An offset of 0 names this very block, which block() then finds in open.
          auto at = place(b, off, 0);
          if (!at) return std::unexpected(std::move(at.error()));
          auto e = block(*at, depth + 1);
          if (!e) return e;
          auto t = grow(total, e->total);
          if (!t) return std::unexpected(std::move(t.error()));
          total = *t;
          // One level more than the deepest content: a box of plain numbers has height 1, a box
          // around that has 2.
          height = std::max(height, e->height + 1);
          v.push_back(e->value);
        }
        return made(Data(std::move(v)), total, height);
      }
      case T_EXT: {
        auto offs = offsets(d, n);
        if (!offs) return std::unexpected(std::move(offs.error()));
        std::vector<mpz_class> v;
        v.reserve(n);
        // Starts at 0, unlike the boxed case, because each magnitude already brings a charge of at
        // least 1.
        std::uint64_t total = 0;
        for (std::uint64_t off : *offs) {
          auto at = place(b, off, 0);
          if (!at) return std::unexpected(std::move(at.error()));
          auto m = magnitude(*at);
          if (!m) return std::unexpected(std::move(m.error()));
          auto t = grow(total, m->second);
          if (!t) return std::unexpected(std::move(t.error()));
          total = *t;
          // magnitude() returns a copy, so moving from it leaves the remembered value intact for
          // the next offset to the same place.
          v.push_back(std::move(m->first));
        }
        return made(Data(std::move(v)), total);
      }
      case T_RAT: {
        if (n > bytes.size() / 16) return short_input(span);
        auto offs = offsets(d, 2 * n);
        if (!offs) return std::unexpected(std::move(offs.error()));
        std::vector<exact::Rat> v;
        v.reserve(n);
        std::uint64_t total = 0;
        for (std::uint64_t i = 0; i < n; ++i) {
          mpz_class parts[2];
          for (int j = 0; j < 2; ++j) {
            // j = 0 takes the numerator and j = 1 the denominator. Both may point to one
            // magnitude, which is then charged twice.
            auto at = place(b, (*offs)[2 * i + j], 0);
            if (!at) return std::unexpected(std::move(at.error()));
            auto m = magnitude(*at);
            if (!m) return std::unexpected(std::move(m.error()));
            auto t = grow(total, m->second);
            if (!t) return std::unexpected(std::move(t.error()));
            total = *t;
            parts[j] = std::move(m->first);
          }
          auto q = exact::Rat::make(std::move(parts[0]), std::move(parts[1]));
          if (!q) return malformed("a rational with no numerator and no denominator", span);
          v.push_back(std::move(*q));
        }
        return made(Data(std::move(v)), total);
      }
      default:
        return std::unexpected(Error::not_yet(
            "the value a binary representation of type " + std::to_string(type_word) + " stands for", span));
    }
  }
};

}  // namespace

// Writes five header words and then the limbs, least significant first. The reader depends on the
// signed limb count being the fifth word, at byte 32, and the limbs starting at byte 40.
void write_magnitude(const mpz_class& v, Bytes& bytes) {
  // Rounds the bit length up to whole limbs: 64 bits need 1, 65 need 2. GMP reports one digit for
  // zero, so zero is handled separately below and gets no limbs.
  const std::size_t m = (mpz_sizeinbase(v.get_mpz_t(), 2) + 63) / 64;
  const std::uint64_t limbs = sgn(v) == 0 ? 0 : m;
  put_word(bytes, MARK);
  put_word(bytes, 2);
  put_word(bytes, 8 * limbs);
  put_word(bytes, 1);
  // A negative number is stored as a negated count in two's complement; mpz_export drops the sign,
  // so this word is its only record.
  put_word(bytes, sgn(v) < 0 ? 0 - limbs : limbs);
  const std::size_t at = bytes.size();
  bytes.resize(at + 8 * limbs, 0);
  if (limbs > 0) {
    std::size_t written = 0;
    mpz_export(bytes.data() + at, &written, -1, 8, -1, 0, v.get_mpz_t());
  }
}

Result<void> write_block(const Array& a, Bytes& bytes, Span span) { return write_at(a, bytes, 0, span); }

Result<Array> binary_rep(const Array& a, Span span) {
  Bytes bytes;
  if (auto ok = write_block(a, bytes, span); !ok) return std::unexpected(std::move(ok.error()));
  // Needed although write_at counts each block: magnitudes are appended after that count, so only
  // the final length covers them.
  if (auto ok = limits::count(bytes.size(), span); !ok) return std::unexpected(std::move(ok.error()));
  std::vector<char32_t> chars(bytes.size());
  limits::in_blocks(bytes.size(), [&](std::uint64_t lo, std::uint64_t hi) {
    std::copy(bytes.begin() + lo, bytes.begin() + hi, chars.begin() + lo);
  });
  return Array::from_chars(std::move(chars));
}

Result<std::int64_t> read_word(const Bytes& bytes, std::uint64_t position, Span span) {
  Reader r{bytes, span, {}, {}, {}};
  auto w = r.word_at(position, 0);
  if (!w) return std::unexpected(std::move(w.error()));
  return static_cast<std::int64_t>(*w);
}

Result<mpz_class> read_magnitude(const Bytes& bytes, std::uint64_t position, Span span) {
  Reader r{bytes, span, {}, {}, {}};
  auto m = r.magnitude(position);
  if (!m) return std::unexpected(std::move(m.error()));
  return std::move(m->first);
}

// Bytes that no offset leads to are not examined, so other data may stand before or after the
// block. The Reader, with its remembered blocks, lasts for this call only.
Result<Array> read_block(const Bytes& bytes, std::uint64_t position, Span span) {
  Reader r{bytes, span, {}, {}, {}};
  auto done = r.block(position, 0);
  if (!done) return std::unexpected(std::move(done.error()));
  return std::move(done->value);
}

Result<Array> from_binary_rep(const Array& a, Span span) {
  auto bytes = byte_string(a, "3!:2", span);
  if (!bytes) return std::unexpected(std::move(bytes.error()));
  return read_block(*bytes, 0, span);
}

}  // namespace vorn::foreign
