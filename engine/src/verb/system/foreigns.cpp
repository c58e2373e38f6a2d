// The monadic foreigns that read or change the run: output, input, locales, names, the print
// precision and the comparison tolerance. They reach nothing outside the run: output goes to
// the run's sink, input comes from its reader, a file is refused. Every check precedes the
// write, so a failing foreign changes nothing.
#include <algorithm>
#include <cmath>

#include "fmt/format.hpp"
#include "ir/run.hpp"
#include "verb/core/ctx.hpp"
#include "verb/core/env.hpp"
#include "verb/core/spell.hpp"
#include "verb/structural/structural.hpp"
#include "verb/system/system.hpp"
#include "verb/system/sysargs.hpp"
#include "verb/text/utf8.hpp"

namespace vorn::verb {

namespace {

// Decodes the UTF-8 first, so the array holds one item per character and not one per byte.
Array text_array(const std::string& s) { return Array::from_chars(from_utf8(s)); }

// `v` must hold exactly as many items as `shape` calls for, in row-major order. The callers pass
// y's own shape with one number per box, having read the boxes in that same order.
Array ints_shaped(const Shape& shape, std::vector<std::int64_t> v) { return Array(shape, Data(std::move(v))); }

// An empty string answers false. LocaleCreate relies on this to refuse a name like 12 while
// letting the empty name through.
bool all_digits(const std::string& s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The comparison tolerance ceiling of 9!:19, 2^-34.
constexpr double TOLERANCE_BOUND = 0x1p-34;

}  // namespace

// Each case reads y through a helper that returns either the plain value or an error, and the
// error is rewrapped because its Result type differs from this one.
Result<Array> system_foreign(const MonadOp& op, const Array& y, Ctx& ctx, Span span) {
  Env& env = ctx.env;
  switch (op.code) {
    case MonadOp::Echo:
      // This is the same style whose precision SetPrintPrecision changes, so a new precision
      // applies to the next echo.
      ctx.write(fmt::format_array(y, ctx.cfg.style) + "\n");
      return Array::empty(DataKind::I64);
    case MonadOp::ReadStream: {
      // A refused stream number returns before the reader is asked, so no input line is used up.
      if (auto ok = stream_number(y, 1, "1!:1 reads", span); !ok) return std::unexpected(std::move(ok.error()));
      auto line = ctx.read_line(span);
      if (!line) return std::unexpected(std::move(line.error()));
      return text_array(*line);
    }
    case MonadOp::CoCurrent: {
      auto name = one_locale_name(y, "cocurrent names one locale", span);
      if (!name) return std::unexpected(std::move(name.error()));
      env.set_current_locale(*name);
      return ir::empty_result();
    }
    case MonadOp::LocaleKind: {
      auto names = locale_names_arg(y, "18!:0", span);
      if (!names) return std::unexpected(std::move(names.error()));
      std::vector<std::int64_t> out;
      out.reserve(names->size());
      for (const std::string& n : *names) {
        // Looked up with find, so asking about an unknown locale does not create it. A missing
        // locale gives -1, a numbered one 1 and a named one 0: a named locale followed by a
        // missing one answers 0 -1.
        auto it = env.locales.find(n);
        out.push_back(it == env.locales.end() ? -1 : it->second.numbered ? 1 : 0);
      }
      return ints_shaped(y.shape, std::move(out));
    }
    case MonadOp::LocaleNames: {
      // Only the item count is tested, not the rank, so a scalar passes as well as a one-item
      // list. Values that do not convert to integers get the same Rank error as a wrong count.
      auto v = y.densified().to_row_major().to_i64_vec();
      if (!v || v->size() != 1) {
        return fail(ErrorKind::Rank,
                    "18!:1 takes a one-item list: `,0` for the named locales, `,1` for the numbered ones", span);
      }
      const std::int64_t c = (*v)[0];
      if (c != 0 && c != 1) return fail(ErrorKind::Domain, "18!:1 knows no locale class " + std::to_string(c), span);
      return boxed_names(env.locale_names(c == 1));
    }
    case MonadOp::LocalePath: {
      auto names = locale_names_arg(y, "18!:2", span);
      if (!names) return std::unexpected(std::move(names.error()));
      // All paths are gathered before any cell is built, because the width of the table is the
      // length of the longest one.
      std::vector<std::vector<std::string>> paths;
      std::size_t cols = 0;
      for (const std::string& n : *names) {
        paths.push_back(env.locale_path(n));
        cols = std::max(cols, paths.back().size());
      }
      // A scalar box gets its path as a plain list of boxes, without the table's row axis or
      // padding.
      if (y.rank() == 0) return boxed_names(paths.empty() ? std::vector<std::string>{} : paths[0]);
      // One row per name, short paths padded with empty character boxes: paths of 1 and 3 locales
      // make a 2 by 3 table with two padding cells. The axes of y are not kept, so a 2 by 2 y
      // gives four rows.
      std::vector<Array> cells;
      cells.reserve(paths.size() * cols);
      for (const auto& path : paths)
        for (std::size_t j = 0; j < cols; ++j)
          cells.push_back(j < path.size() ? text_array(path[j]) : Array::empty(DataKind::Char));
      return Array(Shape{paths.size(), cols}, Data(std::move(cells)));
    }
    case MonadOp::LocaleCreate: {
      // Left unset, this asks create_locale for a numbered locale. Both an empty y and a box
      // holding empty text leave it so.
      std::optional<std::string> name;
      if (y.count() != 0) {
        auto n = one_locale_name(y, "18!:3 names one locale", span);
        if (!n) return std::unexpected(std::move(n.error()));
        // Digits are refused before anything is created.
        if (all_digits(*n)) {
          return fail(ErrorKind::Domain,
                      "18!:3 makes a numbered locale from an EMPTY name; a name of digits is not one it will make", span);
        }
        if (!n->empty()) name = std::move(*n);
      }
      return Array::boxed(text_array(env.create_locale(std::move(name))));
    }
    case MonadOp::LocaleCurrent:
      return Array::boxed(text_array(env.current));
    case MonadOp::LocaleErase: {
      // All names are read before the first erase, so a bad box late in the list leaves every
      // locale in place.
      auto names = locale_names_arg(y, "18!:55", span);
      if (!names) return std::unexpected(std::move(names.error()));
      for (const std::string& n : *names) env.erase_locale(n);
      // The answer is 1 for each name, whatever erase_locale found.
      return ints_shaped(y.shape, std::vector<std::int64_t>(names->size(), 1));
    }
    case MonadOp::NameClasses: {
      // An empty box comes back as an empty name and is not dropped, so the answers still fill y's
      // shape.
      auto names = boxed_name_arg(y, "4!:0", span);
      if (!names) return std::unexpected(std::move(names.error()));
      std::vector<std::int64_t> out;
      out.reserve(names->size());
      for (const std::string& n : *names) out.push_back(env.name_class(n));
      return ints_shaped(y.shape, std::move(out));
    }
    case MonadOp::NamesOfClass: {
      // An empty list of any kind asks for no classes and is answered before the conversion to
      // numbers could refuse it.
      if (y.rank() >= 1 && y.count() == 0) return Array::empty(DataKind::Box);
      auto v = y.densified().to_row_major().to_i64_vec();
      if (!v) return fail(ErrorKind::Domain, "4!:1 takes the name classes to list, as numbers", span);
      std::vector<int> classes;
      for (std::int64_t c : *v) {
        // The range is checked before the narrowing to int; otherwise 4294967299, which is 2^32 +
        // 3, could pass as class 3.
        if (c < 0 || c > 3) return fail(ErrorKind::Domain, "4!:1 knows no name class " + std::to_string(c), span);
        classes.push_back(int(c));
      }
      return boxed_names(env.names_of_class(classes));
    }
    case MonadOp::EraseNames: {
      auto names = boxed_name_arg(y, "4!:55", span);
      if (!names) return std::unexpected(std::move(names.error()));
      std::vector<std::int64_t> out;
      out.reserve(names->size());
      for (const std::string& n : *names) {
        env.erase_name(n);
        // Reports whether the text is spelled as a name, not whether it was bound: erasing a
        // well-formed unused name also gives 1.
        out.push_back(is_name(n) ? 1 : 0);
      }
      return ints_shaped(y.shape, std::move(out));
    }
    case MonadOp::PrintPrecision: {
      if (auto ok = empty_argument(y.shape, "9!:10", span); !ok) return std::unexpected(std::move(ok.error()));
      return Array::scalar_i64(ctx.cfg.style.precision);
    }
    case MonadOp::SetPrintPrecision: {
      auto n = whole_setting(y, span);
      if (!n) return std::unexpected(std::move(n.error()));
      // The check must precede the cast to eight bits, where 266 would turn into 10.
      if (*n < 1 || *n > 17) {
        return fail(ErrorKind::Domain, "9!:11 sets a print precision of 1 to 17 digits, not " + std::to_string(*n), span);
      }
      ctx.cfg.style.precision = std::uint8_t(*n);
      return ir::empty_result();
    }
    case MonadOp::Tolerance: {
      if (auto ok = empty_argument(y.shape, "9!:18", span); !ok) return std::unexpected(std::move(ok.error()));
      return Array::scalar_f64(ctx.cfg.tol.ct);
    }
    case MonadOp::SetTolerance: {
      auto v = y.densified().to_row_major().to_f64_vec();
      if (!v) return fail(ErrorKind::Domain, "9!:19 takes one number", span);
      // A value that is not a number is a Domain error, a wrong count of numbers a Rank error.
      if (v->size() != 1) return fail(ErrorKind::Rank, "9!:19 takes one number", span);
      const double x = (*v)[0];
      // Written as a negated range so that NaN is refused too: every comparison with NaN is false.
      // Zero is accepted; the bound itself, about 5.8e-11, is not.
      if (!(x >= 0 && x < TOLERANCE_BOUND)) {
        return fail(ErrorKind::Domain, "9!:19 sets a comparison tolerance from 0 up to but not including " +
                                           float_text(TOLERANCE_BOUND) + ", and " + float_text(x) +
                                           " is outside that", span);
      }
      ctx.cfg.tol.ct = x;
      return ir::empty_result();
    }
    // The cases above must match the code list in register_system. A code added there without a
    // case here ends in this error.
    default:
      return fail(ErrorKind::Internal, "a monad that is no system foreign reached the foreign switch");
  }
}

}  // namespace vorn::verb
