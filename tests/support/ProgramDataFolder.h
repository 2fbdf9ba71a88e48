#pragma once

// PROGRAMDATA pointed at a fresh temporary folder for one test (the settings
// file and the template store live beneath it), restored afterwards.

#include <stdlib.h>

#include <optional>
#include <string>

#include "support/ScratchFolder.h"

namespace klio::testing {

class ProgramDataFolder {
 public:
  ProgramDataFolder() {
    if (const char* old = std::getenv("PROGRAMDATA")) old_ = old;
    ::setenv("PROGRAMDATA", root_.path().c_str(), 1);
  }
  ~ProgramDataFolder() {
    if (old_)
      ::setenv("PROGRAMDATA", old_->c_str(), 1);
    else
      ::unsetenv("PROGRAMDATA");
  }
  ProgramDataFolder(const ProgramDataFolder&) = delete;
  ProgramDataFolder& operator=(const ProgramDataFolder&) = delete;

  // The template store, with a trailing "/".
  std::string store() const { return (root_.path() / "Lumvar").string() + "/"; }
  const ScratchFolder& root() const { return root_; }

 private:
  ScratchFolder root_;
  std::optional<std::string> old_;
};

}  // namespace klio::testing
