# Per-level kernel builds: every source in simd/kernels/ is compiled once per x86-64 level,
# with that level's instruction sets, inside namespace vorn::simd::<level>. The run-time
# choice among the builds lives in simd/kernels.cpp.
file(GLOB VORN_KERNEL_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/kernels/*.cpp)

set(VORN_LEVEL_FLAGS_baseline -march=x86-64)
set(VORN_LEVEL_FLAGS_v2 -march=x86-64 -msse3 -mssse3 -msse4.1 -msse4.2 -mpopcnt)
set(VORN_LEVEL_FLAGS_v3 -march=x86-64 -msse3 -mssse3 -msse4.1 -mavx -mavx2 -mbmi -mbmi2 -mf16c -mfma -mlzcnt)
set(VORN_LEVEL_FLAGS_v4 -march=x86-64 -msse3 -mssse3 -msse4.1 -mavx -mavx2 -mf16c -mfma
    -mavx512f -mavx512bw -mavx512cd -mavx512dq -mavx512vl)

foreach(level baseline v2 v3 v4)
  add_library(vorn_simd_${level} OBJECT ${VORN_KERNEL_SOURCES})
  # -ffp-contract=off again after the level's flags: a fused multiply-add would change bits.
  # -Wno-psabi: the lane vectors live only inside inlined helpers, never across a call.
  # -fno-math-errno: errno is never read, and setting it keeps square roots out of the vectors.
  target_compile_options(vorn_simd_${level} PRIVATE ${VORN_LEVEL_FLAGS_${level}} -ffp-contract=off -fno-fast-math
                         -fno-math-errno -Wno-psabi)
  target_compile_definitions(vorn_simd_${level} PRIVATE VORN_SIMD_NS=${level})
  target_include_directories(vorn_simd_${level} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_sources(vorn_engine PRIVATE $<TARGET_OBJECTS:vorn_simd_${level}>)

  # An inline function or template instance shared by two builds would be kept once, compiled
  # for one level, and called from all of them; refuse any symbol outside the build's namespace.
  if(CMAKE_NM)
    add_custom_command(TARGET vorn_engine POST_BUILD
      COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DLEVEL=${level} "-DOBJECTS=$<TARGET_OBJECTS:vorn_simd_${level}>"
              -P ${CMAKE_CURRENT_LIST_DIR}/check_kernel_symbols.cmake
      VERBATIM)
  endif()
endforeach()
