/*
 * Tests Worker and QueueDispatcher. Worker runs execute on its own thread after start and then
 * delivers an onTerminate notice through a dispatcher. QueueDispatcher holds posted tasks until a
 * thread processes them. The notice runs on the thread that pumps the queue or calls
 * waitForAndDeliver, never twice, and is cancelled when the worker is deleted first. A worker
 * never deletes itself, but its owner may delete it inside the notice, and an exception from the
 * run is reported before the notice.
 */
#include "platform/Worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/Error.h"
#include "platform/QueueDispatcher.h"

namespace klio {
namespace {

using namespace std::chrono_literals;

// A worker running a given function; it reports exceptions the way stages do
// and records its own deletion.
class TestWorker : public Worker {
 public:
  // The work function gets the worker itself so it can poll terminated; deleted, when given,
  // counts destructions.
  TestWorker(std::function<void(TestWorker&)> work, std::atomic<int>* deleted = nullptr)
      : work_(std::move(work)), deleted_(deleted) {}
  // As every stage does: the run uses this object's members, so it ends here.
  ~TestWorker() override {
    // Requests the stop first so a polling run returns, then waits, so the run ends before work_
    // and onError are destroyed.
    terminate();
    waitFor();
    if (deleted_ != nullptr) ++*deleted_;
  }
  using Worker::terminated;

  // Called on the worker's thread, so whatever it touches needs its own lock.
  std::function<void(const std::string&)> onError;

 protected:
  void execute() override { work_(*this); }
  // A non-standard exception also arrives here, with the message "Unknown error".
  void reportException(const std::exception& e) override {
    if (onError) onError(e.what());
  }

