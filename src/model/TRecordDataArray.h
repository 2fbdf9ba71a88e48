#pragma once

#include <cstdint>
#include <memory>

#include "model/TRecordData.h"

namespace klio {

class DataArena;

// An array of 4-byte float values of one quantity (as a rule a spectrum); at
// most 65535 values.
//
// With an arena (the project's) the channels live in it and growing copies
// them to a new arena block; without one they live on the heap. An array in
// an arena must stay there (its destructor is never run), which is why the
// arena variant never touches the heap.
class TRecordDataArray : public TRecordData {
 public:
  static constexpr std::uint32_t kMaxLength = 65535;

  TRecordDataArray() = default;
  explicit TRecordDataArray(DataArena* arena) : FArena(arena) {}
  TRecordDataArray(DataArena* arena, TRecordQuantity* quantity, TRecordSet* set)
      : TRecordData(quantity, set), FArena(arena) {}
  ~TRecordDataArray() override;
  TRecordDataArray(const TRecordDataArray&) = delete;
  TRecordDataArray& operator=(const TRecordDataArray&) = delete;
  static std::unique_ptr<TRecordDataArray> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordDataArray>(value);
  }

  bool isArray() const override { return true; }

  std::uint16_t arrayLength() const { return FArrayLength; }
  // Resizes: new entries 0, entries beyond the new length dropped.
  void setArrayLength(std::uint16_t length);

  // Throws "Index out of bounds in TRecordDataArray.getValue." when index is
  // not below arrayLength.
  float getValue(std::uint16_t index) const;
  // Grows the array to index + 1 first when needed. Index 65535 (beyond the
  // longest array) throws "Index out of bounds in TRecordDataArray.setValue.".
  void setValue(std::uint16_t index, float value);
  // The values, arrayLength() of them.
  const float* values() const { return FValues; }
  float* values() { return FValues; }

  void appendValueJSON(std::string& out) const override;
  // "v" is required and must be an array of numbers (each read as a double
  // narrowed to float). More than 65535 elements is an error; nothing is
  // truncated. Throws json::ReadError / klio::Error.
  void readValueFromJSON(json::Value value) override;
  // Fills the array from a JSON array value directly (the reader's path).
  void assignFromJSONArray(json::Value array);

 private:
  float* FValues = nullptr;
  std::uint16_t FArrayLength = 0;
  std::uint16_t FCapacity = 0;
  DataArena* FArena = nullptr;  // not owned
};

}  // namespace klio
