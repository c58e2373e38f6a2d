#pragma once
// The name environment of one run: locales with their globals and search paths, the frames of
// the explicit definitions being run, the run's arguments, and the verbs and modifiers the
// program defines by name.
#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "array/array.hpp"
#include "error/error.hpp"
#include "verb/core/atom.hpp"
#include "verb/core/interp.hpp"
#include "verb/core/core.hpp"
#include "verb/core/slots.hpp"

namespace vorn::gerund {
struct Ar;
}  // namespace vorn::gerund

namespace vorn::verb {

struct Env;
// The environment of the run on this thread, while one runs: a name's verb is found there.
extern thread_local const Env* RUNNING_ENV;

// Makes `env` the running environment for the life of the scope.
class RunningEnv {
 public:
  explicit RunningEnv(const Env& env) : saved_(RUNNING_ENV) { RUNNING_ENV = &env; }
  RunningEnv(const RunningEnv&) = delete;
  RunningEnv& operator=(const RunningEnv&) = delete;
  ~RunningEnv() { RUNNING_ENV = saved_; }

 private:
  const Env* saved_;
};

// At most this many explicit-definition frames are active at once.
inline constexpr std::size_t FRAME_LIMIT = 48;
// The error of a call that would make FRAME_LIMIT + 1 calls run at once.
Error too_many_frames(Span span);

// The name part and the locale part of name_locale_ (an empty locale part is "base").
std::optional<std::pair<std::string, std::string>> split_locative(std::string_view name);
// The name part and the variable part of name__var.
std::optional<std::pair<std::string, std::string>> split_indirect(std::string_view name);
// A simple name, or a locative whose name part is a simple name.
bool is_name(std::string_view text);
// The locale named by the value of an indirect locative's variable: one box of characters.
Result<std::string> locale_of_value(const Array& value, std::string_view var, Span span);

// The local names of one call: the numbered slots of its definition, then the names that
// executed text made at run time, which have no slot. One cache line: the running frame is found
// by a shift of its index.
class alignas(64) Frame {
 public:
  Frame() = default;
  // Slots for `table` (none when null).
  explicit Frame(const SlotTable* table);

  [[gnu::always_inline]] std::uint64_t owner() const { return owner_; }
  // The value in slot k of this frame's own table, or null when it holds none. A plain atom there
  // is made into the array first.
  [[gnu::always_inline]] Array* slot(std::uint32_t k) {
    Slot& s = slots_[k];
    if (s.plain) [[unlikely]]
      settle(s);
    return s.value ? &*s.value : nullptr;
  }
  // The atom slot k holds as a plain value; null when it holds an array or nothing (ask slot()).
  [[gnu::always_inline]] const Atom* plain_atom(std::uint32_t k) const {
    const Slot& s = slots_[k];
    return s.plain ? &s.atom : nullptr;
  }
  // The array slot k holds, when it holds no plain atom; null when it holds one or nothing.
  [[gnu::always_inline]] const Array* array_at(std::uint32_t k) const {
    const Slot& s = slots_[k];
    return !s.plain && s.value ? &*s.value : nullptr;
  }
  // The slot of `name` in this frame's own table; NO_SLOT when it has none.
  std::uint32_t slot_of(std::string_view name) const { return table_ ? table_->find(name) : NO_SLOT; }
  void set_slot(std::uint32_t k, Array value) {
    Slot& s = slots_[k];
    s.value = std::move(value);
    s.plain = false;
  }
  // The array slot k holds, taken out, the slot left holding nothing; none when it holds no
  // array (a plain atom, or nothing).
  std::optional<Array> take_slot(std::uint32_t k) {
    Slot& s = slots_[k];
    if (s.plain || !s.value) return std::nullopt;
    std::optional<Array> v(std::move(s.value));
    s.value.reset();
    return v;
  }
  // Puts an array take_slot took back into slot k, unless the slot has been bound since.
  void put_back(std::uint32_t k, Array&& value) {
    Slot& s = slots_[k];
    if (!s.plain && !s.value) s.value = std::move(value);
  }
  // The value copied straight into slot k.
  void bind_slot(std::uint32_t k, const Array& value) {
    Slot& s = slots_[k];
    s.value = value;
    s.plain = false;
  }
  // Binds slot k to the atom `a`, held as a plain value: no array is made or written until the
  // slot is read as one. An array the slot held, unless an atom that lives in it, is let go.
  [[gnu::always_inline]] void put_atom(std::uint32_t k, const Atom& a) {
    Slot& s = slots_[k];
    if (!s.plain) [[unlikely]] {
      if (s.value && !plain_atom_in_place(*s.value)) s.value.reset();
      s.plain = true;
    }
    // Field by field: the atom was written so just now, and a whole copy read back stalls.
    s.atom.kind = a.kind;
    s.atom.i = a.i;
    s.atom.f = a.f;
  }
  // Asks release to leave slot k's value where it is when it is a plain atom, so that the next
  // call made on this frame, which binds slot k first, finds its storage there.
  void keep_atom(std::uint32_t k) { kept_ = k; }
  // What set does, the value copied straight into its place.
  void bind(std::string_view name, const Array& value);

