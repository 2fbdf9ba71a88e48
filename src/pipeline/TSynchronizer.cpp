#include "pipeline/TSynchronizer.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "model/TLumvarProject.h"
#include "platform/Error.h"

namespace klio {

TSynchronizer::~TSynchronizer() {
  // The run uses this object's members: end it before they are gone.
  terminate();
  waitFor();
}

void TSynchronizer::raiseError(const std::string& message) {
  if (onError) onError(this, message);
}

void TSynchronizer::reportException(const std::exception& error) { raiseError(error.what()); }

void TSynchronizer::synchronize() {
  if (!FLumvarProject) throw Error("No project to synchronize has been set.");
  TLumvarProject& project = *FLumvarProject;
  project.sortMeasurements();
  if (!FSyncQuantity) {
    raiseError("No quantity to synchronize to has been set.");
    return;
  }
  if (project.sets().empty()) {
    raiseError("No sets are available, synchronizing is not possible.");
    return;
  }
  if (!FInputSet) FInputSet = project.sets().back().get();
  if (!FOutputSet) {
    auto set = FInputSet->clone();
    set->setSynchronized(true);
    set->setSLabel("Synchronized data");
    set->setDescription("Data synchronized on " + FSyncQuantity->qLabel() + ".");
    FOutputSet = project.addSet(std::move(set));
  }
  align();
}

namespace {

// The value a record contributes: its 8-byte float; an array has none (0).
double scalarOf(const TRecordData* d) { return d->isArray() ? 0.0 : d->value(); }

double computeValue(TSynchronisationMethod method, double f, double vP, double vC) {
  switch (method) {
    case TSynchronisationMethod::smInterpolate:
      return (1 - f) * vP + f * vC;
    case TSynchronisationMethod::smClosest:
      return f > 0.5 ? vC : vP;
    case TSynchronisationMethod::smFirst:
      return vP;
    case TSynchronisationMethod::smLast:
      return vC;
  }
  return 0;  // a method number outside the four
}

}  // namespace

namespace {

// Which quantities (by list index) each synchronization point holds. The
// first 64 quantities of the list, all of them in a usual project, take one
// bit word per point; the rest are kept sparse, one entry per held value, so
// that memory follows the values the points hold, never points × quantities.
// The walk asks this for every point it passes; scanning the point's own
// values each time would cost a cache miss per value.
class HeldQuantities {
 public:
  void addPoint() { low_.push_back(0); }
  bool holds(std::size_t point, std::size_t n) const {
    if (n < 64) return (low_[point] >> n) & 1u;
    return high_.count(key(point, n)) != 0;
  }
  void mark(std::size_t point, std::size_t n) {
    if (n < 64) {
      low_[point] |= std::uint64_t{1} << n;
    } else {
      high_.insert(key(point, n));
    }
  }

 private:
  static std::uint64_t key(std::size_t point, std::size_t n) {
    return (static_cast<std::uint64_t>(point) << 32) | static_cast<std::uint32_t>(n);
  }
  std::vector<std::uint64_t> low_;
  std::unordered_set<std::uint64_t> high_;
};

// The state of one alignment walk over the sorted measurements.
class Aligner {
 public:
  Aligner(TLumvarProject& project, const TRecordQuantity* syncQuantity, const TRecordSet* inputSet,
          TRecordSet* outputSet, float maxTimeDifference)
      : project_(project),
        syncQuantity_(syncQuantity),
        inputSet_(inputSet),
        outputSet_(outputSet),
        window_(static_cast<long double>(maxTimeDifference)),
        last_(project.quantities().size()) {
    const auto& quantities = project.quantities();
    indexOf_.reserve(quantities.size() * 2);
    for (std::size_t n = 0; n < quantities.size(); ++n) indexOf_.emplace(quantities[n].get(), n);
  }

  // One measurement in time order: a synchronization point is remembered,
  // any other measurement's values are carried to the points before it.
  void visit(TRecordMeasurement* m) {
    if (m->hasQuantity(syncQuantity_)) {
      addPoint(m);
      return;
    }
    collectValues(m);
    for (const auto& [n, c] : values_) {
      Last& prev = last_[n];
      if (prev.record) fillPoints(n, prev, c, m->timeStamp());
      prev.record = c;
      prev.time = m->timeStamp();
    }
  }

