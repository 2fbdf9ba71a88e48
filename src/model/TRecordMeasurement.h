#pragma once

#include <memory>
#include <string>
#include <vector>

#include "model/TRecordData.h"
#include "model/TRecordGeneric.h"
#include "platform/DateTime.h"

namespace klio {

class TRecordQuantity;

// One timestamped line of the input with the values it holds.
//
// The data list keeps the values in the order added. Values made by the
// project (TLumvarProject::newData / newDataArray) are owned by the project's
// arena and added with addData(TRecordData*); values added as unique_ptr are
// owned by the measurement itself. Either way a value lives at least as long
// as the measurement (until the project is cleared).
class TRecordMeasurement : public TRecordGeneric {
 public:
  TRecordMeasurement() { FId = 0; }  // identifier 0 until read
  ~TRecordMeasurement() override;
  static std::unique_ptr<TRecordMeasurement> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordMeasurement>(value);
  }

  TDateTime timeStamp() const { return FTimestamp; }
  void setTimeStamp(TDateTime t) { FTimestamp = t; }

  const std::vector<TRecordData*>& data() const { return FDataList; }
  // Adds a value owned elsewhere (the project's arena).
  void addData(TRecordData* value) { FDataList.push_back(value); }
  // Adds a value the measurement owns.
  TRecordData* addData(std::unique_ptr<TRecordData> value);
  // Empties the data list (frees the values the measurement owns).
  void clearData();

  // True when one of the values refers to this very quantity object.
  bool hasQuantity(const TRecordQuantity* quantity) const;

  std::string asJSONString() const override;
  void appendJSON(std::string& out) const;
  // "id" (default -1), "vT" (64-bit integer ms, default 0) to the timestamp;
  // empties the data list. Throws json::ReadError on a wrong kind.
  bool readFromJSON(json::Value value) override;

 private:
  TDateTime FTimestamp = 0;
  std::vector<TRecordData*> FDataList;
  std::vector<std::unique_ptr<TRecordData>> FOwned;
};

}  // namespace klio
