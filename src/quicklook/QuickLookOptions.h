#pragma once

// The thresholds of the quick look's flags, each with its default. The
// command line sets them from its options (docs/quicklook.md lists both).

namespace klio {

struct QuickLookOptions {
  // "gap": two consecutive spectra further apart than gapFactor times the
  // median spectrum interval and at least gapMinSeconds.
  double gapFactor = 3.0;
  double gapMinSeconds = 2.0;
  // "dead-time": live time / real time below this.
  double minLiveFraction = 0.80;
  // "gain": a step between the gains of consecutive groups above this
  // fraction (0.02 = 2 %); rows tagged with the failed-stabilization reason
  // are flagged whatever the step.
  double maxGainStep = 0.02;
  // "count-rate": the total count rate outside median ± countRateDeviations
  // robust standard deviations (1.4826 × the median absolute deviation) for
  // at least countRateMinRows consecutive spectra.
  double countRateDeviations = 6.0;
  int countRateMinRows = 3;
  // "gps": fewer satellites than this, a dilution of precision above maxDop,
  // or a jump between consecutive positions implying more than
  // maxGroundSpeed metres per second. Rows without a position are flagged too.
  double minSatellites = 4.0;
  double maxDop = 5.0;
  double maxGroundSpeed = 100.0;
  // "depth": the probe's direction counts as reversed once the depth has
  // gone back this many metres from its last turning point.
  double depthReversalMetres = 1.0;
};

}  // namespace klio
