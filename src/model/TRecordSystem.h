#pragma once

#include <memory>
#include <string>

#include "model/TRecordGeneric.h"

namespace klio {

// The data logger that wrote the input files.
class TRecordSystem : public TRecordGeneric {
 public:
  TRecordSystem();  // identifier "Unknown", other texts empty
  static std::unique_ptr<TRecordSystem> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordSystem>(value);
  }

  const std::string& hostName() const { return FHostName; }
  void setHostName(std::string v) { FHostName = std::move(v); }
  const std::string& orvaneID() const { return FOrvaneID; }
  void setOrvaneID(std::string v) { FOrvaneID = std::move(v); }
  const std::string& objectVersion() const { return FObjectVersion; }
  void setObjectVersion(std::string v) { FObjectVersion = std::move(v); }
  const std::string& carrierVersion() const { return FCarrierVersion; }
  void setCarrierVersion(std::string v) { FCarrierVersion = std::move(v); }
  const std::string& psuVersion() const { return FPSUVersion; }
  void setPsuVersion(std::string v) { FPSUVersion = std::move(v); }

  std::string asJSONString() const override;
  // Never throws: a failing read answers false, keeping the fields read so far.
  bool readFromJSON(json::Value value) override;

 private:
  std::string FHostName;
  std::string FOrvaneID;
  std::string FObjectVersion;
  std::string FCarrierVersion;
  std::string FPSUVersion;
};

}  // namespace klio
