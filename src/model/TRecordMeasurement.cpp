/*
 * Holds a measurement's list of value pointers, grown in the arena when there is one and in a heap
 * vector otherwise. Beside it is a 32-bit mask of the values' quantities, which hasQuantity
 * consults before scanning. addData fills list and mask and clearData empties both. readFromJSON
 * sets the id and timestamp and then clears the list, so values are added after reading.
 */
#include "model/TRecordMeasurement.h"

#include <algorithm>
#include <cstring>

#include "json/Read.h"
#include "model/DataArena.h"
#include "model/TRecordData.h"

namespace klio {

TRecordMeasurement::~TRecordMeasurement() = default;

void TRecordMeasurement::operator delete(TRecordMeasurement* measurement, std::destroying_delete_t) {
  // Read before the destructor runs, since the object's members are gone afterwards.
  const bool inArena = measurement->inArena_;
  measurement->~TRecordMeasurement();
  if (!inArena) ::operator delete(measurement);
}

TRecordMeasurement::HeapPart& TRecordMeasurement::heap() {
  if (!heap_) heap_ = std::make_unique<HeapPart>();
  return *heap_;
}

void TRecordMeasurement::reserveData(std::size_t capacity) {
  if (capacity <= capacity_) return;
  // Growing by half again as many at the least; a list made at once (the
  // reader's) is exact.
  capacity = std::max<std::size_t>(capacity, capacity_ + capacity_ / 2);
  if (!arena_) {
    std::vector<TRecordData*>& list = heap().list;
    list.resize(capacity);
    // resize may move the vector's storage, so the pointer is taken again.
    FDataList = list.data();
  } else {
    auto** fresh = static_cast<TRecordData**>(arena_->allocate(capacity * sizeof(TRecordData*), alignof(TRecordData*)));
    // The old arena block is left to the arena; only the count_ filled entries are copied.
    if (count_) std::memcpy(fresh, FDataList, count_ * sizeof(TRecordData*));
    FDataList = fresh;
  }
  capacity_ = static_cast<std::uint32_t>(capacity);
}

void TRecordMeasurement::addData(TRecordData* value) {
  // Capacity grows 0, 4, 8, 16, doubling from 4.
  if (count_ == capacity_) reserveData(count_ < 4 ? 4 : std::size_t{count_} * 2);
  FDataList[count_++] = value;
  quantityMask_ |= quantityBit(value->quantity());
}

void TRecordMeasurement::addData(std::span<TRecordData* const> values) {
  reserveData(count_ + values.size());
  if (!values.empty()) std::memcpy(FDataList + count_, values.data(), values.size() * sizeof(TRecordData*));
  count_ += static_cast<std::uint32_t>(values.size());
  for (const TRecordData* d : values) quantityMask_ |= quantityBit(d->quantity());
}

TRecordData* TRecordMeasurement::addData(std::unique_ptr<TRecordData> value) {
  TRecordData* raw = value.get();
  // The ownership list lives in the heap part even for a measurement with an arena.
  heap().owned.push_back(std::move(value));
  addData(raw);
  return raw;
}

void TRecordMeasurement::clearData() {
  count_ = 0;
  quantityMask_ = 0;
  // The list's memory and capacity are kept for reuse. Clearing the mask makes hasQuantity answer
  // false at once.
  if (heap_) heap_->owned.clear();
}

bool TRecordMeasurement::findQuantity(const TRecordQuantity* quantity) const {
  for (const TRecordData* d : data())
    if (d->quantity() == quantity) return true;
  return false;
}

void TRecordMeasurement::appendJSON(std::string& out) const {
  out += '{';
  appendIdMember(out);
  out += "\"vT\":";
  out += std::to_string(dateTimeToMs(FTimestamp));
  out += ",\"data\":[";
  bool first = true;
  for (const TRecordData* d : data()) {
    if (!first) out += ',';
    first = false;
    d->appendJSON(out);
  }
  out += "]}";
}

std::string TRecordMeasurement::asJSONString() const {
  std::string out;
  appendJSON(out);
  return out;
}

bool TRecordMeasurement::readFromJSON(json::Value value) {
  FId = -1;
  json::readOptional(value, "id", FId);
  std::int64_t vT = 0;
  json::readOptional(value, "vT", vT);
  FTimestamp = msToDateTime(vT);
  clearData();
  return true;
}

}  // namespace klio
