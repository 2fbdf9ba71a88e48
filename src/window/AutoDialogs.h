#pragma once

// Dialogs that answer every question without a person, for the developer
// tools that drive the window unattended (screenshots, the stall benchmark):
// the folder picker gives `folder`, the save dialog `output`, confirmations
// Yes, Yes/No/Cancel No; messages go to standard error.

#include <cstdio>
#include <string>
#include <vector>

#include "window/WindowDialogs.h"

namespace klio {

class AutoDialogs : public WindowDialogs {
 public:
  std::string folder;
  std::string output;

  bool selectFolder(const std::string&, std::string& f) override {
    f = folder;
    return true;
  }
  bool openFile(const std::string&, const std::string&, std::string&) override { return false; }
  bool openFiles(const std::string&, const std::string&, std::string&, std::vector<std::string>&) override {
    return false;
  }
  bool saveFile(const std::string&, const std::string&, std::string& f) override {
    f = output;
    return true;
  }
  void showError(const std::string& m) override { std::fprintf(stderr, "error: %s\n", m.c_str()); }
  void showWarning(const std::string& m) override { std::fprintf(stderr, "warning: %s\n", m.c_str()); }
  bool confirm(const std::string&) override { return true; }
  Answer askYesNoCancel(const std::string&) override { return Answer::No; }
  bool askTwoTexts(const std::string&, const std::string&, const std::string&, std::string&, std::string&) override {
    return false;
  }
};

}  // namespace klio
