#pragma once

#include <memory>
#include <string>

#include "model/TRecordGeneric.h"

namespace klio {

// A named group of data (the import's set, the synchronizer's set).
class TRecordSet : public TRecordGeneric {
 public:
  TRecordSet() { FId = 0; }  // a new set has id 0, not -1
  static std::unique_ptr<TRecordSet> createFromJSON(json::Value value) {
    return createRecordFromJSON<TRecordSet>(value);
  }

  const std::string& sLabel() const { return FLabel; }
  void setSLabel(std::string v) { FLabel = std::move(v); }
  const std::string& description() const { return FDescription; }
  void setDescription(std::string v) { FDescription = std::move(v); }
  TRecordSet* parent() const { return FParent; }
  void setParent(TRecordSet* p) { FParent = p; }
  bool raw() const { return FRaw; }
  void setRaw(bool v) { FRaw = v; }
  bool synchronized() const { return FSynchronized; }
  void setSynchronized(bool v) { FSynchronized = v; }
  bool processed() const { return FProcessed; }
  void setProcessed(bool v) { FProcessed = v; }
  const std::string& script() const { return FScript; }
  void setScript(std::string v) { FScript = std::move(v); }

  // Labels, descriptions and the three flags equal.
  bool isIdentical(const TRecordSet& other) const;
  bool isIdentical(const TRecordGeneric& other) const override;
  // A new set read from this one's JSON text; the parent is not copied.
  std::unique_ptr<TRecordSet> clone() const;

  std::string asJSONString() const override;
  bool readFromJSON(json::Value value) override;

 private:
  std::string FLabel;
  std::string FDescription;
  TRecordSet* FParent = nullptr;
  bool FRaw = false;
  bool FSynchronized = false;
  bool FProcessed = false;
  std::string FScript;
};

}  // namespace klio
