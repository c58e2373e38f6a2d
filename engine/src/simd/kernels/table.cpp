#include "simd/kernels/build.hpp"

namespace vorn::simd::VORN_SIMD_NS {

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
    .scan_bool = &scan_bool,
    .scan_i64 = &scan_i64,
    .scan_f64 = &scan_f64,
    .rescan_bool = &rescan_bool,
    .rescan_i64 = &rescan_i64,
    .scan_cx = &scan_cx,
    .zip_f64 = &zip_f64,
    .zip_i64 = &zip_i64,
    .compare = &compare,
    .matmul_f64 = &matmul_f64,
    .matmul_i64 = &matmul_i64,
    .window_fold_range_bool_i64 = &window_fold_range_bool_i64,
    .window_fold_range_bool_f64 = &window_fold_range_bool_f64,
    .window_fold_range_i64 = &window_fold_range_i64,
    .window_fold_range_i64_f64 = &window_fold_range_i64_f64,
    .window_fold_range_f64 = &window_fold_range_f64,
    .window_fold_range_cx = &window_fold_range_cx,
};

}  // namespace vorn::simd::VORN_SIMD_NS
