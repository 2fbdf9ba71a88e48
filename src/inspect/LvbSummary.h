#pragma once

// What an LVB file holds, for people and scripts (`klio lvb`): the file is
// read part by part and every part that could be read is summarized, also
// when a later part is damaged.

#include <memory>
#include <optional>
#include <string>

#include "spectra/TLVB.h"

namespace klio {

class BinaryStream;

struct LvbInspection {
  std::unique_ptr<TLVB> lvb;
  // The first part that could not be read (none when the whole file was
  // read) and the reader's message.
  std::optional<LvbPart> failedPart;
  std::string error;
  // The calibration was read but is not valid (its text is neither JSON nor
  // deciphers to JSON); it then counts as not read, the other parts are.
  bool calibrationInvalid = false;

  bool complete() const { return !failedPart && !calibrationInvalid; }
  // True when the part was read (parts that the file's version does not
  // have count as read).
  bool partRead(LvbPart part) const;
};

// Reads the stream; damage ends in failedPart/error, never in an exception.
// The file name only goes into messages.
LvbInspection inspectLvb(BinaryStream& stream, const std::string& filename = {});
// Reads the file; fails with "Cannot open file " + path when it cannot be read.
LvbInspection inspectLvbFile(const std::string& path);

// Human-readable summary, lines ending with "\n". The gains section lists the
// first `gainRows` rows (time, gain, stabilized, tag reason).
std::string lvbSummaryText(const LvbInspection& inspection, int gainRows = 10);
// One JSON object (see the keys in LvbSummary.cpp); parts that were not read
// are null.
std::string lvbSummaryJson(const LvbInspection& inspection);
// "part 8 (spectra): " + message, or empty when complete.
std::string lvbFailureText(const LvbInspection& inspection);

}  // namespace klio
