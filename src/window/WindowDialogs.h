#pragma once

// The questions and messages of the desktop windows, without a toolkit: the
// folder picker, open and save dialogs, message boxes and the two-field input
// dialog. The desktop application answers them with Qt dialogs; tests answer
// them from a script, so that nothing waits for a person.
//
// Filters are written "Description|*.ext" (empty: no filter).

#include <string>
#include <vector>

#include "templates/TemplateQuestions.h"

namespace klio {

class WindowDialogs {
 public:
  enum class Answer { Yes, No, Cancel };

  virtual ~WindowDialogs() = default;

  // The folder picker: `folder` holds the starting folder and, on true, the
  // chosen one.
  virtual bool selectFolder(const std::string& title, std::string& folder) = 0;
  // An open dialog for one file: `file` holds the folder it starts in (or a
  // file in it) and, on true, the chosen file.
  virtual bool openFile(const std::string& title, const std::string& filter, std::string& file) = 0;
  // An open dialog for several files (in the order the dialog gives them),
  // starting in `folder`.
  virtual bool openFiles(const std::string& title, const std::string& filter, std::string& folder,
                         std::vector<std::string>& files) = 0;
  // A save dialog that asks nothing about overwriting and adds no extension:
  // `file` holds the folder it starts in (or a proposed file) and, on true,
  // the chosen file.
  virtual bool saveFile(const std::string& title, const std::string& filter, std::string& file) = 0;

  virtual void showError(const std::string& message) = 0;
  virtual void showWarning(const std::string& message) = 0;
  // A confirmation with the answers Yes (true) and No (false).
  virtual bool confirm(const std::string& question) = 0;
  // A question with Yes, No and Cancel.
  virtual Answer askYesNoCancel(const std::string& question) = 0;
  // An input dialog of two text fields; false when cancelled.
  virtual bool askTwoTexts(const std::string& caption, const std::string& label1, const std::string& label2,
                           std::string& value1, std::string& value2) = 0;
};

// The template store's questions as Yes/No message boxes of the windows.
class QuestionsThroughDialogs : public TemplateQuestions {
 public:
  explicit QuestionsThroughDialogs(WindowDialogs& dialogs) : dialogs_(dialogs) {}
  bool confirmOverwrite(const std::string& question) override { return dialogs_.confirm(question); }
  bool confirmDelete(const std::string& question) override { return dialogs_.confirm(question); }

 private:
  WindowDialogs& dialogs_;
};

}  // namespace klio
