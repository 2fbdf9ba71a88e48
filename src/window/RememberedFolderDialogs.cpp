/*
 * Wraps another WindowDialogs. It gives each file or folder dialog a start location and records
 * the folder of whatever the user picks in lastFolder_, which startFolder prefers on later calls.
 */
#include "window/RememberedFolderDialogs.h"

#include <cstdlib>
#include <filesystem>

namespace klio {

std::string RememberedFolderDialogs::startFolder() const {
  if (!lastFolder_.empty()) return lastFolder_;
  const char* home = std::getenv("HOME");
  // An unset or empty HOME falls back to the filesystem root.
  if (home != nullptr && *home != '\0') return home;
  return "/";
}

void RememberedFolderDialogs::rememberFolderOf(const std::string& file) {
  // A bare file name has an empty parent path, so it leaves the remembered folder unchanged.
  const std::string folder = std::filesystem::path(file).parent_path().string();
  if (!folder.empty()) lastFolder_ = folder;
}

bool RememberedFolderDialogs::selectFolder(const std::string& title, std::string& folder) {
  if (folder.empty()) folder = startFolder();
  if (!dialogs_.selectFolder(title, folder)) return false;
  // Only a confirmed choice is remembered; a cancelled dialog keeps the earlier folder.
  lastFolder_ = folder;
  return true;
}

bool RememberedFolderDialogs::openFile(const std::string& title, const std::string& filter, std::string& file) {
  if (file.empty()) file = startFolder();
  if (!dialogs_.openFile(title, filter, file)) return false;
  rememberFolderOf(file);
  return true;
}

bool RememberedFolderDialogs::openFiles(const std::string& title, const std::string& filter, std::string& folder,
                                        std::vector<std::string>& files) {
  if (folder.empty()) folder = startFolder();
  if (!dialogs_.openFiles(title, filter, folder, files)) return false;
  // Only the first file's folder is recorded; a confirmed but empty selection changes nothing.
  if (!files.empty()) rememberFolderOf(files.front());
  return true;
}

bool RememberedFolderDialogs::saveFile(const std::string& title, const std::string& filter, std::string& file) {
  if (file.empty()) file = startFolder();
  if (!dialogs_.saveFile(title, filter, file)) return false;
  rememberFolderOf(file);
  return true;
}

}  // namespace klio
