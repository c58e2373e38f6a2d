// The matrix family's rows: the matrix inverse and divide, and APL's matrix product.
#include "verb/core/ctx.hpp"
#include "verb/families.hpp"
#include "verb/matrix/matrix.hpp"

namespace vorn::verb {

// Each row is a captureless adapter: it takes the one signature the vocabulary calls through and
// hands the worker just the arguments it needs. Errors come back in the worker's own Result.
void register_matrix(Vocabulary& v) {
  const char* f = "matrix";
  v.monad(MonadOp::MatrixInverse, f, [](const Prim&, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    return matrix_inverse(y, ctx, span);
  });
  v.dyad(DyadOp::MatrixDivide, f, [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
    // Divide is the one primitive here told which dialect is running; the matrix product row needs
    // no flag.
    return matrix_divide(x, y, ctx.cfg.is_j(), ctx, span);
  });
  v.dyad(DyadOp::MatrixProduct, f,
         [](const Prim&, const Array& x, const Array& y, Ctx& ctx, Span span) -> Result<Array> {
           return apl_matrix_product(x, y, ctx, span);
         });

  // With two arguments a reduction builds a table of its operand, so nothing is folded here.
  v.form_dyad<form::Reduce>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    return table(*d.as<form::Reduce>()->u, x, y, ctx, span);
  });
  // One form has two meanings by argument count: a determinant with one, an inner product with
  // two. Both pass on the form's own apl flag, not the context's dialect.
  v.form_monad<form::InnerProduct>([](const Verb& d, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::InnerProduct>();
    return determinant(*c.u, *c.v, c.apl, y, ctx, span);
  });
  v.form_dyad<form::InnerProduct>([](const Verb& d, const Array& x, const Array& y, Ctx& ctx, Span span) {
    const auto& c = *d.as<form::InnerProduct>();
    return inner_product(*c.u, *c.v, c.apl, x, y, ctx, span);
  });
}

}  // namespace vorn::verb
