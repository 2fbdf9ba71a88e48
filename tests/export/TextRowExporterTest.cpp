#include "export/TextRowExporter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportTestSupport.h"
#include "export/RowBlocks.h"
#include "model/TRecordMeasurement.h"

using namespace klio;
using namespace klio::testing;

namespace {

// A text export of its own: the head and tail are fixed texts, a row is the
// measurement's time stamp as an integer, and rows whose time stamp is a
// multiple of three have no row.
class NumberListExporter : public TextRowExporter {
 public:
  NumberListExporter(TLumvarProject* project, TextEncoding encoding, std::string head)
      : TextRowExporter(project, encoding, ",\n"), head_(std::move(head)) {}
  ~NumberListExporter() override {
    terminate();
    waitFor();
  }
  std::vector<std::size_t> preparedWorkers;

 protected:
  bool appendHead(std::string& out) override {
    out += head_;
    return true;
  }
  void prepareWorkers(std::size_t workers) override { preparedWorkers.push_back(workers); }
  bool appendRow(std::string& out, const TRecordMeasurement& m, std::size_t) const override {
    const auto t = static_cast<long long>(m.timeStamp());
    out += "row ";  // dropped with the rest of the row when it has none
    if (t % 3 == 0) return false;
    out += std::to_string(t);
    return true;
  }
  void appendTail(std::string& out) override { out += "\n]"; }

 private:
  std::string head_;
};

}  // namespace

TEST(TextRowExporter, RowsJoinedBySeparatorOnAnyNumberOfThreads) {
  // Several blocks; the first row (0) and every third one have no row, so
  // the first row written is not the first row of the project.
  TLumvarProject p;
  const std::size_t rows = 2 * RowBlocks::kRowsPerBlock + 5;
  std::string expected = "[\n";
  bool first = true;
  for (std::size_t i = 0; i < rows; ++i) {
    addMeasurement(p, static_cast<double>(i));
    if (i % 3 == 0) continue;
    expected += first ? "row " : ",\nrow ";
    first = false;
    expected += std::to_string(i);
  }
  expected += "\n]";
  for (std::size_t workers : {1, 2, 3}) {
    ScratchFolder dir;
    NumberListExporter e(&p, TextRowExporter::TextEncoding::utf8, "[\n");
    e.setFormatWorkers(workers);
    runExport(e, dir.file("out.txt"));
    EXPECT_EQ(readBytes(dir.file("out.txt")), expected) << workers << " threads";
    EXPECT_EQ(e.preparedWorkers, std::vector<std::size_t>{workers});
  }
}

TEST(TextRowExporter, EncodingsOfTheText) {
  // "Grüße €" in UTF-8, and what each encoding writes of it.
  const std::string head =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC";
  struct Case {
    TextRowExporter::TextEncoding encoding;
    std::string bytes;
  };
  const Case cases[] = {
      {TextRowExporter::TextEncoding::utf8, head},
      {TextRowExporter::TextEncoding::windows1252,
       "Gr\xFC\xDF"
       "e \x80"},
      {TextRowExporter::TextEncoding::ascii7, "Gr??e ?"},
  };
  TLumvarProject p;
  addMeasurement(p, 4.0);
  for (const Case& c : cases) {
    ScratchFolder dir;
    NumberListExporter e(&p, c.encoding, head);
    runExport(e, dir.file("out.txt"));
    EXPECT_EQ(readBytes(dir.file("out.txt")), c.bytes + "row 4\n]");
  }
}