 private:
  struct Last {
    const TRecordData* record = nullptr;
    TDateTime time = 0;
  };

  void addPoint(TRecordMeasurement* m) {
    points_.push_back(m);
    held_.addPoint();
    const TRecordQuantity* q = nullptr;
    std::size_t n = 0;
    for (const TRecordData* d : m->data()) {
      if (d->quantity() != q) {
        q = d->quantity();
        auto it = indexOf_.find(q);
        if (it == indexOf_.end()) {
          q = nullptr;  // not a quantity of the list: never asked for
          continue;
        }
        n = it->second;
      }
      held_.mark(points_.size() - 1, n);
    }
  }

  // The input-set values of one measurement with their quantity's index, in
  // the order of the quantity list.
  void collectValues(const TRecordMeasurement* m) {
    values_.clear();
    for (const TRecordData* c : m->data()) {
      if (c->dSet() != inputSet_) continue;
      const TRecordQuantity* q = c->quantity();
      if (q != lastQuantity_) {
        auto it = indexOf_.find(q);
        if (it == indexOf_.end()) continue;  // not a quantity of the project
        lastQuantity_ = q;
        lastIndex_ = it->second;
      }
      values_.emplace_back(lastIndex_, c);
    }
    // Stable insertion sort: a measurement holds a few values, as a rule
    // already in list order.
    for (std::size_t i = 1; i < values_.size(); ++i)
      for (std::size_t j = i; j > 0 && values_[j].first < values_[j - 1].first; --j)
        std::swap(values_[j], values_[j - 1]);
  }

  // Gives quantity n a value at every point between its previous value and
  // the current one c (at tC) that lies within the window of both and holds
  // none yet, walking back from the latest point.
  void fillPoints(std::size_t n, const Last& prev, const TRecordData* c, TDateTime tC) {
    const TRecordData* p = prev.record;
    const TDateTime tP = prev.time;
    TRecordQuantity* quantity = p->quantity();
    for (std::size_t i = points_.size(); i-- > 0;) {
      TRecordMeasurement* s = points_[i];
      const TDateTime tS = s->timeStamp();
      if (tP > tS) break;
      if (static_cast<long double>(tS) < static_cast<long double>(tC) - window_) break;
      if (held_.holds(i, n)) continue;  // s->hasQuantity(quantity)
      if (static_cast<long double>(tS) - static_cast<long double>(tP) > window_) continue;
      const double f = tP == tC ? 0.5 : (tS - tP) / (tC - tP);
      const double v = computeValue(quantity->synchronisationMethod(), f, scalarOf(p), scalarOf(c));
      s->addData(project_.newData(quantity, outputSet_, v));
      held_.mark(i, n);
    }
  }

  TLumvarProject& project_;
  const TRecordQuantity* syncQuantity_;
  const TRecordSet* inputSet_;
  TRecordSet* outputSet_;
  const long double window_;
  std::unordered_map<const TRecordQuantity*, std::size_t> indexOf_;
  std::vector<Last> last_;  // per quantity index
  std::vector<TRecordMeasurement*> points_;
  HeldQuantities held_;
  std::vector<std::pair<std::size_t, const TRecordData*>> values_;
  const TRecordQuantity* lastQuantity_ = nullptr;
  std::size_t lastIndex_ = 0;
};

}  // namespace

void TSynchronizer::align() {
  TLumvarProject& project = *FLumvarProject;
  Aligner aligner(project, FSyncQuantity, FInputSet, FOutputSet, FMaxTimeDifference);
  const std::size_t total = project.measurements().size();
  std::size_t count = 0;
  for (const auto& owned : project.measurements()) {
    aligner.visit(owned.get());
    ++count;
    if (isProgressRow(count)) {
      if (onProgress) onProgress(this, static_cast<float>(static_cast<double>(count) / static_cast<double>(total)));
      if (terminated()) return;
    }
  }
}

}  // namespace klio
