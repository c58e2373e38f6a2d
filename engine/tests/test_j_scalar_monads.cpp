// Scalar monads, exact numbers, complex arithmetic and number theory, run from J source.
#include <gtest/gtest.h>

#include "j_parse_helpers.hpp"

namespace vorn::frontend::j {
namespace {

using testing::run_j;

TEST(JScalarMonads, Probe) {
  for (const char* src : {"%: _4 4", "^. 0", "! 25x", "1x % 3x", "3 | _7r2", "2r3 +. 4r9", "1 % 1j1",
                          "x: 0.1", "x: 3.141592653589793", "- 1 2", "<. 1.5 2.5", "<. 1.5 1e300", "! 5x",
                          "% 0x", "-: 3x", "*: 1j1", "+. 12 _4", "12 +. 18", "_4 *. 6", "0.1 +. 0.25",
                          "2 ! 5.5", "3 ! 2.5", "! _1", "! 0.5", "2 x: 0.75", "_2 x: 3x 4x", "_1 x: 1r3",
                          "3 x: 1", "x: 'a'", "1 x: 0.5", "3j4 * 1j2", "| 3j4", "* 3j4", "<. 1.6j1.6", "^ 0j1e9",
                          "2x ^ _1", "4x ^ 0.5", "3x %: 27x", "2x ! 5x", "<. 7r2", "* _7r3", "%: 4r9", "^. 1x 1x",
                          "^. 1x 2x", "x: 1e20", "x: 1e_20", "-. 0 1", "-. 2", "+: 9223372036854775807",
                          "- _9223372036854775808", "r. 1", "j. 2", "o. 1x", ">: 1r2", "+/ 1r3 1r3 1r3",
                          "<. 2.9999999999999996", ">. 3.0000000000000004", "<. _1e_20", "* 1e_14"}) {
    std::printf("%-30s => %s\n", src, run_j(src).c_str());
  }
}

}  // namespace
}  // namespace vorn::frontend::j
