#pragma once

// The in-memory project: one system record, owned lists of sets, sensors,
// quantities, units and measurements, and the enciphered calibration strings.
//
// Lists keep insertion order and own their records. Records are added through
// the add* methods (so that the lookup indexes stay in step); lookups answer
// the LAST matching record, as a scan from first to last would. The hot
// lookups (sensor by eId, quantity by sensor and label, unit by labels) use
// hash indexes. A record whose key fields (eId, classID, labels, a quantity's
// sensor) are changed after it was added is found again only after
// rebuildLookupIndex(); the indexes verify each hit, so a stale index never
// answers a record that does not match.
//
// Measured values (TRecordData/TRecordDataArray) are made by newData() and
// newDataArray() in the project's arena; they are freed by clear().

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/DataArena.h"
#include "model/TRecordData.h"
#include "model/TRecordDataArray.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordQuantity.h"
#include "model/TRecordSensor.h"
#include "model/TRecordSet.h"
#include "model/TRecordSystem.h"
#include "model/TRecordUnit.h"
#include "platform/DateTime.h"

namespace klio {

class TLumvarProject {
 public:
  template <class T>
  using OwnedList = std::vector<std::unique_ptr<T>>;

  TLumvarProject();
  ~TLumvarProject();
  TLumvarProject(const TLumvarProject&) = delete;
  TLumvarProject& operator=(const TLumvarProject&) = delete;

  // ---- fields ----
  const std::vector<std::string>& OCFStrings() const { return FOCFStrings; }
  TRecordSystem& system() { return *FSystem; }
  const TRecordSystem& system() const { return *FSystem; }
  // Frees the system held so far and takes ownership of `system` (not null).
  void setSystem(std::unique_ptr<TRecordSystem> system);
  TDateTime fileDate() const { return FFileDate; }
  void setFileDate(TDateTime d) { FFileDate = d; }
  const std::string& fileVersion() const { return FFileVersion; }
  void setFileVersion(std::string v) { FFileVersion = std::move(v); }

  // ---- lists (read-only; change them through the methods below) ----
  const OwnedList<TRecordSet>& sets() const { return FSetList; }
  const OwnedList<TRecordSensor>& sensors() const { return FSensorList; }
  const OwnedList<TRecordQuantity>& quantities() const { return FQuantityList; }
  const OwnedList<TRecordUnit>& units() const { return FUnitList; }
  const OwnedList<TRecordMeasurement>& measurements() const { return FMeasurementList; }

  // Append and take ownership; answer the record.
  TRecordSet* addSet(std::unique_ptr<TRecordSet> set);
  TRecordSensor* addSensor(std::unique_ptr<TRecordSensor> sensor);
  TRecordQuantity* addQuantity(std::unique_ptr<TRecordQuantity> quantity);
  TRecordUnit* addUnit(std::unique_ptr<TRecordUnit> unit);
  TRecordMeasurement* addMeasurement(std::unique_ptr<TRecordMeasurement> measurement);
  // Remove (and free) the record at a list position; throws klio::Error for
  // an index out of range.
  void removeSet(std::size_t index);
  void removeSensor(std::size_t index);
  void removeQuantity(std::size_t index);
  void removeUnit(std::size_t index);
  void removeMeasurement(std::size_t index);

  // ---- measured values, owned by the project until clear() ----
  TRecordData* newData(TRecordQuantity* quantity, TRecordSet* set, double value = 0);
  TRecordDataArray* newDataArray(TRecordQuantity* quantity, TRecordSet* set, std::uint16_t length = 0);
  // A measurement that lives in the arena with its data list (add it with
  // addMeasurement; it must not outlive the values).
  std::unique_ptr<TRecordMeasurement> newMeasurement();
  const DataArena& dataArena() const { return arena_; }

