// libyuv picks its code by what the CPU has, at run time; these make it
// act as on a CPU with less, for the tests that compare or bound its paths.
#pragma once

#include "libyuv/cpu_id.h"

namespace lrk::test {

// What an older CPU lacks: AVX2 and everything after it (SSSE3 stays).
constexpr int libyuv_avx2_and_later =
    libyuv::kCpuHasAVX2 | libyuv::kCpuHasAVX512BW | libyuv::kCpuHasAVX512VL |
    libyuv::kCpuHasAVX512VNNI | libyuv::kCpuHasAVX512VBMI | libyuv::kCpuHasAVX512VBMI2 |
    libyuv::kCpuHasAVX512VBITALG | libyuv::kCpuHasAVX512VPOPCNTDQ;
// Every SIMD flag: libyuv's plain C rows. (Bit 1 is libyuv's "flags read",
// kept so that it does not read them again.)
constexpr int libyuv_any_simd = ~1;

// While it lives, libyuv uses no code that needs the flags in `masked`.
class libyuv_cpu_without {
 public:
  explicit libyuv_cpu_without(int masked) { libyuv::MaskCpuFlags(~masked); }
  ~libyuv_cpu_without() { libyuv::MaskCpuFlags(-1); }
  libyuv_cpu_without(const libyuv_cpu_without&) = delete;
  libyuv_cpu_without& operator=(const libyuv_cpu_without&) = delete;
};

inline const char* libyuv_cpu_name(int masked) {
  return masked == libyuv_any_simd ? "libyuv without SIMD" : "libyuv without AVX2";
}

}  // namespace lrk::test
