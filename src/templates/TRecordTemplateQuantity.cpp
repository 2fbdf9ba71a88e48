#include "templates/TRecordTemplateQuantity.h"

namespace klio {

bool TRecordTemplateQuantity::readFromJSON(json::Value value) { return TRecordQuantity::readFromJSON(value); }
std::string TRecordTemplateQuantity::getAsTemplateJSONString() const { return {}; }

}  // namespace klio
