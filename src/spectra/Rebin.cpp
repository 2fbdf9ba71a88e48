/*
 * Spreads a spectrum's counts onto a different channel count, with each source channel taken as
 * the interval [k, k+1). The span overload fills the target in place, and the vector overload
 * allocates a zeroed output and delegates to it.
 */
#include "spectra/Rebin.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace klio {

void rebinSpectrum(std::span<const float> source, std::span<float> target) {
  const std::int64_t n = static_cast<std::int64_t>(source.size());
  const std::int64_t m = static_cast<std::int64_t>(target.size());
  if (n == 0) {
    std::fill(target.begin(), target.end(), 0.0f);
    return;
  }
  for (std::int64_t i = 0; i < m; ++i) {
    // Interval [lo, hi) of the source covered by output channel i.
    const float lo = static_cast<float>(static_cast<double>(i * n) / static_cast<double>(m));
    const float hi = static_cast<float>(static_cast<double>((i + 1) * n) / static_cast<double>(m));
    const std::int64_t kl = std::min<std::int64_t>(static_cast<std::int64_t>(std::floor(lo)), n - 1);
    // For the last output channel hi equals n, so kh can be n; khc clamps the read, and fh is then
    // 0, so the clamped value adds nothing.
    const std::int64_t kh = static_cast<std::int64_t>(std::floor(hi));
    const float fl = lo - static_cast<float>(kl);
    const float fh = hi - static_cast<float>(kh);
    const std::int64_t khc = std::min(kh, n - 1);
    const double sl = source[static_cast<std::size_t>(kl)];
    const double sh = source[static_cast<std::size_t>(khc)];
    float t;
    // Both reads hit one channel, so t = (fh - fl)·s; for n=1, m=2, i=0 that is 0.5·s0.
    if (kl == kh) {
      // The interval lies inside one source channel.
      t = static_cast<float>((1.0 - fl) * sl - (1.0 - fh) * sh);
    } else {
      // For n=2, m=4, i=1: lo=0.5, hi=1, kl=0, kh=1, so t = 0.5·s0.
      t = static_cast<float>((1.0 - fl) * sl + fh * sh);
    }
    // Whole source channels in between.
    const std::int64_t jEnd = std::min(kh, n);
    // For n=4, m=2, i=0: kl=0, kh=2, so this adds s1 to s0.
    for (std::int64_t j = kl + 1; j < jEnd; ++j) t = t + source[static_cast<std::size_t>(j)];
    target[static_cast<std::size_t>(i)] = t;
  }
}

std::vector<float> rebinSpectrum(std::span<const float> source, std::size_t targetLength) {
  std::vector<float> out(targetLength, 0.0f);
  rebinSpectrum(source, std::span<float>(out));
  return out;
}

}  // namespace klio
