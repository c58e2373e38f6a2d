/*
 * Carries out the operations on element data by visiting the buffer held and recovering its
 * element type. Where several pieces of data meet, kinds are compared first, which is what makes
 * the later typed reads of the others valid. Casting passes through cast_to to widen, one element
 * at a time, and interleaving passes through weave, while join leaves its copying to the buffer.
 * Large sets of boxes stay as plain atoms or word places until something reads them as arrays.
 * Casts, joins, interleaves and extensions report a mismatch to the caller, whereas broken
 * preconditions go to invariant.
 */
#include "array/data.hpp"

#include <algorithm>
#include <sstream>

#include "array/array.hpp"
#include "limits/interrupt.hpp"

namespace vorn::array {

namespace {

// The element push_fill appends: a blank for characters, the box fill for boxes, zero for the
// rest. The rational is spelled out as 0/1 so that its denominator is 1.
template <class T>
T fill_elem() {
  if constexpr (std::is_same_v<T, char32_t>) return U' ';
  else if constexpr (std::is_same_v<T, Array>) return Array::box_fill();
  else if constexpr (std::is_same_v<T, Rat>) return Rat{mpz_class(0), mpz_class(1)};
  else return T{};
}

// Reads b to the length of a, so the caller must have compared lengths first. Rationals match by
// numerator and denominator separately, so 1/2 and an unreduced 2/4 would differ.
template <class T>
bool elems_equal(std::span<const T> a, std::span<const T> b) {
  if constexpr (std::is_same_v<T, Rat>) {
    return std::equal(a.begin(), a.end(), b.begin(), [](const Rat& x, const Rat& y) { return x.num == y.num && x.den == y.den; });
  } else {
    // double and complex compare by IEEE equality: NaN differs from itself, -0.0 equals +0.0.
    return std::equal(a.begin(), a.end(), b.begin());
  }
}

template <class T>
void put_elem(std::ostream& os, const T& x) {
  // Without the int, a stream would write the byte as a character.
  if constexpr (std::is_same_v<T, std::uint8_t>) os << int(x);
  else if constexpr (std::is_same_v<T, Rat>) os << x.num.get_str() << "/" << x.den.get_str();
  else if constexpr (std::is_same_v<T, mpz_class>) os << x.get_str();
  else if constexpr (std::is_same_v<T, Complex>) os << "(" << x.real() << ", " << x.imag() << ")";
  else if constexpr (std::is_same_v<T, char32_t>) os << "U+" << std::hex << std::uint32_t(x) << std::dec;
  else if constexpr (std::is_same_v<T, Array>) os << x.debug();
  else os << x;
}

// One element widened up the numeric tower; nothing when the pair does not widen.
template <class To, class From>
std::optional<To> widen(const From& x) {
  if constexpr (std::is_same_v<From, std::uint8_t>) {
    if constexpr (std::is_same_v<To, Rat>) return Rat{mpz_class(x), mpz_class(1)};
    else if constexpr (std::is_same_v<To, Complex>) return Complex(double(x), 0.0);
    else if constexpr (std::is_same_v<To, mpz_class>) return mpz_class(unsigned(x));
    else if constexpr (std::is_same_v<To, std::int64_t> || std::is_same_v<To, double>) return To(x);
    else return std::nullopt;
  } else if constexpr (std::is_same_v<From, std::int64_t>) {
    // gmpxx has no constructor from long long, which int64_t is on some platforms, hence the cast;
    // it keeps the value only where long has 64 bits.
    if constexpr (std::is_same_v<To, mpz_class>) return mpz_class(static_cast<long>(x));
    else if constexpr (std::is_same_v<To, Rat>) return Rat{mpz_class(static_cast<long>(x)), mpz_class(1)};
    else if constexpr (std::is_same_v<To, double>) return double(x);
    else if constexpr (std::is_same_v<To, Complex>) return Complex(double(x), 0.0);
    else return std::nullopt;
  } else if constexpr (std::is_same_v<From, mpz_class>) {
    if constexpr (std::is_same_v<To, Rat>) return Rat{x, mpz_class(1)};
    else if constexpr (std::is_same_v<To, double>) return exact::ext_to_f64(x);
    else if constexpr (std::is_same_v<To, Complex>) return Complex(exact::ext_to_f64(x), 0.0);
    else return std::nullopt;
  } else if constexpr (std::is_same_v<From, Rat>) {
    if constexpr (std::is_same_v<To, double>) return exact::ratio_to_f64(x.num, x.den);
    else if constexpr (std::is_same_v<To, Complex>) return Complex(exact::ratio_to_f64(x.num, x.den), 0.0);
    else return std::nullopt;
  } else if constexpr (std::is_same_v<From, double>) {
    if constexpr (std::is_same_v<To, Complex>) return Complex(x, 0.0);
    else return std::nullopt;
  } else {
    return std::nullopt;
  }
}

// Relies on DataKind listing the numeric kinds from narrowest to widest: a target that comes
// earlier than the source is refused by comparing the enum values.
template <class To>
std::optional<Data> cast_to(const Data& d) {
  return d.visit([&](const auto& buf) -> std::optional<Data> {
    using From = typename std::decay_t<decltype(buf)>::Vec::value_type;
    if constexpr (std::is_same_v<From, To>) {
      return Data(buf);
    } else if constexpr (!is_numeric(KIND_OF<From>) || !is_numeric(KIND_OF<To>) || KIND_OF<To> < KIND_OF<From>) {
      return std::nullopt;
    } else {
      std::span<const From> v = buf.as_slice();
      std::vector<To> out;
      out.reserve(v.size());
      limits::in_blocks(v.size(), [&](std::uint64_t lo, std::uint64_t hi) {
        // Dereferenced untested because the branches above leave only upward numeric pairs, and
        // widen has a value for each of those. A kind added to the tower needs its cases in widen
        // first.
        for (std::uint64_t i = lo; i < hi; ++i) out.push_back(*widen<To>(v[i]));
      });
      return Data(std::move(out));
    }
  });
}

// Writes element 0 of every part, then element 1 of every part, and so on. There must be at least
// one part, since positions are divided by the number of parts.
template <class T>
std::optional<Data> weave(const std::vector<Data>& parts, std::uint64_t rows) {
  std::vector<std::span<const T>> views;
  views.reserve(parts.size());
  for (const Data& p : parts) views.push_back(p.view<T>());
  const std::uint64_t n = views.size(), total = n * rows;
  if constexpr (std::is_trivially_copyable_v<T>) {
    // Every part holds at least `rows` elements (checked by the caller). Whole rows are woven in
    // blocks of a few rows by a few dozen parts, so each block reads short runs of its parts and
    // writes short runs of its rows while both stay in the cache.
    constexpr std::uint64_t ROWS = 16, PARTS = 64;
    auto [out, ok] = par::fill<T>(total, [&](std::uint64_t pos, std::span<T> chunk) {
      // Shifted back so that o[p] is indexed by position in the whole output, not in this chunk.
      T* o = chunk.data() - pos;
      const std::uint64_t end = pos + chunk.size();
      // A chunk may start in the middle of a row. With n = 3 and a chunk covering 7 to 13, it
      // starts at row 2, part 1; the next loop writes 7 and 8, the block loop writes row 3 at 9 to
      // 11, and the last loop writes 12 and 13 from row 4.
      std::uint64_t p = pos, row = pos / n, part = pos % n;
      for (; p < end && part != 0; ++p)
        if (o[p] = views[part][row]; ++part == n) part = 0, ++row;
      while (end - p >= n) {
        const std::uint64_t block = std::min(ROWS, (end - p) / n);
        for (std::uint64_t k0 = 0; k0 < n; k0 += PARTS)
          for (std::uint64_t k = k0; k < std::min(n, k0 + PARTS); ++k) {
            const T* from = views[k].data() + row;
            T* to = o + p + k;
            // Neighbours in one part land n apart in the output, one to a row.
            for (std::uint64_t r = 0; r < block; ++r) to[r * n] = from[r];
          }
        p += block * n;
        row += block;
      }
      // What is left is less than a row and begins at a row's start, so the part count restarts at
      // 0.
      for (part = 0; p < end; ++p, ++part) o[p] = views[part][row];
      return true;
    });
    (void)ok;
    return Data(std::move(out));
  } else {
    // Elements that own memory need real copy construction, so they are appended one by one in
    // output order.
    std::vector<T> out;
    out.reserve(total);
    for (std::uint64_t r = 0; r < rows; ++r)
      for (std::uint64_t k = 0; k < n; ++k) out.push_back(views[k][r]);
    return Data(std::move(out));
  }
}

}  // namespace

const char* kind_name(DataKind k) {
  // Indexed by the enum's value, so the order here, as in WORDS below, must follow DataKind.
  static const char* const NAMES[] = {"Bool", "I64", "Ext", "Rat", "F64", "Complex", "Char", "Symbol", "Box"};
  return NAMES[static_cast<int>(k)];
}

const char* kind_word(DataKind k) {
  static const char* const WORDS[] = {"boolean", "integer", "extended", "rational", "float",
                                      "complex", "character", "symbol", "boxed"};
  return WORDS[static_cast<int>(k)];
}

// kind() is the variant's index, so each case must build the buffer that sits at that kind's place
// in Variant.
Data Data::empty(DataKind k) {
  switch (k) {
    case DataKind::Bool: return Data(Buf<std::uint8_t>());
    case DataKind::I64: return Data(Buf<std::int64_t>());
    case DataKind::Ext: return Data(Buf<mpz_class>());
    case DataKind::Rat: return Data(Buf<Rat>());
    case DataKind::F64: return Data(Buf<double>());
    case DataKind::Complex: return Data(Buf<Complex>());
    case DataKind::Char: return Data(Buf<char32_t>());
    case DataKind::Symbol: return Data(Buf<std::uint32_t>());
    case DataKind::Box: return Data(Buf<Array>());
  }
  invariant("unknown element kind");
}

// A switch in place of the variant's table: an item cut from an array per cell takes both.
std::uint64_t Data::len() const {
  // `i` arrives as an integral_constant, so its value can serve as a template argument.
  return by_index(v_, [&](auto i) { return std::get_if<i>(&v_)->len(); });
}

Data Data::slice(std::uint64_t start, std::uint64_t end) const {
  return by_index(v_, [&](auto i) { return Data(std::get_if<i>(&v_)->slice(start, end)); });
}

void Data::push_fill() {
  visit([](auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    b.push(fill_elem<T>());
  });
}

// A source of another kind is ignored without a report, so callers that care must compare kinds
// themselves. An index past the end is a broken precondition.
void Data::push_from(const Data& src, std::uint64_t index) {
  if (src.kind() != kind()) return;
  visit([&](auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    std::span<const T> v = src.view<T>();
    if (index >= v.size()) invariant("element index out of range");
    // Copied out before the push: src may be this same data, and growing the buffer could leave v
    // pointing at freed memory.
    T x = v[index];
    b.push(std::move(x));
  });
}

bool Data::extend_from(const Data& src) {
  if (src.kind() != kind()) return false;
  visit([&](auto& b) {
    using T = typename std::decay_t<decltype(b)>::Vec::value_type;
    std::span<const T> v = src.view<T>();
    // Returns before to_mut, so adding nothing does not ask for a writable buffer.
    if (v.empty()) return;
    auto& out = b.to_mut();
    out.insert(out.end(), v.begin(), v.end());
  });
  return true;
}

// Each part gives its first `len` elements and any surplus is left out: parts of 5 and 7 with len
// 5 make 10. No parts, mixed kinds or a part that is too short give nullopt.
std::optional<Data> Data::join(const std::vector<Data>& parts, std::uint64_t len) {
  if (parts.empty()) return std::nullopt;
  const DataKind k = parts[0].kind();
  for (const Data& p : parts)
    if (p.kind() != k || p.len() < len) return std::nullopt;
  return parts[0].visit([&](const auto& first) -> std::optional<Data> {
    using B = std::decay_t<decltype(first)>;
    std::vector<B> pieces;
    pieces.reserve(parts.size());
    for (const Data& p : parts) {
      // The kinds were all compared above, so get cannot return null here.
      const B& b = *p.get<typename B::Vec::value_type>();
      if (b.repr().index() == 3) {
        // A join inside a join is read now: a copy of a join copies its parts, so nests of
        // joins that share parts would grow with every copy.
        (void)b.as_slice();
        pieces.push_back(b.slice(0, len));
        continue;
      }
      pieces.push_back(b.len() == len ? b : b.slice(0, len));
    }
    // One part is its own join: read where it lies, never copied to be read.
    if (pieces.size() == 1) return Data(std::move(pieces[0]));
    return Data(B::joined(std::move(pieces)));
  });
}

// Parts 1 2 3 and 4 5 6 with rows 2 give 1 4 2 5; the third elements are not used.
std::optional<Data> Data::interleave(const std::vector<Data>& parts, std::uint64_t rows) {
  if (parts.empty()) return std::nullopt;
  const DataKind k = parts[0].kind();
  for (const Data& p : parts)
    if (p.kind() != k || p.len() < rows) return std::nullopt;
  return parts[0].visit([&](const auto& first) {
    using T = typename std::decay_t<decltype(first)>::Vec::value_type;
    return weave<T>(parts, rows);
  });
}

// Judged by kind, not by value: integers that are all 0 or 1 still do not cast to Bool, and floats
// that are all whole do not cast to I64. Array::to_i64_vec is the conversion that looks at values.
std::optional<Data> Data::cast(DataKind k) const {
  switch (k) {
    case DataKind::Bool: return cast_to<std::uint8_t>(*this);
    case DataKind::I64: return cast_to<std::int64_t>(*this);
    case DataKind::Ext: return cast_to<mpz_class>(*this);
    case DataKind::Rat: return cast_to<Rat>(*this);
    case DataKind::F64: return cast_to<double>(*this);
    case DataKind::Complex: return cast_to<Complex>(*this);
    case DataKind::Char: return cast_to<char32_t>(*this);
    case DataKind::Symbol: return cast_to<std::uint32_t>(*this);
    case DataKind::Box: return cast_to<Array>(*this);
  }
  return std::nullopt;
}

Data Data::boxed_atoms(Data atoms) {
  if (!boxable_atoms(atoms.kind())) invariant("boxes held as atoms of a kind with no place for them");
  // Short data is boxed at once, so box_atoms gives null for the result even though it came from
  // here.
  if (atoms.len() < ATOMS_MIN) return Data(box_each(atoms));
  // A box holds its own atom: boxes of a caller's memory read in place take a copy now, as
  // boxes made one by one would, so that a later change to that memory shows in none of them
  // whether or not they were read before.
  if (atoms.visit([](const auto& b) { return b.borrowed(); }))
    atoms = atoms.visit([](const auto& b) {
      using T = typename std::decay_t<decltype(b)>::Vec::value_type;
      const auto v = b.as_slice();
      return Data(std::vector<T>(v.begin(), v.end()));
    });
  using B = Buf<Array>;
  return Data(B(B::Repr(B::Atoms{std::make_shared<const AtomBoxes<Array>>(std::move(atoms))})));
}

// Null for other kinds, for boxes not held as atoms, and for words too, whose `atoms` member holds
// places in a text and not the boxed values.
const Data* Data::box_atoms() const {
  const AtomBoxes<Array>* a = held_boxes();
  return a && !a->text ? &a->atoms : nullptr;
}

// Each place packs a start and a length, the length in the low 24 bits: a run of 3 characters
// starting at 5 is 5 * 16777216 + 3 = 83886083. Callers check words_fit beforehand, as nothing
// here tests that the places lie within the text.
Data Data::boxed_words(Data text, Data places) {
  if (text.kind() != DataKind::Char || places.kind() != DataKind::I64) invariant("words held as other than characters");
  if (places.len() < ATOMS_MIN) return Data(box_words(text, places));
  using B = Buf<Array>;
  // The places go first, into the member that holds atoms otherwise, so that len and sliced count
  // words. The presence of a text is what marks the boxes as words.
  return Data(B(B::Repr(B::Atoms{std::make_shared<const AtomBoxes<Array>>(std::move(places), std::move(text))})));
}

const AtomBoxes<Array>* Data::held_boxes() const {
  const Buf<Array>* b = get<Array>();
  return b ? b->atoms() : nullptr;
}

// Kinds must match, so boolean 1 and integer 1 are unequal here. Comparing boxes reads both sides
// as arrays, which makes any still held as atoms or words.
bool operator==(const Data& a, const Data& b) {
  if (a.kind() != b.kind() || a.len() != b.len()) return false;
  return a.visit([&](const auto& ba) {
    using T = typename std::decay_t<decltype(ba)>::Vec::value_type;
    return elems_equal<T>(ba.as_slice(), b.view<T>());
  });
}

// Integers 1 and 2 print as I64([1, 2]). Boxes nest through their own debug text.
std::string Data::debug() const {
  std::ostringstream os;
  os << kind_name(kind()) << "([";
  visit([&](const auto& b) {
    bool first = true;
    for (const auto& x : b.as_slice()) {
      if (!first) os << ", ";
      first = false;
      put_elem(os, x);
    }
  });
  os << "])";
  return os.str();
}

}  // namespace vorn::array
