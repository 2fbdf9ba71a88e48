#pragma once

// The windows' dialogs and message boxes as Qt shows them.

#include <QPointer>
#include <QWidget>

#include "window/WindowDialogs.h"

namespace klio {

class QtDialogs : public WindowDialogs {
 public:
  // parent: the window the dialogs belong to (may change with setParent).
  explicit QtDialogs(QWidget* parent = nullptr) : parent_(parent) {}
  void setParent(QWidget* parent) { parent_ = parent; }

  bool selectFolder(const std::string& title, std::string& folder) override;
  bool openFile(const std::string& title, const std::string& filter, std::string& file) override;
  bool openFiles(const std::string& title, const std::string& filter, std::string& folder,
                 std::vector<std::string>& files) override;
  bool saveFile(const std::string& title, const std::string& filter, std::string& file) override;
  void showError(const std::string& message) override;
  void showWarning(const std::string& message) override;
  bool confirm(const std::string& question) override;
  Answer askYesNoCancel(const std::string& question) override;
  bool askTwoTexts(const std::string& caption, const std::string& label1, const std::string& label2,
                   std::string& value1, std::string& value2) override;

  // "CSV files|*.csv" as a Qt filter "CSV files (*.csv)".
  static QString qtFilter(const std::string& filter);

 private:
  QPointer<QWidget> parent_;
};

}  // namespace klio
