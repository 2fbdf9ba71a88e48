/*
 * Runs a task at once on the thread that built the relay; other threads post it through the
 * dispatcher, guarded by a weak token.
 */
#include "platform/MainThreadRelay.h"

#include "platform/MainThreadDispatcher.h"

namespace klio {

MainThreadRelay::MainThreadRelay(MainThreadDispatcher& dispatcher)
    : dispatcher_(dispatcher), mainThread_(std::this_thread::get_id()), alive_(std::make_shared<char>()) {}

void MainThreadRelay::run(std::function<void()> task) {
  if (std::this_thread::get_id() == mainThread_) {
    task();
    return;
  }
  std::weak_ptr<char> alive = alive_;
  dispatcher_.post([alive = std::move(alive), task = std::move(task)] {
    // lock() fails once the relay and its alive_ are destroyed, so a task arriving late is
    // dropped.
    if (alive.lock()) task();
  });
}

}  // namespace klio
