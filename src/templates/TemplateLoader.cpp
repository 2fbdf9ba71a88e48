#include "templates/TemplateLoader.h"

#include <filesystem>
#include <system_error>

#include "platform/Error.h"
#include "templates/TemplateStore.h"

namespace klio {

namespace {
// Only a regular file can be a template file (see TImportTemplate).
bool isFile(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::is_regular_file(st);
}

bool existsAsOther(const std::string& path) {
  std::error_code ec;
  auto st = std::filesystem::status(path, ec);
  return !ec && std::filesystem::exists(st) && !std::filesystem::is_regular_file(st);
}
}  // namespace

std::string resolveTemplateFile(const std::string& nameOrPath) {
  if (nameOrPath.empty()) return {};
  if (isFile(nameOrPath)) return nameOrPath;
  std::string stored = TemplateStore().fileOf(nameOrPath);
  return isFile(stored) ? stored : std::string();
}

bool isValidTemplate(const TImportTemplate& tmpl) {
  return !tmpl.synchronizer().empty() && !tmpl.sensors().empty() && !tmpl.quantities().empty();
}

std::unique_ptr<TImportTemplate> loadTemplate(const std::string& nameOrPath) {
  const std::string file = resolveTemplateFile(nameOrPath);
  if (file.empty() && existsAsOther(nameOrPath)) throw Error("Template " + nameOrPath + " is not a regular file.");
  if (file.empty()) throw Error("Template " + nameOrPath + " not found.");
  auto tmpl = std::make_unique<TImportTemplate>();
  // Like the parse run, the template is judged by its content, not by the
  // answer of readFromFile (a later bad sensor line leaves the good ones).
  tmpl->readFromFile(file);
  if (!isValidTemplate(*tmpl))
    throw Error("Invalid template " + nameOrPath + ": it needs a synchronizer, a sensor and a quantity.");
  return tmpl;
}

}  // namespace klio
