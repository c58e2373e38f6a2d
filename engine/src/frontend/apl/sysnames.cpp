#include "frontend/apl/sysnames.hpp"

#include <array>
#include <string_view>

namespace vorn::frontend::apl {

namespace {

using verb::DyadOp;
using verb::INF;
using verb::MonadOp;

// The upper half of the atomic vector, positions 128 to 255.
constexpr std::array<char32_t, 128> AV_HIGH = {
    0x00A5, 0x20AC, 0x21C4, 0x2227, 0x223C, 0x00AB, 0x22C6, 0x22F8, 0x2338, 0x00B2, 0x233C, 0x03BC, 0x2341, 0x00BB,
    0x2363, 0x2345, 0x2395, 0x235E, 0x2339, 0x2346, 0x2364, 0x2347, 0x2348, 0x234A, 0x22A4, 0x03BB, 0x234D, 0x234F,
    0x00A3, 0x22A5, 0x2376, 0x2336, 0x2350, 0x2351, 0x03C7, 0x2262, 0x2356, 0x2357, 0x2358, 0x235A, 0x235B, 0x2308,
    0x235C, 0x2362, 0x222A, 0x2368, 0x2355, 0x234E, 0x236C, 0x236A, 0x2223, 0x2502, 0x2524, 0x235F, 0x2206, 0x2207,
    0x2192, 0x2563, 0x2551, 0x2557, 0x255D, 0x2190, 0x230A, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C,
    0x2191, 0x2193, 0x2554, 0x255A, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2261, 0x2378, 0x2377, 0x2235, 0x2337,
    0x2342, 0x233B, 0x22A2, 0x22A3, 0x25CA, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x237A, 0x2379,
    0x2282, 0x2283, 0x235D, 0x2372, 0x2374, 0x2371, 0x233D, 0x2296, 0x25CB, 0x2228, 0x2373, 0x2349, 0x03F5, 0x2229,
    0x233F, 0x2340, 0x2265, 0x2264, 0x2260, 0x00D7, 0x00F7, 0x2359, 0x2218, 0x2375, 0x236B, 0x234B, 0x2352, 0x00AF,
    0x00A8, 0x00A0,
};

// Names that would read the clock, the session, the host or other processes.
constexpr std::array<std::string_view, 21> OUTSIDE = {
    "TS", "AI", "TC", "WA", "SI", "LC", "NL", "EX", "NA", "SH", "TZ",
    "DL", "FIO", "CMD", "MAP", "SVO", "SVQ", "SVR", "SVC", "SVE", "SVS",
};

Array chars(std::u32string_view s) { return Array::from_chars(std::vector<char32_t>(s.begin(), s.end())); }

Token function(std::string_view name, MonadOp::Code monad, DyadOp::Code dyad, Span span) {
  return Token::function(verb::Verb(verb::Prim{name, MonadOp::of(monad), DyadOp::of(dyad), {INF, INF, INF}}), span);
}

}  // namespace

Result<Token> quad_name(const std::string& name, std::int64_t index_origin, double tolerance, Span span) {
  switch (name.size()) {
    case 1:
      if (name == "A") return Token::text(chars(U"ABCDEFGHIJKLMNOPQRSTUVWXYZ"), span);
      if (name == "D") return Token::text(chars(U"0123456789"), span);
      break;
    case 2:
      if (name == "AV") {
        std::vector<char32_t> av(256);
        for (char32_t c = 0; c < 128; ++c) av[c] = c;
        for (std::size_t k = 0; k < AV_HIGH.size(); ++k) av[128 + k] = AV_HIGH[k];
        return Token::text(Array::from_chars(std::move(av)), span);
      }
      if (name == "IO") return Token::text(Array::scalar_i64(index_origin), span);
      if (name == "CT") return Token::text(Array::scalar_f64(tolerance), span);
      if (name == "PP" || name == "RL") return Token::name("⎕" + name, span);
      if (name == "LX") return Token::text(Array::from_chars({}), span);
      if (name == "ET") return Token::text(Array::from_i64({0, 0}), span);
      if (name == "EM") return Token::text(Array(Shape{3, 0}, Data::empty(DataKind::Char)), span);
      if (name == "FX") return Token(Kind::Fx, span);
      if (name == "CC") return function("⎕CC", MonadOp::CharClass, DyadOp::None, span);
      if (name == "NC") return function("⎕NC", MonadOp::NameClass, DyadOp::None, span);
      if (name == "CR") return function("⎕CR", MonadOp::CharRep, DyadOp::CharRep, span);
      if (name == "PW")
        return std::unexpected(Error::not_yet("⎕PW: ririvud's display does not fold a value to a page width", span));
      break;
    case 3:
      if (name == "UCS") return function("⎕UCS", MonadOp::Unicode, DyadOp::None, span);
      if (name == "SYL")
        return fail(ErrorKind::Language,
                    "⎕SYL reports one interpreter's build limits, which is not something another implementation can "
                    "answer",
                    span);
      break;
    default:
      break;
  }
  for (std::string_view o : OUTSIDE)
    if (name == o) return fail(ErrorKind::Sandbox, "⎕" + name + " reads outside the program", span);
  return std::unexpected(Error::not_yet("the system name ⎕" + name, span));
}

}  // namespace vorn::frontend::apl
