/*
 * Writes the data logger record as JSON text and reads it back. Reading takes five text keys in a
 * fixed order and stops at the first one of the wrong kind.
 */
#include "model/TRecordSystem.h"

#include "json/Read.h"
#include "json/Writer.h"

namespace klio {

// Only the identifier starts non-empty; a read in which "OrvaneID" is absent replaces it with an
// empty string.
TRecordSystem::TRecordSystem() : FOrvaneID("Unknown") {}

std::string TRecordSystem::asJSONString() const {
  std::string out = "{";
  appendIdMember(out);
  out += "\"Hostname\":\"";
  json::appendRecordEscaped(out, FHostName);
  out += "\",\"OrvaneID\":\"";
  json::appendRecordEscaped(out, FOrvaneID);
  out += "\",\"objectVersion\":\"";
  json::appendRecordEscaped(out, FObjectVersion);
  out += "\",\"CarrierVersion\":\"";
  json::appendRecordEscaped(out, FCarrierVersion);
  out += "\",\"PSUVersion\":\"";
  json::appendRecordEscaped(out, FPSUVersion);
  out += "\"}";
  return out;
}

bool TRecordSystem::readFromJSON(json::Value value) {
  // Each key is read in turn; the first failure stops the read, keeping the
  // fields read before it.
  std::string* fields[] = {&FHostName, &FOrvaneID, &FObjectVersion, &FCarrierVersion, &FPSUVersion};
  // The keys match the fields above by position, and the loop bound of 5 counts both. Adding a
  // field means changing all three together.
  const char* keys[] = {"Hostname", "OrvaneID", "objectVersion", "CarrierVersion", "PSUVersion"};
  for (int i = 0; i < 5; ++i) {
    std::string v;
    json::ReadStatus s = json::read(value, keys[i], v);
    if (s == json::ReadStatus::WrongKind) return false;
    *fields[i] = std::move(v);  // absent: empty
  }
  return true;
}

}  // namespace klio
