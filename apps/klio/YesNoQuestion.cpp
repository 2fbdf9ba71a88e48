/*
 * Answers from the --yes flag first, then from whether standard input was a terminal at
 * construction, then from an interrupt request, and only then from one typed line.
 */
#include "YesNoQuestion.h"

#include <unistd.h>

#include <iostream>

#include "Interruption.h"

namespace klio::cli {

YesNoQuestion::YesNoQuestion(bool yes) : yes_(yes), terminal_(::isatty(STDIN_FILENO) != 0) {}

YesNoQuestion::Answer YesNoQuestion::ask(const std::string& question) const {
  if (yes_) return Answer::yes;
  if (!terminal_) return Answer::noTerminal;
  if (Interruption::requested()) return Answer::no;
  std::cerr << question << " [y/N] " << std::flush;
  std::string answer;
  // At end of input the line stays empty, which counts as No.
  std::getline(std::cin, answer);
  return answer == "y" || answer == "Y" || answer == "yes" || answer == "Yes" ? Answer::yes : Answer::no;
}

}  // namespace klio::cli
