#pragma once
// Element data: one of nine kinds and one shared buffer of that kind's elements.
#include <gmpxx.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "array/buf.hpp"
#include "array/by_index.hpp"
#include "exact/rat.hpp"

namespace vorn::array {

struct Array;

enum class DataKind : std::uint8_t { Bool, I64, Ext, Rat, F64, Complex, Char, Symbol, Box };
inline constexpr int KIND_COUNT = 9;
const char* kind_name(DataKind k);
// The kind as messages name it: "boolean", "integer", ..., "boxed".
const char* kind_word(DataKind k);

using Complex = std::complex<double>;
using Rat = exact::Rat;

// Element type of each kind, in kind order.
template <DataKind K>
struct ElemOf;
template <> struct ElemOf<DataKind::Bool> { using type = std::uint8_t; };
template <> struct ElemOf<DataKind::I64> { using type = std::int64_t; };
template <> struct ElemOf<DataKind::Ext> { using type = mpz_class; };
template <> struct ElemOf<DataKind::Rat> { using type = Rat; };
template <> struct ElemOf<DataKind::F64> { using type = double; };
template <> struct ElemOf<DataKind::Complex> { using type = Complex; };
template <> struct ElemOf<DataKind::Char> { using type = char32_t; };
template <> struct ElemOf<DataKind::Symbol> { using type = std::uint32_t; };
template <> struct ElemOf<DataKind::Box> { using type = Array; };
template <DataKind K>
using Elem = typename ElemOf<K>::type;

template <class T>
inline constexpr DataKind KIND_OF = [] {
  if constexpr (std::is_same_v<T, std::uint8_t>) return DataKind::Bool;
  else if constexpr (std::is_same_v<T, std::int64_t>) return DataKind::I64;
  else if constexpr (std::is_same_v<T, mpz_class>) return DataKind::Ext;
  else if constexpr (std::is_same_v<T, Rat>) return DataKind::Rat;
  else if constexpr (std::is_same_v<T, double>) return DataKind::F64;
  else if constexpr (std::is_same_v<T, Complex>) return DataKind::Complex;
  else if constexpr (std::is_same_v<T, char32_t>) return DataKind::Char;
  else if constexpr (std::is_same_v<T, std::uint32_t>) return DataKind::Symbol;
  else return DataKind::Box;
}();

inline constexpr bool is_numeric(DataKind k) { return k <= DataKind::Complex; }

class Data {
 public:
  using Variant = std::variant<Buf<std::uint8_t>, Buf<std::int64_t>, Buf<mpz_class>, Buf<Rat>, Buf<double>,
                               Buf<Complex>, Buf<char32_t>, Buf<std::uint32_t>, Buf<Array>>;

  Data() : v_() {}  // empty boolean data
  // A buffer of any kind moves as its bytes (see `Buf`), so a move copies the bytes over and
  // leaves the source empty, with no switch on the kind. Copies and the destructor switch on
  // the kind in place: the variant's own go through a table of functions, a call per copy or
  // drop of every array. The variant lives in a union so that its own destructor never runs.
  Data(Data&& o) noexcept { relocate_from(o); }
  Data(const Data& o) : v_(copy(o.v_)) {}
  ~Data() { drop(); }
  Data& operator=(Data&& o) noexcept {
    if (this != &o) {
      drop();
      relocate_from(o);
    }
    return *this;
  }
  Data& operator=(const Data& o) {
    if (this != &o) *this = Data(o);  // the copy first: it may fail
    return *this;
  }

  template <class T>
  Data(Buf<T> b) : v_(std::move(b)) {}
  template <class T>
  Data(std::vector<T> v) : v_(Buf<T>(std::move(v))) {}

  static Data empty(DataKind k);

  DataKind kind() const { return static_cast<DataKind>(v_.index()); }
  std::uint64_t len() const;
  Data slice(std::uint64_t start, std::uint64_t end) const;

  void push_fill();
  void push_from(const Data& src, std::uint64_t index);
  bool extend_from(const Data& src);

  // Lays parts end to end without copying; the join happens on the first read.
  static std::optional<Data> join(const std::vector<Data>& parts, std::uint64_t len);
  // Output position p takes element p / n of part p mod n.
  static std::optional<Data> interleave(const std::vector<Data>& parts, std::uint64_t rows);
  // Widens along the numeric tower; the own kind shares the buffer.
  std::optional<Data> cast(DataKind k) const;

