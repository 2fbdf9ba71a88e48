/*
 * Keeps the project's records in owned lists, plus four hash indexes that map composed key strings
 * to the last added record with that key. Each add* call appends the record and then indexes it.
 * Each remove* call erases the record and rebuilds the indexes that list feeds. A lookup takes the
 * index hit, checks the hit's fields against the query, and falls back to a back-to-front scan
 * when the hit no longer matches. Values and arena measurements live in arena_, so clear() and the
 * destructor empty the measurement list before the arena is released.
 */
#include "model/TLumvarProject.h"

#include <algorithm>

#include "platform/AsciiCase.h"
#include "platform/Error.h"

namespace klio {

namespace {

// A hash that strings equal but for ASCII letter case share (FNV-1a over the
// text with ASCII letters lowered).
std::size_t hashIgnoringAsciiCase(std::string_view s) {
  std::uint64_t h = 14695981039346656037ull;
  for (char c : s) h = (h ^ static_cast<unsigned char>(asciiLower(c))) * 1099511628211ull;
  return static_cast<std::size_t>(h);
}

// Erasing shifts every later record down one position, so list positions a caller held from before
// the call are off by one past the removed index.
template <class T>
void removeAt(std::vector<std::unique_ptr<T>>& list, std::size_t index, const char* what) {
  if (index >= list.size()) throw Error(std::string("Index out of bounds in TLumvarProject.") + what);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
}

// The last element for which `match` holds, scanning first to last.
template <class T, class Pred>
T* lastMatch(const std::vector<std::unique_ptr<T>>& list, Pred match) {
  // Walking from the back and stopping at the first hit gives the same answer as a forward scan
  // that keeps the last hit, without visiting the records after it.
  for (auto it = list.rbegin(); it != list.rend(); ++it)
    if (match(**it)) return it->get();
  return nullptr;
}

}  // namespace

TLumvarProject::TLumvarProject() : FSystem(std::make_unique<TRecordSystem>()) {}

// arena_ is declared after the lists, so members are destroyed in an order that would release the
// arena before FMeasurementList; the explicit clear reverses that.
TLumvarProject::~TLumvarProject() {
  // Measurements refer to values in the arena; free them before it.
  FMeasurementList.clear();
}

void TLumvarProject::setSystem(std::unique_ptr<TRecordSystem> system) {
  if (!system) throw Error("TLumvarProject.system cannot be null");
  FSystem = std::move(system);
}

// ---- keys ----

// The buffer of the composed keys, one per thread: lookups are const and two
// threads may read one project at the same time.
std::string& TLumvarProject::scratchKey() {
  thread_local std::string key;
  return key;
}

// The '\0' separator keeps the parts apart: ("ab","c") composes "ab\0c" and ("a","bc") composes
// "a\0bc", so the two never share a key.
void TLumvarProject::composeKey(std::string& out, std::string_view a, std::string_view b) {
  out.clear();
  out.append(a);
  out += '\0';
  out.append(b);
}

void TLumvarProject::composeKey(std::string& out, std::string_view a, std::string_view b, std::string_view c) {
  composeKey(out, a, b);
  out += '\0';
  out.append(c);
}

void TLumvarProject::indexSensor(TRecordSensor* s) { sensorByEId_[s->eId()] = s; }

// A quantity without a sensor gets no index entry, so no getQuantity overload can answer it.
// Assigning with [] overwrites an earlier entry, so the last added record with a key wins, as
// lastMatch does.
void TLumvarProject::indexQuantity(TRecordQuantity* q) {
  const TRecordSensor* s = q->sensor();
  if (!s) return;
  std::string& key = scratchKey();
  composeKey(key, s->eId(), s->classID(), q->qLabel());
  quantityBySensor_[key] = q;
  composeKey(key, s->eId(), q->qLabel());
  quantityByEId_[key] = q;
}

void TLumvarProject::indexUnit(TRecordUnit* u) {
  std::string& key = scratchKey();
  composeKey(key, u->uLabel(), u->uLabelEx());
  unitByLabels_[key] = u;
}

// Each add overwrites earlier equal keys, so replaying the lists in order leaves the last record
// per key in each index, as the lookups require.
void TLumvarProject::rebuildLookupIndex() {
  sensorByEId_.clear();
  quantityBySensor_.clear();
  quantityByEId_.clear();
  unitByLabels_.clear();
  for (auto& s : FSensorList) indexSensor(s.get());
  for (auto& q : FQuantityList) indexQuantity(q.get());
  for (auto& u : FUnitList) indexUnit(u.get());
}

// ---- adding and removing ----

TRecordSet* TLumvarProject::addSet(std::unique_ptr<TRecordSet> set) {
  FSetList.push_back(std::move(set));
  return FSetList.back().get();
}

TRecordSensor* TLumvarProject::addSensor(std::unique_ptr<TRecordSensor> sensor) {
  FSensorList.push_back(std::move(sensor));
  indexSensor(FSensorList.back().get());
  return FSensorList.back().get();
}

TRecordQuantity* TLumvarProject::addQuantity(std::unique_ptr<TRecordQuantity> quantity) {
  FQuantityList.push_back(std::move(quantity));
  indexQuantity(FQuantityList.back().get());
  return FQuantityList.back().get();
}

TRecordUnit* TLumvarProject::addUnit(std::unique_ptr<TRecordUnit> unit) {
  FUnitList.push_back(std::move(unit));
  indexUnit(FUnitList.back().get());
  return FUnitList.back().get();
}

TRecordMeasurement* TLumvarProject::addMeasurement(std::unique_ptr<TRecordMeasurement> measurement) {
  FMeasurementList.push_back(std::move(measurement));
  return FMeasurementList.back().get();
}

void TLumvarProject::removeSet(std::size_t index) { removeAt(FSetList, index, "removeSet"); }
void TLumvarProject::removeSensor(std::size_t index) {
  removeAt(FSensorList, index, "removeSensor");
  // Only the sensor index: quantities of a removed sensor are the caller's
  // to remove first.
  sensorByEId_.clear();
  for (auto& s : FSensorList) indexSensor(s.get());
}
// A quantity's two keys can't be removed individually without knowing whether an earlier quantity
// shares them, so all indexes are rebuilt from the lists.
void TLumvarProject::removeQuantity(std::size_t index) {
  removeAt(FQuantityList, index, "removeQuantity");
  rebuildLookupIndex();
}
// Only the unit index is built from FUnitList, so only it is rebuilt here.
void TLumvarProject::removeUnit(std::size_t index) {
  removeAt(FUnitList, index, "removeUnit");
  unitByLabels_.clear();
  for (auto& u : FUnitList) indexUnit(u.get());
}
void TLumvarProject::removeMeasurement(std::size_t index) { removeAt(FMeasurementList, index, "removeMeasurement"); }

TRecordData* TLumvarProject::newData(TRecordQuantity* quantity, TRecordSet* set, double value) {
  return arena_.make<TRecordData>(quantity, set, value);
}

TRecordDataArray* TLumvarProject::newDataArray(TRecordQuantity* quantity, TRecordSet* set, std::uint16_t length) {
  auto* a = arena_.make<TRecordDataArray>(&arena_, quantity, set);
  if (length) a->setArrayLength(length);
  return a;
}

// The measurement is constructed in arena memory and handed out in a unique_ptr. inArena_ is set
// before the pointer leaves this method.
std::unique_ptr<TRecordMeasurement> TLumvarProject::newMeasurement() {
  void* memory = arena_.allocate(sizeof(TRecordMeasurement), alignof(TRecordMeasurement));
  auto* measurement = ::new (memory) TRecordMeasurement(&arena_);
  measurement->inArena_ = true;
  return std::unique_ptr<TRecordMeasurement>(measurement);
}

// ---- content ----

void TLumvarProject::clear() {
  FSensorList.clear();
  FQuantityList.clear();
  FUnitList.clear();
  FMeasurementList.clear();
  pauseMarkers_.clear();
  sensorByEId_.clear();
  quantityBySensor_.clear();
  quantityByEId_.clear();
  unitByLabels_.clear();
  pauseStops_.clear();
  arena_.reset();
}

void TLumvarProject::addOCFString(std::string ocfString, bool allowDuplicates) {
  // Only the strings of the same case-blind hash are compared, so that a file
  // of many calibration records costs time in proportion to its size.
  const std::size_t hash = hashIgnoringAsciiCase(ocfString);
  if (!allowDuplicates) {
    const auto [first, last] = ocfIndex_.equal_range(hash);
    for (auto it = first; it != last; ++it)
      if (equalsIgnoringAsciiCase(FOCFStrings[it->second], ocfString)) return;
  }
  // The entry is added even when duplicates are allowed, so a later call with allowDuplicates
  // false still sees this string.
  ocfIndex_.emplace(hash, FOCFStrings.size());
  FOCFStrings.push_back(std::move(ocfString));
}

// Every list is numbered on its own from 0: the third sensor and the third unit both get 2.
// Identifiers repeated before this call make the *ById lookups answer the last record with that
// id.
void TLumvarProject::reIndex() {
  auto number = [](auto& list) {
    std::int32_t i = 0;
    for (auto& r : list) r->setId(i++);
  };
  number(FSetList);
  number(FSensorList);
  number(FQuantityList);
  number(FUnitList);
  number(FMeasurementList);
}

void TLumvarProject::sortMeasurements() {
  // Sorted as time stamps beside their measurements, so that comparing does
  // not visit the measurements themselves. The same comparisons and the same
  // moves as sorting the list itself: equal times come out in the same order.
  struct Keyed {
    TDateTime time;
    TRecordMeasurement* measurement;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(FMeasurementList.size());
  // release() leaves each slot null, so the reset() below frees nothing; it only puts the sorted
  // pointers back, one per slot.
  for (auto& m : FMeasurementList) keyed.push_back({m->timeStamp(), m.release()});
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.time < b.time; });
  for (std::size_t i = 0; i < keyed.size(); ++i) FMeasurementList[i].reset(keyed[i].measurement);
}

