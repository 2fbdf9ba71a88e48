#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "model/TRecordData.h"
#include "model/TRecordGeneric.h"
#include "platform/DateTime.h"

namespace klio {

class DataArena;
class TRecordQuantity;

// One timestamped line of the input with the values it holds.
//
// The data list keeps the values in the order added. Values made by the
// project (TLumvarProject::newData / newDataArray) are owned by the project's
// arena and added with addData(TRecordData*); values added as unique_ptr are
// owned by the measurement itself. Either way a value lives at least as long
// as the measurement (until the project is cleared).
//
// A measurement made by a project (TLumvarProject::newMeasurement) lives in
// the project's arena with its data list, so that a campaign's hundreds of
// thousands of measurements cost no heap block and no page of their own; it
// must then not outlive the project's values. Deleting it runs its destructor
// and leaves the memory to the arena. Any other measurement, and its list, is
// on the heap.
class TRecordMeasurement final : public TRecordGeneric {
 public:
  TRecordMeasurement() { FId = 0; }  // identifier 0 until read
  explicit TRecordMeasurement(DataArena* arena) : arena_(arena) { FId = 0; }
  ~TRecordMeasurement() override;
  static std::unique_ptr<TRecordMeasurement> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordMeasurement>(value);
  }

  TDateTime timeStamp() const { return FTimestamp; }
  void setTimeStamp(TDateTime t) { FTimestamp = t; }

  std::span<TRecordData* const> data() const { return {FDataList, count_}; }
  // Adds a value owned elsewhere (the project's arena).
  void addData(TRecordData* value);
  // Adds values owned elsewhere, in order.
  void addData(std::span<TRecordData* const> values);
  // Adds a value the measurement owns.
  TRecordData* addData(std::unique_ptr<TRecordData> value);
  // Empties the data list (frees the values the measurement owns).
  void clearData();

  // True when one of the values refers to this very quantity object.
  bool hasQuantity(const TRecordQuantity* quantity) const {
    // Most measurements of a campaign lack most quantities: the mask answers
    // those without touching the values.
    if ((quantityMask_ & quantityBit(quantity)) == 0) return false;
    return findQuantity(quantity);
  }

  std::string asJSONString() const override;
  void appendJSON(std::string& out) const;
  // "id" (default -1), "vT" (64-bit integer ms, default 0) to the timestamp;
  // empties the data list. Throws json::ReadError on a wrong kind.
  bool readFromJSON(json::Value value) override;

  // A measurement in a project's arena is destroyed in place; any other is
  // also freed.
  static void operator delete(TRecordMeasurement* measurement, std::destroying_delete_t);
  // Frees the memory of a measurement whose constructor threw.
  static void operator delete(void* memory) { ::operator delete(memory); }

 private:
  friend class TLumvarProject;  // places measurements in its arena

  void reserveData(std::size_t capacity);
  bool findQuantity(const TRecordQuantity* quantity) const;

  // One of 32 bits chosen by the quantity object's address. The mask holds
  // the bits of every value's quantity: a clear bit means no value refers to
  // that quantity (a value's quantity is fixed when the value is made).
  static std::uint32_t quantityBit(const TRecordQuantity* quantity) {
    const auto address = reinterpret_cast<std::uintptr_t>(quantity);
    return std::uint32_t{1} << ((address * 0x9E3779B97F4A7C15ULL) >> 59);
  }

  // Without an arena: the list, and the values the measurement owns.
  struct HeapPart {
    std::vector<TRecordData*> list;
    std::vector<std::unique_ptr<TRecordData>> owned;
  };
  HeapPart& heap();

  // The count first: it fits beside the identifier of the base.
  std::uint32_t count_ = 0;
  std::uint32_t capacity_ = 0;
  std::uint32_t quantityMask_ = 0;  // fills the gap before the time stamp
  TDateTime FTimestamp = 0;
  TRecordData** FDataList = nullptr;  // in the arena, or heap_->list
  DataArena* arena_ = nullptr;        // not owned
  std::unique_ptr<HeapPart> heap_;
  bool inArena_ = false;  // placed by TLumvarProject::newMeasurement
};

}  // namespace klio
