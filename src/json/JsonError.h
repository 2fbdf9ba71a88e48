#pragma once

// Failures of the JSON layer. Both derive from klio::Error so that callers
// that treat any malformed input alike can catch klio::Error.

#include "platform/Error.h"

namespace klio::json {

// The text is not one valid JSON document (syntax, invalid UTF-8, trailing
// content, nesting deeper than Document::kMaxDepth).
class ParseError : public Error {
 public:
  using Error::Error;
};

// A member required by a record is absent, or a member's value cannot be
// converted to the type the record reads.
class ReadError : public Error {
 public:
  using Error::Error;
};

}  // namespace klio::json