  Array* find(std::string_view name);
  const Array* find(std::string_view name) const;
  std::size_t count(std::string_view name) const { return find(name) ? 1 : 0; }
  void set(std::string_view name, Array value);
  void erase(std::string_view name);
  // Releases every value and names, but the atom keep_atom asked for; the object, its storage
  // kept, is then a frame of no table. Inline for a call's usual frame: a few slots, no names
  // made by executed text.
  void release() {
    if (extra_) [[unlikely]]
      return release_names();
    release_slots();
  }
  // A released frame made one of `table`'s, on the storage it kept. Every slot is empty but
  // `bound_first`, which may hold the atom release left: the caller binds it before anything
  // reads the frame.
  void reuse(const SlotTable* table, std::uint32_t bound_first = NO_SLOT) {
    table_ = table;
    owner_ = table ? table->owner : 0;
    // A released frame's slots hold no values but the kept atom: only their count may need to change.
    const std::uint32_t n = table ? table->size() : 0;
    if (n_ != n) [[unlikely]] {
      slots_.clear();
      slots_.resize(n);
      n_ = n;
    } else if (kept_ != NO_SLOT && kept_ != bound_first) {
      slots_[kept_].value.reset();
      slots_[kept_].plain = false;
    }
    kept_ = NO_SLOT;
  }

