#pragma once

// SIGINT (Ctrl-C) and SIGTERM while a command runs: the first one is noted
// here, and the command's main loop asks the running stage to end; the stage
// removes its temporary file and the command reports "Parsing aborted.". A
// second signal ends the process at once (the handler is installed for one
// signal only).

#include <chrono>
#include <csignal>

namespace klio::cli {

class Interruption {
 public:
  // Installs the handler for SIGINT and SIGTERM; the destructor restores the
  // previous handling.
  Interruption();
  ~Interruption();
  Interruption(const Interruption&) = delete;
  Interruption& operator=(const Interruption&) = delete;

  // True once a signal has arrived.
  static bool requested();

  // How long a command's main loop waits for the workers' notices before it
  // looks for a signal again. The handler cannot wake the loop, so this is
  // the delay between a signal and the running stage's terminate request;
  // kept short so that an export about to finish is still stopped before it
  // renames its file into place.
  static constexpr std::chrono::milliseconds kPollInterval{2};

 private:
  struct sigaction oldInt_ {};
  struct sigaction oldTerm_ {};
};

}  // namespace klio::cli
