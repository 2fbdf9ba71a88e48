// The Qt tests run inside one QApplication with the Qt main-thread dispatcher
// installed, as the desktop application runs.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLocale>
#include <cstdlib>

#include "ui/QtMainThreadDispatcher.h"

int main(int argc, char** argv) {
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::testing::InitGoogleTest(&argc, argv);
  QApplication app(argc, argv);
  QLocale::setDefault(QLocale::c());
  klio::ScopedQtDispatcher dispatcher;
  return RUN_ALL_TESTS();
}
