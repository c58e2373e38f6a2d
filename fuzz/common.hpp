#pragma once
// Shared by the fuzz targets: compile a text, run it under a time budget, show the result.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "ceiling.hpp"
#include "error/error.hpp"
#include "fmt/format.hpp"
#include "frontend/mod/driver.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::fuzz {

// A run that outlives its budget is stopped through the same check Ctrl-C uses; a hang past it
// is a finding.
inline std::chrono::steady_clock::time_point DEADLINE;
inline bool past_deadline() { return std::chrono::steady_clock::now() > DEADLINE; }

// What a run may legitimately end in besides a value or an error.
template <class F>
void contained(F&& body) {
  try {
    body();
  } catch (const limits::Interrupted&) {
  } catch (const limits::TooDeep&) {
  } catch (const std::bad_alloc&) {
  }
}

// Runs `body` under the time budget; what it may legitimately end in is caught.
template <class F>
void budgeted(F&& body) {
  contained([&] {
    DEADLINE = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    limits::StopCheckScope stop(&past_deadline);
    body();
  });
}

// Runs a compiled program on `args`: its value is shown, an error rendered against `text`.
inline void run_compiled(const ir::Program& prog, const std::vector<Array>& args, std::string_view text) {
  std::string out;
  ir::OutSink sink = [&](std::string_view s) {
    if (out.size() < (1u << 16)) out.append(s);
  };
  auto res = prog.run_detail_on_io(args, sink);
  if (!res) {
    (void)res.error().render(text);
    return;
  }
  if (res->value) (void)fmt::format_array(*res->value, res->display);
}

inline void compile_and_maybe_run(rules::Lang lang, std::string_view text, bool run) {
  budgeted([&] {
    rules::Dialect dialect;
    Result<ir::Program> prog = frontend::compile(lang, text, dialect);
    if (!prog) {
      (void)prog.error().render(text);
      return;
    }
    if (!run) return;
    std::vector<Array> args;
    for (std::size_t i = 0; i < prog->params.size(); ++i) args.push_back(Array::scalar_i64(std::int64_t(i)));
    run_compiled(*prog, args, text);
  });
}

// A program with one hole `{t}` between `before` and `after`, compiled once per process; a
// program that does not compile is a fault of the target itself.
inline ir::Program with_hole(rules::Lang lang, std::string before, std::string after) {
  auto made = frontend::compile_parts(lang, {std::move(before), std::move(after)}, {"t"}, rules::Dialect{});
  if (!made || !*made) __builtin_trap();
  return std::move(**made);
}

// The bytes as characters: each byte one character (J's byte literals), or UTF-8 decoded.
inline Array chars_of(std::string_view bytes, bool utf8) {
  if (utf8) return Array::from_chars(verb::from_utf8(bytes));
  std::vector<char32_t> c(bytes.begin(), bytes.end());
  for (char32_t& ch : c) ch &= 0xFF;
  return Array::from_chars(std::move(c));
}

}  // namespace vorn::fuzz
