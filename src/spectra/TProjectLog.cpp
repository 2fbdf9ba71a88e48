/*
 * Keeps the project's event log as a vector of records. Log appends records with the current local
 * time; they are looked up by index or by a substring of the event text, and trimmed by clear.
 * serializetoStream writes a version, the entry count and, per entry, the time, the ID and the two
 * texts. serializeFromStream reads them back in that order, ignores the version, and replaces the
 * whole log.
 */
#include "spectra/TProjectLog.h"

#include <algorithm>

#include "platform/Error.h"
#include "spectra/BinaryStream.h"
#include "spectra/Utf16Text.h"

namespace klio {

std::string TLogRecord::userText() const { return utf16ToUtf8(_user); }
std::string TLogRecord::eventText() const { return utf16ToUtf8(_event); }

void TProjectLog::Log(std::int32_t eventID, const std::string& event) {
  TLogRecord r;
  r._eventDT = nowLocal();
  r._eventID = eventID;
  r._user = u"Unknown";
  r._event = utf8ToUtf16(event);
  log_.push_back(std::move(r));
}

std::string TProjectLog::eventID_asText(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= log_.size()) {
    throw Error("Index out of range error in TProjectLog.eventID_asText");
  }
  switch (log_[static_cast<std::size_t>(index)]._eventID) {
    case 0:
      return "Notification";
    case 1:
      return "Warning";
    case 2:
      return "Error";
    default:
      return "Unknown event";
  }
}

int TProjectLog::locateEventText(const std::string& subStr) const {
  const std::u16string needle = utf8ToUtf16(subStr);
  // Walks from the last entry down, so the newest match wins; an empty log gives -1, and an empty
  // subStr matches the last entry.
  for (std::size_t i = log_.size(); i-- > 0;) {
    if (log_[i]._event.find(needle) != std::u16string::npos) return static_cast<int>(i);
  }
  return -1;
}

void TProjectLog::clear(int index, int count) {
  if (index < 0 || count <= 0 || static_cast<std::size_t>(index) >= log_.size()) return;
  const auto first = log_.begin() + index;
  // Clamps the range to the log's end: with 5 entries, index 3 and count 10, only entries 3 and 4
  // are erased.
  const auto last = first + std::min<std::ptrdiff_t>(count, log_.end() - first);
  log_.erase(first, last);
}

void TProjectLog::serializetoStream(BinaryStream& stream) const {
  stream.writeInteger(kObjectVersion);
  stream.writeInteger(static_cast<std::int32_t>(log_.size()));
  for (const auto& r : log_) {
    stream.writeDouble(r._eventDT);
    stream.writeInteger(r._eventID);
    writeLBytesText(stream, r._user);
    writeLBytesText(stream, r._event);
  }
}

void TProjectLog::serializeFromStream(BinaryStream& stream) {
  stream.readInteger("the version of the project log");  // any version is read alike
  const std::int32_t e = stream.readInteger("the entry count of the project log");
  // Each entry takes at least 20 bytes.
  const std::size_t count = stream.checkedCount(e, 20, "the entries of the project log");
  TLog log;
  log.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    TLogRecord r;
    r._eventDT = stream.readDouble("a project log entry");
    r._eventID = stream.readInteger("a project log entry");
    r._user = readLBytesText(stream, "the user of a project log entry");
    r._event = readLBytesText(stream, "the text of a project log entry");
    log.push_back(std::move(r));
  }
  // Replaces the log only after every entry was read, so a read that throws leaves the current log
  // as it was.
  log_ = std::move(log);
}

}  // namespace klio
