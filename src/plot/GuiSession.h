#pragma once

// Painting text needs a Qt GUI application object. The command line makes
// one on Qt's offscreen platform (no display needed) the first time it draws;
// a program that already has one (the desktop application, the tests) keeps
// its own.

namespace klio::plot {

class GuiSession {
 public:
  // Makes the application object when there is none, on the offscreen
  // platform unless QT_QPA_PLATFORM says otherwise. It lives until exit.
  static void ensure();
};

}  // namespace klio::plot
