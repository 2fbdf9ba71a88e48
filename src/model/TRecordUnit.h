#pragma once

#include <memory>
#include <string>

#include "model/TRecordGeneric.h"

namespace klio {

// A unit of measure, identified by its two labels.
class TRecordUnit : public TRecordGeneric {
 public:
  TRecordUnit() = default;
  static std::unique_ptr<TRecordUnit> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordUnit>(value);
  }

  const std::string& uLabel() const { return FLabel; }
  void setULabel(std::string v) { FLabel = std::move(v); }
  const std::string& uLabelEx() const { return FLabelEx; }
  void setULabelEx(std::string v) { FLabelEx = std::move(v); }

  std::string asJSONString() const override;
  // "id", "label" and "label_ex" are all required; throws json::ReadError.
  bool readFromJSON(json::Value value) override;

 private:
  std::string FLabel;
  std::string FLabelEx;
};

}  // namespace klio