 private:
  // A slot's value: an array, or a plain atom; while the atom is set, `value` is empty or an atom
  // living in the array, whose storage the atom is written into when it is read as an array.
  struct Slot {
    std::optional<Array> value;
    Atom atom;  // what a loop step or a call wrote there, an array made only when read as one
    bool plain = false;
  };
  const SlotTable* table_ = nullptr;
  std::uint64_t owner_ = 0;
  std::vector<Slot> slots_;
  std::uint32_t n_ = 0;  // slots_.size(), kept apart so that a call's entry and end need not divide
  std::uint32_t kept_ = NO_SLOT;  // the slot whose atom release leaves, and a reuse then finds
  // The names executed text made, held apart: made only then, so that a frame costs nothing to
  // make, move or end without them, and stays one cache line.
  struct Extra {
    std::vector<std::pair<std::string, std::optional<Array>>> names;
    // Built once names holds more than a short scan suits.
    std::unordered_map<std::string, std::size_t, NameHash, std::equal_to<>> index;
  };
  std::unique_ptr<Extra> extra_;
  std::optional<Array>* extra_entry(std::string_view name);
  // Makes the plain atom of `s` its array, written into the atom held there when nothing else
  // holds it.
  static void settle(Slot& s);
  void release_slots() {
    const std::size_t n = n_;
    // Only an atom, plain or living in the array, is kept: it holds no block, so a released frame
    // keeps no storage alive.
    const bool keep =
        kept_ < n && (slots_[kept_].plain || (slots_[kept_].value && plain_atom_in_place(*slots_[kept_].value)));
    if (!keep) kept_ = NO_SLOT;
    for (std::size_t k = 0; k < n; ++k)
      if (k != kept_) {
        slots_[k].value.reset();
        slots_[k].plain = false;
      }
    table_ = nullptr;
    owner_ = 0;
  }
  void release_names();
  static bool plain_atom_in_place(const Array& a) {
    if (a.rank() != 0 || a.sparse || a.proto || a.layout != Layout::RowMajor) return false;
    switch (a.kind()) {
      case DataKind::Bool: return a.data.get<std::uint8_t>()->in_place();
      case DataKind::I64: return a.data.get<std::int64_t>()->in_place();
      case DataKind::F64: return a.data.get<double>()->in_place();
      default: return false;
    }
  }
};

// The frames of the running calls, innermost last. An ended frame's object stays where it was,
// released, for the next call to reuse: entering and leaving a call moves and frees no storage.
// Room for FRAME_LIMIT frames is made at the first push, so a frame never moves while it runs.
static_assert(sizeof(Frame) == 64);

class FrameStack {
 public:
  std::size_t size() const { return top_; }
  [[gnu::always_inline]] bool empty() const { return back_ == nullptr; }
  [[gnu::always_inline]] Frame& back() { return *back_; }
  const Frame& back() const { return *back_; }
  Frame& operator[](std::size_t i) { return store_[i]; }
  const Frame& operator[](std::size_t i) const { return store_[i]; }
  Frame* begin() { return store_.data(); }
  Frame* end() { return store_.data() + top_; }
  const Frame* begin() const { return store_.data(); }
  const Frame* end() const { return store_.data() + top_; }

  // A frame for `table` on top, on the object an ended frame left there when there is one
  // (see Frame::reuse for `bound_first`).
  Frame& push(const SlotTable* table, std::uint32_t bound_first = NO_SLOT) {
    if (top_ < made_) [[likely]] {
      back_ = &store_[top_++];
      back_->reuse(table, bound_first);
      return *back_;
    }
    return push_new(table);
  }
  Frame& push(Frame frame);
  // Ends the top frame, releasing its values.
  void pop() {
    if (top_ == 0) return;
    back_->release();
    back_ = --top_ == 0 ? nullptr : back_ - 1;
  }

 private:
  std::vector<Frame> store_;  // [0, top_) running, then released frames kept for reuse
  std::size_t top_ = 0;
  std::size_t made_ = 0;  // store_.size()
  Frame* back_ = nullptr;  // the running frame, read on every local name's access: null when none
  Frame& push_new(const SlotTable* table);
};

// The verbs a run defines by name. Every change counts in `version`: a lookup kept together with
// the version it was made at stays good while the version stands.
class VerbTable {
 public:
  using Map = std::unordered_map<std::string, Verb, NameHash, std::equal_to<>>;

  VerbTable() = default;
  VerbTable(const VerbTable&) = default;
  // A table given another's names counts past both versions: a lookup kept for either is stale.
  VerbTable& operator=(const VerbTable& o) {
    map_ = o.map_;
    version_ = std::max(version_, o.version_) + 1;
    return *this;
  }

  Map::const_iterator find(std::string_view name) const { return map_.find(name); }
  Map::const_iterator begin() const { return map_.begin(); }
  Map::const_iterator end() const { return map_.end(); }
  bool contains(std::string_view name) const { return map_.find(name) != map_.end(); }
  std::size_t count(std::string_view name) const { return contains(name) ? 1 : 0; }
  std::uint64_t version() const { return version_; }

