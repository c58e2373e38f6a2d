#include "gerund/ar.hpp"

#include "verb/text/utf8.hpp"

namespace vorn::gerund {

namespace {

std::string list(const std::vector<Ar>& parts) {
  std::string out = "[";
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + debug(parts[i]);
  return out + "]";
}

Array contents(const std::vector<Ar>& parts) {
  std::vector<Array> items;
  items.reserve(parts.size());
  for (const Ar& p : parts) items.push_back(p.to_array());
  return boxes(std::move(items));
}

}  // namespace

Ar spelling(std::string text) { return Ar{Ar::Spelling{std::move(text)}}; }
Ar noun(Array value) { return Ar{Ar::Noun{std::move(value)}}; }
Ar derived(std::string s, std::vector<Ar> parts) { return Ar{Ar::Derived{std::move(s), std::move(parts)}}; }
Ar train(std::vector<Ar> parts) { return Ar{Ar::Train{std::move(parts)}}; }

Array chars_of(std::string_view text) { return Array::from_chars(verb::from_utf8(text)); }

Array boxes(std::vector<Array> items) {
  const std::uint64_t n = items.size();
  return Array(Shape{n}, Data(std::move(items)));
}

Array pair(Array a, Array b) {
  std::vector<Array> items;
  items.push_back(std::move(a));
  items.push_back(std::move(b));
  return boxes(std::move(items));
}

Array gerund_array(const std::vector<Ar>& ars) { return contents(ars); }

std::optional<std::string> text_of(const Array& a) {
  if (a.kind() != DataKind::Char || a.rank() > 1) return std::nullopt;
  const Array r = a.densified().to_row_major();
  const auto view = r.data.view<char32_t>();
  return verb::to_utf8(std::span<const char32_t>(view.data(), view.size()));
}

Array Ar::to_array() const {
  struct V {
    Array operator()(const Spelling& s) const { return chars_of(s.text); }
    Array operator()(const Noun& n) const { return pair(chars_of("0"), n.value); }
    Array operator()(const Derived& d) const { return pair(chars_of(d.spelling), contents(d.parts)); }
    Array operator()(const Train& t) const { return pair(chars_of(t.parts.size() == 2 ? "2" : "3"), contents(t.parts)); }
  };
  return std::visit(V{}, v);
}

std::optional<Ar> Ar::from_array(const Array& a) {
  if (a.kind() == DataKind::Char && a.rank() <= 1) return spelling(*text_of(a));
  if (a.kind() != DataKind::Box || a.rank() != 1 || a.shape[0] != 2) return std::nullopt;
  const Array r = a.densified().to_row_major();
  const auto items = r.data.view<Array>();
  auto t = text_of(items[0]);
  if (!t) return std::nullopt;
  if (*t == "0") return noun(items[1]);
  if (items[1].kind() != DataKind::Box) return std::nullopt;
  const Array ps = items[1].densified().to_row_major();
  std::vector<Ar> parts;
  for (const Array& p : ps.data.view<Array>()) {
    auto part = from_array(p);
    if (!part) return std::nullopt;
    parts.push_back(std::move(*part));
  }
  if (*t == "2" || *t == "3") return train(std::move(parts));
  return derived(std::move(*t), std::move(parts));
}

bool operator==(const Ar& a, const Ar& b) {
  if (a.v.index() != b.v.index()) return false;
  if (auto s = a.as<Ar::Spelling>()) return s->text == b.as<Ar::Spelling>()->text;
  if (auto n = a.as<Ar::Noun>()) return n->value == b.as<Ar::Noun>()->value;
  if (auto d = a.as<Ar::Derived>()) {
    const auto* e = b.as<Ar::Derived>();
    return d->spelling == e->spelling && d->parts == e->parts;
  }
  return a.as<Ar::Train>()->parts == b.as<Ar::Train>()->parts;
}

std::string debug(const Ar& ar) {
  struct V {
    std::string operator()(const Ar::Spelling& p) const { return "Spelling(\"" + p.text + "\")"; }
    std::string operator()(const Ar::Noun& n) const { return "Noun(" + n.value.debug() + ")"; }
    std::string operator()(const Ar::Derived& d) const {
      return "Derived(\"" + d.spelling + "\", " + list(d.parts) + ")";
    }
    std::string operator()(const Ar::Train& t) const { return "Train(" + list(t.parts) + ")"; }
  };
  return std::visit(V{}, ar.v);
}

}  // namespace vorn::gerund
