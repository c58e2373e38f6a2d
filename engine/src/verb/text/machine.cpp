/*
 * Runs a table-driven state machine over characters or whole numbers and reports the words it cuts
 * in one of six result forms. sequential_machine checks the boxed description, then steps through
 * the input, collecting words and, for form 5, one trace row per step. sequential_result turns
 * what was collected into the answer. The checks come first because the loop and the result
 * builder index with the values they admit.
 */
#include "verb/text/text.hpp"

namespace vorn::verb {

namespace {

using I = std::int64_t;
using S = std::string;

// A word as a span of the input plus the table cell that ended it, numbered q * state + class:
// with q = 3, state 1 and class 2 give 5.
struct Word {
  I start, length, transition;
};

// The numbers of one box of the description, or nothing when they are not whole.
std::optional<std::vector<I>> whole(const Array& box) { return box.densified().to_row_major().to_i64_vec(); }

Array int_table(std::vector<I> v, std::uint64_t rows, std::uint64_t cols) {
  return Array(Shape{rows, cols}, Data(std::move(v)));
}

// Expects a form from 0 to 5, dense row-major input and words lying inside it; nothing is checked
// again here.
Result<Array> sequential_result(I form, const std::vector<Word>& words, const std::vector<I>& trace, const Array& input) {
  const std::uint64_t k = words.size();
  const auto part = [&](std::uint64_t start, std::uint64_t len) {
    std::vector<std::uint64_t> at(len);
    for (std::uint64_t e = 0; e < len; ++e) at[e] = start + e;
    return at;
  };
  const auto elements = [&](const std::vector<std::uint64_t>& at) -> Array {
    if (input.kind() == DataKind::Char) {
      const auto c = input.data.view<char32_t>();
      std::vector<char32_t> out;
      out.reserve(at.size());
      for (std::uint64_t a : at) out.push_back(c[a]);
      return Array::from_chars(std::move(out));
    }
    // The dereference relies on sequential_machine having already read this same numeric input as
    // whole numbers.
    const auto v = *input.to_i64_vec();
    std::vector<I> out;
    out.reserve(at.size());
    for (std::uint64_t a : at) out.push_back(v[a]);
    return Array::from_i64(std::move(out));
  };
  switch (form) {
    case 0: {
      std::vector<Array> boxes;
      for (const Word& w : words) boxes.push_back(elements(part(std::uint64_t(w.start), std::uint64_t(w.length))));
      return Array(Shape{k}, Data(std::move(boxes)));
    }
    case 1: {
      std::vector<std::uint64_t> at;
      for (const Word& w : words)
        for (std::uint64_t a : part(std::uint64_t(w.start), std::uint64_t(w.length))) at.push_back(a);
      return elements(at);
    }
    case 2: case 3: case 4: {
      std::vector<I> out;
      for (const Word& w : words) {
        // Form 2 keeps start and length, form 3 only the transition, form 4 all three, so a row is
        // 2 or 3 wide and form 3 is a plain list.
        if (form != 3) out.push_back(w.start), out.push_back(w.length);
        if (form != 2) out.push_back(w.transition);
      }
      if (form == 3) return Array::from_i64(std::move(out));
      return int_table(std::move(out), k, form == 2 ? 2 : 3);
    }
    default:
      // Only form 5 gets here. Each step left six numbers, so 18 of them make a 3 by 6 table.
      return int_table(trace, trace.size() / 6, 6);
  }
}

}  // namespace

Result<Array> sequential_machine(const Array& x, const Array& y0, Span span) {
  const auto bad = [&](ErrorKind kind, S msg) { return fail(kind, std::move(msg), span); };
  if (x.kind() != DataKind::Box) return bad(ErrorKind::Domain, "a sequential machine is a boxed description");
  if (x.rank() != 1 || x.count() < 2 || x.count() > 4)
    return bad(ErrorKind::Domain, "a sequential machine is 2 to 4 boxes: f ; s ; m ; ijrd");
  const Array d = x.densified().to_row_major();
  const auto boxes = d.data.view<Array>();

  const auto f = whole(boxes[0]);
  if (!f) return bad(ErrorKind::Domain, "a sequential machine's result form is whole numbers");
  if (f->empty()) return bad(ErrorKind::Domain, "a sequential machine needs a result form");
  // Only the first number decides the form; further ones are ignored.
  const I form = (*f)[0];
  if (form < 0 || form > 5) return bad(ErrorKind::Domain, std::to_string(form) + " is not a result form of 0 to 5");

  const Array& sa = boxes[1];
  if (sa.rank() != 3 || sa.shape[2] != 2)
    return bad(ErrorKind::Rank, "a sequential machine's transition table is shaped p q 2");
  const auto s = whole(sa);
  if (!s) return bad(ErrorKind::Domain, "a transition table is whole numbers");
  const I p = I(sa.shape[0]), q = I(sa.shape[1]);

  // Without starting values, j = -1 means no word is open, and a negative dclass means the end of
  // the input has no class of its own.
  I i = 0, j = -1, r = 0, dclass = -1;
  if (boxes.size() == 4) {
    const auto v = whole(boxes[3]);
    if (!v) return bad(ErrorKind::Domain, "a sequential machine's starting values is whole numbers");
    if (v->size() == 4) i = (*v)[0], j = (*v)[1], r = (*v)[2], dclass = (*v)[3];
    else if (!v->empty()) return bad(ErrorKind::Length, "a sequential machine starts from four values: i j r d");
  }

  std::optional<std::vector<I>> map;
  // An empty map box counts as no map, which leaves numeric input to serve directly as classes.
  if (boxes.size() >= 3 && boxes[2].count() > 0) {
    map = whole(boxes[2]);
    if (!map) return bad(ErrorKind::Domain, "a sequential machine's map is whole numbers");
  }
  const Array y = y0.densified().to_row_major();
  std::vector<I> in;
  if (map) {
    if (y.kind() != DataKind::Char)
      return bad(ErrorKind::Domain, "a sequential machine's map reads characters, and this argument is numeric");
    if (map->size() != 256)
      return bad(ErrorKind::Length, "a sequential machine's map has 256 entries, not " + std::to_string(map->size()));
    for (char32_t c : y.data.view<char32_t>()) in.push_back(I(c));
  } else {
    auto v = y.kind() == DataKind::Char ? std::nullopt : y.to_i64_vec();
    if (!v) return bad(ErrorKind::Domain, "a sequential machine over characters needs a map");
    in = std::move(*v);
  }
  // i may equal n, which leaves only the end step. j may not pass i, so a word's length i - j
  // cannot turn negative.
  const I n = I(in.size());
  // Starting values outside the input would index past it.
  if (i < 0 || i > n || j < -1 || j > i)
    return bad(ErrorKind::Domain, "a sequential machine starts inside its input: i from 0 to " + std::to_string(n) +
                                      " and j from -1 to i, not i " + std::to_string(i) + " and j " + std::to_string(j));

  std::vector<Word> words;
  std::vector<I> trace;
  // The bound is inclusive: the pass at i == n handles the end of the input.
  for (; i <= n; ++i) {
    I c;
    if (i < n) {
      c = in[std::size_t(i)];
      if (map) {
        if (c < 0 || c >= I(map->size()))
          return bad(ErrorKind::Domain,
                     std::to_string(c) + " is outside a map of " + std::to_string(map->size()) + " entries");
        c = (*map)[std::size_t(c)];
      }
    } else if (dclass < 0) {
      // With no end class, an open word runs to the end: n = 7 and j = 4 give length 3. Its
      // transition is q * r, as no class was read.
      if (j >= 0) words.push_back({j, n - j, q * r});
      break;
    } else {
      c = dclass;
    }
    // Tested on every step, because the next states in the table are not checked beforehand.
    if (c < 0 || c >= q || r < 0 || r >= p)
      return bad(ErrorKind::Domain, "state " + std::to_string(r) + " and class " + std::to_string(c) +
                                        " are outside a " + std::to_string(p) + " by " + std::to_string(q) + " table");
    // Each cell holds a next state and an output code: q = 3, r = 1, c = 2 gives 10, so the pair
    // sits at 10 and 11.
    const std::size_t at = std::size_t((r * q + c) * 2);
    const I next = (*s)[at], code = (*s)[at + 1];
    // Recorded before the code is acted on, so the step that stops the machine is in the trace
    // too.
    if (form == 5) trace.insert(trace.end(), {i, j, r, c, next, code});
    const I before = r;
    r = next;
    // Code 6 stops at once, and a word still open is dropped.
    if (code == 6) break;
    if (code == 4 || code == 5)
      return std::unexpected(Error::not_yet("a sequential machine's vector output (codes 4 and 5)", span));
    if (code < 0 || code > 6) return bad(ErrorKind::Domain, std::to_string(code) + " is not a sequential machine output code");
    // Codes 2 and 3 end the word just before i; code 2 then opens the next one at i. With j = 2
    // and i = 5, code 2 records start 2, length 3 and sets j to 5.
    if (code == 2 || code == 3) {
      if (j < 0) return bad(ErrorKind::Domain, "a sequential machine ended a word before one had begun");
      words.push_back({j, i - j, q * before + c});
    }
    if (code == 1 || code == 2) j = i;
    if (code == 3) j = -1;
  }
  return sequential_result(form, words, trace, y);
}

}  // namespace vorn::verb