 private:
  std::function<void(TestWorker&)> work_;
  std::atomic<int>* deleted_;
};

// Pumps the queue until the predicate holds (or a generous limit passes).
template <typename Pred>
void pumpUntil(QueueDispatcher& queue, Pred done) {
  // The 20-second limit only keeps a broken test from hanging; each round waits up to 10 ms before
  // checking the predicate again.
  const auto limit = std::chrono::steady_clock::now() + 20s;
  while (!done() && std::chrono::steady_clock::now() < limit) queue.waitAndProcess(10ms);
}

TEST(Worker, EndNoticeRunsOnceOnThePumpingThreadAndMayFreeTheWorker) {
  // As the parser driver does: the owner frees the worker inside its notice.
  QueueDispatcher queue;
  std::atomic<int> deleted{0};
  int notices = 0;
  std::thread::id noticeThread;
  std::thread::id runThread;
  auto owned = std::make_unique<TestWorker>([&](TestWorker&) { runThread = std::this_thread::get_id(); }, &deleted);
  // The raw pointer is kept only for comparison after owned has been reset.
  Worker* const worker = owned.get();
  worker->setDispatcher(&queue);
  Worker* sender = nullptr;
  worker->onTerminate = [&](Worker* s) {
    ++notices;
    sender = s;
    noticeThread = std::this_thread::get_id();
    EXPECT_EQ(deleted.load(), 0);
    // Frees the worker while its own notice is running.
    owned.reset();
    EXPECT_EQ(deleted.load(), 1);
  };
  worker->start();
  pumpUntil(queue, [&] { return notices == 1; });
  EXPECT_EQ(notices, 1);
  EXPECT_EQ(sender, worker);
  EXPECT_EQ(noticeThread, std::this_thread::get_id());
  EXPECT_NE(runThread, std::this_thread::get_id());
  EXPECT_EQ(deleted.load(), 1);
  // Pumping again finds no second notice.
  queue.processPending();
  EXPECT_EQ(notices, 1);
}

TEST(Worker, ExceptionIsReportedAndTheEndNoticeFollows) {
  QueueDispatcher queue;
  for (const bool standard : {true, false}) {
    std::mutex m;
    std::vector<std::string> errors;
    int notices = 0;
    TestWorker worker([standard](TestWorker&) {
      if (standard) throw Error("File x.json does not exist.");
      throw 42;
    });
    worker.setDispatcher(&queue);
    worker.onError = [&](const std::string& message) {
      std::lock_guard lock(m);
      errors.push_back(message);
    };
    // notices is touched only on the pumping thread, so it needs no lock.
    worker.onTerminate = [&](Worker*) { ++notices; };
    worker.start();
    pumpUntil(queue, [&] { return notices == 1; });
    EXPECT_EQ(notices, 1);
    std::lock_guard lock(m);
    // The error is reported before the notice, so it is recorded once the notice has run.
    EXPECT_EQ(errors, std::vector<std::string>{standard ? "File x.json does not exist." : "Unknown error"});
  }
}

TEST(Worker, NeverFreesItself) {
  QueueDispatcher queue;
  std::atomic<int> deleted{0};
  int notices = 0;
  auto worker = std::make_unique<TestWorker>([](TestWorker&) {}, &deleted);
  worker->setDispatcher(&queue);
  worker->onTerminate = [&](Worker*) { ++notices; };
  worker->start();
  pumpUntil(queue, [&] { return notices == 1; });
  // Even after every queued task has run, the worker exists until its owner resets it.
  queue.processPending();
  EXPECT_TRUE(worker->finished());
  EXPECT_EQ(deleted.load(), 0);
  worker.reset();
  EXPECT_EQ(deleted.load(), 1);
}

TEST(Worker, RunTestsTheTerminateRequest) {
  QueueDispatcher queue;
  std::atomic<bool> running{false};
  std::atomic<int> rounds{0};
  auto worker = std::make_unique<TestWorker>([&](TestWorker& self) {
    running = true;
    while (!self.terminated()) {
      ++rounds;
      std::this_thread::sleep_for(1ms);
    }
  });
  worker->setDispatcher(&queue);
  bool noticed = false;
  worker->onTerminate = [&](Worker*) { noticed = true; };
  worker->start();
  while (!running) std::this_thread::yield();
  EXPECT_FALSE(worker->terminated());
  // terminate only sets the request; the run sees it at its next check and returns.
  worker->terminate();
  EXPECT_TRUE(worker->terminated());
  worker->waitFor();
  EXPECT_TRUE(worker->finished());
  EXPECT_FALSE(noticed);  // waitFor leaves the notice to the dispatcher
  queue.processPending();
  EXPECT_TRUE(noticed);
}

TEST(Worker, WaitingModeRunsTheChainOfNoticesInTheWaitingThread) {
  // As the driver does with waitForThreads: each notice frees its worker,
  // starts the next one and waits for it; nobody pumps the queue.
  QueueDispatcher queue;
  std::atomic<int> deleted{0};
  std::vector<int> order;
  std::vector<std::thread::id> noticeThreads;
  std::unique_ptr<TestWorker> current;
  // A std::function so the notice can call it again. Each notice runs inside the waitForAndDeliver
  // of the previous runFile, so the chain nests three deep on this thread.
  std::function<void(int)> runFile = [&](int file) {
    current = std::make_unique<TestWorker>([&order, file](TestWorker&) { order.push_back(file * 10); }, &deleted);
    TestWorker* const worker = current.get();
    worker->setDispatcher(&queue);
    worker->onTerminate = [&, file](Worker*) {
      // Moves the worker out of current so runFile(file + 1) can store the next one; this one is
      // freed when the notice returns.
      const std::unique_ptr<TestWorker> ended = std::move(current);
      noticeThreads.push_back(std::this_thread::get_id());
      order.push_back(file * 10 + 1);
      if (file < 3) runFile(file + 1);
    };
    worker->start();
    // Delivers the notice on this thread as soon as the run ends, while the queued notice stays in
    // the queue.
    worker->waitForAndDeliver();
  };
  runFile(1);
  // Each run (file * 10) comes before its notice (file * 10 + 1), and the next file starts only
  // from within the previous notice.
  EXPECT_EQ(order, (std::vector<int>{10, 11, 20, 21, 30, 31}));
  EXPECT_EQ(deleted.load(), 3);
  EXPECT_EQ(current, nullptr);
  // The notices queued meanwhile find their workers gone.
  EXPECT_EQ(queue.processPending(), 3u);
  EXPECT_EQ(order.size(), 6u);
  EXPECT_EQ(noticeThreads, std::vector<std::thread::id>(3, std::this_thread::get_id()));
}

TEST(Worker, WaitForAndDeliverWhileTheQueueIsPumped) {
  // Someone else pumps the queue meanwhile: the notice still runs once.
  QueueDispatcher queue;
  std::atomic<int> notices{0};
  TestWorker worker([](TestWorker&) { std::this_thread::sleep_for(2ms); });
  worker.setDispatcher(&queue);
  worker.onTerminate = [&](Worker*) { ++notices; };
  worker.start();
  std::atomic<bool> stop{false};
  // The pump thread competes with waitForAndDeliver for the same notice.
  std::thread pump([&] {
    while (!stop) queue.waitAndProcess(1ms);
  });
  worker.waitForAndDeliver();
  stop = true;
  pump.join();
  queue.processPending();
  // Only one of the two paths delivered it.
  EXPECT_EQ(notices.load(), 1);
}

TEST(Worker, DeletingBeforeTheNoticeCancelsIt) {
  QueueDispatcher queue;
  bool noticed = false;
  auto worker = std::make_unique<TestWorker>([](TestWorker&) {});
  worker->setDispatcher(&queue);
  worker->onTerminate = [&](Worker*) { noticed = true; };
  worker->start();
  worker->waitFor();
  // The run has ended, so the notice is already queued; deleting the worker now cancels it.
  worker.reset();
  // The cancelled task still counts as processed.
  EXPECT_EQ(queue.processPending(), 1u);
  EXPECT_FALSE(noticed);
}

TEST(Worker, DeletingARunningWorkerStopsItAndWaitsForItsRun) {
  QueueDispatcher queue;
  std::atomic<bool> running{false};
  std::atomic<bool> sawRequest{false};
  std::atomic<bool> runEnded{false};
  bool noticed = false;
  auto worker = std::make_unique<TestWorker>([&](TestWorker& self) {
    running = true;
    while (!self.terminated()) std::this_thread::sleep_for(1ms);
    sawRequest = true;
    std::this_thread::sleep_for(20ms);  // the deletion must wait for this
    runEnded = true;
  });
  worker->setDispatcher(&queue);
  worker->onTerminate = [&](Worker*) { noticed = true; };
  worker->start();
  while (!running) std::this_thread::yield();
  // The destructor requests termination and blocks until the run returns, including its 20 ms
  // sleep.
  worker.reset();
  EXPECT_TRUE(sawRequest.load());
  EXPECT_TRUE(runEnded.load());
  queue.processPending();
  // The worker was deleted before any pumping, so its notice is cancelled.
  EXPECT_FALSE(noticed);
}

TEST(Worker, StartsOnlyOnce) {
  QueueDispatcher queue;
  TestWorker worker([](TestWorker&) {});
  worker.setDispatcher(&queue);
  EXPECT_FALSE(worker.started());
  worker.waitForAndDeliver();  // never started: returns at once
  worker.start();
  // A second start throws Error instead of starting another run.
  EXPECT_THROW(worker.start(), Error);
  worker.waitFor();
}

TEST(Worker, UsesTheInstalledDispatcher) {
  QueueDispatcher queue;
  // Without setDispatcher, the worker uses the installed instance.
  MainThreadDispatcher::setInstance(&queue);
  bool noticed = false;
  TestWorker worker([](TestWorker&) {});
  worker.onTerminate = [&](Worker*) { noticed = true; };
  worker.start();
  pumpUntil(queue, [&] { return noticed; });
  MainThreadDispatcher::setInstance(nullptr);
  EXPECT_TRUE(noticed);
  // Installing nullptr makes instance fall back to the default queue.
  EXPECT_EQ(&MainThreadDispatcher::instance(), &QueueDispatcher::defaultQueue());
}

TEST(QueueDispatcher, RunsTasksFromManyThreadsOnTheProcessingThread) {
  QueueDispatcher queue;
  std::vector<std::thread> threads;
  int ran = 0;  // touched only by the processing thread
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&queue, &ran] {
      for (int i = 0; i < 100; ++i) queue.post([&ran] { ++ran; });
    });
  for (auto& t : threads) t.join();
  // A task that posts another: both run in the same call.
  queue.post([&] { queue.post([&ran] { ran += 1000; }); });
  EXPECT_FALSE(queue.empty());
  // 400 tasks from the threads, the outer task and the task it posts make 402, all in one call;
  // ran is 400 plus 1000.
  EXPECT_EQ(queue.processPending(), 402u);
  EXPECT_EQ(ran, 1400);
  EXPECT_TRUE(queue.empty());
  // On an empty queue the call returns 0 once the wait has passed.
  EXPECT_EQ(queue.waitAndProcess(1ms), 0u);
}

}  // namespace
}  // namespace klio