  void insert_or_assign(std::string name, Verb v) {
    ++version_;
    map_.insert_or_assign(std::move(name), std::move(v));
  }
  void erase(std::string_view name) {
    ++version_;
    if (auto it = map_.find(name); it != map_.end()) map_.erase(it);
  }
  // The verb under the name, taken out of the table; none when there is none.
  std::optional<Verb> take(std::string_view name) {
    auto it = map_.find(name);
    if (it == map_.end()) return std::nullopt;
    ++version_;
    std::optional<Verb> v(std::move(it->second));
    map_.erase(it);
    return v;
  }
  // Counts a change that may alter what a name finds without writing the table (a locale change).
  void touch() { ++version_; }

 private:
  Map map_;
  std::uint64_t version_ = 0;
};

// The verbs a few names of the program found last, each with the table's version then: a call
// of a named verb in a recursion finds it without hashing the name while nothing changed.
class VerbCache {
 public:
  VerbCache() = default;
  // A copy starts empty: its entries would point into another environment's table.
  VerbCache(const VerbCache&) {}
  VerbCache& operator=(const VerbCache&) {
    for (Entry& e : entries_) e.verb = nullptr;
    return *this;
  }
  // The verb `name` finds in `verbs` when the entry `site` picks holds it still, else null.
  [[gnu::always_inline]] const Verb* kept(const VerbTable& verbs, const void* site, const std::string& name) const {
    const Entry& e = entries_[(reinterpret_cast<std::uintptr_t>(site) >> 4) % SIZE];
    return e.verb && e.version == verbs.version() && same(e.name, name) ? e.verb : nullptr;
  }
  // The verb `name` finds in `verbs`, or null; `site` picks the entry (the naming node's address).
  const Verb* find(const VerbTable& verbs, const void* site, const std::string& name) {
    if (const Verb* v = kept(verbs, site, name)) return v;
    Entry& e = entries_[(reinterpret_cast<std::uintptr_t>(site) >> 4) % SIZE];
    const auto it = verbs.find(name);
    if (it == verbs.end()) return nullptr;
    e.verb = &it->second;
    e.version = verbs.version();
    e.name = name;
    return e.verb;
  }

 private:
  static constexpr std::size_t SIZE = 8;
  // Names are short: compared here, not through a call of the library's memcmp.
  static bool same(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  struct Entry {
    const Verb* verb = nullptr;
    std::uint64_t version = 0;
    std::string name;
  };
  Entry entries_[SIZE];
};

struct Locale {
  std::vector<std::string> path;
  std::unordered_map<std::string, Array> globals;
  bool numbered = false;
};

struct Env {
  std::optional<std::uint64_t> throw_depth;
  // The current locale; written only through set_current_locale and by a call's return.
  std::string current = "base";
  FrameStack frames;
  std::vector<std::shared_ptr<const ir::ExplicitDef>> defs;
  std::vector<Array> args;
  std::map<std::string, Locale> locales;
  VerbTable verbs;
  VerbCache verb_cache;
  std::unordered_map<std::string, std::uint8_t> mod_kinds;  // 0 adverb, 1 conjunction
  std::unordered_map<std::string, std::shared_ptr<const gerund::Ar>> mod_reps;
  std::uint64_t next_numbered = 0;
  // How many texts this run has executed: names may then hold what the program's own sentences
  // were not compiled with.
  std::uint64_t texts_run = 0;
  // How many locales this run has erased: a call that saw none erased knows its caller's locale
  // is still there when it returns.
  std::uint64_t locales_erased = 0;

  // Locales "base" (path ["z"]) and "z" (empty path), "base" current.
  explicit Env(std::vector<Array> arguments = {});

  std::size_t depth() const { return frames.size(); }
  // Whether `more` calls may still push their frames: the frame bound, asked by every call.
  bool frame_room(std::size_t more = 1) const { return frames.size() + more <= FRAME_LIMIT; }

  std::optional<Array> get(std::string_view name) const;
  std::optional<Array> in_locale(std::string_view locale, std::string_view name) const;
  std::optional<Array> global(std::string_view name) const;
  bool has_value(std::string_view name) const { return get(name).has_value(); }
  Result<std::string> indirect_locale(std::string_view var, Span span) const;

