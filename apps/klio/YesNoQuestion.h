#pragma once

// A yes/no question of a command, asked on the terminal: --yes answers Yes
// without asking; on a terminal the user answers ("y" or "yes" is Yes, any
// other answer No); without a terminal nobody can answer, and the caller says
// so in its own words. Once Ctrl-C was pressed nothing more is asked: No.

#include <string>

namespace klio::cli {

class YesNoQuestion {
 public:
  enum class Answer { yes, no, noTerminal };

  // yes: the command's --yes.
  explicit YesNoQuestion(bool yes);

  Answer ask(const std::string& question) const;

 private:
  bool yes_;
  bool terminal_;
};

}  // namespace klio::cli
