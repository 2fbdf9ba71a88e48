// quicklook_stall FILE.lvb: opens the LVB project in the Quick look window and
// measures how long the window's thread is kept from its event loop while the
// quick look is made and drawn, and then while the strips are zoomed in and
// out with the wheel (60 steps), panned by dragging and the cursor moved,
// each step 20 ms after the last, with the summed spectrum of the visible
// range following. A 5 ms timer notes the gap between its ticks, as
// ui_stall does for a parse. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/ui/quicklook_stall FILE.lvb

#include <QApplication>
#include <QElapsedTimer>
#include <QLocale>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "quicklook/QuickLook.h"
#include "ui/QtMainThreadDispatcher.h"
#include "ui/QuickLookStripsView.h"
#include "ui/QuickLookWindow.h"
#include "window/AutoDialogs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quicklook_stall FILE.lvb\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  klio::ScopedQtDispatcher dispatcher;
  klio::AutoDialogs dialogs;
  klio::QuickLookWindow window(dialogs);
  window.resize(1600, 1000);
  window.show();
  (void)QTest::qWaitForWindowExposed(&window);

  std::vector<qint64> gaps;
  // The window thread's own CPU time in each gap above 50 ms: near the gap,
  // the thread was busy; near zero, it was waiting for a core.
  std::vector<double> longGapCpu;
  auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  };
  double lastCpu = threadCpuMs();
  QElapsedTimer sinceTick;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    gaps.push_back(sinceTick.restart());
    const double cpu = threadCpuMs();
    if (gaps.back() > 50) longGapCpu.push_back(cpu - lastCpu);
    lastCpu = cpu;
  });
  auto report = [&](const char* phase, qint64 ms) {
    std::vector<qint64> sorted = gaps;
    std::sort(sorted.begin(), sorted.end(), std::greater<>());
    std::printf("%s: %.2f s, timer ticks %zu, longest gaps (ms):", phase, ms / 1000.0, sorted.size());
    for (std::size_t i = 0; i < std::min<std::size_t>(sorted.size(), 8); ++i)
      std::printf(" %lld", static_cast<long long>(sorted[i]));
    std::printf(", above 50 ms: %zu",
                static_cast<std::size_t>(std::count_if(sorted.begin(), sorted.end(), [](qint64 g) { return g > 50; })));
    std::sort(longGapCpu.begin(), longGapCpu.end(), std::greater<>());
    std::printf(", the window thread's CPU ms in the longest of them:");
    for (std::size_t i = 0; i < std::min<std::size_t>(longGapCpu.size(), 8); ++i) std::printf(" %.0f", longGapCpu[i]);
    std::printf("\n");
    gaps.clear();
    longGapCpu.clear();
  };

  QElapsedTimer phase;
  phase.start();
  sinceTick.start();
  ticker.start();
  window.openLvbFile(argv[1]);
  const bool loaded = QTest::qWaitFor([&] { return !window.busy() && window.look() != nullptr; }, 1800000);
  report("open and draw", phase.elapsed());
  if (!loaded) {
    std::fprintf(stderr, "the quick look was not made\n");
    return 1;
  }
  std::printf("rows %zu, flags %zu\n", window.look()->rows(), window.look()->flags().size());

  klio::QuickLookStripsView* view = window.stripsView();
  const QPointF middle(view->width() / 2.0, view->height() / 2.0);
  phase.restart();
  for (int step = 0; step < 120; ++step) {
    // 30 steps in, 30 out, then drags and cursor moves.
    if (step < 60) {
      const int delta = step < 30 ? 120 : -120;
      const QPointF at = middle + QPointF((step % 7 - 3) * 40, 0);
      QWheelEvent wheel(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(view, &wheel);
    } else {
      const QPointF from = middle, to = middle + QPointF(step % 2 ? 60 : -60, 0);
      QMouseEvent press(QEvent::MouseButtonPress, from, view->mapToGlobal(from), Qt::LeftButton, Qt::LeftButton,
                        Qt::NoModifier);
      QApplication::sendEvent(view, &press);
      QMouseEvent move(QEvent::MouseMove, to, view->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(view, &move);
      QMouseEvent release(QEvent::MouseButtonRelease, to, view->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                          Qt::NoModifier);
      QApplication::sendEvent(view, &release);
    }
    QTest::qWait(20);  // the repaint and the spectrum's worker run meanwhile
  }
  (void)QTest::qWaitFor([&] { return !window.busy(); }, 600000);
  ticker.stop();
  report("zoom, pan and cursor", phase.elapsed());
  return 0;
}
