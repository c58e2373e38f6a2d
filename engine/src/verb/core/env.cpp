/*
 * Resolves names for a run. A lookup tries the running call's frame, then the frames of enclosing
 * definitions, then the globals of the locale the name spells out or else the current one, and
 * last the locales on that locale's path. Frames keep locals in slots numbered by a SlotTable,
 * with a side list for names that have no slot. Entering a call pushes a frame and its definition
 * together, and leaving pops both and brings back the caller's locale, which is recorded just
 * before a locale switch overwrites it.
 */
#include "verb/core/env.hpp"

#include <algorithm>
#include <atomic>

#include "fmt/format.hpp"
#include "verb/core/interp.hpp"

namespace vorn::verb {

namespace {

bool letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool digit(char c) { return c >= '0' && c <= '9'; }

// Underscores pass anywhere but first, so "ab_cd_" would pass whole; is_name therefore tries the
// locative split before this test.
bool simple_name(std::string_view s) {
  if (s.empty() || !letter(s[0])) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return letter(c) || digit(c) || c == '_'; });
}

bool all_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), digit);
}

// The locale a name's global lives in, and the key it has there.
std::pair<std::string, std::string> global_place(const Env& env, std::string_view name) {
  if (auto loc = split_locative(name)) return {loc->second, loc->first};
  return {env.current, std::string(name)};
}

}  // namespace

std::optional<std::pair<std::string, std::string>> split_locative(std::string_view name) {
  if (name.size() < 2 || name.back() != '_') return std::nullopt;
  // The search starts just before the closing underscore. In "ab_cd_", 6 characters long, it runs
  // back from index 4 and finds 2, so the part is "ab" and the locale is the 6 - 2 - 2 = 2
  // characters from index 3, "cd".
  const std::size_t split = name.rfind('_', name.size() - 2);
  // A split at 0, as in "_x_", would leave an empty name part.
  if (split == std::string_view::npos || split == 0) return std::nullopt;
  std::string_view part = name.substr(0, split);
  std::string_view locale = name.substr(split + 1, name.size() - split - 2);
  if (locale.empty()) return std::make_pair(std::string(part), std::string("base"));
  // A locale part is all digits, or a letter followed by letters and digits; "3a" is neither, so a
  // name ending in it is not a locative.
  const bool numbered = all_digits(locale);
  const bool named = letter(locale[0]) &&
                     std::all_of(locale.begin(), locale.end(), [](char c) { return letter(c) || digit(c); });
  if (!numbered && !named) return std::nullopt;
  return std::make_pair(std::string(part), std::string(locale));
}

std::optional<std::pair<std::string, std::string>> split_indirect(std::string_view name) {
  // A closing underscore marks a direct locative, which split_locative handles.
  if (name.empty() || name.back() == '_') return std::nullopt;
  // The last pair of underscores splits, so "a__b__c" gives the part "a__b" and the variable "c".
  const std::size_t split = name.rfind("__");
  if (split == std::string_view::npos) return std::nullopt;
  std::string_view part = name.substr(0, split), var = name.substr(split + 2);
  if (!simple_name(part) || !simple_name(var)) return std::nullopt;
  return std::make_pair(std::string(part), std::string(var));
}

bool is_name(std::string_view text) {
  if (auto loc = split_locative(text)) return simple_name(loc->first);
  return simple_name(text);
}

Result<std::string> locale_of_value(const Array& value, std::string_view var, Span span) {
  if (value.kind() == DataKind::Box && value.count() == 1) {
    // Brought to dense row-major form first, so that the view below reads the characters in order.
    // Contents of another kind fall through to the error.
    const Array inner = value.data.view<Array>()[0].densified().to_row_major();
    if (inner.kind() == DataKind::Char) return fmt::text_of(inner.data.view<char32_t>(), false);
  }
  return fail(ErrorKind::Rank, std::string(var) + " names a locale for an indirect locative, so it holds one box", span);
}

// Starts null on each thread. RunningEnv puts the former pointer back when its scope ends, so runs
// can nest.
thread_local const Env* RUNNING_ENV = nullptr;

namespace {

// Past this many names a table or a frame's extra names are found through a hash index.
constexpr std::size_t SCAN_LIMIT = 16;

// Counts from 1 because owner 0 marks a frame that has no table.
std::atomic<std::uint64_t> NEXT_OWNER{1};

}  // namespace

