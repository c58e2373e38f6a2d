#include "frontend/j/reader.hpp"

#include "frontend/j/chars.hpp"
#include "frontend/j/lex.hpp"

namespace vorn::frontend::j {

namespace {

struct Line {
  std::string_view text;
  std::uint64_t at;
};

// Cut at every line feed; a text ending in one ends with an empty line.
std::vector<Line> physical_lines(std::string_view text, std::uint64_t at) {
  std::vector<Line> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      out.push_back({text.substr(start), at + start});
      return out;
    }
    out.push_back({text.substr(start, nl - start), at + start});
    start = nl + 1;
  }
}

bool closes_noun_body(std::string_view line) {
  const std::vector<CharAt> cs = decode_utf8(line);
  std::size_t a = 0, b = cs.size();
  while (a < b && is_white(cs[a].c)) ++a;
  while (b > a && is_white(cs[b - 1].c)) --b;
  return b == a + 1 && cs[a].c == ')';
}

Frag body_noun(const std::string& body, bool bytes, Span span) {
  return frag::Noun{ir::Expr(ir::ex::Const{literal_text(body, bytes), span})};
}

class Reader {
 public:
  explicit Reader(bool bytes) : bytes_(bytes) {}

  Result<std::vector<std::vector<Frag>>> run(const SourceParts& parts) {
    for (const Segment& seg : parts.segments) {
      if (const auto* h = std::get_if<Segment::Hole>(&seg.v)) {
        const Span sp{h->at, h->at + h->len};
        words_.push_back(frag::Noun{ir::Expr(ir::ex::Param{h->index, sp})});
        continue;
      }
      const auto& t = std::get<Segment::Text>(seg.v);
      if (auto r = text(t.text, t.at); !r) return std::unexpected(std::move(r.error()));
    }
    close_line();
    return std::move(lines_);
  }

 private:
  void close_line() {
    if (!words_.empty()) lines_.push_back(std::move(words_));
    words_.clear();
  }

  Result<void> text(std::string_view seg, std::uint64_t at) {
    const std::vector<Line> ls = physical_lines(seg, at);
    const std::uint64_t seg_end = at + seg.size();
    for (std::size_t k = 0; k < ls.size(); ++k) {
      if (k > 0) close_line();
      if (auto r = lex_line(ls[k].text, ls[k].at, bytes_, words_); !r) return r;
      if (noun_definition_ends(words_)) {
        // `0 : 0`: the body runs to a line that is `)` alone.
        const std::uint64_t body_start = k + 1 < ls.size() ? ls[k + 1].at : seg_end;
        std::string body;
        std::size_t close = k + 1;
        while (close < ls.size() && !closes_noun_body(ls[close].text)) {
          body.append(ls[close].text).push_back('\n');
          ++close;
        }
        if (close == ls.size())
          return fail(ErrorKind::Parse, "this noun definition's body has no closing `)`", Span{body_start, seg_end});
        const std::uint64_t from = words_[words_.size() - 3].span().start;
        words_.erase(words_.end() - 3, words_.end());
        words_.push_back(body_noun(body, bytes_, Span{from, ls[close].at + ls[close].text.size()}));
        k = close;
        continue;
      }
      const auto* open = words_.empty() ? nullptr : words_.back().as<frag::DdOpen>();
      if (open && open->kind == 'n') {
        // `{{)n`: the body runs to a line that starts with `}}`.
        const std::uint64_t body_start = k + 1 < ls.size() ? ls[k + 1].at : seg_end;
        std::string body;
        std::size_t close = k + 1;
        while (close < ls.size() && !ls[close].text.starts_with("}}")) {
          body.append(ls[close].text).push_back('\n');
          ++close;
        }
        if (close == ls.size())
          return fail(ErrorKind::Parse, "this noun definition has no closing `}}`", Span{body_start, seg_end});
        const std::uint64_t from = open->span.start;
        words_.back() = body_noun(body, bytes_, Span{from, ls[close].at + ls[close].text.size()});
        if (auto r = lex_line(ls[close].text.substr(2), ls[close].at + 2, bytes_, words_); !r) return r;
        k = close;
      }
    }
    return {};
  }

  bool bytes_;
  std::vector<Frag> words_;
  std::vector<std::vector<Frag>> lines_;
};

}  // namespace

Result<std::vector<std::vector<Frag>>> read_lines(const SourceParts& parts, bool bytes) {
  return Reader(bytes).run(parts);
}

}  // namespace vorn::frontend::j
