#pragma once

// The project's event log: timestamped notifications, warnings and errors
// that travel inside the project file.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"

namespace klio {

class BinaryStream;

// One log entry. The texts are kept as UTF-16 exactly as they were stored,
// because the stored form keeps only part of their bytes (see Utf16Text.h).
struct TLogRecord {
  TDateTime _eventDT = 0.0;
  std::int32_t _eventID = 0;  // 0 notification, 1 warning, 2 error
  std::u16string _user;
  std::u16string _event;

  std::string userText() const;   // UTF-8
  std::string eventText() const;  // UTF-8
};

using TLog = std::vector<TLogRecord>;

class TProjectLog {
 public:
  static constexpr std::int32_t kObjectVersion = 1;

  // Appends an entry with the current local time and the user "Unknown".
  void Log(std::int32_t eventID, const std::string& event);
  int eventCount() const { return static_cast<int>(log_.size()); }
  const TLog& getLog() const { return log_; }
  // "Notification", "Warning", "Error" or "Unknown event".
  std::string eventID_asText(int index) const;
  // Index of the last entry whose event text contains subStr; -1.
  int locateEventText(const std::string& subStr) const;
  // Removes count entries from index on (clamped to the log).
  void clear(int index, int count);
  void clearAll() { log_.clear(); }
  // Appends an entry as it stands (used by readers and tests).
  void append(TLogRecord record) { log_.push_back(std::move(record)); }

  void serializetoStream(BinaryStream& stream) const;
  void serializeToStream(BinaryStream& stream) const { serializetoStream(stream); }
  void serializeFromStream(BinaryStream& stream);

 private:
  TLog log_;
};

}  // namespace klio
