#pragma once

// The main window's template management without widgets: the two lists of
// template names (the Input page's drop-down list and the Templates page's
// list, each with its own selection), the details of the selected template,
// and New, Edit, Delete, Import and Export with their dialogs and messages.
// The store operations are TemplateStore's; the editor is opened through
// TemplateEditorOpener.

#include <string>
#include <vector>

#include "templates/TemplateDetails.h"

namespace klio {

class WindowDialogs;

// Opens the template editor for one use and frees it afterwards.
class TemplateEditorOpener {
 public:
  virtual ~TemplateEditorOpener() = default;
  // True when the editor ended with OK; lastFileWritten then names the
  // template it saved. openInEditMode throws when the template cannot be read.
  virtual bool openInCreateMode(const std::string& sampleFile, std::string& lastFileWritten) = 0;
  virtual bool openInEditMode(const std::string& templateFile, std::string& lastFileWritten) = 0;
};

class TemplateManagement {
 public:
  static constexpr const char* kJsonFileTitle = "Select an kLIO JSON file to create a template from";
  static constexpr const char* kJsonFileFilter = "kLIO JSON files|*.json";
  static constexpr const char* kImportTitle = "Select a template file to import";
  static constexpr const char* kImportFilter = "Parser template files|*.parser";
  static constexpr const char* kExportTitle = "Save the template as";
  static constexpr const char* kExportFilter = "Parser template|*.parser";

  TemplateManagement(WindowDialogs& dialogs, TemplateEditorOpener& editor);

  // The names, shared by both lists.
  const std::vector<std::string>& names() const { return names_; }
  // Selections: -1 for none.
  int listIndex() const { return listIndex_; }    // lb_templates
  int comboIndex() const { return comboIndex_; }  // cb_template
  void setComboIndex(int index);                  // the user (or the stored setting) picks
  // A click in the list: selects and shows the details.
  void selectInList(int index);

  // The details panel.
  bool detailsVisible() const { return detailsVisible_; }
  const TemplateDetails& details() const { return details_; }

  // Both lists emptied and filled from the store; no selections.
  void loadTemplateList();
  // As loadTemplateList, keeping the list's selection where it can.
  void refreshTemplateList();
  // The details of the list's selection (hidden without one). A template
  // that cannot be read: its error in a message box, and the panel shows its
  // name with the reason as its description (never another template's).
  void showTemplateDetails();
  // "Manage templates": the list takes the drop-down list's selection (or
  // the first name).
  void openTemplatesPage();
  // Back on the Templates page: the drop-down list selects the list's name.
  // True when it did (the window then switches to the chosen-template mode).
  bool selectTemplateForParsing();

  void newTemplate();
  void editTemplate();
  void deleteTemplate();
  void exportTemplate();
  void importTemplates();

 private:
  std::string selectedName() const;
  // Selects every entry equal to the name (the last one wins) and shows it.
  void selectName(const std::string& name, bool reportErrors = true);
  // showTemplateDetails; reportErrors false: a read error only in the panel.
  void showDetails(bool reportErrors);
  void refresh(bool reportErrors);

  WindowDialogs& dialogs_;
  TemplateEditorOpener& editor_;
  std::vector<std::string> names_;
  int listIndex_ = -1;
  int comboIndex_ = -1;
  bool detailsVisible_ = false;
  TemplateDetails details_;
};

}  // namespace klio
