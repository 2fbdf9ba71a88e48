#include "templates/TemplateLoader.h"

#include "platform/Error.h"

namespace klio {

std::string resolveTemplateFile(const std::string&) { return {}; }
bool isValidTemplate(const TImportTemplate& t) {
  return !t.synchronizer().empty() && !t.sensors().empty() && !t.quantities().empty();
}
std::unique_ptr<TImportTemplate> loadTemplate(const std::string& nameOrPath) {
  throw Error("Template " + nameOrPath + " not found.");
}

}  // namespace klio
