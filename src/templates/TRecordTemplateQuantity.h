#pragma once

#include <memory>
#include <string>

#include "model/TRecordQuantity.h"

namespace klio {

// A quantity entry of a template: a quantity of one of the template's sensors
// and whether it is imported (the check mark of the template editor).
class TRecordTemplateQuantity : public TRecordQuantity {
 public:
  TRecordTemplateQuantity() = default;

  bool displayData() const { return FDisplayData; }
  void setDisplayData(bool v) { FDisplayData = v; }

  // Reads the quantity members, then "displayData" (true when the member is
  // absent or null). Throws json::ReadError on a member of the wrong kind.
  bool readFromJSON(json::Value value) override;

  // The quantity's JSON text with "measureUnit", "measureUnitEx" and
  // "displayData" appended. Requires a unit (qUnit() not null); the labels are
  // escaped like every other record text.
  std::string getAsTemplateJSONString() const;

 private:
  bool FDisplayData = true;
};

}  // namespace klio
