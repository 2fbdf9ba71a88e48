#pragma once

// The questions that template operations ask before they destroy something:
// overwriting a file and deleting a template. TemplateStore asks them through
// this interface, and each front end answers them its own way: the command
// line on the terminal (or with --yes), the desktop window in a message box
// with Yes and No, a test with a scripted answer.
//
// Each method gets the full question text, ready to be shown, and answers
// true for Yes and false for No. Calls are made on the caller's thread, in
// the order the operation reaches them.

#include <string>

namespace klio {

class TemplateQuestions {
 public:
  virtual ~TemplateQuestions() = default;

  // "The template <file name> already exists. Do you want to overwrite the
  // existing file?" (import, export, saving a new template).
  virtual bool confirmOverwrite(const std::string& question) = 0;
  // "Delete template <name>? This action cannot be undone."
  virtual bool confirmDelete(const std::string& question) = 0;
};

}  // namespace klio
