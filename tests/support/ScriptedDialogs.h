/*
 * Stands in for the window dialogs in tests. Each override appends "kind: text" to log, records
 * what it was given, and answers from the front of its own queue, popping that answer. The path
 * dialogs also note in startedIn the value they were handed before it can be overwritten. When a
 * queue is exhausted the answer is false, or Cancel for askYesNoCancel, and the output argument is
 * left as it was, so a test scripts only the answers it expects to be asked for.
 */
#pragma once

// WindowDialogs answered from a script: every question and message is
// recorded, answers are taken in order (a question without a scripted answer
// is answered No / Cancel).

#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "window/WindowDialogs.h"

namespace klio::testing {

class ScriptedDialogs : public WindowDialogs {
 public:
  // Everything asked or shown, in order, as "kind: text".
  std::vector<std::string> log;
  // Errors and warnings hold the bare messages of showError and showWarning, and questions holds
  // those of confirm and askYesNoCancel. They are kept apart from log so that a test can check
  // them without the kind prefix.
  std::vector<std::string> errors;
  std::vector<std::string> warnings;
  std::vector<std::string> questions;

  std::deque<std::string> folders;                 // selectFolder answers ("" cancels)
  std::deque<std::string> files;                   // openFile / saveFile answers ("" cancels)
  std::deque<std::vector<std::string>> fileLists;  // openFiles answers (empty cancels)
  // Answers for confirm; once none are left, confirm answers false.
  std::deque<bool> confirmations;
  std::deque<Answer> yesNoCancel;
  std::deque<std::pair<std::string, std::string>> texts;  // askTwoTexts answers
  // The value1/value2 pair that askTwoTexts was called with, recorded before a scripted answer
  // replaces them.
  std::vector<std::pair<std::string, std::string>> textsOffered;
  bool cancelTexts = false;
  // The folder or file each folder picker, open or save dialog started in.
  std::vector<std::string> startedIn;

  bool selectFolder(const std::string& title, std::string& folder) override {
    log.push_back("folder: " + title);
    // Recorded before take may overwrite folder, so this is the folder the caller passed in.
    startedIn.push_back(folder);
    return take(folders, folder);
  }
  bool openFile(const std::string& title, const std::string& filter, std::string& file) override {
    log.push_back("open: " + title + " [" + filter + "]");
    startedIn.push_back(file);
    return take(files, file);
  }
  bool openFiles(const std::string& title, const std::string& filter, std::string& folder,
                 std::vector<std::string>& out) override {
    log.push_back("open files: " + title + " [" + filter + "]");
    startedIn.push_back(folder);
    // An empty list at the front is consumed like a cancel, while an exhausted queue pops nothing.
    // In both cases out is left unchanged.
    if (fileLists.empty() || fileLists.front().empty()) {
      if (!fileLists.empty()) fileLists.pop_front();
      return false;
    }
    out = fileLists.front();
    fileLists.pop_front();
    return true;
  }
  bool saveFile(const std::string& title, const std::string& filter, std::string& file) override {
    log.push_back("save: " + title + " [" + filter + "]");
    startedIn.push_back(file);
    return take(files, file);
  }
  void showError(const std::string& message) override {
    log.push_back("error: " + message);
    errors.push_back(message);
  }
  void showWarning(const std::string& message) override {
    log.push_back("warning: " + message);
    warnings.push_back(message);
  }
  bool confirm(const std::string& question) override {
    log.push_back("confirm: " + question);
    questions.push_back(question);
    if (confirmations.empty()) return false;
    const bool a = confirmations.front();
    confirmations.pop_front();
    return a;
  }
  Answer askYesNoCancel(const std::string& question) override {
    log.push_back("yes/no/cancel: " + question);
    questions.push_back(question);
    if (yesNoCancel.empty()) return Answer::Cancel;
    const Answer a = yesNoCancel.front();
    yesNoCancel.pop_front();
    return a;
  }
  bool askTwoTexts(const std::string& caption, const std::string&, const std::string&, std::string& value1,
                   std::string& value2) override {
    log.push_back("texts: " + caption);
    textsOffered.emplace_back(value1, value2);
    if (texts.empty()) return false;
    value1 = texts.front().first;
    value2 = texts.front().second;
    texts.pop_front();
    return true;
  }

 private:
  // Shared by selectFolder, openFile and saveFile. openFile and saveFile draw from the same files
  // queue, so their answers are used up in call order across both. An empty string is consumed,
  // cancels the dialog and leaves out as it was.
  static bool take(std::deque<std::string>& answers, std::string& out) {
    if (answers.empty()) return false;
    std::string a = answers.front();
    answers.pop_front();
    if (a.empty()) return false;
    out = a;
    return true;
  }
};

}  // namespace klio::testing
