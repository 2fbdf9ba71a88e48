#pragma once

#include <stdexcept>
#include <string>

namespace klio {

// Every failure of the core is an Error carrying the user-facing message text.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace klio