// Relaxed order is enough: callers need distinct numbers, and no other data is published through
// the counter.
std::uint64_t SlotTable::next_owner() { return NEXT_OWNER.fetch_add(1, std::memory_order_relaxed); }

std::uint32_t SlotTable::find(std::string_view name) const {
  // A non-empty index is trusted to hold every name, so a miss there is final and add must keep it
  // complete.
  if (!index_.empty()) {
    auto it = index_.find(name);
    return it == index_.end() ? NO_SLOT : it->second;
  }
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] == name) return std::uint32_t(k);
  return NO_SLOT;
}

// A name already present gets its old slot back, so slot numbers stay dense and names[k] is the
// name of slot k.
std::uint32_t SlotTable::add(std::string_view name) {
  if (const std::uint32_t k = find(name); k != NO_SLOT) return k;
  const auto k = std::uint32_t(names.size());
  names.emplace_back(name);
  if (!index_.empty()) {
    index_.emplace(names.back(), k);
  } else if (names.size() > SCAN_LIMIT) {
    // The 17th name triggers this and indexes all 17; later names are then added one by one in the
    // branch above.
    for (std::uint32_t i = 0; i < names.size(); ++i) index_.emplace(names[i], i);
  }
  return k;
}

Frame::Frame(const SlotTable* table) : table_(table), owner_(table ? table->owner : 0) {
  if (table) slots_.resize(table->size());
  n_ = std::uint32_t(slots_.size());
}

// push comes here only when no released frame is left, so the new object lands at index top_.
Frame& FrameStack::push_new(const SlotTable* table) {
  // Reserving the full limit up front keeps back_ and the Frame pointers given to callers valid
  // while deeper calls are pushed.
  if (store_.capacity() == 0) store_.reserve(FRAME_LIMIT);
  store_.emplace_back(table);
  made_ = store_.size();
  back_ = &store_[top_++];
  return *back_;
}

Frame& FrameStack::push(Frame frame) {
  if (store_.capacity() == 0) store_.reserve(FRAME_LIMIT);
  if (top_ < store_.size()) {
    // Overwrites a released frame; made_ changes only when the store grows.
    store_[top_] = std::move(frame);
  } else {
    store_.push_back(std::move(frame));
    made_ = store_.size();
  }
  back_ = &store_[top_++];
  return *back_;
}

// Gives the optional and not the array, so that set can tell a name that was erased, whose entry
// remains, from one never seen. The pointer lasts until another name is appended.
std::optional<Array>* Frame::extra_entry(std::string_view name) {
  if (!extra_) return nullptr;
  if (!extra_->index.empty()) {
    auto it = extra_->index.find(name);
    return it == extra_->index.end() ? nullptr : &extra_->names[it->second].second;
  }
  for (auto& [n, v] : extra_->names)
    if (n == name) return &v;
  return nullptr;
}

void Frame::settle(Slot& s) {
  s.plain = false;
  // While plain is set, a held value can only be an atom living in its array, since put_atom drops
  // the rest; its storage is written over instead of making a new array.
  if (s.value) s.atom.store(*s.value);
  else s.value = s.atom.array();
}

Array* Frame::find(std::string_view name) {
  if (table_) {
    // A name with a slot is answered by the slot alone: an empty one gives null without a look at
    // the extra names.
    if (const std::uint32_t k = table_->find(name); k != NO_SLOT) return slot(k);
  }
  std::optional<Array>* e = extra_entry(name);
  return e && *e ? &**e : nullptr;
}

// Reading a plain atom as an array settles its slot, so the const form may write to the frame too,
// though the name's value stays the same.
const Array* Frame::find(std::string_view name) const { return const_cast<Frame*>(this)->find(name); }

void Frame::set(std::string_view name, Array value) {
  if (table_) {
    if (const std::uint32_t k = table_->find(name); k != NO_SLOT) return set_slot(k, std::move(value));
  }
  // An erased name's entry is filled again in place, which keeps the positions in the index right.
  if (std::optional<Array>* e = extra_entry(name)) {
    *e = std::move(value);
    return;
  }
  if (!extra_) extra_ = std::make_unique<Extra>();
  auto& names = extra_->names;
  names.emplace_back(std::string(name), std::move(value));
  if (!extra_->index.empty()) {
    extra_->index.emplace(names.back().first, names.size() - 1);
  } else if (names.size() > SCAN_LIMIT) {
    // As in SlotTable::add, the whole list is indexed once it passes the limit, because
    // extra_entry does not scan when an index exists.
    for (std::size_t i = 0; i < names.size(); ++i) extra_->index.emplace(names[i].first, i);
  }
}

