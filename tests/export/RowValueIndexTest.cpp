#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/RowValueIndex.h"
#include "export/RowValues.h"
#include "model/TRecordData.h"
#include "model/TRecordMeasurement.h"
#include "model/TRecordSet.h"

using namespace klio;
using namespace klio::testing;

// Rows whose data come in changing orders, with a quantity twice (two sets),
// a quantity missing and one that is not listed: every row's values are
// those valueOf finds, whatever the rows before held where.
TEST(RowValueIndex, FindsTheFirstValueOfEachQuantityWhateverTheOrder) {
  TLumvarProject p;
  TRecordSet* set = p.addSet(std::make_unique<TRecordSet>());
  TRecordSensor* sensor = addSensor(p, "S1", "Sensor");
  TRecordQuantity* a = addQuantity(p, sensor, "A", 0.1f);
  TRecordQuantity* b = addQuantity(p, sensor, "B", 0.1f);
  TRecordQuantity* c = addQuantity(p, sensor, "C", 0.1f);
  TRecordQuantity* unlisted = addQuantity(p, sensor, "D", 0.1f);
  // Each row: its data as (quantity, value) in order.
  const std::vector<std::vector<std::pair<TRecordQuantity*, double>>> rows = {
      {{a, 1}, {b, 2}, {c, 3}},
      {{a, 4}, {b, 5}, {c, 6}},              // the same order
      {{c, 7}, {a, 8}, {b, 9}},              // another order
      {{unlisted, 0}, {b, 10}},              // A and C missing, D in A's place
      {{a, 11}, {a, 12}, {b, 13}, {c, 14}},  // A twice: the first counts
      {{b, 15}, {a, 16}, {a, 17}},
      {},
      {{a, 18}, {b, 19}, {c, 20}},
  };
  const std::vector<const TRecordQuantity*> listed = {c, a, b};
  RowValueIndex index(listed);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    TRecordMeasurement* m = addMeasurement(p, static_cast<double>(r));
    for (auto [q, v] : rows[r]) m->addData(p.newData(q, set, v));
    index.read(*m);
    for (std::size_t k = 0; k < listed.size(); ++k)
      EXPECT_EQ(index.value(k), valueOf(*m, listed[k])) << "row " << r << " quantity " << listed[k]->qLabel();
  }
}
