#pragma once

// WindowDialogs that start every folder picker, open and save dialog in a
// sensible folder: the one the caller names, else the last folder used (the
// input folder once one is chosen), else the user's home folder; never the
// program's working directory, which means nothing to the user of a desktop
// program. Every folder or file chosen makes its folder the last one used.
// Everything else is passed on to the dialogs it wraps.

#include <string>
#include <vector>

#include "window/WindowDialogs.h"

namespace klio {

class RememberedFolderDialogs : public WindowDialogs {
 public:
  // dialogs: not owned; they ask the user.
  explicit RememberedFolderDialogs(WindowDialogs& dialogs) : dialogs_(dialogs) {}

  const std::string& lastFolder() const { return lastFolder_; }
  // The input folder chosen (or the stored one at start): later dialogs start there.
  void setLastFolder(const std::string& folder) { lastFolder_ = folder; }
  // Where a dialog starts that the caller gives no folder.
  std::string startFolder() const;

  bool selectFolder(const std::string& title, std::string& folder) override;
  bool openFile(const std::string& title, const std::string& filter, std::string& file) override;
  bool openFiles(const std::string& title, const std::string& filter, std::string& folder,
                 std::vector<std::string>& files) override;
  bool saveFile(const std::string& title, const std::string& filter, std::string& file) override;

  void showError(const std::string& message) override { dialogs_.showError(message); }
  void showWarning(const std::string& message) override { dialogs_.showWarning(message); }
  bool confirm(const std::string& question) override { return dialogs_.confirm(question); }
  Answer askYesNoCancel(const std::string& question) override { return dialogs_.askYesNoCancel(question); }
  bool askTwoTexts(const std::string& caption, const std::string& label1, const std::string& label2,
                   std::string& value1, std::string& value2) override {
    return dialogs_.askTwoTexts(caption, label1, label2, value1, value2);
  }

 private:
  void rememberFolderOf(const std::string& file);

  WindowDialogs& dialogs_;
  std::string lastFolder_;
};

}  // namespace klio
