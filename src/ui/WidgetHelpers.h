#pragma once

// Small helpers shared by the windows' widget code.

#include <QString>
#include <string>

namespace klio {

// A UTF-8 text of the core as a Qt string.
inline QString q(const std::string& s) { return QString::fromStdString(s); }

// Gives the widget an object name (tests find controls by it) and returns it.
template <class W>
W* named(W* widget, const char* name) {
  widget->setObjectName(QString::fromLatin1(name));
  return widget;
}

}  // namespace klio
