#pragma once
// Shared by the fuzz targets: compile a text, run it under a time budget, show the result.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <string_view>

#include "ceiling.hpp"
#include "error/error.hpp"
#include "fmt/format.hpp"
#include "frontend/mod/driver.hpp"
#include "limits/interrupt.hpp"
#include "limits/stack.hpp"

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

inline void compile_and_maybe_run(rules::Lang lang, std::string_view text, bool run) {
  contained([&] {
    DEADLINE = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    limits::StopCheckScope stop(&past_deadline);
    rules::Dialect dialect;
    Result<ir::Program> prog = frontend::compile(lang, text, dialect);
    if (!prog) {
      (void)prog.error().render(text);
      return;
    }
    if (!run) return;
    std::string out;
    ir::OutSink sink = [&](std::string_view s) {
      if (out.size() < (1u << 16)) out.append(s);
    };
    std::vector<Array> args;
    for (std::size_t i = 0; i < prog->params.size(); ++i) args.push_back(Array::scalar_i64(std::int64_t(i)));
    auto res = prog->run_detail_on_io(args, sink);
    if (!res) {
      (void)res.error().render(text);
      return;
    }
    if (res->value) (void)fmt::format_array(*res->value, res->display);
  });
}

}  // namespace vorn::fuzz
