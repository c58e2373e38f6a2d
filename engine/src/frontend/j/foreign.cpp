// The foreign conjunction `m!:n`: the engine's primitives reached by number, and the sandbox's
// boundary. Whatever would reach files, the host, the clock or shared libraries is refused here,
// while the program compiles, so no compiled program can hold one.
#include "frontend/j/operands.hpp"
#include "frontend/j/parser.hpp"

namespace vorn::frontend::j {

namespace {

using verb::DyadOp;
using verb::MonadOp;
using M = MonadOp;
using D = DyadOp;

struct Row {
  std::uint64_t m, n;
  std::string_view spelling;
  MonadOp monad;
  DyadOp dyad;
};

constexpr M none_m = M::of(M::None);
constexpr D none_d = D::of(D::None);
constexpr M fmt_m(verb::ForeignFormat f) { return M{.code = M::FormatForeign, .format = f}; }
constexpr D fmt_d(verb::ForeignFormat f) { return D{.code = D::FormatForeign, .format = f}; }

constexpr Row VERBS[] = {
    {1, 1, "1!:1", M::of(M::ReadStream), none_d},
    {1, 2, "1!:2", none_m, D::of(D::WriteStream)},
    {3, 0, "3!:0", M::of(M::TypeCode), none_d},
    {3, 1, "3!:1", M::of(M::BinaryRep), none_d},
    {3, 2, "3!:2", M::of(M::FromBinaryRep), none_d},
    {3, 3, "3!:3", M::of(M::HexRep), none_d},
    {3, 4, "3!:4", none_m, D::of(D::IntBytes)},
    {3, 5, "3!:5", none_m, D::of(D::FloatBytes)},
    {4, 0, "4!:0", M::of(M::NameClasses), none_d},
    {4, 1, "4!:1", M::of(M::NamesOfClass), none_d},
    {4, 55, "4!:55", M::of(M::EraseNames), none_d},
    {5, 1, "5!:1", M::of(M::AtomicRep), none_d},
    {5, 2, "5!:2", M::of(M::BoxedRep), none_d},
    {5, 5, "5!:5", M::of(M::LinearRep), none_d},
    {5, 6, "5!:6", M::of(M::ParenRep), none_d},
    {8, 0, "8!:0", fmt_m(verb::ForeignFormat::PerAtom), fmt_d(verb::ForeignFormat::PerAtom)},
    {8, 1, "8!:1", fmt_m(verb::ForeignFormat::PerColumn), fmt_d(verb::ForeignFormat::PerColumn)},
    {8, 2, "8!:2", fmt_m(verb::ForeignFormat::Chars), fmt_d(verb::ForeignFormat::Chars)},
    {9, 10, "9!:10", M::of(M::PrintPrecision), none_d},
    {9, 11, "9!:11", M::of(M::SetPrintPrecision), none_d},
    {9, 18, "9!:18", M::of(M::Tolerance), none_d},
    {9, 19, "9!:19", M::of(M::SetTolerance), none_d},
    {18, 0, "18!:0", M::of(M::LocaleKind), none_d},
    {18, 1, "18!:1", M::of(M::LocaleNames), none_d},
    {18, 2, "18!:2", M::of(M::LocalePath), D::of(D::LocalePathSet)},
    {18, 3, "18!:3", M::of(M::LocaleCreate), none_d},
    {18, 5, "18!:5", M::of(M::LocaleCurrent), none_d},
    {18, 55, "18!:55", M::of(M::LocaleErase), none_d},
    {128, 3, "128!:3", M::of(M::Crc32), none_d},
};

// Families closed by the sandbox, whatever n is (1!:1 and 1!:2 are found first, as verbs).
struct Closed {
  std::uint64_t m;
  std::string_view reason;
};
constexpr Closed CLOSED[] = {
    {0, "runs a script file"},
    {1, "reaches the filesystem"},
    {2, "reaches the host \u2014 its environment, its shell, its processes"},
    {6, "reads the clock"},
    {15, "calls into a shared library"},
};

}  // namespace

Result<std::uint64_t> foreign_number(const Frag& f, Span span) {
  if (const Array* c = const_of(f)) {
    auto v = c->to_i64_vec();
    if (!v || v->size() != 1 || (*v)[0] < 0)
      return fail(ErrorKind::Parse, "a foreign is spelled m!:n, with two whole numbers", span);
    return static_cast<std::uint64_t>((*v)[0]);
  }
  if (f.is<frag::Verb>()) return fail(ErrorKind::Parse, "a foreign is spelled m!:n, with two numbers", span);
  return std::unexpected(Error::not_yet("a computed foreign number (m!:n)", span));
}

Result<Frag> foreign(const Frag& left, const Frag& right, Span span) {
  auto m = foreign_number(left, span);
  if (!m) return std::unexpected(std::move(m.error()));
  auto n = foreign_number(right, span);
  if (!n) return std::unexpected(std::move(n.error()));
  const std::string mn = std::to_string(*m) + "!:" + std::to_string(*n);
  for (const Row& r : VERBS)
    if (r.m == *m && r.n == *n)
      return frag::Verb{VerbFrag{verb::Verb(verb::Prim{r.spelling, r.monad, r.dyad, {verb::INF, verb::INF, verb::INF}})},
                        span};
  if (*m == 5 && *n == 0) return frag::Adverb{Modifier::prim("5!:0"), span};
  for (const Closed& c : CLOSED)
    if (c.m == *m) return fail(ErrorKind::Sandbox, mn + " " + std::string(c.reason) + ", which is outside the program", span);
  if (*m == 7)
    return fail(ErrorKind::Language, mn + " measures the reference interpreter's own memory, which ririvud does not have",
                span);
  if (*m == 9 && *n != 0 && *n != 1)
    return fail(ErrorKind::Language,
                mn + " is a setting of the reference interpreter's own machinery; ririvud honours 9!:10 and 9!:11 "
                     "(print precision) and 9!:18 and 9!:19 (comparison tolerance)",
                span);
  if (*m == 13)
    return fail(ErrorKind::Language, mn + " drives the reference interpreter's debugger, which ririvud does not have",
                span);
  if (*m == 18 && *n == 4)
    return fail(ErrorKind::Language,
                "18!:4 is not a foreign the reference defines; `cocurrent` is how a program changes locale", span);
  if (*m == 18 && *n == 6)
    return fail(ErrorKind::Language, "18!:6 answers the interpreter's own name tables, which ririvud does not have",
                span);
  return std::unexpected(make_error(ErrorKind::NotYet, "the foreign " + mn + " is not supported yet", span));
}

}  // namespace vorn::frontend::j