// Saves the temporary Array that set's by-value parameter would need, but only for names that have
// a slot.
void Frame::bind(std::string_view name, const Array& value) {
  if (table_) {
    if (const std::uint32_t k = table_->find(name); k != NO_SLOT) return bind_slot(k, value);
  }
  set(name, value);
}

void Frame::erase(std::string_view name) {
  if (table_) {
    if (const std::uint32_t k = table_->find(name); k != NO_SLOT) {
      slots_[k].value.reset();
      slots_[k].plain = false;
      return;
    }
  }
  // Only the value goes. Removing the entry would shift the later ones and break the positions the
  // index holds.
  if (std::optional<Array>* e = extra_entry(name)) e->reset();
}

void Frame::release_names() {
  release_slots();
  extra_.reset();
}

Env::Env(std::vector<Array> arguments) : args(std::move(arguments)) {
  locales["base"] = Locale{{"z"}, {}, false};
  locales["z"] = Locale{{}, {}, false};
}

std::optional<Array> Env::get(std::string_view name) const {
  if (!frames.empty()) {
    if (const Array* v = frames.back().find(name)) return *v;
    // Frames of the definitions that enclose the running one in the text; callers that do not
    // enclose it stay invisible.
    if (!defs.empty() && defs.back()) {
      // Enclosing definitions are matched by id, so it does not matter which call of such a
      // definition made the frame.
      const auto& enclosing = interp::definition_enclosing(*defs.back());
      // Starts at the frame below the running one and goes outward: with 3 frames, d is 1 and then
      // 0, so the innermost match wins.
      for (std::size_t d = frames.size() - 1; d-- > 0;) {
        if (d >= defs.size() || !defs[d]) continue;
        if (std::find(enclosing.begin(), enclosing.end(), interp::definition_id(*defs[d])) == enclosing.end()) continue;
        if (const Array* v = frames[d].find(name)) return *v;
      }
    }
  }
  if (auto loc = split_locative(name)) return in_locale(loc->second, loc->first);
  return in_locale(current, name);
}

// The locale's own globals win, then its path in order. The search is one level deep: the paths of
// the locales on the path are not followed.
std::optional<Array> Env::in_locale(std::string_view locale, std::string_view name) const {
  auto it = locales.find(std::string(locale));
  if (it == locales.end()) return std::nullopt;
  const std::string key(name);
  if (auto g = it->second.globals.find(key); g != it->second.globals.end()) return g->second;
  for (const std::string& p : it->second.path) {
    auto pl = locales.find(p);
    // A path may name a locale that does not exist; it is passed over.
    if (pl == locales.end()) continue;
    if (auto g = pl->second.globals.find(key); g != pl->second.globals.end()) return g->second;
  }
  return std::nullopt;
}

std::optional<Array> Env::global(std::string_view name) const {
  if (auto loc = split_locative(name)) return in_locale(loc->second, loc->first);
  return in_locale(current, name);
}

Result<std::string> Env::indirect_locale(std::string_view var, Span span) const {
  auto v = get(var);
  if (!v) return fail(ErrorKind::Value, "undefined name: " + std::string(var), span);
  return locale_of_value(*v, var, span);
}

void Env::assign(std::string name, Array value, Scope scope) {
  // A default gives way to any value get can see, a global or an enclosing definition's local
  // included.
  if (scope == Scope::LocalDefault && has_value(name)) return;
  // A locative goes to its locale even inside a call, and with no call running a local assignment
  // becomes a global one.
  if (scope != Scope::Global && !frames.empty() && !split_locative(name)) {
    frames.back().set(name, std::move(value));
    return;
  }
  set_global(std::move(name), std::move(value));
}

Array* Env::own_value(std::string_view name, Scope scope) {
  // With this scope assign leaves an existing value alone, so there is never one it would replace.
  if (scope == Scope::LocalDefault) return nullptr;
  const bool locative = split_locative(name).has_value();
  if (scope != Scope::Global && !frames.empty() && !locative) return frames.back().find(name);
  // A global is what get finds only when no frame holds the name.
  if (!locative)
    for (const Frame& f : frames)
      if (f.count(name)) return nullptr;
  auto [locale, k] = global_place(*this, name);
  auto it = locales.find(locale);
  if (it == locales.end()) return nullptr;
  // The path is not searched: a value found there belongs to another locale, and assign would make
  // a new binding in this one instead.
  auto g = it->second.globals.find(k);
  return g == it->second.globals.end() ? nullptr : &g->second;
}