  // ---- content ----
  // Empties the sensor, quantity, unit and measurement lists (in this order)
  // and frees all measured values. Sets, system and OCF strings remain.
  void clear();
  // Appends unless allowDuplicates is false and an equal string (ignoring
  // ASCII letter case) is already there.
  void addOCFString(std::string ocfString, bool allowDuplicates);
  // The times of the logger's "stop" markers (its pauses), in reading order;
  // emptied by clear().
  const std::vector<TDateTime>& pauseStops() const { return pauseStops_; }
  void addPauseStop(TDateTime time) { pauseStops_.push_back(time); }
  // Identifier of every set, sensor, quantity, unit and measurement := its
  // 0-based position in its list. Values keep their identifiers.
  void reIndex();
  // By timestamp, earliest first (not stable).
  void sortMeasurements();
  // The moments of the pause markers read ("stop" and "start"), in reading
  // order: where a survey stretch ends. Emptied by clear().
  const std::vector<TDateTime>& pauseMarkers() const { return pauseMarkers_; }
  void addPauseMarker(TDateTime moment) { pauseMarkers_.push_back(moment); }

  // ---- lookups (never throw; null when not found) ----
  TRecordSensor* getSensorByEId(std::string_view eId) const;
  // The addIfNotExists form: the sensor with this eId, or, when there is
  // none, a new sensor with this eId that is NOT added to the list and is
  // handed to the caller in `created` (then also the answer).
  TRecordSensor* getSensorByEId(std::string_view eId, bool addIfNotExists,
                                std::unique_ptr<TRecordSensor>& created) const;
  TRecordSensor* getSensorById(std::int32_t sensorId) const;
  // Matching by the sensor rule (equal eId and classID) and label. With
  // addIfNotExists a new quantity is appended when none matches.
  TRecordQuantity* getQuantity(const TRecordSensor* sensor, std::string_view qLabel) const;
  TRecordQuantity* getQuantity(const TRecordSensor* sensor, std::string_view qLabel, bool addIfNotExists);
  TRecordQuantity* getQuantity(std::string_view sensorEId, std::string_view qLabel) const;
  std::vector<TRecordQuantity*> getQuantities(const TRecordSensor* sensor) const;
  TRecordQuantity* getQuantityById(std::int32_t quantityId) const;
  std::vector<TRecordQuantity*> getSpectrumQuantities() const;
  TRecordUnit* getUnitByLabels(std::string_view uLabel, std::string_view uLabelEx) const;
  TRecordUnit* getUnitByLabels(std::string_view uLabel, std::string_view uLabelEx, bool addIfNotExists);
  TRecordUnit* getUnitById(std::int32_t unitId) const;

  // Rebuilds the lookup indexes from the lists (after key fields changed).
  void rebuildLookupIndex();

 private:
  struct StringHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
  };
  template <class T>
  using Index = std::unordered_map<std::string, T*, StringHash, std::equal_to<>>;

  void indexSensor(TRecordSensor* s);
  void indexQuantity(TRecordQuantity* q);
  void indexUnit(TRecordUnit* u);
  static std::string& scratchKey();
  static void composeKey(std::string& out, std::string_view a, std::string_view b);
  static void composeKey(std::string& out, std::string_view a, std::string_view b, std::string_view c);
  TRecordSensor* scanSensorByEId(std::string_view eId) const;
  TRecordQuantity* scanQuantity(const TRecordSensor* sensor, std::string_view qLabel) const;
  TRecordQuantity* scanQuantity(std::string_view sensorEId, std::string_view qLabel) const;
  TRecordUnit* scanUnit(std::string_view uLabel, std::string_view uLabelEx) const;

  std::vector<std::string> FOCFStrings;
  std::vector<TDateTime> pauseStops_;
  std::unordered_multimap<std::size_t, std::size_t> ocfIndex_;  // case-blind hash -> position
  std::unique_ptr<TRecordSystem> FSystem;
  TDateTime FFileDate = 0;
  std::string FFileVersion;
  OwnedList<TRecordSet> FSetList;
  OwnedList<TRecordSensor> FSensorList;
  OwnedList<TRecordQuantity> FQuantityList;
  OwnedList<TRecordUnit> FUnitList;
  OwnedList<TRecordMeasurement> FMeasurementList;
  std::vector<TDateTime> pauseMarkers_;

  DataArena arena_;
  Index<TRecordSensor> sensorByEId_;         // eId
  Index<TRecordQuantity> quantityBySensor_;  // eId, classID, label
  Index<TRecordQuantity> quantityByEId_;     // eId, label
  Index<TRecordUnit> unitByLabels_;          // label, labelEx
};

}  // namespace klio
