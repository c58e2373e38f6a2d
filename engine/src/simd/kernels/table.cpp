/*
 * Gathers the kernels built in one VORN_SIMD_NS namespace into a constant table of function
 * pointers, so code holding a Kernels reaches that build's versions without naming the namespace.
 */
#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

// Designated initialisers must follow the order in which Kernels declares its fields, and a kernel
// whose signature differs from its field's type stops the build.
const Kernels TABLE = {
    .fold_lanes_bool = &fold_lanes_bool,
    .fold_lanes_i64 = &fold_lanes_i64,
    .fold_lanes_f64 = &fold_lanes_f64,
    .fold_lanes_cx = &fold_lanes_cx,
    .fold_range_bool = &fold_range_bool,
    .fold_range_i64 = &fold_range_i64,
    .fold_range_f64 = &fold_range_f64,
    .fold_range_cx = &fold_range_cx,
    .fold_runs_bool = &fold_runs_bool,
    .fold_runs_i64 = &fold_runs_i64,
    .fold_runs_f64 = &fold_runs_f64,
    .fold_runs_cx = &fold_runs_cx,
    .zip_f64 = &zip_f64,
    .zip_i64 = &zip_i64,
    .compare = &compare,
    .matmul_f64 = &matmul_f64,
    .matmul_i64 = &matmul_i64,
    .block_fold_f64 = &block_fold_f64,
    .block_fold_i64 = &block_fold_i64,
    .block_dyad_f64 = &block_dyad_f64,
    .block_monad_f64 = &block_monad_f64,
    .block_monad_i64 = &block_monad_i64,
    .block_dyad_i64 = &block_dyad_i64,
    .block_scan_f64 = &block_scan_f64,
    .block_scan_i64 = &block_scan_i64,
};

}  // namespace vorn::simd::VORN_SIMD_NS
