#pragma once

// The main loop of a command while its parse run works: the dispatcher
// delivers the workers' notices, and a first Ctrl-C (Interruption) aborts the
// run, which ends its running stage and tells "Parsing aborted.".

namespace klio {
class QueueDispatcher;
class TParseRun;
}  // namespace klio

namespace klio::cli {

class RunReport;

// Returns once the run's driver is idle and every pending notice is
// delivered; true when the run was interrupted (the report is told).
bool runUntilIdle(TParseRun& run, QueueDispatcher& dispatcher, RunReport& report);

}  // namespace klio::cli
