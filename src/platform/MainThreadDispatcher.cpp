/*
 * Holds the installed dispatcher in an atomic pointer; whenever that pointer is null, instance()
 * falls back to the default queue.
 */
#include "platform/MainThreadDispatcher.h"

#include <atomic>

#include "platform/QueueDispatcher.h"

namespace klio {

namespace {
std::atomic<MainThreadDispatcher*> installed{nullptr};
}

MainThreadDispatcher& MainThreadDispatcher::instance() {
  // Acquire pairs with the release in setInstance, so a dispatcher installed on another thread is
  // seen fully built.
  MainThreadDispatcher* d = installed.load(std::memory_order_acquire);
  return d != nullptr ? *d : QueueDispatcher::defaultQueue();
}

void MainThreadDispatcher::setInstance(MainThreadDispatcher* dispatcher) {
  installed.store(dispatcher, std::memory_order_release);
}

}  // namespace klio
