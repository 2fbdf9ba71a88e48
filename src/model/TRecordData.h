#pragma once

#include <memory>
#include <string>

#include "model/TRecordGeneric.h"

namespace klio {

class TRecordQuantity;
class TRecordSet;

// One measured number of one quantity.
//
// Values are normally placed in their project's DataArena
// (TLumvarProject::newData) and are then freed by the project, not by the
// measurement that lists them. Objects of this class own no heap memory.
class TRecordData : public TRecordGeneric {
 public:
  TRecordData() = default;
  TRecordData(TRecordQuantity* quantity, TRecordSet* set, double value = 0)
      : FValue(value), FQuantity(quantity), FSet(set) {}
  static std::unique_ptr<TRecordData> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordData>(value);
  }

  double value() const { return FValue; }
  void setValue(double v) { FValue = v; }
  TRecordQuantity* quantity() const { return FQuantity; }
  // Before the value joins a measurement: the measurement indexes its values
  // by quantity when they are added.
  void setQuantity(TRecordQuantity* q) { FQuantity = q; }
  TRecordSet* dSet() const { return FSet; }
  void setDSet(TRecordSet* s) { FSet = s; }
  virtual bool isArray() const { return false; }

  // The value text with the quantity's float format.
  std::string valueToJSON() const;
  virtual void appendValueJSON(std::string& out) const;
  // "v" when it converts to a double, otherwise "value" (default 0).
  virtual void readValueFromJSON(json::Value value);

  std::string asJSONString() const override;
  void appendJSON(std::string& out) const;
  // "id" (default -1), then readValueFromJSON; answers true.
  bool readFromJSON(json::Value value) override;

 protected:
  double FValue = 0;
  TRecordQuantity* FQuantity = nullptr;
  TRecordSet* FSet = nullptr;
};

}  // namespace klio