// ---- lookups ----

TRecordSensor* TLumvarProject::scanSensorByEId(std::string_view eId) const {
  return lastMatch(FSensorList, [&](const TRecordSensor& s) { return s.eId() == eId; });
}

// A sensor whose eId changed to a new value has no index entry under that value, so it is found
// only after rebuildLookupIndex(). A hit whose eId no longer matches falls back to the scan.
TRecordSensor* TLumvarProject::getSensorByEId(std::string_view eId) const {
  auto it = sensorByEId_.find(eId);
  if (it == sensorByEId_.end()) return nullptr;
  if (it->second->eId() == eId) return it->second;
  return scanSensorByEId(eId);  // key changed since it was added
}

TRecordSensor* TLumvarProject::getSensorByEId(std::string_view eId, bool addIfNotExists,
                                              std::unique_ptr<TRecordSensor>& created) const {
  if (TRecordSensor* s = getSensorByEId(eId)) return s;
  if (!addIfNotExists) return nullptr;
  // The method is const and does not append. The caller owns `created` and must pass it to
  // addSensor for it to be listed and indexed.
  created = std::make_unique<TRecordSensor>();
  created->setEId(std::string(eId));
  return created.get();
}

// A linear scan: ids are not indexed, and they match list positions only after reIndex().
TRecordSensor* TLumvarProject::getSensorById(std::int32_t sensorId) const {
  return lastMatch(FSensorList, [&](const TRecordSensor& s) { return s.id() == sensorId; });
}

