// The partition family's rows: APL's partitioned enclose, by markers or by counts.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/partition/cut.hpp"
#include "verb/partition/partition.hpp"

namespace vorn::verb {

void register_partition(Vocabulary& v) {
  const char* f = "partition";
  v.dyad(DyadOp::PartitionEnclose, f,
         [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
           return partition_enclose(x, y, ctx.cfg.near_rule(), span);
         });
  v.dyad(DyadOp::PartitionCounts, f,
         [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
           return partition_counts(x, y, ctx.cfg.near_rule(), span);
         });
  v.cell_dyad<form::Cut>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    const auto* c = d.as<form::Cut>();
    return cut(*c->u, &x, y, c->code, ctx, span);
  });

  v.form_monad<form::KeyPairs>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return key_pairs(*d.as<form::KeyPairs>()->u, nullptr, y, ctx, span);
  });
  v.form_dyad<form::KeyPairs>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return key_pairs(*d.as<form::KeyPairs>()->u, &x, y, ctx, span);
  });
  v.form_monad<form::Key>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    return oblique(*d.as<form::Key>()->u, y, ctx, span);
  });
  v.form_dyad<form::Key>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return key(*d.as<form::Key>()->u, x, y, ctx, span);
  });
  v.form_monad<form::Cut>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::Cut>();
    return cut(*c.u, nullptr, y, c.code, ctx, span);
  });
}

}  // namespace vorn::verb