void Env::set_in_locale(const std::string& locale, std::string name, Array value) {
  // Must come before the operator[] below, which would create a missing locale with an empty path,
  // without "z".
  ensure_locale(locale);
  locales[locale].globals.insert_or_assign(std::move(name), std::move(value));
}

void Env::set_global(std::string name, Array value) {
  // A verb's name given a value: sentences compiled with it as a verb must now look first.
  if (verbs.contains(name)) ++texts_run;
  auto [locale, key] = global_place(*this, name);
  set_in_locale(locale, std::move(key), std::move(value));
}

// Removes the binding in that one locale; a value of the same name further along the path becomes
// visible again.
void Env::unset_global(std::string_view name) {
  auto [locale, key] = global_place(*this, name);
  if (auto it = locales.find(locale); it != locales.end()) it->second.globals.erase(key);
}

void Env::erase_name(std::string_view name) {
  unset_global(name);
  const std::string key(name);
  // Verbs and modifiers are keyed by the name as written, locative suffix included, unlike
  // globals, which are split into locale and key.
  verbs.erase(key);
  mod_kinds.erase(key);
  mod_reps.erase(key);
  if (!frames.empty()) frames.back().erase(name);
}

void Env::define_mod(std::string name, bool conjunction, std::shared_ptr<const gerund::Ar> rep) {
  if (rep) mod_reps.insert_or_assign(name, std::move(rep));
  else mod_reps.erase(name);
  // Comes last because it moves the name out. A modifier defined without a rep has just dropped
  // any older one, so the two maps agree.
  mod_kinds.insert_or_assign(std::move(name), std::uint8_t(conjunction ? 1 : 0));
}

// The order of the tests decides when a name is in several tables: a value hides a modifier, and a
// modifier hides a verb.
int Env::name_class(std::string_view name) const {
  if (!is_name(name)) return -2;
  if (has_value(name)) return 0;
  const std::string key(name);
  // Kinds are stored as 0 and 1, so a conjunction, stored as 1, gives class 2.
  if (auto it = mod_kinds.find(key); it != mod_kinds.end()) return it->second + 1;
  if (verbs.count(key)) return 3;
  return -1;
}

