#include "model/TRecordMeasurement.h"

#include "json/Read.h"
#include "model/TRecordData.h"

namespace klio {

TRecordMeasurement::~TRecordMeasurement() = default;

TRecordData* TRecordMeasurement::addData(std::unique_ptr<TRecordData> value) {
  TRecordData* raw = value.get();
  FOwned.push_back(std::move(value));
  FDataList.push_back(raw);
  return raw;
}

void TRecordMeasurement::clearData() {
  FDataList.clear();
  FOwned.clear();
}

bool TRecordMeasurement::hasQuantity(const TRecordQuantity* quantity) const {
  for (const TRecordData* d : FDataList)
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
  for (const TRecordData* d : FDataList) {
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
