#include "templates/TRecordTemplateQuantity.h"

#include "json/Read.h"
#include "json/Writer.h"
#include "model/TRecordUnit.h"

namespace klio {

bool TRecordTemplateQuantity::readFromJSON(json::Value value) {
  TRecordQuantity::readFromJSON(value);
  FDisplayData = true;
  json::Value display = value.find("displayData");
  if (display.exists() && !display.isNull()) json::readOptional(value, "displayData", FDisplayData);
  return true;
}

std::string TRecordTemplateQuantity::getAsTemplateJSONString() const {
  std::string out = asJSONString();
  out.pop_back();  // the closing brace
  // The labels are escaped like every record text, so that a label with a
  // quote or a backslash keeps the line valid JSON.
  const TRecordUnit* unit = qUnit();
  out += ",\"measureUnit\":\"";
  json::appendRecordEscaped(out, unit ? unit->uLabel() : std::string("Unknown"));
  out += "\",\"measureUnitEx\":\"";
  json::appendRecordEscaped(out, unit ? unit->uLabelEx() : std::string("Unknown"));
  out += "\",\"displayData\":";
  out += FDisplayData ? "true" : "false";
  out += '}';
  return out;
}

}  // namespace klio
