#include "model/TRecordDataArray.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "json/Read.h"
#include "model/DataArena.h"
#include "model/TRecordQuantity.h"
#include "platform/Error.h"
#include "platform/Format.h"

namespace klio {

TRecordDataArray::~TRecordDataArray() {
  if (!FArena) delete[] FValues;
}

void TRecordDataArray::setArrayLength(std::uint16_t length) {
  if (length > FCapacity) {
    if (FArena && FArrayLength == 0) {
      // A fresh array in the arena (the reader's case): zeroed memory, often
      // zero already without clearing.
      FValues = static_cast<float*>(FArena->allocateZeroed(sizeof(float) * length, alignof(float)));
      FCapacity = length;
      FArrayLength = length;
      return;
    }
    float* fresh = FArena ? static_cast<float*>(FArena->allocate(sizeof(float) * length, alignof(float)))
                          : new float[length];
    if (FArrayLength > 0) std::memcpy(fresh, FValues, sizeof(float) * FArrayLength);
    if (!FArena) delete[] FValues;
    FValues = fresh;
    FCapacity = length;
  }
  if (length > FArrayLength) std::fill(FValues + FArrayLength, FValues + length, 0.0f);
  FArrayLength = length;
}

float TRecordDataArray::getValue(std::uint16_t index) const {
  if (index >= FArrayLength) throw Error("Index out of bounds in TRecordDataArray.getValue.");
  return FValues[index];
}

void TRecordDataArray::setValue(std::uint16_t index, float value) {
  // Index 65535 would need a length of 65536, which the 16-bit length cannot
  // hold (it would wrap to 0 and the store would land outside the array).
  if (index >= kMaxLength) throw Error("Index out of bounds in TRecordDataArray.setValue.");
  if (index >= FArrayLength) setArrayLength(static_cast<std::uint16_t>(index + 1));
  FValues[index] = value;
}

void TRecordDataArray::appendValueJSON(std::string& out) const {
  out += '[';
  if (FQuantity->floatDecimals() >= 0) {
    // The common case, spectra with a format: the list writer's fast path.
    appendFixedList(out, std::span<const float>(FValues, FArrayLength), FQuantity->floatDecimals(), ",");
  } else {
    for (std::uint16_t i = 0; i < FArrayLength; ++i) {
      if (i) out += ',';
      FQuantity->appendFormattedValue(out, static_cast<double>(FValues[i]));
    }
  }
  out += ']';
}

void TRecordDataArray::readValueFromJSON(json::Value value) {
  json::Value v = value.find("v");
  if (!v.exists()) json::throwReadError(json::ReadStatus::Absent, "v");
  if (!v.isArray()) json::throwReadError(json::ReadStatus::WrongKind, "v");
  assignFromJSONArray(v);
}

void TRecordDataArray::assignFromJSONArray(json::Value array) {
  if (!array.isArray()) throw json::ReadError("Value is not an array");
  std::size_t n = array.size();
  if (n > kMaxLength) throw json::ReadError("Array of more than 65535 values");
  // Fill a fresh array; on a failing element the old content is replaced by
  // zeros up to the new length, as a partly read array is of no use anyway.
  FArrayLength = 0;
  setArrayLength(static_cast<std::uint16_t>(n));
  json::readFloatArray(array, FValues);
}

}  // namespace klio
