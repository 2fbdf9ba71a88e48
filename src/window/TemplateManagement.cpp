/*
 * Keeps the template names and two independent selections over them: listIndex_ for the Templates
 * page list and comboIndex_ for the Input page drop-down. The details panel always follows
 * listIndex_ and is re-read through a fresh TemplateStore whenever the list selection changes. The
 * New, Edit, Delete, Export and Import actions ask through dialogs_ or editor_ first and stop on a
 * cancel. After a change to the store they reload the names and reselect a template by its name.
 * Store exceptions become error message boxes rather than leaving these methods.
 */
#include "window/TemplateManagement.h"

#include <algorithm>
#include <exception>

#include "platform/Paths.h"
#include "templates/TemplateQuestions.h"
#include "templates/TemplateStore.h"
#include "window/WindowDialogs.h"

namespace klio {

TemplateManagement::TemplateManagement(WindowDialogs& dialogs, TemplateEditorOpener& editor)
    : dialogs_(dialogs), editor_(editor) {}

void TemplateManagement::setComboIndex(int index) {
  // An index outside the names becomes -1 rather than being clamped; for example, 5 with three
  // names gives no selection.
  comboIndex_ = (index >= 0 && index < static_cast<int>(names_.size())) ? index : -1;
}

void TemplateManagement::selectInList(int index) {
  listIndex_ = (index >= 0 && index < static_cast<int>(names_.size())) ? index : -1;
  showTemplateDetails();
}

std::string TemplateManagement::selectedName() const {
  // Returns an empty name when the list has no selection, so callers check listIndex_ first.
  return listIndex_ >= 0 ? names_[static_cast<std::size_t>(listIndex_)] : std::string();
}

void TemplateManagement::loadTemplateList() {
  // Both indices are cleared because positions in the old list may name different templates in the
  // new one.
  names_ = TemplateStore().list();
  listIndex_ = -1;
  comboIndex_ = -1;
}

void TemplateManagement::refreshTemplateList() { refresh(true); }

void TemplateManagement::refresh(bool reportErrors) {
  const int remembered = listIndex_;
  loadTemplateList();
  // Clamps to the new last entry: remembered 4 with three names gives 2. When the store is now
  // empty, size - 1 is -1, so no selection is left.
  listIndex_ = remembered < 0 ? -1 : std::min(remembered, static_cast<int>(names_.size()) - 1);
  showDetails(reportErrors);
}

void TemplateManagement::showTemplateDetails() { showDetails(true); }

void TemplateManagement::showDetails(bool reportErrors) {
  // Without a selection the stale details_ are kept but hidden.
  if (listIndex_ < 0) {
    detailsVisible_ = false;
    return;
  }
  detailsVisible_ = true;
  try {
    details_ = TemplateStore().details(selectedName());
  } catch (const std::exception& e) {
    // The panel still belongs to the selected template: its name, and why
    // nothing more of it is shown.
    details_ = TemplateDetails();
    details_.name = selectedName();
    details_.description = std::string("This template cannot be read: ") + e.what();
    // With reportErrors false, the read error appears only in the panel, so a caller that has
    // already shown a message does not show a second one.
    if (reportErrors) dialogs_.showError(e.what());
  }
}

void TemplateManagement::openTemplatesPage() {
  // A drop-down selection of -1 first leaves the list unselected and hides the details; the first
  // name is then taken when there is one.
  listIndex_ = comboIndex_;
  showTemplateDetails();
  if (!names_.empty() && listIndex_ < 0) {
    listIndex_ = 0;
    showTemplateDetails();
  }
}

bool TemplateManagement::selectTemplateForParsing() {
  if (listIndex_ < 0) return false;
  const std::string name = selectedName();
  // Searches by name instead of copying listIndex_, so with duplicate names the last equal entry
  // is chosen.
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) comboIndex_ = static_cast<int>(i);
  return true;
}

void TemplateManagement::selectName(const std::string& name, bool reportErrors) {
  for (std::size_t i = 0; i < names_.size(); ++i)
    if (names_[i] == name) listIndex_ = static_cast<int>(i);
  showDetails(reportErrors);
}

void TemplateManagement::newTemplate() {
  std::string sample;
  // A cancelled file dialog ends the action with the store and both selections unchanged.
  if (!dialogs_.openFile(kJsonFileTitle, kJsonFileFilter, sample)) return;
  std::string written;
  if (!editor_.openInCreateMode(sample, written)) return;
  refreshTemplateList();
  selectName(written);
}

void TemplateManagement::editTemplate() {
  if (listIndex_ < 0) return;
  std::string written;
  bool saved = false;
  try {
    saved = editor_.openInEditMode(TemplateStore().fileOf(selectedName()), written);
  } catch (const std::exception& e) {
    // A template that cannot be read does not open the editor.
    dialogs_.showError(e.what());
    return;
  }
  // An editor closed without OK changes nothing, so the list is not reloaded.
  if (!saved) return;
  refreshTemplateList();
  selectName(written);
}

void TemplateManagement::deleteTemplate() {
  if (listIndex_ < 0) return;
  QuestionsThroughDialogs questions(dialogs_);
  try {
    // The list is reloaded only when remove returns true; otherwise the names and the selection
    // stay as they were.
    if (TemplateStore().remove(selectedName(), questions)) refreshTemplateList();
  } catch (const std::exception& e) {
    dialogs_.showError(e.what());
  }
}

void TemplateManagement::exportTemplate() {
  if (listIndex_ < 0) return;
  std::string target;
  if (!dialogs_.saveFile(kExportTitle, kExportFilter, target)) return;
  QuestionsThroughDialogs questions(dialogs_);
  try {
    TemplateStore().exportTo(selectedName(), target, questions);
  } catch (const std::exception& e) {
    dialogs_.showError(e.what());
  }
}

void TemplateManagement::importTemplates() {
  std::vector<std::string> files;
  std::string folder;
  if (!dialogs_.openFiles(kImportTitle, kImportFilter, folder, files)) return;
  QuestionsThroughDialogs questions(dialogs_);
  // One store serves every file, and one question adapter serves every overwrite confirmation.
  const TemplateStore store;
  // One file at a time, so that each one's failure shows before the next question.
  for (const std::string& file : files) {
    // A one-element list is passed so that results and messages stay tied to this file.
    const auto results = store.importFiles({file}, questions);
    for (const auto& r : results) {
      if (r.outcome == TemplateStore::ImportResult::Outcome::Declined) continue;
      // A failure is one message, naming the file and why; the template that
      // stays selected raises none of its own.
      const bool failed = r.outcome == TemplateStore::ImportResult::Outcome::Failed;
      if (failed) dialogs_.showError(r.message + "\n" + file + ": " + r.reason);
      // A failure has already been shown above, so the reselection reports read errors only in the
      // panel.
      refresh(!failed);
      // A result without a name falls back to the file's stem, so a failed file is still looked
      // for in the list.
      selectName(r.name.empty() ? fileStemOf(file) : r.name, !failed);
    }
  }
}

}  // namespace klio
