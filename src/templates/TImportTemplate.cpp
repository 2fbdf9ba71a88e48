#include "templates/TImportTemplate.h"

#include "platform/Error.h"
#include "templates/IdentifierPattern.h"

namespace klio {

TImportTemplate::TImportTemplate() : FPatterns(std::make_unique<IdentifierPatternCache>()) {}
TImportTemplate::~TImportTemplate() = default;

std::string TImportTemplate::getTemplateStore() { return "/Lumvar/"; }
std::string TImportTemplate::defaultFilename() const { return getTemplateStore() + FName + ".parser"; }
bool TImportTemplate::readFromFile(const std::string&) { return false; }
void TImportTemplate::writeToFile(const std::string&, bool) const {}
std::string TImportTemplate::toFileText(bool) const { return {}; }
bool TImportTemplate::sensorFromString(std::string_view) { return false; }
std::string TImportTemplate::sensorToString(const TRecordSensor&) const { return {}; }
bool TImportTemplate::hasSensor(const TRecordSensor&) const { return false; }
bool TImportTemplate::hasQuantity(const TRecordQuantity&) const { return false; }
bool TImportTemplate::identifierMatches(std::string_view identifier, const std::string& stored) const {
  if (!FUseRegEx) return identifier == stored;
  return FPatterns->matches(identifier, stored);
}

}  // namespace klio
