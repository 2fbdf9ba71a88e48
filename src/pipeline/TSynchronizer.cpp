#include "pipeline/TSynchronizer.h"

#include <cstddef>
#include <cstdint>
#include <unordered_map>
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

void TSynchronizer::align() {
  TLumvarProject& project = *FLumvarProject;
  const auto& quantities = project.quantities();
  const auto& measurements = project.measurements();
  const std::size_t quantityCount = quantities.size();

  std::unordered_map<const TRecordQuantity*, std::size_t> indexOf;
  indexOf.reserve(quantityCount * 2);
  for (std::size_t n = 0; n < quantityCount; ++n) indexOf.emplace(quantities[n].get(), n);

  struct Last {
    const TRecordData* record = nullptr;
    TDateTime time = 0;
  };
  std::vector<Last> last(quantityCount);
  std::vector<TRecordMeasurement*> points;
  // For each point, which quantities of the list it holds (a bit per
  // quantity index): the walk asks this for every point it passes, and
  // scanning the point's values each time costs a cache miss per value.
  const std::size_t words = (quantityCount + 63) / 64;
  std::vector<std::uint64_t> held;
  auto holds = [&](std::size_t point, std::size_t n) {
    return (held[point * words + n / 64] >> (n % 64)) & 1u;
  };
  auto markHeld = [&](std::size_t point, std::size_t n) { held[point * words + n / 64] |= std::uint64_t{1} << (n % 64); };
  // The input-set values of one measurement with their quantity's index,
  // handled in the order of the quantity list.
  std::vector<std::pair<std::size_t, const TRecordData*>> values;

  const long double window = static_cast<long double>(FMaxTimeDifference);
  const std::size_t total = measurements.size();
  const TRecordQuantity* lastQuantity = nullptr;
  std::size_t lastIndex = 0;
  std::size_t count = 0;

  for (const auto& owned : measurements) {
    TRecordMeasurement* m = owned.get();
    const TDateTime tC = m->timeStamp();
    if (m->hasQuantity(FSyncQuantity)) {
      points.push_back(m);
      held.resize(held.size() + words, 0);
      const TRecordQuantity* q = nullptr;
      std::size_t n = 0;
      for (const TRecordData* d : m->data()) {
        if (d->quantity() != q) {
          q = d->quantity();
          auto it = indexOf.find(q);
          if (it == indexOf.end()) {
            q = nullptr;  // not a quantity of the list: never asked for
            continue;
          }
          n = it->second;
        }
        markHeld(points.size() - 1, n);
      }
    } else {
      values.clear();
      for (const TRecordData* c : m->data()) {
        if (c->dSet() != FInputSet) continue;
        const TRecordQuantity* q = c->quantity();
        if (q != lastQuantity) {
          auto it = indexOf.find(q);
          if (it == indexOf.end()) continue;  // not a quantity of the project
          lastQuantity = q;
          lastIndex = it->second;
        }
        values.emplace_back(lastIndex, c);
      }
      // Stable insertion sort: a measurement holds a few values, as a rule
      // already in list order.
      for (std::size_t i = 1; i < values.size(); ++i)
        for (std::size_t j = i; j > 0 && values[j].first < values[j - 1].first; --j)
          std::swap(values[j], values[j - 1]);

      for (const auto& [n, c] : values) {
        Last& prev = last[n];
        if (const TRecordData* p = prev.record) {
          const TDateTime tP = prev.time;
          TRecordQuantity* quantity = p->quantity();
          for (std::size_t i = points.size(); i-- > 0;) {
            TRecordMeasurement* s = points[i];
            const TDateTime tS = s->timeStamp();
            if (tP > tS) break;
            if (static_cast<long double>(tS) < static_cast<long double>(tC) - window) break;
            if (holds(i, n)) continue;  // s->hasQuantity(quantity)
            if (static_cast<long double>(tS) - static_cast<long double>(tP) > window) continue;
            const double f = tP == tC ? 0.5 : (tS - tP) / (tC - tP);
            const double v = computeValue(quantity->synchronisationMethod(), f, scalarOf(p), scalarOf(c));
            s->addData(project.newData(quantity, FOutputSet, v));
            markHeld(i, n);
          }
        }
        prev.record = c;
        prev.time = tC;
      }
    }
    ++count;
    if (isProgressRow(count)) {
      if (onProgress) onProgress(this, static_cast<float>(static_cast<double>(count) / static_cast<double>(total)));
      if (terminated()) return;
    }
  }
}

}  // namespace klio
