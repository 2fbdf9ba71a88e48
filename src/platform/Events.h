#pragma once

// Event types of the workers and the parser driver. The first argument of every
// event is the sender: the object that raises it (a worker, the driver), passed
// as an untyped pointer because senders of different classes share one handler
// type; receivers compare it with the objects they know. Handlers run on the
// thread that raises the event (worker events on the worker thread).

#include <cstdint>
#include <functional>
#include <string>

namespace klio {

using TNotifyEvent = std::function<void(void* sender)>;
// progress from 0 to 1
using TProgressEvent = std::function<void(void* sender, float progress)>;
using TErrorEvent = std::function<void(void* sender, const std::string& message)>;
// The input reader's error event: lineNr is the 0-based number of the
// non-empty line (0 for errors of the whole file).
using TLineErrorEvent = std::function<void(void* sender, std::uint32_t lineNr, const std::string& message)>;

}  // namespace klio