  void assign(std::string name, Array value, Scope scope);
  // The array that both `get(name)` finds and `assign(name, ·, scope)` would replace, if there is
  // one: what is moved out of it and back leaves no other binding changed.
  Array* own_value(std::string_view name, Scope scope);
  void set_in_locale(const std::string& locale, std::string name, Array value);
  void set_global(std::string name, Array value);
  void unset_global(std::string_view name);
  void erase_name(std::string_view name);
  void define_mod(std::string name, bool conjunction, std::shared_ptr<const gerund::Ar> rep);

  // The 4!:0 class of a name: -2 ill-formed, -1 unbound, 0 noun, 1 adverb, 2 conjunction, 3 verb.
  int name_class(std::string_view name) const;
  // The 4!:1 names of the classes asked for, sorted and without repeats.
  std::vector<std::string> names_of_class(const std::vector<int>& classes) const;

  void ensure_locale(const std::string& locale);
  std::string create_locale(std::optional<std::string> name);
  void erase_locale(const std::string& locale);
  std::string set_current_locale(const std::string& locale);
  std::vector<std::string> locale_names(bool numbered) const;
  std::vector<std::string> locale_path(const std::string& locale) const;
  void set_locale_path(const std::string& locale, std::vector<std::string> path);
  void touch_locative(std::string_view name);
  std::optional<std::string> missing_numbered(std::string_view name) const;

  Result<Array> arg(std::uint64_t index) const;

  // Pushes a call's frame and definition, or refuses past the frame limit.
  Result<void> enter(Frame frame, std::shared_ptr<const ir::ExplicitDef> def, Span span);
  // What enter does, the frame made where it stays, on the storage an ended frame left there;
  // `leave_frame` ends it. The caller binds slot `bound_first` before anything reads the frame.
  // A definition that is the running one already is held by the frame below, which outlives
  // this one: the stack then holds it without counting a reference (a recursion's calls).
  [[gnu::always_inline]] Result<Frame*> push_frame(const SlotTable* table,
                                                  const std::shared_ptr<const ir::ExplicitDef>& def, Span span,
                                                  std::uint32_t bound_first = NO_SLOT) {
    if (!frame_room() || defs.capacity() == 0) [[unlikely]]
      return push_first(table, def, span, bound_first);
    Frame& f = frames.push(table, bound_first);
    if (!defs.empty() && defs.back().get() == def.get()) defs.emplace_back(std::shared_ptr<const void>(), def.get());
    else defs.push_back(def);
    return &f;
  }
  // Ends the running frame, then makes the locale the call was entered in current again (created
  // anew when the call erased it); `erased` is locales_erased at the call's entry. Inline for a
  // call in which no locale changed or was erased.
  void leave_frame(std::uint64_t erased) {
    const std::size_t n = frames.size();
    if (n == 0 || n - 1 < callers_kept_ || locales_erased != erased) [[unlikely]]
      return leave_frame_moved(erased);
    drop_frame();
  }

  // The running frame when it is one of `owner`'s table, else null.
  [[gnu::always_inline]] Frame* frame_of(std::uint64_t owner) {
    return !frames.empty() && frames.back().owner() == owner ? &frames.back() : nullptr;
  }

 private:
  // The locale each running call was entered in, recorded only once the locale changes under
  // it: entries [0, callers_kept_) hold those of the outermost calls; every call above them was
  // entered in the locale current now.
  std::vector<std::string> callers_locales_;
  std::size_t callers_kept_ = 0;
  void keep_callers_locales();
  void leave_frame_moved(std::uint64_t erased);
  void drop_frame() {
    if (!defs.empty()) defs.pop_back();
    frames.pop();
  }
  // push_frame past its usual case: the frame limit, or the first frame of the run.
  Result<Frame*> push_first(const SlotTable* table, const std::shared_ptr<const ir::ExplicitDef>& def, Span span,
                            std::uint32_t bound_first);
};

}  // namespace vorn::verb