TRecordQuantity* TLumvarProject::scanQuantity(const TRecordSensor* sensor, std::string_view qLabel) const {
  return lastMatch(FQuantityList, [&](const TRecordQuantity& q) {
    return q.sensor() && q.sensor()->isIdentical(*sensor) && q.qLabel() == qLabel;
  });
}

TRecordQuantity* TLumvarProject::scanQuantity(std::string_view sensorEId, std::string_view qLabel) const {
  return lastMatch(FQuantityList, [&](const TRecordQuantity& q) {
    return q.sensor() && q.sensor()->eId() == sensorEId && q.qLabel() == qLabel;
  });
}

TRecordQuantity* TLumvarProject::getQuantity(const TRecordSensor* sensor, std::string_view qLabel) const {
  if (!sensor) return nullptr;
  std::string& key = scratchKey();
  composeKey(key, sensor->eId(), sensor->classID(), qLabel);
  // The hit is checked with isIdentical and the label because the indexed quantity's sensor or
  // label may have changed since it was indexed.
  auto it = quantityBySensor_.find(std::string_view(key));
  if (it == quantityBySensor_.end()) return nullptr;
  TRecordQuantity* q = it->second;
  if (q->sensor() && q->sensor()->isIdentical(*sensor) && q->qLabel() == qLabel) return q;
  return scanQuantity(sensor, qLabel);
}

