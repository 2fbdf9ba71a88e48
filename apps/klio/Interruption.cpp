#include "Interruption.h"

namespace klio::cli {

namespace {

volatile std::sig_atomic_t gSignal = 0;

extern "C" void noteSignal(int signal) { gSignal = signal; }

}  // namespace

Interruption::Interruption() {
  gSignal = 0;
  struct sigaction action {};
  action.sa_handler = noteSignal;
  sigemptyset(&action.sa_mask);
  // No SA_RESTART: a question waiting for an answer on the terminal returns.
  // SA_RESETHAND: a second signal ends the process.
  action.sa_flags = SA_RESETHAND;
  sigaction(SIGINT, &action, &oldInt_);
  sigaction(SIGTERM, &action, &oldTerm_);
}

Interruption::~Interruption() {
  sigaction(SIGINT, &oldInt_, nullptr);
  sigaction(SIGTERM, &oldTerm_, nullptr);
}

bool Interruption::requested() { return gSignal != 0; }

}  // namespace klio::cli
