/*
 * Runs a parse on the calling thread, pumping the dispatcher until the driver is idle and turning
 * the first interruption request into a single abort and report note.
 */
#include "RunLoop.h"

#include "Interruption.h"
#include "RunReport.h"
#include "pipeline/TKLIOParser.h"
#include "pipeline/TParseRun.h"
#include "platform/QueueDispatcher.h"

namespace klio::cli {

bool runUntilIdle(TParseRun& run, QueueDispatcher& dispatcher, RunReport& report) {
  bool interrupted = false;
  while (run.driver().parseState() != TParseState::psIdle) {
    if (Interruption::requested() && !interrupted) {
      interrupted = true;
      report.interrupted();
      run.abort();
    }
    dispatcher.waitAndProcess(Interruption::kPollInterval);
  }
  // Notices queued while the driver went idle are delivered after the loop ends.
  dispatcher.processPending();
  return interrupted;
}

}  // namespace klio::cli
