#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "model/TRecordData.h"

namespace klio {

class DataArena;

// An array of 4-byte float values of one quantity (as a rule a spectrum); at
// most 65535 values.
//
// The values are stored packed, in the narrowest form that gives back every
// value as exactly the same float: one byte each when all are whole numbers
// from 0 to 255, two bytes up to 65535, four-byte floats otherwise (a
// fraction, a negative value, -0, NaN, a value above 65535). Spectrum counts
// are small whole numbers, so a spectrum takes a quarter of the memory of its
// floats. Storing a value the form cannot hold widens the array.
//
// With an arena (the project's) the values live in it and growing or widening
// copies them to a new arena block; without one they live on the heap. An
// array in an arena must stay there (its destructor is never run), which is
// why the arena variant never touches the heap.
class TRecordDataArray : public TRecordData {
 public:
  static constexpr std::uint32_t kMaxLength = 65535;

  // How the values are stored; ordered from narrow to wide.
  enum class ValueForm : std::uint8_t { kByte, kWord, kSingle };

  TRecordDataArray();
  explicit TRecordDataArray(DataArena* arena);
  TRecordDataArray(DataArena* arena, TRecordQuantity* quantity, TRecordSet* set);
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

  // Replaces length and values, stored in the narrowest form.
  void assignValues(std::span<const float> values);
  // As above with the form known to the caller: `form` must hold every value
  // (narrowestForm(values) or a wider form).
  void assignValues(std::span<const float> values, ValueForm form);
  // The values as floats into `out` (arrayLength() of them).
  void copyValues(float* out) const;
  // The values as floats: the stored ones when they are floats, otherwise
  // converted into `scratch`.
  std::span<const float> floatValues(std::vector<float>& scratch) const;
  // Calls f with the stored values as a std::span of std::uint8_t,
  // std::uint16_t or float, as the form is.
  template <class F>
  decltype(auto) visitValues(F&& f) const {
    switch (form_) {
      case ValueForm::kByte:
        return f(std::span<const std::uint8_t>(static_cast<const std::uint8_t*>(FValues), FArrayLength));
      case ValueForm::kWord:
        return f(std::span<const std::uint16_t>(static_cast<const std::uint16_t*>(FValues), FArrayLength));
      case ValueForm::kSingle:
        break;
    }
    return f(std::span<const float>(static_cast<const float*>(FValues), FArrayLength));
  }
  ValueForm form() const { return form_; }

  // The narrowest form holding every value exactly (kSingle when packing is
  // off).
  static ValueForm narrowestForm(std::span<const float> values);
  // The narrowest form holding this one value exactly.
  static ValueForm formOf(float value);
  // Packing on (the default) or off (every array stores floats): a switch
  // for tests that compare the outputs of both. Arrays made before keep
  // their form.
  static void setPackingEnabled(bool on);
  static bool packingEnabled();

  void appendValueJSON(std::string& out) const override;
  // "v" is required and must be an array of numbers (each read as a double
  // narrowed to float). More than 65535 elements is an error; nothing is
  // truncated. Throws json::ReadError / klio::Error.
  void readValueFromJSON(json::Value value) override;
  // Fills the array from a JSON array value directly (the reader's path).
  void assignFromJSONArray(json::Value array);

 private:
  // Room for `capacity` values of `form`, keeping the first `keep` values
  // (converted when the form changes); entries from `keep` to `capacity` are
  // zero.
  void reallocate(std::uint16_t capacity, ValueForm form, std::uint16_t keep);
  void release();

  void* FValues = nullptr;  // in the arena, or heap_
  std::unique_ptr<std::byte[]> heap_;
  std::uint16_t FArrayLength = 0;
  std::uint16_t capacity_ = 0;
  ValueForm form_;
  DataArena* arena_ = nullptr;  // not owned
};

}  // namespace klio
