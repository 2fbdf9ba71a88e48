// ui_stall FOLDER [OUTDIR]: parses the campaign folder through the desktop
// window (automatic template, LVJ, LVB and CSV) and measures how long the
// window's thread is kept from its event loop: a 5 ms timer notes the gap
// between its ticks from the moment Parse has started the import (the
// template's first-file read, which runs on the window's thread before that,
// is timed separately) until the run has ended. Run by hand:
//   QT_QPA_PLATFORM=offscreen build/bench/ui/ui_stall bench/data/big

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "ui/QtMainThreadDispatcher.h"
#include "ui/Tform_main.h"
#include "window/AutoDialogs.h"

using klio::AutoDialogs;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: ui_stall FOLDER [OUTDIR]\n");
    return 2;
  }
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  klio::ScopedQtDispatcher dispatcher;
  QTemporaryDir scratch;
  const std::string outDir = argc > 2 ? argv[2] : scratch.path().toStdString();
  // The window's settings and templates stay out of the user's.
  ::setenv("PROGRAMDATA", (scratch.path() + "/programdata").toLocal8Bit().constData(), 1);

  AutoDialogs dialogs;
  dialogs.folder = argv[1];
  dialogs.output = outDir + "/ui_stall.txt";
  klio::Tform_main window(dispatcher.dispatcher(), &dialogs);
  window.show();
  window.findChild<QCheckBox*>("cb_outputLVJ")->setChecked(true);
  window.findChild<QCheckBox*>("cb_outputLVB")->setChecked(true);
  window.findChild<QCheckBox*>("cb_outputCSV")->setChecked(true);
  window.findChild<QPushButton*>("btn_add")->click();

  std::vector<qint64> gaps;
  // The stage (progress label) at each gap above 50 ms.
  // With the window thread's own CPU time in that gap: near the gap, the
  // thread was busy; near zero, it was waiting for a core.
  struct LongGap {
    qint64 ms;
    double cpuMs;
    QString stage;
  };
  std::vector<LongGap> longGaps;
  auto threadCpuMs = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
  };
  double lastCpu = threadCpuMs();
  QLabel* label = window.findChild<QLabel*>("label_parseProgress");
  QElapsedTimer sinceTick;
  QTimer ticker;
  ticker.setInterval(5);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    gaps.push_back(sinceTick.restart());
    const double cpu = threadCpuMs();
    if (gaps.back() > 50) longGaps.push_back({gaps.back(), cpu - lastCpu, label->text()});
    lastCpu = cpu;
  });
  int progressChanges = 0;
  int lastProgress = -1;
  QObject::connect(window.findChild<QProgressBar*>("pb_parser"), &QProgressBar::valueChanged, [&](int v) {
    if (v != lastProgress) ++progressChanges;
    lastProgress = v;
  });

  QElapsedTimer total;
  total.start();
  window.findChild<QPushButton*>("btn_parse")->click();  // returns once the import has started
  const qint64 firstFileMs = total.elapsed();
  const bool closeRefused = !window.close();
  sinceTick.start();
  ticker.start();
  const bool ended = QTest::qWaitFor([&] { return window.parseRun().closeEnabled(); }, 1800000);
  ticker.stop();
  const qint64 runMs = total.elapsed();

  std::sort(gaps.begin(), gaps.end(), std::greater<>());
  std::printf("run ended: %s, total %.1f s (first-file read for the template %.1f s)\n", ended ? "yes" : "NO",
              runMs / 1000.0, firstFileMs / 1000.0);
  std::printf("timer ticks %zu, longest gaps (ms):", gaps.size());
  for (std::size_t i = 0; i < std::min<std::size_t>(gaps.size(), 8); ++i) std::printf(" %lld", (long long)gaps[i]);
  std::printf("\ngaps above 50 ms, in order (window thread CPU ms in the gap, stage):");
  for (const auto& g : longGaps)
    std::printf(" %lld (%.0f, %s)", (long long)g.ms, g.cpuMs, g.stage.toLocal8Bit().constData());
  std::printf("\nprogress bar changes %d, close refused while a stage ran: %s\n", progressChanges,
              closeRefused ? "yes" : "NO");
  return ended ? 0 : 1;
}
