#pragma once

// The template editor window ("Template creator"): a check tree of sensors
// and quantities, the info memo, the "Synchronize on" list, "Match all serial
// numbers" and Save. The rules live in TemplateEditorModel; this window shows
// them and forwards the user's actions. Made for one use by the main window.

#include <QDialog>
#include <memory>
#include <string>

#include "platform/MainThreadRelay.h"
#include "window/TemplateEditorModel.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace klio {

class MainThreadDispatcher;
class WindowDialogs;

class Tform_template : public QDialog {
  Q_OBJECT
 public:
  // dialogs: not owned, must outlive the editor.
  // dispatcher: where the reading worker's events reach the main thread (not
  // owned).
  Tform_template(MainThreadDispatcher& dispatcher, WindowDialogs& dialogs, QWidget* parent = nullptr);
  ~Tform_template() override;

  // Modal: QDialog::Accepted after a successful save, Rejected otherwise.
  int openInCreateMode(const std::string& filename);
  int openInEditMode(const std::string& filename);
  // The same without showing the window modally (tests and screenshots):
  // the reading of the sample file starts, or the template is read.
  void prepareCreateMode(const std::string& filename);
  void prepareEditMode(const std::string& filename);

  const std::string& lastFileWritten() const { return model_.lastFileWritten(); }
  TemplateEditorModel& model() { return model_; }

 public slots:
  void save();
  // Esc and the Cancel button.
  void reject() override;

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void onProgress(float fraction);
  void onReadingEnded();
  void buildTree();
  void showInfo(QTreeWidgetItem* item);
  void onItemChanged(QTreeWidgetItem* item);
  // Ends the window by the close rules; false when it stays open.
  bool tryClose();

  WindowDialogs& dialogs_;
  TemplateEditorModel model_;
  bool updatingTree_ = false;
  bool closing_ = false;
  // Carries the reading worker's progress to this window.
  MainThreadRelay relay_;

  QWidget* panel_importFromFile_ = nullptr;
  QProgressBar* pb_parser_ = nullptr;
  QTreeWidget* tv_template_ = nullptr;
  QPlainTextEdit* memo_info_ = nullptr;
  QComboBox* cb_syncQuantity_ = nullptr;
  QCheckBox* cb_useRegEx_ = nullptr;
  QPushButton* btn_save_ = nullptr;
  QPushButton* btn_cancel_ = nullptr;
};

}  // namespace klio