std::vector<std::string> Env::names_of_class(const std::vector<int>& classes) const {
  auto asked = [&](int c) { return std::find(classes.begin(), classes.end(), c) != classes.end(); };
  std::vector<std::string> out;
  if (asked(0)) {
    // Nouns come from the current locale's globals alone; locals and values reached through the
    // path are not listed.
    if (auto it = locales.find(current); it != locales.end())
      for (const auto& [n, v] : it->second.globals)
        if (is_name(n)) out.push_back(n);
  }
  auto add_entry = [&](const std::string& n) {
    if (auto loc = split_locative(n)) {
      // With "base" current, "f_base_" is listed as "f" and "f_other_" is left out.
      if (loc->second == current) out.push_back(loc->first);
    } else {
      out.push_back(n);
    }
  };
  for (const auto& [n, k] : mod_kinds)
    if (asked(k + 1)) add_entry(n);
  if (asked(3))
    for (const auto& [n, v] : verbs) add_entry(n);
  std::sort(out.begin(), out.end());
  // unique drops only neighbours that are equal, hence the sort first. Repeats arise when a name
  // is stored both as "f" and as "f_base_", or in two tables.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

void Env::ensure_locale(const std::string& locale) {
  if (!locales.count(locale)) locales.emplace(locale, Locale{{"z"}, {}, false});
}

std::string Env::create_locale(std::optional<std::string> name) {
  if (name) {
    ensure_locale(*name);
    return *name;
  }
  for (;;) {
    std::string n = std::to_string(next_numbered++);
    // A number can be taken already, since ensure_locale accepts any text. The counter moves on
    // either way, so an erased locale's number is not handed out again here.
    if (locales.count(n)) continue;
    locales.emplace(n, Locale{{"z"}, {}, true});
    return n;
  }
}

// Does nothing to a locale not flagged as numbered. The current locale may be the one erased;
// current then names a missing locale until leave_frame sees the changed count and creates it
// again.
void Env::erase_locale(const std::string& locale) {
  if (auto it = locales.find(locale); it != locales.end() && it->second.numbered) {
    locales.erase(it);
    ++locales_erased;
    verbs.touch();
  }
}

void Env::keep_callers_locales() {
  const std::size_t n = frames.size();
  if (callers_kept_ >= n) return;
  if (callers_locales_.size() < n) callers_locales_.resize(n);
  // Calls not yet recorded were all entered in the locale that is still current. With 3 frames and
  // 1 recorded, entries 1 and 2 are written now.
  for (std::size_t k = callers_kept_; k < n; ++k) callers_locales_[k] = current;
  callers_kept_ = n;
}

std::string Env::set_current_locale(const std::string& locale) {
  ensure_locale(locale);
  // Must run before current changes. Say two calls run in "base": switching to "a" records "base"
  // for both. A third call that switches to "b" records "a" for itself, so its return goes back to
  // "a" and the second call's return to "base".
  keep_callers_locales();
  // Cached verb lookups are checked against this version, and what a name finds can depend on the
  // locale.
  verbs.touch();
  return std::exchange(current, locale);
}

std::vector<std::string> Env::locale_names(bool numbered) const {
  std::vector<std::string> out;
  for (const auto& [n, l] : locales)
    if (l.numbered == numbered) out.push_back(n);
  return out;  // the map keeps them in byte order
}

std::vector<std::string> Env::locale_path(const std::string& locale) const {
  auto it = locales.find(locale);
  return it == locales.end() ? std::vector<std::string>{} : it->second.path;
}

void Env::set_locale_path(const std::string& locale, std::vector<std::string> path) {
  ensure_locale(locale);
  locales[locale].path = std::move(path);
}

// Mentioning a named locale creates it, but a numbered one is never made this way;
// missing_numbered reports those that do not exist.
void Env::touch_locative(std::string_view name) {
  if (auto loc = split_locative(name); loc && !all_digits(loc->second)) ensure_locale(loc->second);
}

std::optional<std::string> Env::missing_numbered(std::string_view name) const {
  auto loc = split_locative(name);
  if (!loc || !all_digits(loc->second) || locales.count(loc->second)) return std::nullopt;
  return loc->second;
}

Result<Array> Env::arg(std::uint64_t index) const {
  if (index >= args.size()) return fail(ErrorKind::Internal, "a parameter was read where none is bound");
  return args[index];
}

Error too_many_frames(Span span) {
  // The 48 is FRAME_LIMIT written out in the text, so the two must change together.
  return make_error(ErrorKind::Domain, "explicit definitions called each other more than 48 deep", span)
      .note("a definition that recurses needs a case that stops");
}

Result<void> Env::enter(Frame frame, std::shared_ptr<const ir::ExplicitDef> def, Span span) {
  // Checked before either push, so a refused call leaves both stacks as they were. Past this point
  // they grow together, and get relies on defs[d] being the definition of frames[d].
  if (!frame_room()) return std::unexpected(too_many_frames(span));
  if (defs.capacity() == 0) defs.reserve(FRAME_LIMIT);
  frames.push(std::move(frame));
  defs.push_back(std::move(def));
  return {};
}

Result<Frame*> Env::push_first(const SlotTable* table, const std::shared_ptr<const ir::ExplicitDef>& def, Span span,
                               std::uint32_t bound_first) {
  if (!frame_room()) {
    // Refused before a frame is made, with the error enter gives.
    auto refused = enter(Frame(), def, span);
    return std::unexpected(std::move(refused.error()));
  }
  // push_frame takes a capacity of 0 as the sign of a run's first frame; after this reserve it
  // uses its inline way.
  if (defs.capacity() == 0) defs.reserve(FRAME_LIMIT);
  Frame& f = frames.push(table, bound_first);
  defs.push_back(def);
  return &f;
}

void Env::leave_frame_moved(std::uint64_t erased) {
  if (frames.empty()) return;
  const std::size_t k = frames.size() - 1;
  // Read before the frame is dropped, since k is the index of the ending call and its entry, if
  // recorded, is the locale to go back to.
  const bool moved = k < callers_kept_;  // the locale changed while the call ran
  drop_frame();
  if (!moved) {
    if (locales_erased != erased) ensure_locale(current);  // the body may have erased it
    return;
  }
  // The ended call's entry stops counting, but its string stays in the vector, so the reference
  // below remains good.
  callers_kept_ = k;
  const std::string& was = callers_locales_[k];
  if (locales_erased != erased) ensure_locale(was);
  // The verb table's version moves only on a real change, so cached lookups survive a call that
  // switched locale and came back by itself.
  if (current != was) {
    current = was;
    verbs.touch();
  }
}

}  // namespace vorn::verb
