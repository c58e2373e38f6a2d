#include "verb/scalar/exact_form.hpp"

#include <string>
#include <vector>

#include "exact/rat.hpp"
#include "limits/interrupt.hpp"
#include "verb/core/assemble.hpp"
#include "verb/core/ctx.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/scalar/scalar.hpp"

namespace vorn::verb {
namespace {

using exact::Rat;

Layout layout_of(const Array& y) { return y.rank() >= 2 ? y.layout : Layout::RowMajor; }

const char* xkind_word(DataKind k) {
  switch (k) {
    case DataKind::Complex: return "complex";
    case DataKind::Char: return "character";
    case DataKind::Symbol: return "symbol";
    default: return "boxed";
  }
}

}  // namespace

Result<Array> to_exact(const Array& y0, Span span) {
  const Array y = y0.sparse ? y0.densified() : y0;
  const DataKind k = y.kind();
  const bool non_numeric = k == DataKind::Char || k == DataKind::Symbol || k == DataKind::Box;
  if (y.rank() >= 1 && y.count() == 0 && non_numeric) return Array(y.shape, Data::empty(DataKind::Rat));
  switch (k) {
    case DataKind::Bool:
    case DataKind::I64: {
      auto v = to_rat_vec(y.data);
      return Array(y.shape, exact_data(DataKind::Ext, std::move(*v)), layout_of(y));
    }
    case DataKind::Ext:
    case DataKind::Rat: return y0;
    case DataKind::F64: {
      std::vector<Rat> out;
      out.reserve(y.count());
      for (double d : y.data.view<double>()) {
        limits::poll_work(1);
        auto r = exact::f64_to_rat(d);
        if (!r) return fail(ErrorKind::Domain, "a NaN has no exact value", span);
        out.push_back(std::move(*r));
      }
      return Array(y.shape, exact_data(DataKind::Ext, std::move(out)), layout_of(y));
    }
    default:
      return fail(ErrorKind::Domain, std::string("x: needs real numbers, not ") + xkind_word(k) + " data", span);
  }
}

Result<Array> alternating_quotient(const Array& y0, const EvalCfg& cfg, Span span) {
  if (y0.rank() == 0) return y0;
  const Array y = y0.densified().to_row_major();
  const std::uint64_t n = y.shape.back();
  const Shape frame(y.shape.begin(), y.shape.end() - 1);
  std::uint64_t cells = 1;
  for (auto s : frame) cells *= s;
  if (n == 0) return Array(frame, Data(std::vector<std::uint8_t>(cells, 1)));
  std::vector<Array> results;
  results.reserve(cells);
  for (std::uint64_t c = 0; c < cells; ++c) {
    const auto atom = [&](std::uint64_t k) { return Array(Shape{}, y.data.slice(c * n + k, c * n + k + 1)); };
    Array acc = atom(n - 1);
    for (std::uint64_t k = n - 1; k-- > 0;) {
      auto q = scalar_dyad(ScalarDyad::DivJ, atom(k), acc, cfg, span);
      if (!q) return q;
      acc = std::move(*q);
    }
    results.push_back(std::move(acc));
  }
  return assemble(frame, std::move(results), span);
}

Result<Array> exact_form(const Array& x, const Array& y, const EvalCfg& cfg, const array::NearInt& near, Span span) {
  const std::string name = "the form x: converts to";
  if (x.count() != 1) return fail(ErrorKind::Rank, name + " must be one number", span);
  auto fv = x.densified().to_row_major().to_i64_vec_near(near);
  if (!fv || fv->size() != 1) return fail(ErrorKind::Domain, name + " must be a whole number", span);
  const std::int64_t form = (*fv)[0];
  switch (form) {
    case 1: {
      auto e = to_exact(y, span);
      if (!e) return e;
      auto r = e->densified().cast(DataKind::Rat);
      if (!r) return fail(ErrorKind::Internal, "an exact value has no rational form");
      return std::move(*r);
    }
    case 2: {
      auto e = to_exact(y, span);
      if (!e) return e;
      auto v = to_rat_vec(e->densified().to_row_major().data);
      if (!v) return fail(ErrorKind::Internal, "x: gave an inexact value");
      std::vector<mpz_class> out;
      out.reserve(v->size() * 2);
      for (Rat& r : *v) {
        out.push_back(std::move(r.num));
        out.push_back(std::move(r.den));
      }
      Shape s = y.shape;
      s.push_back(2);
      return Array(std::move(s), Data(std::move(out)));
    }
    case -2: return alternating_quotient(y, cfg, span);
    case -1: {
      const Array a = y.sparse ? y.densified() : y;
      if (a.kind() == DataKind::Ext) {
        auto v = a.data.view<mpz_class>();
        std::vector<std::int64_t> ints;
        ints.reserve(v.size());
        bool fits = true;
        for (const mpz_class& z : v) {
          auto i = exact::ext_to_i64(z);
          if (!i) {
            fits = false;
            break;
          }
          ints.push_back(*i);
        }
        if (fits) return Array(a.shape, Data(std::move(ints)), layout_of(a));
        std::vector<double> fl;
        for (const mpz_class& z : v) fl.push_back(exact::ext_to_f64(z));
        return Array(a.shape, Data(std::move(fl)), layout_of(a));
      }
      if (a.kind() == DataKind::Rat) {
        std::vector<double> fl;
        for (const Rat& r : a.data.view<Rat>()) fl.push_back(r.to_f64());
        return Array(a.shape, Data(std::move(fl)), layout_of(a));
      }
      return y;
    }
    default:
      return fail(ErrorKind::Domain, "x: converts to form 1, 2, _1 or _2, not " + std::to_string(form), span);
  }
}

}  // namespace vorn::verb
