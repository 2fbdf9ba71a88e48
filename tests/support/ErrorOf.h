#pragma once

// The message of the klio::Error that f raises, or "(no error)".

#include <functional>
#include <string>

#include "platform/Error.h"

namespace klio::testing {

inline std::string errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error& e) {
    return e.what();
  }
  return "(no error)";
}

}  // namespace klio::testing