  // Boxes, each holding one atom of the given plain data; many are held as that data until read,
  // so that moving them moves the atoms alone.
  static Data boxed_atoms(Data atoms);
  // The atoms of boxes held that way; else none.
  const Data* box_atoms() const;
  // Boxes, each holding a character list: the lists are runs of the characters `text`, each
  // run's place (word_place) in `places`. Many are held as the two until read, so that moving
  // them moves the places alone.
  static Data boxed_words(Data text, Data places);
  // Boxes held as atoms or as words; else none.
  const AtomBoxes<Array>* held_boxes() const;

  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), v_);
  }
  template <class F>
  decltype(auto) visit(F&& f) {
    return std::visit(std::forward<F>(f), v_);
  }
  template <class T>
  const Buf<T>* get() const {
    return std::get_if<Buf<T>>(&v_);
  }
  template <class T>
  Buf<T>* get() {
    return std::get_if<Buf<T>>(&v_);
  }
  // The element view; the kind must be T's.
  template <class T>
  std::span<const T> view() const {
    const Buf<T>* b = get<T>();
    if (!b) invariant("element data read as the wrong kind");
    return b->as_slice();
  }

  std::string debug() const;
  friend bool operator==(const Data& a, const Data& b);

 private:
  void relocate_from(Data& o) noexcept {
    std::memcpy(static_cast<void*>(&v_), static_cast<const void*>(&o.v_), sizeof(Variant));
    ::new (static_cast<void*>(&o.v_)) Variant();
  }
  static Variant copy(const Variant& v) {
    return by_index(v, [&](auto i) { return Variant(std::in_place_index<i>, *std::get_if<i>(&v)); });
  }
  // Elements in place need no drop, whatever their kind; only a block goes the long way.
  void drop() noexcept {
    if (!by_index(v_, [&](auto i) { return std::get_if<i>(&v_)->in_place(); })) drop_block();
  }
  [[gnu::noinline]] void drop_block() noexcept {
    by_index(v_, [&](auto i) { std::destroy_at(std::get_if<i>(&v_)); });
  }

  union {
    Variant v_;
  };
};

// Plain data that boxes of atoms can be held as: one kind whose elements live in place.
inline bool boxable_atoms(DataKind k) { return k != DataKind::Ext && k != DataKind::Rat && k != DataKind::Box; }

// The elements of plain data, each in a box of its own.
std::vector<Array> box_each(const Data& atoms);

// A word's place in its text: where it starts and how long it is, in one integer. Longer words,
// or a text too long for the start, are not held as words.
inline constexpr unsigned WORD_LEN_BITS = 24;
inline constexpr std::uint64_t WORD_LEN_MAX = (std::uint64_t{1} << WORD_LEN_BITS) - 1;
inline constexpr std::uint64_t WORD_TEXT_MAX = std::uint64_t{1} << (63 - WORD_LEN_BITS);
inline std::int64_t word_place(std::uint64_t start, std::uint64_t len) {
  return static_cast<std::int64_t>(start << WORD_LEN_BITS | len);
}
inline std::uint64_t word_start(std::int64_t place) { return static_cast<std::uint64_t>(place) >> WORD_LEN_BITS; }
inline std::uint64_t word_len(std::int64_t place) { return static_cast<std::uint64_t>(place) & WORD_LEN_MAX; }
// Whether runs of a text of this many characters may be held as words.
inline bool words_fit(std::uint64_t text_len, std::uint64_t longest) {
  return text_len < WORD_TEXT_MAX && longest <= WORD_LEN_MAX;
}

// The runs of a text at the given places, each in a box of its own.
std::vector<Array> box_words(const Data& text, const Data& places);

// Boxes held as words, read in place: each word the characters of its run of the text.
struct Words {
  std::span<const char32_t> text;
  std::span<const std::int64_t> places;

  std::uint64_t size() const { return places.size(); }
  std::span<const char32_t> operator[](std::uint64_t i) const {
    return text.subspan(word_start(places[i]), word_len(places[i]));
  }
};

template <class T>
struct AtomBoxes {
  explicit AtomBoxes(Data a, std::optional<Data> t = std::nullopt) : atoms(std::move(a)), text(std::move(t)) {}
  Data atoms;  // the atoms; of words, their places in the text
  std::optional<Data> text;  // words only: their characters

  std::uint64_t len() const { return atoms.len(); }
  bool made() const { return cache.ready.load(std::memory_order_acquire); }
  // All the boxes, made once, on the first read.
  const typename Buf<T>::VecPtr& boxes() const {
    std::call_once(cache.once, [&] {
      cache.vec = std::make_shared<typename Buf<T>::Vec>(boxed(atoms));
      cache.ready.store(true, std::memory_order_release);
    });
    return cache.vec;
  }
  // The boxes of the given atoms (or places), made now.
  // (Defined beside Array, which it must see whole.)
  typename Buf<T>::Vec boxed(const Data& a) const;
  // Boxes held as these are, of the given atoms (or places into the same text).
  Data like(Data a) const { return text ? Data::boxed_words(*text, std::move(a)) : Data::boxed_atoms(std::move(a)); }
  std::shared_ptr<const AtomBoxes> sliced(std::uint64_t start, std::uint64_t end) const {
    return std::make_shared<const AtomBoxes>(atoms.slice(start, end), text);
  }
  Words words() const {
    if (!text) invariant("boxes of atoms read as words");
    return Words{text->template view<char32_t>(), atoms.template view<std::int64_t>()};
  }

  mutable typename Buf<T>::Cache cache;
};

}  // namespace vorn::array
