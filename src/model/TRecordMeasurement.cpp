#include "model/TRecordMeasurement.h"

#include <algorithm>
#include <cstring>

#include "json/Read.h"
#include "model/DataArena.h"
#include "model/TRecordData.h"

namespace klio {

TRecordMeasurement::~TRecordMeasurement() { freeList(); }

void TRecordMeasurement::freeList() {
  if (!FArena) delete[] FDataList;
  FDataList = nullptr;
  FCapacity = 0;
}

void TRecordMeasurement::reserveData(std::size_t capacity) {
  if (capacity <= FCapacity) return;
  // Growing by half again as many at the least; a list made at once (the
  // reader's) is exact.
  capacity = std::max<std::size_t>(capacity, FCapacity + FCapacity / 2);
  auto** fresh = FArena ? static_cast<TRecordData**>(FArena->allocate(capacity * sizeof(TRecordData*),
                                                                      alignof(TRecordData*)))
                        : new TRecordData*[capacity];
  if (FCount) std::memcpy(fresh, FDataList, FCount * sizeof(TRecordData*));
  freeList();
  FDataList = fresh;
  FCapacity = static_cast<std::uint32_t>(capacity);
}

void TRecordMeasurement::addData(TRecordData* value) {
  if (FCount == FCapacity) reserveData(FCount < 4 ? 4 : std::size_t{FCount} * 2);
  FDataList[FCount++] = value;
}

void TRecordMeasurement::addData(std::span<TRecordData* const> values) {
  reserveData(FCount + values.size());
  if (!values.empty()) std::memcpy(FDataList + FCount, values.data(), values.size() * sizeof(TRecordData*));
  FCount += static_cast<std::uint32_t>(values.size());
}

TRecordData* TRecordMeasurement::addData(std::unique_ptr<TRecordData> value) {
  TRecordData* raw = value.get();
  if (!FOwned) FOwned = std::make_unique<std::vector<std::unique_ptr<TRecordData>>>();
  FOwned->push_back(std::move(value));
  addData(raw);
  return raw;
}

void TRecordMeasurement::clearData() {
  FCount = 0;
  FOwned.reset();
}

bool TRecordMeasurement::hasQuantity(const TRecordQuantity* quantity) const {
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
