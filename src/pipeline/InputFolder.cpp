#include "pipeline/InputFolder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/AsciiCase.h"
#include "platform/Error.h"
#include "platform/Paths.h"

namespace klio {

namespace {

bool hasJsonExtension(const std::string& name) { return lowerExtensionOf(name) == ".json"; }

}  // namespace

std::vector<std::string> listInputFiles(const std::string& folder) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder.empty() ? fs::path(".") : fs::path(folder), ec);
  if (ec) throw Error("The selected folder cannot be opened!");
  std::vector<std::pair<std::string, std::string>> found;  // name, path
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) throw Error("The selected folder cannot be opened!");
    // Every entry but a folder: a link that leads nowhere (or in a loop), a
    // FIFO or a device is listed too, so that the reader reports it as a
    // file it cannot open rather than it being left out without a word.
    std::error_code typeError;
    if (it->is_directory(typeError)) continue;
    std::string name = it->path().filename().string();
    if (!hasJsonExtension(name) || name == "suggestedSampleLocations.json") continue;
    found.emplace_back(name, it->path().string());
  }
  if (ec) throw Error("The selected folder cannot be opened!");
  std::sort(found.begin(), found.end(),
            [](const auto& x, const auto& y) { return lessInFolderOrder(x.first, y.first); });
  std::vector<std::string> files;
  files.reserve(found.size());
  for (auto& f : found) files.push_back(std::move(f.second));
  return files;
}

}  // namespace klio
