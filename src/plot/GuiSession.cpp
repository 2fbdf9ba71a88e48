#include "plot/GuiSession.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace klio::plot {

void GuiSession::ensure() {
  if (QCoreApplication::instance() != nullptr) return;
  // The pictures never go to a screen: the offscreen platform needs no
  // display and no connection to one.
  if (std::getenv("QT_QPA_PLATFORM") == nullptr) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char name[] = "klio";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QGuiApplication> app = std::make_unique<QGuiApplication>(argc, argv);
}

}  // namespace klio::plot
