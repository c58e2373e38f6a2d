#include "frontend/j/collect.hpp"

#include <charconv>
#include <cmath>

#include "fmt/format.hpp"
#include "frontend/j/derive.hpp"
#include "frontend/j/direct.hpp"
#include "frontend/j/explicit.hpp"
#include "frontend/j/lex.hpp"
#include "frontend/j/names.hpp"
#include "frontend/j/prims.hpp"
#include "frontend/j/sentence.hpp"
#include "frontend/j/tacit.hpp"

namespace vorn::frontend::j {

namespace {

using Lines = std::vector<std::vector<Frag>>;

std::ptrdiff_t at(std::size_t i) { return static_cast<std::ptrdiff_t>(i); }

const ir::ex::Const* const_of(const Frag& f) {
  const auto* n = f.as<frag::Noun>();
  return n ? n->expr.as<ir::ex::Const>() : nullptr;
}

std::optional<std::string> assigned_name(const std::vector<Frag>& line) {
  if (line.size() < 2) return std::nullopt;
  const auto* n = line[0].as<frag::Name>();
  if (!n || !(line[1].is<frag::AssignLocal>() || line[1].is<frag::AssignGlobal>())) return std::nullopt;
  return n->name;
}

Frag modifier_frag(ModSource src, bool conjunction, Span span) {
  Modifier m{Modifier::Explicit{std::make_shared<const ModSource>(std::move(src))}};
  if (conjunction) return frag::Conj{std::move(m), span};
  return frag::Adverb{std::move(m), span};
}

// A gathered direct definition: its body lines and where its brackets stand.
struct Gathered {
  Lines body;
  std::vector<Frag> tail;
  Span closer;
};

// Walks from `from` on the opener's line and then whole following lines to the `}}` that closes
// the opener; brackets nested inside stay in the body.
Result<Gathered> gather_direct(std::vector<Frag>& line, std::size_t from, Lines& lines, std::size_t& cursor,
                               Span opener) {
  Gathered g;
  int depth = 1;
  std::vector<Frag> kept;
  const auto scan = [&](std::vector<Frag>& src, std::size_t i) {
    for (; i < src.size(); ++i) {
      if (src[i].is<frag::DdOpen>()) {
        ++depth;
      } else if (src[i].is<frag::DdClose>() && --depth == 0) {
        g.closer = src[i].span();
        g.tail.assign(std::make_move_iterator(src.begin() + at(i) + 1), std::make_move_iterator(src.end()));
        return true;
      }
      kept.push_back(std::move(src[i]));
    }
    return false;
  };
  bool closed = scan(line, from);
  while (!closed) {
    if (!kept.empty()) g.body.push_back(std::move(kept));
    kept.clear();
    if (cursor >= lines.size()) return fail(ErrorKind::Parse, "this definition has no closing `}}`", opener);
    std::vector<Frag> next = std::move(lines[cursor]);
    ++cursor;
    closed = scan(next, 0);
  }
  if (!kept.empty()) g.body.push_back(std::move(kept));
  return g;
}

// Replaces the leftmost direct definition of the line; false when there is none.
Result<bool> replace_direct(std::vector<Frag>& line, Lines& lines, std::size_t& cursor, const Names& names,
                            const std::optional<std::string>& assigned) {
  std::size_t open = 0;
  while (open < line.size() && !line[open].is<frag::DdOpen>()) ++open;
  if (open == line.size()) return false;
  const auto* dd = line[open].as<frag::DdOpen>();
  if (!dd) return fail(ErrorKind::Internal, "expected a direct definition's opening brackets", line[open].span());
  const std::optional<char> letter = dd->kind;
  const Span opener = dd->span;

  auto g = gather_direct(line, open + 1, lines, cursor, opener);
  if (!g) return std::unexpected(std::move(g.error()));
  const Span whole{opener.start, g->closer.end};

  enum class Kind { Adverb, Conj, Verb } kind = Kind::Verb;
  bool dyadic = false;
  const bool names_x = body_names(g->body, "x");
  if (!letter) {
    if (body_names(g->body, "v") || body_names(g->body, "n")) kind = Kind::Conj;
    else if (body_names(g->body, "u") || body_names(g->body, "m")) kind = Kind::Adverb;
    else dyadic = names_x;
  } else if (*letter == 'a') {
    kind = Kind::Adverb;
  } else if (*letter == 'c') {
    kind = Kind::Conj;
  } else if (*letter == 'm' || *letter == 'd' || *letter == 'v') {
    dyadic = *letter == 'd' || (*letter == 'v' && names_x);
  } else {
    return std::unexpected(
        Error::not_yet(std::string("a direct definition marked `)") + *letter + "`", opener));
  }

  const auto text = direct_body_text(*names.source, opener.end, g->closer.start);
  std::optional<Frag> made;
  if (kind != Kind::Verb) {
    const bool conj = kind == Kind::Conj;
    ModSource src = mod_source("{{ ... }}", conj, std::move(g->body), assigned);
    if (text) src.rep = ir::ExplicitRep{std::uint8_t(conj ? 2 : 1), *text, true};
    made = modifier_frag(std::move(src), conj, whole);
  } else {
    std::optional<ir::ExplicitRep> rep;
    if (text) rep = ir::ExplicitRep{std::uint8_t(dyadic ? 4 : 3), *text, true};
    auto v = build_definition(std::move(g->body), dyadic, "{{ ... }}", std::move(rep), names, assigned);
    if (!v) return std::unexpected(std::move(v.error()));
    made = frag::Verb{VerbFrag{std::move(*v)}, whole};
  }
  line.erase(line.begin() + at(open), line.end());
  line.push_back(std::move(*made));
  for (Frag& f : g->tail) line.push_back(std::move(f));
  return true;
}

// A body line `)` alone ends a body read from the lines that follow `m : 0`.
bool closes_body(const std::vector<Frag>& line) { return line.size() == 1 && line[0].is<frag::RParen>(); }

// The whole source line under a body line's words, indentation and comment included.
std::optional<std::string> source_line(const std::string& text, const std::vector<Frag>& line) {
  if (line.empty()) return std::nullopt;
  const Span s = sentence_span(line);
  if (s.end > text.size() || s.start > s.end) return std::nullopt;
  const std::size_t lf = s.start == 0 ? std::string::npos : text.rfind('\n', s.start - 1);
  const std::size_t from = lf == std::string::npos ? 0 : lf + 1;
  std::size_t to = text.find('\n', s.end);
  if (to == std::string::npos) to = text.size();
  return text.substr(from, to - from);
}

struct Body {
  Lines lines;
  std::vector<std::string> text;
};

// The body of `m : n` for m other than 0: the lines up to `)`, or the words of a string.
Result<Body> read_body(const ir::ex::Const& n, Lines& lines, std::size_t& cursor, const Names& names) {
  const Array& v = n.value;
  const DataKind k = v.kind();
  if (k == DataKind::Symbol || k == DataKind::Box)
    return fail(ErrorKind::Parse, "an explicit definition takes 0 or a string", n.span);
  Body b;
  if (k == DataKind::Char) {
    const Array chars = v.to_row_major();
    const auto view = chars.data.view<char32_t>();
    const std::string text = fmt::text_of(std::span<const char32_t>(view.data(), view.size()), names.byte_literals);
    std::vector<Frag> words;
    if (auto r = lex_line(text, n.span.start + 1, names.byte_literals, words); !r)
      return std::unexpected(std::move(r.error()));
    b.lines.push_back(std::move(words));
    std::size_t from = 0;
    for (;;) {
      const std::size_t lf = text.find('\n', from);
      b.text.push_back(text.substr(from, lf == std::string::npos ? std::string::npos : lf - from));
      if (lf == std::string::npos) break;
      from = lf + 1;
    }
    return b;
  }
  const auto nums = v.to_f64_vec();
  if (!nums || nums->size() != 1 || (*nums)[0] != 0)
    return fail(ErrorKind::Parse, "an explicit definition takes 0 or a string", n.span);
  for (;;) {
    if (cursor >= lines.size())
      return fail(ErrorKind::Parse, "this definition's body has no closing `)`", n.span);
    std::vector<Frag> line = std::move(lines[cursor]);
    ++cursor;
    if (closes_body(line)) return b;
    if (auto t = source_line(*names.source, line)) b.text.push_back(std::move(*t));
    b.lines.push_back(std::move(line));
  }
}

// A verb for a `13 :` body: tacit when the one line has a tacit form, else explicit.
Result<verb::Verb> tacit_definition(Lines body, std::vector<std::string> text, const Names& names) {
  for (const auto& line : body)
    for (const Frag& f : line)
      if (f.is<frag::Control>()) return fail(ErrorKind::Parse, "a tacit definition has no control words", f.span());
  const bool dyadic = body_names(body, "x");
  ir::ExplicitRep rep{std::uint8_t(dyadic ? 4 : 3), std::move(text), false};
  const std::string_view spelling = dyadic ? "4 : '...'" : "3 : '...'";

  if (body.size() == 1) {
    Names args = names;
    for (const std::string a : {"x", "y"}) {
      args.nouns.insert(a);
      args.verbs.erase(a);
      args.modifiers.erase(a);
      args.constants.erase(a);
    }
    std::vector<Frag> words = body[0];
    substitute_names(words, args);
    for (Frag& f : words)
      if (const auto* nm = f.as<frag::Name>())
        if (auto it = args.constants.find(nm->name); it != args.constants.end())
          f = frag::Noun{ir::Expr(ir::ex::Const{it->second, nm->span})};
    std::optional<ir::Expr> expr;
    if (auto reduced = reduce_to_fragment(std::move(words), args); reduced && *reduced) {
      if (auto* n = (*reduced)->as<frag::Noun>()) expr.emplace(std::move(n->expr));
      else if (auto* nm = (*reduced)->as<frag::Name>()) expr.emplace(ir::ex::Name{nm->name, nm->span});
    }
    if (expr) {
      Tacit t = translate_tacit(*expr, dyadic, names.cfg);
      if (const verb::Verb* v = t.verb()) return *v;
      if (const Array* a = t.noun()) {
        if (a->rank() == 0 && (a->kind() == DataKind::Bool || a->kind() == DataKind::I64))
          if (const auto i = a->to_i64_vec(); i && (*i)[0] >= -9 && (*i)[0] <= 9) return constant_verb(*a);
        return verb::Verb(verb::form::Rank{verb::box(verb::Verb(verb::form::Constant{*a})), verb::Ranks{}});
      }
    }
  }
  return build_definition(std::move(body), dyadic, spelling, std::move(rep), names, std::nullopt);
}

// Replaces the leftmost `m : n` of the line; false when there is none.
Result<bool> replace_colon(std::vector<Frag>& line, Lines& lines, std::size_t& cursor, const Names& names,
                           const std::optional<std::string>& assigned) {
  for (std::size_t i = 0; i + 2 < line.size(); ++i) {
    const auto* colon = line[i + 1].as<frag::Conj>();
    const auto* m = const_of(line[i]);
    const auto* n = const_of(line[i + 2]);
    if (!colon || colon->mod.prim_spelling() != ":" || !m || m->value.rank() != 0 || !n) continue;
    const Span phrase{std::min(m->span.start, n->span.start), std::max(m->span.end, n->span.end)};
    const DataKind mk = m->value.kind();
    if (mk == DataKind::Char || mk == DataKind::Symbol || mk == DataKind::Box)
      return fail(ErrorKind::Parse, "an explicit definition starts with a number", phrase);
    const auto mv = m->value.to_f64_vec();
    if (!mv || mv->empty()) {
      // Only a complex number with an imaginary part has no real value.
      const auto z = m->value.to_complex_vec();
      const std::string text =
          z && !z->empty() ? definition_number(z->front().real()) + "j" + definition_number(z->front().imag()) : "?";
      return fail(ErrorKind::Domain, text + " is not an explicit definition", phrase);
    }
    const double mnum = mv->front();
    std::optional<Frag> made;
    if (mnum == 0) {
      if (n->value.kind() != DataKind::Char)
        return fail(ErrorKind::Parse, "a noun definition takes 0 or a string", n->span);
      made = frag::Noun{ir::Expr(ir::ex::Const{n->value, phrase})};
    } else if (mnum == 1 || mnum == 2 || mnum == 3 || mnum == 4 || mnum == 13) {
      auto body = read_body(*n, lines, cursor, names);
      if (!body) return std::unexpected(std::move(body.error()));
      const int kind = static_cast<int>(mnum);
      if (kind == 1 || kind == 2) {
        ModSource src = mod_source(kind == 1 ? "1 : '...'" : "2 : '...'", kind == 2, std::move(body->lines), assigned);
        src.rep = ir::ExplicitRep{std::uint8_t(kind), std::move(body->text), false};
        made = modifier_frag(std::move(src), kind == 2, phrase);
      } else {
        Result<verb::Verb> v =
            kind == 13 ? tacit_definition(std::move(body->lines), std::move(body->text), names)
                       : build_definition(std::move(body->lines), kind == 4, kind == 4 ? "4 : '...'" : "3 : '...'",
                                          ir::ExplicitRep{std::uint8_t(kind), std::move(body->text), false}, names,
                                          assigned);
        if (!v) return std::unexpected(std::move(v.error()));
        made = frag::Verb{VerbFrag{std::move(*v)}, phrase};
      }
    } else {
      return fail(ErrorKind::Domain, definition_number(mnum) + " is not an explicit definition", phrase);
    }
    line.erase(line.begin() + at(i), line.begin() + at(i) + 3);
    line.insert(line.begin() + at(i), std::move(*made));
    return true;
  }
  return false;
}

}  // namespace

bool body_names(const std::vector<std::vector<Frag>>& lines, std::string_view name) {
  // The x and y of a nested {{ }} are that definition's own arguments.
  std::size_t depth = 0;
  for (const auto& line : lines)
    for (const Frag& f : line) {
      if (f.as<frag::DdOpen>()) ++depth;
      else if (f.as<frag::DdClose>()) depth -= depth > 0 ? 1 : 0;
      else if (const auto* n = f.as<frag::Name>(); n && depth == 0 && n->name == name) return true;
    }
  return false;
}

std::string definition_number(double m) {
  if (std::isinf(m)) return m > 0 ? "inf" : "-inf";
  if (std::isnan(m)) return "nan";
  if (m == 0) return "0";
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, m, std::chars_format::fixed);
  return std::string(buf, r.ptr);
}

Result<std::vector<Frag>> collect_definitions(std::vector<std::vector<Frag>>& lines, std::size_t& cursor,
                                              const Names& names, bool top_level) {
  std::vector<Frag> line = std::move(lines[cursor]);
  ++cursor;
  const std::optional<std::string> assigned = assigned_name(line);
  for (;;) {
    auto direct = replace_direct(line, lines, cursor, names, assigned);
    if (!direct) return std::unexpected(std::move(direct.error()));
    if (*direct) continue;
    auto colon = replace_colon(line, lines, cursor, names, assigned);
    if (!colon) return std::unexpected(std::move(colon.error()));
    if (!*colon) break;
  }
  if (top_level)
    for (const Frag& f : line)
      if (f.is<frag::Control>())
        return fail(ErrorKind::Parse, "control words are only meaningful inside an explicit definition", f.span());
  return line;
}

}  // namespace vorn::frontend::j
