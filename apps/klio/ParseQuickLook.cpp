/*
 * Runs QuickLook::fromProject on a thread of its own. start copies the gains and row flags and
 * launches run, which stores its result or error message under mutex_, sets done_ and signals
 * ended_. finish waits for that, joins, and hands back the result or rethrows the message as
 * Error. The project is held by reference only, so it must outlive finish. The destructor sets
 * stop_, which the progress callback passes on to the quick look, then joins.
 */
#include "ParseQuickLook.h"

#include <chrono>
#include <cmath>
#include <exception>
#include <new>
#include <utility>

#include "Interruption.h"
#include "TerminalOutput.h"
#include "platform/Error.h"
#include "quicklook/QuickLook.h"

namespace klio::cli {

ParseQuickLook::ParseQuickLook(QuickLookOptions options) : options_(std::move(options)) {}

ParseQuickLook::~ParseQuickLook() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

void ParseQuickLook::start(const TLumvarProject& project, const StabilizationResult& gains,
                           const std::vector<std::uint8_t>* rowFlags, bool besideExports) {
  if (thread_.joinable()) return;
  besideExports_ = besideExports;
  gains_ = gains;
  haveRowFlags_ = rowFlags != nullptr;
  if (haveRowFlags_) rowFlags_ = *rowFlags;
  clock_.restart();
  // The lambda captures project by reference; gains and row flags were copied into members just
  // above, so only the project must stay alive.
  thread_ = std::thread([this, &project] { run(project); });
}

void ParseQuickLook::run(const TLumvarProject& project) {
  std::unique_ptr<QuickLook> look;
  std::string error;
  try {
    look = QuickLook::fromProject(
        project, options_, &gains_,
        [this](double fraction) {
          percent_ = static_cast<int>(std::lround(fraction * 100));
          return !stop_ && !Interruption::requested();
        },
        haveRowFlags_ ? &rowFlags_ : nullptr);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
  } catch (const std::exception& e) {
    // Handed to the waiting thread: nothing may leave a thread of its own.
    error = e.what();
  }
  clock_.stop(besideExports_);
  const std::lock_guard<std::mutex> lock(mutex_);
  look_ = std::move(look);
  error_ = std::move(error);
  done_ = true;
  ended_.notify_all();
}

std::unique_ptr<QuickLook> ParseQuickLook::finish(TerminalOutput& out) {
  if (!thread_.joinable()) return nullptr;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!done_) {
      out.setLabel("Quick look...");
      // Ctrl-C reaches the quick look through its progress call.
      while (!ended_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; })) out.setPercent(percent_);
      out.finish();
    }
  }
  thread_.join();
  // The thread is joined before a caught exception's message is rethrown, so no thread is left
  // running.
  if (!error_.empty()) throw Error(error_);
  return std::move(look_);
}

}  // namespace klio::cli
