// Prefix scans of extended and rational data by running values: exact arithmetic regroups
// without changing a digit, so each prefix's value follows from the one before in one step,
// where applying the insert to every prefix would take work that grows with the square.
#include "exact/rat.hpp"
#include "limits/interrupt.hpp"
#include "verb/scalar/exact_ops.hpp"
#include "verb/scan/scan.hpp"

namespace vorn::verb {

std::optional<Data> exact_prefix_scan(ScalarDyad op, const Array& y, std::uint64_t items, std::uint64_t atoms) {
  using exact::Rat;
  if (op != ScalarDyad::Add && op != ScalarDyad::Sub && op != ScalarDyad::Mul && op != ScalarDyad::Min &&
      op != ScalarDyad::Max)
    return std::nullopt;
  const DataKind kind = y.kind();
  if (kind != DataKind::Ext && kind != DataKind::Rat) return std::nullopt;
  auto x = to_rat_vec(y.data);
  if (!x || x->size() < items * atoms) return std::nullopt;
  std::vector<Rat> out(items * atoms);
  for (std::uint64_t j = 0; j < atoms; ++j) out[j] = (*x)[j];
  for (std::uint64_t i = 1; i < items; ++i) {
    for (std::uint64_t j = 0; j < atoms; ++j) {
      const Rat& p = out[(i - 1) * atoms + j];
      const Rat& e = (*x)[i * atoms + j];
      std::optional<Rat> r;
      switch (op) {
        case ScalarDyad::Add: r = p.add(e); break;
        // A minus-insert alternates signs from the front.
        case ScalarDyad::Sub: r = i % 2 ? p.sub(e) : p.add(e); break;
        case ScalarDyad::Mul: r = p.mul(e); break;
        case ScalarDyad::Min: r = e < p ? e : p; break;
        default: r = p < e ? e : p; break;
      }
      if (!r) return std::nullopt;  // opposite infinities: the insert decides
      limits::poll_work(1 + mpz_size(r->num.get_mpz_t()) + mpz_size(r->den.get_mpz_t()));
      out[i * atoms + j] = std::move(*r);
    }
  }
  return exact_data(kind, std::move(out));
}

}  // namespace vorn::verb
