#include "Interruption.h"

#include <atomic>

namespace klio::cli {

namespace {

// The handler may run on any thread, a worker's included, so the note is a
// lock-free atomic: safe in a signal handler and between threads.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void noteSignal(int signal) { gSignal.store(signal); }

}  // namespace

Interruption::Interruption() {
  gSignal.store(0);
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

bool Interruption::requested() { return gSignal.load() != 0; }

}  // namespace klio::cli