TRecordQuantity* TLumvarProject::getQuantity(const TRecordSensor* sensor, std::string_view qLabel,
                                             bool addIfNotExists) {
  if (TRecordQuantity* q = getQuantity(sensor, qLabel)) return q;
  if (!addIfNotExists) return nullptr;
  auto q = std::make_unique<TRecordQuantity>();
  // The quantity stores a non-const sensor pointer; the cast only restores the pointer the caller
  // handed in.
  q->setSensor(const_cast<TRecordSensor*>(sensor));
  q->setQLabel(std::string(qLabel));
  return addQuantity(std::move(q));
}

TRecordQuantity* TLumvarProject::getQuantity(std::string_view sensorEId, std::string_view qLabel) const {
  std::string& key = scratchKey();
  composeKey(key, sensorEId, qLabel);
  auto it = quantityByEId_.find(std::string_view(key));
  if (it == quantityByEId_.end()) return nullptr;
  TRecordQuantity* q = it->second;
  // The key holds only eId and label, so with two sensors of one eId but different classIDs this
  // answers the last one added under that key.
  if (q->sensor() && q->sensor()->eId() == sensorEId && q->qLabel() == qLabel) return q;
  return scanQuantity(sensorEId, qLabel);
}

std::vector<TRecordQuantity*> TLumvarProject::getQuantities(const TRecordSensor* sensor) const {
  std::vector<TRecordQuantity*> out;
  // Matches by pointer identity, not by the eId and classID rule that getQuantity uses.
  for (auto& q : FQuantityList)
    if (q->sensor() == sensor) out.push_back(q.get());
  return out;
}

TRecordQuantity* TLumvarProject::getQuantityById(std::int32_t quantityId) const {
  return lastMatch(FQuantityList, [&](const TRecordQuantity& q) { return q.id() == quantityId; });
}

std::vector<TRecordQuantity*> TLumvarProject::getSpectrumQuantities() const {
  std::vector<TRecordQuantity*> out;
  for (auto& q : FQuantityList)
    if (q->isSpectrum()) out.push_back(q.get());
  return out;
}

TRecordUnit* TLumvarProject::scanUnit(std::string_view uLabel, std::string_view uLabelEx) const {
  return lastMatch(FUnitList, [&](const TRecordUnit& u) { return u.uLabel() == uLabel && u.uLabelEx() == uLabelEx; });
}

TRecordUnit* TLumvarProject::getUnitByLabels(std::string_view uLabel, std::string_view uLabelEx) const {
  std::string& key = scratchKey();
  composeKey(key, uLabel, uLabelEx);
  auto it = unitByLabels_.find(std::string_view(key));
  if (it == unitByLabels_.end()) return nullptr;
  TRecordUnit* u = it->second;
  if (u->uLabel() == uLabel && u->uLabelEx() == uLabelEx) return u;
  return scanUnit(uLabel, uLabelEx);
}

TRecordUnit* TLumvarProject::getUnitByLabels(std::string_view uLabel, std::string_view uLabelEx, bool addIfNotExists) {
  if (TRecordUnit* u = getUnitByLabels(uLabel, uLabelEx)) return u;
  if (!addIfNotExists) return nullptr;
  // Both labels are stored exactly as asked, so the addUnit index entry matches the key this call
  // just missed.
  auto u = std::make_unique<TRecordUnit>();
  u->setULabel(std::string(uLabel));
  u->setULabelEx(std::string(uLabelEx));
  return addUnit(std::move(u));
}

TRecordUnit* TLumvarProject::getUnitById(std::int32_t unitId) const {
  return lastMatch(FUnitList, [&](const TRecordUnit& u) { return u.id() == unitId; });
}

}  // namespace klio
