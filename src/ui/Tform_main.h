#pragma once

// The main window: the Input, Options, Templates, Progress and About pages
// in a stack without tabs, switched by the button row (Parse, Back, About,
// Close). It owns the parser driver, the parse run, the settings store and
// the template management; the rules of every control come from
// MainWindowLogic, the parse from TParseRun, which this window serves as its
// ParseRunView. Dialogs and message boxes go through WindowDialogs, so tests
// answer them.
//
// Controls carry their names as object names (cb_outputCSV, btn_parse, ...).

#include <QWidget>
#include <memory>
#include <string>

#include "pipeline/ParseRunView.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/PropertyTable.h"
#include "platform/TOrvaneSettings.h"
#include "window/MainWindowLogic.h"
#include "window/RememberedFolderDialogs.h"
#include "window/TemplateManagement.h"

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTreeWidget;

namespace klio {

class ElidedLabel;
class MainThreadDispatcher;
class QtDialogs;
class QuickLookWindow;
class WindowDialogs;

class Tform_main : public QWidget, public ParseRunView, public TemplateEditorOpener {
  Q_OBJECT
 public:
  // dispatcher: where the workers' events reach the main thread (not owned).
  // dialogs: not owned; null: Qt dialogs of the window's own.
  explicit Tform_main(MainThreadDispatcher& dispatcher, WindowDialogs* dialogs = nullptr, QWidget* parent = nullptr);
  ~Tform_main() override;

  TKLIOParser& driver() { return driver_; }
  TParseRun& parseRun() { return *run_; }
  TemplateManagement& templates() { return templates_; }
  TOrvaneSettings& settings() { return settings_; }
  MainPage page() const;
  // The Quick look window while it is open, else null.
  QuickLookWindow* quickLookWindow() { return quickLook_.get(); }
  // The options of the next parse, read from the controls.
  ParseRunOptions runOptions() const;
  // The file version the window shows (the program's by default).
  void setFileVersion(const std::string& version);

  // ---- ParseRunView ----
  void clearMemo() override;
  void addMemoLine(const std::string& line) override;
  void setProgressLabel(const std::string& text) override;
  void setProgressPercent(int percent) override;
  bool askExportFileName(const std::string& title, const std::string& filter, std::string& filename) override;
  bool confirm(const std::string& question) override;
  void showError(const std::string& message) override;
  void showProgressPage() override;
  void processEvents() override;
  void updateControls() override;

  // ---- TemplateEditorOpener ----
  bool openInCreateMode(const std::string& sampleFile, std::string& lastFileWritten) override;
  bool openInEditMode(const std::string& templateFile, std::string& lastFileWritten) override;

 public slots:
  void selectFolder();
  void parse();
  void back();
  void about();
  void showPreferences();
  void manageTemplates();
  // Opens the Quick look window on the project of the parse that has ended.
  void openQuickLook();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void buildInputPage(QWidget* page);
  void buildOptionsPage(QWidget* page);
  void buildTemplatesPage(QWidget* page);
  void buildProgressPage(QWidget* page);
  void buildAboutPage(QWidget* page);
  void registerStoredProperties();
  void showPage(MainPage page);
  // The two template lists and the details panel follow the management.
  void syncTemplateWidgets();
  void fillTemplateDetails();
  void templateAction(void (TemplateManagement::*action)());

  // The stored template choice, by its name: selected when the store still
  // has it; otherwise Automatic is chosen and the summary says why.
  void restoreTemplateChoice();

  MainThreadDispatcher& dispatcher_;
  std::unique_ptr<QtDialogs> ownDialogs_;
  // Every dialog starts in the last folder used (the input folder at first).
  RememberedFolderDialogs dialogs_;
  std::string fileVersion_;
  bool settingsLoaded_ = false;
  bool syncing_ = false;
  std::string folderPickerDirectory_;  // fd_input.directory
  std::string storedTemplateName_;     // cb_template.text as loaded
  std::string missingTemplate_;        // the stored template that is gone

  TKLIOParser driver_;
  std::unique_ptr<TParseRun> run_;
  PropertyTable properties_;
  TOrvaneSettings settings_;
  TemplateManagement templates_;

  QStackedWidget* pages_ = nullptr;
  // Input page
  QPushButton* btn_add_ = nullptr;
  ElidedLabel* label_selectedFolder_ = nullptr;
  QLabel* label_fileCount_ = nullptr;
  QCheckBox* cb_outputLVB_ = nullptr;
  QCheckBox* cb_outputCSV_ = nullptr;
  QCheckBox* cb_outputLVJ_ = nullptr;
  QRadioButton* rb_templateCache_ = nullptr;
  QComboBox* cb_template_ = nullptr;
  QRadioButton* rb_templateAuto_ = nullptr;
  QPushButton* btn_manageTemplates_ = nullptr;
  QLabel* label_preferences_ = nullptr;
  QPushButton* btn_preferences_ = nullptr;
  // Options page
  QCheckBox* cb_skipPaused_ = nullptr;
  QCheckBox* cb_ignoreErrors_ = nullptr;
  QComboBox* cb_delimiter_ = nullptr;
  QComboBox* cb_csvSpectrumLength_ = nullptr;
  QCheckBox* cb_roundCSVSpectrumChannels_ = nullptr;
  QCheckBox* cb_outputGeoJSON_ = nullptr;
  QCheckBox* cb_outputKML_ = nullptr;
  QCheckBox* cb_outputGDF_ = nullptr;
  QCheckBox* cb_outputXYZ_ = nullptr;
  // Templates page
  QPushButton* btn_newTemplate_ = nullptr;
  QPushButton* btn_importTemplate_ = nullptr;
  QPushButton* btn_exportTemplate_ = nullptr;
  QPushButton* btn_editTemplate_ = nullptr;
  QPushButton* btn_deleteTemplate_ = nullptr;
  QListWidget* lb_templates_ = nullptr;
  QWidget* panel_templateDetails_ = nullptr;
  QLabel* label_templateTitle_ = nullptr;
  QLabel* label_templateDesc_ = nullptr;
  QTreeWidget* tv_templateDetails_ = nullptr;
  // Progress page
  QPlainTextEdit* memo_progress_ = nullptr;
  QLabel* label_parseProgress_ = nullptr;
  QProgressBar* pb_parser_ = nullptr;
  QPushButton* btn_quickLook_ = nullptr;
  // The Quick look of the last parse; closed before the next one starts.
  std::unique_ptr<QuickLookWindow> quickLook_;
  // About page
  QPlainTextEdit* memo_about_ = nullptr;
  // Button row
  QLabel* label_parseHint_ = nullptr;
  QPushButton* btn_parse_ = nullptr;
  QPushButton* btn_back_ = nullptr;
  QPushButton* btn_about_ = nullptr;
  QPushButton* btn_close_ = nullptr;
};

}  // namespace klio
