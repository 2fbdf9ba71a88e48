// klio-parser: the desktop window of the kLIO parser. No arguments.

#include <QApplication>
#include <QLocale>
#include <cstdio>
#include <cstdlib>

#include "ui/QtMainThreadDispatcher.h"
#include "ui/Tform_main.h"

namespace {

bool hasDisplay() {
  for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (!hasDisplay()) {
    std::fprintf(stderr,
                 "klio-parser: no display (DISPLAY and WAYLAND_DISPLAY are not set); the window cannot open.\n");
    return 2;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("kLIO parser"));
  // Numbers as text use "." whatever the regional settings say.
  QLocale::setDefault(QLocale::c());

  klio::ScopedQtDispatcher dispatcher;
  int status = 0;
  {
    klio::Tform_main window(dispatcher.dispatcher());
    window.show();
    status = QApplication::exec();
  }
  return status;
}
